// Scripts that call the engine's natives: a VM with the tree interpreter and the compiler, the
// VM's own classes compiled from their sources (tests/vm/scripts/lang), "LOut;" to print with, and
// every native of the registration table; the runtime's file layer and "diag.log" around it.
#pragma once

#include "framework/natives/natives.h"
#include "runtime/core/sync.h"
#include "runtime/files/loader.h"
#include "runtime/files/osfile.h"
#include "runtime/files/vfs.h"
#include "vm/front/compiler.h"
#include "vm/interpreter_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string readSourceFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::filesystem::path langFolder() {
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "vm" / "scripts" / "lang";
}

class NativesTest : public VmTest {
protected:
    TreeInterpreter tree;
    ScriptCompiler compiler;

    void SetUp() override {
        std::remove("diag.log");
        initSemaphoreTable();
        initTempFolder();
        AsyncLoader::start();
        Vfs::init();
        openDiagLog();
        VmTest::SetUp();
        vm->setInterpreter(&tree);
        vm->setCompiler(&compiler);
        registerNatives(*vm);
        vm->registerNative("LOut;", "print", "(LString;)V", outPrint);
        for (const char* name : {"Object", "Native", "String", "Runnable", "Thread", "Math", "Float", "Integer", "Out"})
            ASSERT_NE(compile(name, readSourceFile(langFolder() / (std::string(name) + ".java"))), nullptr) << name;
        gPrinted.clear();
    }
    void TearDown() override {
        VmTest::TearDown();
        closeDiagLog();
        Vfs::shutdown();
        AsyncLoader::stop();
        closeTempFolder();
        closeAllSemaphores();
    }
    Class* compile(const std::string& name, const std::string& source) {
        std::string path = "src\\" + name + ".java";
        osSaveFile(path.c_str(), source.data(), static_cast<int>(source.size()));
        osDeleteFile((name + ".class").c_str());
        vm->compileSource(path.c_str());
        return vm->loadClassFile((name + ".class").c_str());
    }
    // Runs static main() of cls on a thread of its own, then a few frames of the scheduler; the
    // text of a fatal script error, or "" when none ended it.
    std::string runMain(Class* cls, int frames = 20) {
        try {
            Thread* t = new Thread(vm.get(), 0, 0, "MAIN");
            t->pushArguments(nullptr);
            Handle h = t->handle();
            if (t->callMethodByName(cls, nullptr, "main") == 0) t->run(0.0f);
            for (int frame = 0; frame < frames; ++frame) {
                gTestClock += 5.0f;
                vm->update(10.0f);
            }
            // The scheduler deletes a thread that has finished; one still waiting is ended here.
            if (Thread* live = Thread::fromHandle(h)) live->kill();
        } catch (const FatalExit&) {
            return lastError();
        }
        return "";
    }
};
