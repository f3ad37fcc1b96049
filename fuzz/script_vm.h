// The VM the script targets run their inputs in: the VM's own classes (tests/vm/scripts/lang) are
// compiled once per process and loaded into each VM. A VM that took an input's classes is replaced
// before the next input, so that every input meets the same VM (a crash replays alone) and retired
// classes do not pile up. An input's source and the class files its compile writes live in a
// folder of their own, emptied after every input.
#pragma once

#include "vm/front/compiler.h"
#include "vm/run/interpreter_tree.h"
#include "vm/jvm.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class ScriptVm {
public:
    // The natives a target registers before the VM's own ones, so that its own are found first.
    using Natives = void (*)(JVM& vm);

    static constexpr const char* kInputFolder = "in";
    static constexpr const char* kInputSource = "in\\src\\Fuzz.java";

    explicit ScriptVm(Natives natives) : natives_(natives) {}

    // A VM in the state every input starts from.
    JVM& vm() {
        if (!vm_ || used_) fresh();
        return *vm_;
    }
    // The VM took an input's classes: the next input gets a new one.
    void used() { used_ = true; }

    // The class files the input's compile wrote, and the VM's path of one.
    static std::vector<std::filesystem::path> classFilesOfInput();
    static std::string vmPath(const std::filesystem::path& classFile);
    // What an input left: its class files, and the line every fatal error appends to the error log.
    static void cleanUpAfterInput();

private:
    void fresh();

    Natives natives_;
    TreeInterpreter interpreter_;
    ScriptCompiler compiler_;
    std::unique_ptr<JVM> vm_;
    bool used_ = false;
    bool langCompiled_ = false;
};

// The process's one ScriptVm, made on the first call (with the work and input folders).
ScriptVm& scriptVm(ScriptVm::Natives natives);

// The target's own set-up failed: no input can be judged.
[[noreturn]] void scriptVmBroken(const std::string& what);
