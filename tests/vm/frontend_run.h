// Compiled scripts that run: the interpreter's fixture (tree interpreter, root classes and the
// "LOut;" class whose static native print(String) collects output in gPrinted) with the script
// compiler in place.
//
//   Class* cls = compileClass("P", "class P { static void main() { Out.print(\"n=\" + 3); } }");
//   call(cls, "main");   // gPrinted is now "n=3\n"
#pragma once

#include "vm/frontend_fixture.h"
#include "vm/interpreter_fixture.h"

class ScriptRunTest : public Interp {
protected:
    ScriptCompiler compiler;

    void SetUp() override {
        Interp::SetUp();
        vm->setCompiler(&compiler);
    }
    Class* compileClass(const std::string& name, const std::string& source) { return ScriptSources::compile(*vm, name, source); }
};
