// Script programs run twice, once as flat code and once with every method walked: a program that
// finishes in both must print the same lines and end with the same fatal error, if any. A
// difference aborts, so that the input is kept as a crash.
//
// A program is a class of the input with a static main(). It runs on one thread in one slice on a
// clock that every reading moves on by a millisecond, so that a loop that never ends stops at the
// slice's end. Only programs that finish in that slice on their one thread are compared: where
// threads take turns, the two modes may hand over at other points. The natives whose results
// depend on the clock or on object numbers give fixed ones here.
#include "fuzz/fuzz_support.h"
#include "fuzz/script_vm.h"
#include "runtime/files/osfile.h"
#include "vm/classes/class.h"
#include "vm/objects/instance.h"
#include "vm/run/thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// About 256 steps a reading: a slice of some half a million steps.
constexpr float kSliceMs = 2000.0f;

std::string g_printed;
float g_clock = 0.0f;

float tick() { return g_clock += 1.0f; }

// A String argument reaches a native as its peer, the handle of its text.
NativeResult print(CallInfo* call) {
    std::int32_t peer = 0;
    call->parseParameters(nullptr, &peer);
    const char* s = JVM::peerText(static_cast<Handle>(peer));
    g_printed += s ? s : "null";
    g_printed += '\n';
    return NativeResult();
}

// The class name alone: object numbers differ between two VMs of one process.
NativeResult objectToString(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    if (!self) return NativeResult(static_cast<Instance*>(nullptr));
    return NativeResult(call->jvm->newString(self->cls ? self->cls->getName() : ""));
}

NativeResult randomize(CallInfo*) {
    std::srand(1);
    return NativeResult();
}

void natives(JVM& vm) {
    vm.registerNative("LOut;", "print", "(LString;)V", print);
    vm.registerNative("LObject;", "toString", "()LString;", objectToString);
    vm.registerNative("LMath;", "randomize", "()V", randomize);
}

bool hasMain(Class* cls) {
    if (!cls->ccd) return false;
    for (const MethodEntry& m : cls->ccd->staticMethods)
        if (std::strcmp(cls->ccd->text(m.name), "main") == 0) return true;
    return false;
}

// Threads the program started (script Thread objects) beside the one that runs main().
bool otherThreads(JVM& vm) {
    for (List* list : {&vm.runnable(), &vm.waiting()})
        for (ListLink* l = list->first(); l; l = l->next())
            if (static_cast<Thread*>(l)->owner) return true;
    return false;
}

struct Outcome {
    bool comparable = false;
    std::string output;
};

Outcome runProgram(ScriptVm& state, bool flat, const std::vector<std::string>& classFiles) {
    JVM& vm = state.vm();
    state.used();
    vm.setFlatCode(flat);
    g_clock = 0.0f;
    vm.setClock(tick);
    std::srand(1);
    g_printed.clear();
    Outcome outcome;
    try {
        Class* program = nullptr;
        for (const std::string& path : classFiles) {
            Class* cls = vm.loadClassFile(path.c_str());
            if (cls && !program && hasMain(cls)) program = cls;
        }
        if (!program) return outcome;
        Thread* thread = new Thread(&vm, 0, 0, "MAIN");
        thread->pushArguments(nullptr);
        if (thread->callMethodByName(program, nullptr, "main") != 0) return outcome;
        thread->run(kSliceMs);
        outcome.comparable = thread->is(kThreadFinished) && !otherThreads(vm);
        outcome.output = g_printed;
        thread->kill();
    } catch (const FuzzFatal&) {
        outcome.comparable = !otherThreads(vm);
        outcome.output = g_printed + "FATAL " + lastFuzzError() + "\n";
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ScriptVm& state = scriptVm(natives);
    osSaveFile(ScriptVm::kInputSource, data, static_cast<int>(size));
    try {
        state.vm().compileSource(ScriptVm::kInputSource);
    } catch (const FuzzFatal&) {
    }
    state.used();
    std::vector<std::string> classFiles;
    for (const auto& file : ScriptVm::classFilesOfInput()) classFiles.push_back(ScriptVm::vmPath(file));
    if (!classFiles.empty()) {
        Outcome flat = runProgram(state, true, classFiles);
        Outcome walked = runProgram(state, false, classFiles);
        if (flat.comparable && walked.comparable && flat.output != walked.output) {
            std::fprintf(stderr, "flat code and the walk differ\n--- flat:\n%s--- walked:\n%s", flat.output.c_str(), walked.output.c_str());
            std::abort();
        }
    }
    ScriptVm::cleanUpAfterInput();
    return 0;
}
