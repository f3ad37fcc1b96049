// Script programs compiled by the VM's compiler and run by its interpreter (the programs of
// bench/vm_scripts, whose Lua and Java versions vm_compare.sh times beside them), and the
// compiler's throughput on a generated source of 20,000 lines.
//
// The programs run in a temporary working folder; the VM's classes are compiled from the sources
// the script tests use (tests/vm/scripts/lang). VM_COMPILE_SOURCE names a source file to compile
// instead of the generated one (vm_compare.sh hands the one it gives javac).
#include "runtime/files/osfile.h"
#include "vm/classes/class.h"
#include "vm/front/compiler.h"
#include "vm/objects/instance.h"
#include "vm/run/interpreter_tree.h"
#include "vm/jvm.h"
#include "vm/natives_lang.h"
#include "vm/run/thread.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path kBench = fs::path(__FILE__).parent_path();

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bench's own working folder, made once.
void enterWorkFolder() {
    static bool done = false;
    if (done) return;
    done = true;
    fs::path folder = fs::temp_directory_path() / ("vm_scripts_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder / "src");
    fs::current_path(folder);
}

bool compile(JVM& vm, const std::string& name, const std::string& source) {
    std::string path = "src\\" + name + ".java";
    osSaveFile(path.c_str(), source.data(), static_cast<int>(source.size()));
    osDeleteFile((name + ".class").c_str());
    return vm.compileSource(path.c_str()) == 1;
}

NativeResult print(CallInfo*) { return NativeResult(); }

struct Vm {
    TreeInterpreter interpreter;
    ScriptCompiler compiler;
    std::unique_ptr<JVM> vm = std::make_unique<JVM>();

    Vm() {
        enterWorkFolder();
        vm->setInterpreter(&interpreter);
        vm->setCompiler(&compiler);
        vm->init();
        registerLangNatives(*vm);
        vm->registerNative("LOut;", "print", "(LString;)V", print);
        for (const char* name : {"Object", "Native", "String", "Runnable", "Thread", "Math", "Float", "Integer", "Out"}) {
            compile(*vm, name, readFile(kBench / ".." / "tests" / "vm" / "scripts" / "lang" / (std::string(name) + ".java")));
            vm->loadClassFile((std::string(name) + ".class").c_str());
        }
    }

    Class* load(const std::string& name) {
        if (!compile(*vm, name, readFile(kBench / "vm_scripts" / (name + ".java")))) return nullptr;
        return vm->loadClassFile((name + ".class").c_str());
    }

    // Calls the static run() of a class on a thread of its own, to its end.
    std::int32_t run(Class* cls) {
        Thread* t = new Thread(vm.get(), 0, kThreadKeep, "BENCH");
        t->pushArguments(nullptr);
        if (t->callMethodByName(cls, nullptr, "run") == 0) t->run(0.0f);
        std::unique_ptr<Value> result(t->pop());
        t->kill();
        delete t;
        return result->asInt();
    }
};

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

void BM_Fib(benchmark::State& state) { runProgram(state, "Fib", 196418); }
void BM_Loops(benchmark::State& state) { runProgram(state, "Loops", 2571069); }
void BM_Strings(benchmark::State& state) { runProgram(state, "Strings", 1573015); }
void BM_Objects(benchmark::State& state) { runProgram(state, "Objects", 376); }
void BM_Sort(benchmark::State& state) { runProgram(state, "Sort", 49817); }
BENCHMARK(BM_Fib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loops)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Objects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond);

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
