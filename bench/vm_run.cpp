// One script program a process, for vm_compare.sh's whole-process timings:
//
//   bench_vm_run FOLDER NAME [walk]
//
// compiles the VM's classes and FOLDER/NAME.java, calls NAME.run() once and prints its result.
// With "walk" every method is walked instead of run as flat code. Not a Google Benchmark: the
// process is timed from outside, start-up included (vm_compare.sh takes off the empty program's).
#include "bench/vm_scripts_host.h"

#include <cstdio>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER NAME [walk]\n", argv[0]);
        return 2;
    }
    fs::path folder = fs::absolute(argv[1]);
    int status = 1;
    {
        bench_vm::Vm vm(!(argc > 3 && std::strcmp(argv[3], "walk") == 0));
        if (Class* cls = vm.load(argv[2], folder)) {
            std::printf("%d\n", vm.run(cls));
            status = 0;
        } else {
            std::fprintf(stderr, "%s: %s did not compile\n", argv[0], argv[2]);
        }
    }
    std::error_code ignored;
    fs::path work = bench_vm::enterWorkFolder();
    fs::current_path(folder, ignored);
    fs::remove_all(work, ignored);
    return status;
}
