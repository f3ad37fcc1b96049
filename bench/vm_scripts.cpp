// Script programs compiled by the VM's compiler and run by its interpreter (the programs of
// bench/vm_scripts, whose Lua and Java versions vm_compare.sh times beside them), and the
// compiler's throughput on a generated source of 20,000 lines. Recursion and sorting are in
// bench/vm_scripts_large, timed one process a run (bench_vm_run).
//
// The programs run in a temporary working folder; the VM's classes are compiled from the sources
// the script tests use (tests/vm/scripts/lang). VM_COMPILE_SOURCE names a source file to compile
// instead of the generated one (vm_compare.sh hands the one it gives javac).
#include "bench/vm_scripts_host.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

using namespace bench_vm;

void runProgram(benchmark::State& state, const char* name, std::int32_t expected) {
    Vm vm;
    Class* cls = vm.load(name);
    if (!cls) {
        state.SkipWithError("the program did not compile");
        return;
    }
    for (auto _ : state) {
        std::int32_t result = vm.run(cls);
        if (result != expected) state.SkipWithError(("wrong result " + std::to_string(result)).c_str());
        // Objects made by the run are collected between runs, as between frames of the game.
        state.PauseTiming();
        vm.vm->gc();
        vm.vm->runFinalization();
        vm.vm->flushDeleteList();
        state.ResumeTiming();
    }
}

void BM_Loops(benchmark::State& state) { runProgram(state, "Loops", 2571069); }
void BM_Strings(benchmark::State& state) { runProgram(state, "Strings", 1573015); }
void BM_Objects(benchmark::State& state) { runProgram(state, "Objects", 376); }
BENCHMARK(BM_Loops)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Objects)->Unit(benchmark::kMillisecond);

// A class of static methods, eleven lines each, up to the line count asked for; valid for the
// script language and for Java alike.
std::string generatedSource(int lines) {
    std::string s = "class Gen {\n";
    int n = 1;
    for (int m = 0; n + 12 <= lines; ++m, n += 11) {
        std::string i = std::to_string(m);
        s += "    static int m" + i + "(int a) {\n";
        s += "        int b = a * 3 + " + i + ";\n";
        s += "        if (b > 100) {\n";
        s += "            b = b - 7;\n";
        s += "        } else {\n";
        s += "            b = b + 1;\n";
        s += "        }\n";
        s += "        while (b > 10) b = b / 2;\n";
        s += "        String t = \"m" + i + "\" + b;\n";
        s += "        return b + t.length();\n";
        s += "    }\n";
    }
    s += "}\n";
    return s;
}

void BM_Compile20000Lines(benchmark::State& state) {
    Vm vm;
    const char* given = std::getenv("VM_COMPILE_SOURCE");
    std::string source = given ? readFile(given) : generatedSource(20000);
    long lines = 0;
    for (char c : source) lines += c == '\n';
    for (auto _ : state) {
        if (!compile(*vm.vm, "Gen", source)) state.SkipWithError("the source did not compile");
    }
    state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Compile20000Lines)->Unit(benchmark::kMillisecond);

} // namespace
