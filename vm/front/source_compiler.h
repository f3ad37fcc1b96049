// The seam to the compiler: JVM::compileSource hands a source or class path to the compiler the VM
// was given (it turns a ".java" file in a "src" folder into the class file beside that folder and
// returns 1 when a usable class file exists afterwards).
#pragma once

class JVM;

class SourceCompiler {
public:
    virtual ~SourceCompiler() = default;
    virtual int compileSource(JVM& vm, const char* path) = 0;
};
