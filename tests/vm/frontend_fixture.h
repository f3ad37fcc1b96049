// A VM test with the script compiler: sources are written into the test's "src" folder, compiled
// to class files beside it and loaded back into the VM.
//
//   Class* cls = compileClass("Car", "class Car { int speed; int f() { return speed; } }");
//
// The root classes Object, Native and String are registered first (built in code, see
// vm_fixture.h), so sources compile against them. compiledTree prints a compiled method body
// with the class's own constants. To run what was compiled, see frontend_run.h.
#pragma once

#include "vm/frontend_trees.h"
#include "runtime/files/osfile.h"
#include "vm/front/compiler.h"
#include "vm/vm_fixture.h"

#include <cstring>
#include <string>

// Source files in the test's folder, compiled through the VM's compiler.
struct ScriptSources {
    // Writes src\<name>.java (folder "" is the working folder) and removes the class file beside
    // it: file times have a 4-second grain, so a rewritten source may keep its old time.
    static void write(const std::string& name, const std::string& text, const std::string& folder = "") {
        std::string base = folder.empty() ? "" : folder + "\\";
        std::string path = base + "src\\" + name + ".java";
        osSaveFile(path.c_str(), text.data(), static_cast<int>(text.size()));
        osDeleteFile((base + name + ".class").c_str());
    }
    // Compiles src\<name>.java into <name>.class and loads it: the first class of the file (its
    // other classes are registered too).
    static Class* compile(JVM& vm, const std::string& name, const std::string& source) {
        write(name, source);
        EXPECT_EQ(vm.compileSource(("src\\" + name + ".java").c_str()), 1);
        return vm.loadClassFile((name + ".class").c_str());
    }
};

class FrontendTest : public VmTest {
protected:
    ScriptCompiler compiler;

    void SetUp() override {
        VmTest::SetUp();
        vm->setCompiler(&compiler);
        loadRootClasses();
    }

    static void writeSource(const std::string& name, const std::string& text, const std::string& folder = "") {
        ScriptSources::write(name, text, folder);
    }
    Class* compileClass(const std::string& name, const std::string& source) { return ScriptSources::compile(*vm, name, source); }

    // Compiles a source that must stop with a fatal script error containing what.
    void expectCompileError(const std::string& source, const std::string& what, const std::string& name = "T") {
        writeSource(name, source);
        expectFatal([&] { vm->compileSource(("src\\" + name + ".java").c_str()); }, what);
    }

public:
    // The method entry of name (either table) and its tree, printed with the class's pool.
    static const MethodEntry* method(Class* cls, const char* name, const char* descriptor = nullptr) {
        for (bool isStatic : {false, true})
            for (const MethodEntry& m : cls->ccd->methods(isStatic))
                if (std::strcmp(cls->ccd->text(m.name), name) == 0 && (!descriptor || std::strcmp(cls->ccd->text(m.descriptor), descriptor) == 0))
                    return &m;
        return nullptr;
    }
    static std::string compiledTree(Class* cls, const char* name, const char* descriptor = nullptr) {
        const MethodEntry* m = method(cls, name, descriptor);
        if (!m || m->code < 0) return "(none)";
        return frontendPrint((*cls->trees)[static_cast<std::size_t>(m->code)], cls->pool);
    }
    static const FieldEntry* field(Class* cls, const char* name) {
        for (bool isStatic : {false, true})
            for (const FieldEntry& f : cls->ccd->fields(isStatic))
                if (std::strcmp(cls->ccd->text(f.name), name) == 0) return &f;
        return nullptr;
    }
    static std::string fieldInit(Class* cls, const char* name) {
        const FieldEntry* f = field(cls, name);
        if (!f || f->init < 0) return "(none)";
        return frontendPrint((*cls->trees)[static_cast<std::size_t>(f->init)], cls->pool);
    }
};
