// The VM's own classes as scripts see them: compiled by the VM's compiler from the sources in
// tests/vm/scripts/lang and loaded, with their natives.
#pragma once

#include "runtime/files/osfile.h"
#include "vm/jvm.h"
#include "vm/natives_lang.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace lang_classes {

inline std::filesystem::path scriptsFolder() { return std::filesystem::path(__FILE__).parent_path() / "scripts"; }

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies a source into the working folder's "src" and compiles it; the class file it wrote.
inline void compileInto(JVM& vm, const std::string& name, const std::string& source) {
    std::string path = "src\\" + name + ".java";
    osSaveFile(path.c_str(), source.data(), static_cast<int>(source.size()));
    osDeleteFile((name + ".class").c_str());
    vm.compileSource(path.c_str());
}

// Registers the natives and compiles and loads the classes; the name of the first that did not
// load, or null.
inline const char* load(JVM& vm) {
    registerLangNatives(vm);
    for (const char* name : {"Object", "Native", "String", "Runnable", "Thread", "Math", "Float", "Integer", "Out"}) {
        compileInto(vm, name, readFile(scriptsFolder() / "lang" / (std::string(name) + ".java")));
        if (!vm.loadClassFile((std::string(name) + ".class").c_str())) return name;
    }
    return nullptr;
}

} // namespace lang_classes
