/*
 * Builds and recycles the script VM that fuzz inputs run in. scriptVm() sets up the folders once
 * and hands out a single object, whose fresh() replaces the JVM, compiles the language classes the
 * first time and loads their class files every time. After an input, the class files it wrote can
 * be listed, turned into VM paths and deleted. A failed set-up step ends in scriptVmBroken(),
 * which aborts the process.
 */
#include "fuzz/script_vm.h"

#include "fuzz/fuzz_support.h"
#include "runtime/files/osfile.h"
#include "vm/natives_lang.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Each name gives both a source, as in Math.java, and a class file, Math.class; fresh() loads them
// in this order.
const char* const kLangClasses[] = {"Object", "Native", "String", "Runnable", "Thread", "Math", "Float", "Integer", "Out"};

fs::path langFolder() { return fs::path(__FILE__).parent_path().parent_path() / "tests" / "vm" / "scripts" / "lang"; }

NativeResult quietPrint(CallInfo*) { return NativeResult(); }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) scriptVmBroken("cannot read " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path& workFolder() {
    static fs::path folder;
    return folder;
}

// The work folder goes with the process; one that crashed keeps it for a look.
void removeWorkFolder() {
    std::error_code ec;
    if (!workFolder().empty()) fs::remove_all(workFolder(), ec);
}

} // namespace

void scriptVmBroken(const std::string& what) {
    std::fprintf(stderr, "script fuzz set-up: %s\n", what.c_str());
    std::abort();
}

void ScriptVm::fresh() {
    // The old VM goes before its replacement is made, as both are given the same interpreter_ and
    // compiler_.
    vm_.reset();
    used_ = false;
    vm_ = std::make_unique<JVM>();
    vm_->setInterpreter(&interpreter_);
    vm_->setCompiler(&compiler_);
    try {
        vm_->init();
        if (natives_) natives_(*vm_);
        registerLangNatives(*vm_);
        vm_->registerNative("LOut;", "print", "(LString;)V", quietPrint);
        for (const char* name : kLangClasses) {
            std::string classFile = std::string(name) + ".class";
            if (!langCompiled_) {
                std::string source = readFile(langFolder() / (std::string(name) + ".java"));
                std::string path = std::string("src\\") + name + ".java";
                osSaveFile(path.c_str(), source.data(), static_cast<int>(source.size()));
                // Without this, a class file left from earlier could be loaded below when the
                // compile writes none.
                osDeleteFile(classFile.c_str());
                vm_->compileSource(path.c_str());
            }
            if (!vm_->loadClassFile(classFile.c_str())) scriptVmBroken("no class file for " + std::string(name));
        }
    } catch (const FuzzFatal&) {
        scriptVmBroken("the VM's own classes did not compile or load");
    }
    langCompiled_ = true;
}

std::vector<fs::path> ScriptVm::classFilesOfInput() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kInputFolder, ec))
        if (entry.is_regular_file(ec) && entry.path().extension() == ".class") files.push_back(entry.path());
    return files;
}

std::string ScriptVm::vmPath(const fs::path& classFile) { return std::string(kInputFolder) + "\\" + classFile.filename().string(); }

void ScriptVm::cleanUpAfterInput() {
    std::error_code ec;
    // src has to stay: only the first scriptVm() call creates it.
    for (const auto& entry : fs::directory_iterator(kInputFolder, ec))
        if (entry.path().filename() != "src") fs::remove_all(entry.path(), ec);
    fs::remove("error.log", ec);
}

ScriptVm& scriptVm(ScriptVm::Natives natives) {
    // The lambda runs on the first call only, so natives passed by later calls are ignored.
    static ScriptVm* vm = [natives] {
        fuzzInitOnce();
        std::error_code ec;
        workFolder() = fs::current_path(ec);
        // The static path in workFolder() is built before this registration, so it still exists
        // when the handler runs; abort() skips the handler.
        if (!ec) std::atexit(removeWorkFolder);
        fs::create_directories(fs::path(ScriptVm::kInputFolder) / "src", ec);
        if (ec) scriptVmBroken("cannot make the input folder");
        return new ScriptVm(natives);
    }();
    return *vm;
}
