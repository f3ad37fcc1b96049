// The compiler of script sources: turns one ".java" file into a class file beside its "src"
// folder, which class loading then reads. It is the SourceCompiler the VM hands JVM::compileSource
// to (source_compiler.h).
//
// Paths. A class path is a folder, a backslash and a class name ("game\Car"); a source path is
// the same with the "src" folder before the name and ".java" after it ("game\src\Car.java"). A
// source path names its class path by losing the extension and the three characters before its
// last backslash, and the backslash too when that empties the folder ("src\Car.java" gives "Car",
// "x\Car.java" gives "Car" as well; "a\abcd\Car.java" gives "a\a\Car"). The source of a class path
// is "<folder>\src\<name>.java", its class file "<folder>\<name>.class"; a class path without a
// folder has "src\<name>.java" and "<name>.class" in the working folder. '/' counts as '\'.
//
// Recompiling. The class file is rebuilt when it is missing, when its first 12 bytes are not the
// "TUFA" chunk of version 67829, or when both files exist and their time stamps differ; the new
// class file gets the source's time stamp. It is deleted before the source is read, and every
// error is fatal, so a class file that exists is always whole and current.
//
// Compiling (compileHook). First pass, per class or interface in source order: its class data
// (this class, superclass, interfaces), its field and method records, with field initialisers and
// method bodies moved into its tree list. Second pass, per class: types become JT_TYPE_REF;
// method bodies get their scopes (JT_LOCAL_DEF, JT_DROP_LOCAL), return checks and exits; names
// become local, field, class and method references where they can be resolved now, the rest stays
// for the run time. Every class of the file goes into the one class file named after the first.
// Classes of the file being compiled are found before the registry and the packs.
//
// Messages: errors about a place in the source end with " in file "<source>" at line <n>"; while a
// class compiles, the VM's own messages name the class and the line of the node at hand.
#pragma once

#include "vm/front/source_compiler.h"

#include <string>

class ConstantPool;
class TreeNode;

class ScriptCompiler : public SourceCompiler {
public:
    // The paths a class or source path stands for.
    struct Paths {
        std::string name;      // the class name
        std::string folder;    // the class file's folder, "" for the working folder
        std::string source;    // the source file
        std::string classFile; // the class file
    };
    // False for an empty path or one too long for the file layer.
    static bool pathsOf(const char* path, Paths* out);

    // Returns 1 when a usable class file exists afterwards (it is then current); every failure is
    // fatal.
    int compileSource(JVM& vm, const char* path) override;

    // Compiles the unit tree that the parser left for the source sourcePath, whose constants are in
    // pool, and writes the class file into classFolder. Takes neither tree nor pool; both stay the
    // caller's.
    void compileHook(JVM& vm, TreeNode* unit, ConstantPool& pool, const char* sourcePath, const std::string& classFolder);
};
