// Script sources through the VM's compiler, then every method of the classes they define through
// the translation to flat code: whatever tree a compiled class carries, the translation either
// makes code or leaves the method to the walk, never crashes, reads out of bounds or hangs. The
// code is never run (a fuzzed loop could run forever).
//
// An input that starts with the class-file tag "TUFA" is read as a class file instead: a class
// file can carry trees that no source compiles to.
#include "fuzz/fuzz_support.h"
#include "fuzz/script_vm.h"
#include "runtime/files/osfile.h"
#include "vm/classes/class.h"
#include "vm/run/flat_code.h"
#include "vm/classes/signature.h"
#include "vm/front/tree.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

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
template <class Load> void loadAndTranslate(ScriptVm& state, Load load) {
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ScriptVm& state = scriptVm(nullptr);
    if (size >= 4 && std::memcmp(data, "TUFA", 4) == 0) {
        loadAndTranslate(state, [&](JVM& vm) { vm.addClass(data, static_cast<int>(size), "fuzz.class"); });
        ScriptVm::cleanUpAfterInput();
        return 0;
    }
    osSaveFile(ScriptVm::kInputSource, data, static_cast<int>(size));
    try {
        state.vm().compileSource(ScriptVm::kInputSource);
    } catch (const FuzzFatal&) {
    }
    for (const auto& file : ScriptVm::classFilesOfInput()) {
        std::string path = ScriptVm::vmPath(file);
        loadAndTranslate(state, [&](JVM& vm) { vm.loadClassFile(path.c_str()); });
    }
    ScriptVm::cleanUpAfterInput();
    return 0;
}
