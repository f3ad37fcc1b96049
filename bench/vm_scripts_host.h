// The VM as the script benchmarks run it: the VM's classes compiled from the sources the script
// tests use (tests/vm/scripts/lang), in a working folder of the process's own, and a program's
// static run() called on a thread of its own, to its end. Used by bench_vm_scripts (in-process
// timings) and bench_vm_run (one program a process, for vm_compare.sh).
#pragma once

#include "runtime/files/osfile.h"
#include "vm/classes/class.h"
#include "vm/front/compiler.h"
#include "vm/objects/instance.h"
#include "vm/run/interpreter_tree.h"
#include "vm/jvm.h"
#include "vm/natives_lang.h"
#include "vm/run/thread.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

namespace bench_vm {

namespace fs = std::filesystem;

inline const fs::path kBench = fs::path(__FILE__).parent_path();

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process's own working folder, made once; its path.
inline fs::path enterWorkFolder() {
    static fs::path folder;
    if (!folder.empty()) return folder;
    folder = fs::temp_directory_path() / ("vm_scripts_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder / "src");
    fs::current_path(folder);
    return folder;
}

inline bool compile(JVM& vm, const std::string& name, const std::string& source) {
    std::string path = "src\\" + name + ".java";
    osSaveFile(path.c_str(), source.data(), static_cast<int>(source.size()));
    osDeleteFile((name + ".class").c_str());
    return vm.compileSource(path.c_str()) == 1;
}

inline NativeResult print(CallInfo*) { return NativeResult(); }

struct Vm {
    TreeInterpreter interpreter;
    ScriptCompiler compiler;
    std::unique_ptr<JVM> vm = std::make_unique<JVM>();

    explicit Vm(bool flat = true) {
        enterWorkFolder();
        vm->setInterpreter(&interpreter);
        vm->setCompiler(&compiler);
        vm->setFlatCode(flat);
        vm->init();
        registerLangNatives(*vm);
        vm->registerNative("LOut;", "print", "(LString;)V", print);
        for (const char* name : {"Object", "Native", "String", "Runnable", "Thread", "Math", "Float", "Integer", "Out"}) {
            compile(*vm, name, readFile(kBench / ".." / "tests" / "vm" / "scripts" / "lang" / (std::string(name) + ".java")));
            vm->loadClassFile((std::string(name) + ".class").c_str());
        }
    }

    // Compiles and loads the program NAME.java of a folder.
    Class* load(const std::string& name, const fs::path& folder = kBench / "vm_scripts") {
        if (!compile(*vm, name, readFile(folder / (name + ".java")))) return nullptr;
        return vm->loadClassFile((name + ".class").c_str());
    }

    // Calls the static run() of a class on a thread of its own, to its end, in one slice without
    // a budget (the collector runs inside it as it does inside the game's slices).
    std::int32_t run(Class* cls) {
        Thread* t = new Thread(vm.get(), 0, kThreadKeep, "BENCH");
        t->pushArguments(nullptr);
        if (t->callMethodByName(cls, nullptr, "run") == 0) vm->runSlice(t, 0.0f);
        std::unique_ptr<Value> result(t->pop());
        t->kill();
        delete t;
        return result->asInt();
    }
};

} // namespace bench_vm
