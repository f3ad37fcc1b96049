// Script sources through the VM's compiler, then every method of the classes they define through
// the translation to flat code: whatever tree a compiled class carries, the translation either
// makes code or leaves the method to the walk, never crashes, reads out of bounds or hangs. The
// code is never run (a fuzzed loop could run forever).
//
// An input that starts with the class-file tag "TUFA" is read as a class file instead: a class
// file can carry trees that no source compiles to.
//
// One VM serves many inputs: the VM's own classes (tests/vm/scripts/lang) are compiled once per
// process and loaded into each VM. A VM that loaded an input's classes is replaced before the next
// input, so that every input meets the same VM (a crash replays alone) and retired classes do not
// pile up.
#include "fuzz/fuzz_support.h"
#include "runtime/osfile.h"
#include "vm/class.h"
#include "vm/compiler.h"
#include "vm/flat_code.h"
#include "vm/interpreter_tree.h"
#include "vm/jvm.h"
#include "vm/natives_lang.h"
#include "vm/signature.h"
#include "vm/tree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kLangClasses[] = {"Object", "Native", "String", "Runnable", "Thread", "Math", "Float", "Integer", "Out"};

// The input's source and the class file its compile writes (named after its first class) live in
// a folder of their own, emptied after every input.
constexpr const char* kInputFolder = "in";
constexpr const char* kInputSource = "in\\src\\Fuzz.java";

fs::path langFolder() { return fs::path(__FILE__).parent_path().parent_path() / "tests" / "vm" / "scripts" / "lang"; }

NativeResult print(CallInfo*) { return NativeResult(); }

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "flat fuzz set-up: %s\n", what.c_str());
    std::abort();
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) broken("cannot read " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FlatVm {
public:
    // A VM in the state every input starts from.
    JVM& vm() {
        if (!vm_ || used_) fresh();
        return *vm_;
    }
    // The VM took an input's classes: the next input gets a new one.
    void used() { used_ = true; }

private:
    void fresh() {
        vm_.reset();
        used_ = false;
        vm_ = std::make_unique<JVM>();
        vm_->setInterpreter(&interpreter_);
        vm_->setCompiler(&compiler_);
        try {
            vm_->init();
            registerLangNatives(*vm_);
            vm_->registerNative("LOut;", "print", "(LString;)V", print);
            for (const char* name : kLangClasses) {
                std::string classFile = std::string(name) + ".class";
                if (!langCompiled_) {
                    std::string source = readFile(langFolder() / (std::string(name) + ".java"));
                    std::string path = std::string("src\\") + name + ".java";
                    osSaveFile(path.c_str(), source.data(), static_cast<int>(source.size()));
                    osDeleteFile(classFile.c_str());
                    vm_->compileSource(path.c_str());
                }
                if (!vm_->loadClassFile(classFile.c_str())) broken("no class file for " + std::string(name));
            }
        } catch (const FuzzFatal&) {
            broken("the VM's own classes did not compile or load");
        }
        langCompiled_ = true;
    }

    TreeInterpreter interpreter_;
    ScriptCompiler compiler_;
    std::unique_ptr<JVM> vm_;
    bool used_ = false;
    bool langCompiled_ = false;
};

fs::path& workFolder() {
    static fs::path folder;
    return folder;
}

// The work folder goes with the process; one that crashed keeps it for a look.
void removeWorkFolder() {
    std::error_code ec;
    if (!workFolder().empty()) fs::remove_all(workFolder(), ec);
}

FlatVm& flatVm() {
    static FlatVm* vm = [] {
        fuzzInitOnce();
        std::error_code ec;
        workFolder() = fs::current_path(ec);
        if (!ec) std::atexit(removeWorkFolder);
        fs::create_directories(fs::path(kInputFolder) / "src", ec);
        if (ec) broken("cannot make the input folder");
        return new FlatVm;
    }();
    return *vm;
}

// Every method as a call would meet it: a signature made from its descriptor, then its tree
// translated (natives and empty trees never get that far).
void translateMethods(JVM& vm, Class* cls) {
    if (!cls->ccd || !cls->trees) return;
    for (bool isStatic : {true, false}) {
        for (MethodEntry& m : cls->ccd->methods(isStatic)) {
            if (m.isNative() || m.code < 0 || m.code >= static_cast<int>(cls->trees->size())) continue;
            TreeNode* tree = (*cls->trees)[static_cast<std::size_t>(m.code)];
            if (!tree || !tree->hasChildren()) continue;
            if (!m.signature) {
                const char* descriptor = cls->ccd->text(m.descriptor);
                if (!Signature::isWellFormed(descriptor, true)) continue;
                m.signature = new Signature(&vm, descriptor);
            }
            flatCodeOf(&vm, cls, &m, tree);
        }
    }
}

// Loads classes and translates the ones the load registered (new ones, or ones that replaced a
// class of the same name).
template <class Load> void loadAndTranslate(FlatVm& state, Load load) {
    JVM& vm = state.vm();
    std::unordered_set<Class*> before;
    vm.forEachClass([&](Class* c) { before.insert(c); });
    state.used();
    try {
        load(vm);
        std::vector<Class*> loaded;
        vm.forEachClass([&](Class* c) {
            if (!before.count(c)) loaded.push_back(c);
        });
        for (Class* cls : loaded) translateMethods(vm, cls);
    } catch (const FuzzFatal&) {
    }
}

std::vector<fs::path> classFilesOfInput() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kInputFolder, ec))
        if (entry.is_regular_file(ec) && entry.path().extension() == ".class") files.push_back(entry.path());
    return files;
}

// What an input left: its class file, and the line every fatal error appends to the error log.
void cleanUpAfterInput() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kInputFolder, ec))
        if (entry.path().filename() != "src") fs::remove_all(entry.path(), ec);
    fs::remove("error.log", ec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FlatVm& state = flatVm();
    if (size >= 4 && std::memcmp(data, "TUFA", 4) == 0) {
        loadAndTranslate(state, [&](JVM& vm) { vm.addClass(data, static_cast<int>(size), "fuzz.class"); });
        cleanUpAfterInput();
        return 0;
    }
    osSaveFile(kInputSource, data, static_cast<int>(size));
    try {
        state.vm().compileSource(kInputSource);
    } catch (const FuzzFatal&) {
    }
    for (const fs::path& file : classFilesOfInput()) {
        std::string path = std::string(kInputFolder) + "\\" + file.filename().string();
        loadAndTranslate(state, [&](JVM& vm) { vm.loadClassFile(path.c_str()); });
    }
    cleanUpAfterInput();
    return 0;
}
