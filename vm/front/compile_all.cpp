// Compiling a folder tree: every ".java" file below it goes to the compiler.
#include "runtime/core/strings.h"
#include "runtime/files/vfs.h"
#include "vm/jvm.h"
#include "vm/front/source_compiler.h"
#include "vm/vm_error.h"

int JVM::compileSource(const char* path) {
    if (!compiler_) vmErrorf("JVM::compileSource: no compiler for \"%s\"", path ? path : "");
    return compiler_->compileSource(*this, path);
}

// Returns how many ".java" files were handed to the compiler, subfolders included; a folder that
// cannot be listed counts 0.
int JVM::compileAll(const char* folder) {
    char base[kVfsPathSize];
    strCopy(base, folder ? folder : "");
    std::size_t n = strLength(base);
    // One trailing separator is dropped because the formats below add their own: "game\" becomes
    // "game\*.*".
    if (n && (base[n - 1] == '\\' || base[n - 1] == '/')) base[n - 1] = 0;
    char pattern[kVfsPathSize];
    formatText(pattern, "%s\\*.*", base);
    char name[kVfsPathSize];
    int isDir = 0;
    int listing = Vfs::findFirst(pattern, name, sizeof name, &isDir);
    if (listing < 0) return 0;
    int count = 0;
    do {
        // Entering "." or ".." would recurse without end. The continue still reaches findNext in
        // the loop condition, so the listing moves on.
        if (strCompare(name, ".", false) == 0 || strCompare(name, "..", false) == 0) continue;
        char path[kVfsPathSize];
        formatText(path, "%s\\%s", base, name);
        if (isDir) {
            count += compileAll(path);
            continue;
        }
        // Only the last extension counts, so "Car.java.bak" is passed over.
        const char* dot = strFindLastChar(name, '.');
        if (dot && strCompare(dot, ".java", true) == 0) {
            compileSource(path);
            ++count;
        }
    } while (Vfs::findNext(listing, name, sizeof name, &isDir) == 0);
    Vfs::findClose(listing);
    return count;
}
