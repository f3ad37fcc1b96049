// The table of script programs: every NAME.java in the folder tests/vm/scripts is
// compiled by the VM's compiler and run by its interpreter, and what it prints (through
// Out.print, one text a line) must be NAME.out. A program starts at its class's static main(); the
// threads it starts then run frame by frame until none is left. A fatal script error ends the
// program: its text is printed after "FATAL ".
//
// The VM's own classes come from the sources in "scripts/lang", compiled the same way. The table
// runs with methods as flat code where they translate and with every method walked, each both as
// it is and with main() run as a slice and an allocation debt of one byte, so that the collector
// runs at nearly every safe point of every slice.
#include "vm/interpreter_fixture.h"

#include "vm/front/compiler.h"
#include "vm/lang_classes.h"

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using lang_classes::compileInto;
using lang_classes::readFile;
using lang_classes::scriptsFolder;

struct Mode {
    bool flat;
    bool collecting;
};

class ScriptTable : public VmTest, public ::testing::WithParamInterface<Mode> {
protected:
    TreeInterpreter tree;
    ScriptCompiler compiler;

    // A VM of its own for every program, with the VM's classes compiled and loaded.
    void freshVm() {
        vm = std::make_unique<JVM>();
        vm->setInterpreter(&tree);
        vm->setCompiler(&compiler);
        vm->setClock(testClock);
        vm->setFlatCode(GetParam().flat);
        if (GetParam().collecting) vm->setGcDebt(1, false);
        gTestClock = 0.0f;
        vm->init();
        vm->registerNative("LOut;", "print", "(LString;)V", outPrint);
        const char* failed = lang_classes::load(*vm);
        ASSERT_EQ(failed, nullptr) << (failed ? failed : "");
    }

    bool threadsLeft() {
        for (List* list : {&vm->runnable(), &vm->waiting()})
            for (ListLink* l = list->first(); l; l = l->next())
                if (static_cast<Thread*>(l)->owner) return true;
        return false;
    }

    // Compiles and runs one program; what it printed.
    std::string run(const std::string& name, const std::string& source) {
        gPrinted.clear();
        try {
            compileInto(*vm, name, source);
            Class* cls = vm->loadClassFile((name + ".class").c_str());
            if (!cls) return "no class file";
            Thread* t = new Thread(vm.get(), 0, 0, "MAIN");
            t->pushArguments(nullptr);
            if (t->callMethodByName(cls, nullptr, "main") == 0) {
                if (GetParam().collecting) vm->runSlice(t, 0.0f);
                else t->run(0.0f);
            }
            t->kill();
            // The threads the program started, frame by frame on a clock of 5 ms a frame.
            for (int frame = 0; frame < 2000 && threadsLeft(); ++frame) {
                gTestClock += 5.0f;
                vm->update(10.0f);
            }
            if (threadsLeft()) gPrinted += "THREADS LEFT\n";
        } catch (const FatalExit&) {
            gPrinted += "FATAL " + lastError() + "\n";
        }
        return gPrinted;
    }
};

TEST_P(ScriptTable, EveryProgramPrintsItsExpectedOutput) {
    std::vector<fs::path> programs;
    for (const auto& entry : fs::directory_iterator(scriptsFolder()))
        if (entry.path().extension() == ".java") programs.push_back(entry.path());
    std::sort(programs.begin(), programs.end());
    ASSERT_FALSE(programs.empty()) << "no programs in " << scriptsFolder();
    for (const fs::path& program : programs) {
        std::string name = program.stem().string();
        SCOPED_TRACE(name);
        fs::path expected = program;
        expected.replace_extension(".out");
        ASSERT_TRUE(fs::exists(expected)) << "no " << expected.filename() << " for " << program.filename();
        freshVm();
        EXPECT_EQ(run(name, readFile(program)), readFile(expected)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ScriptTable, ::testing::Values(Mode{true, false}, Mode{false, false}, Mode{true, true}, Mode{false, true}),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return std::string(info.param.flat ? "Flat" : "Walked") + (info.param.collecting ? "Collecting" : "");
                         });

} // namespace
