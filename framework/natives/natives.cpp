#include "framework/natives/natives.h"

#include "framework/script_api/input_state.h"
#include "framework/world/game_world.h"
#include "resources/handle_ops.h"
#include "runtime/core/error.h"
#include "runtime/core/strings.h"
#include "vm/jvm.h"

#include <string>

namespace {

// What a native that is not built yet does: it reads its arguments, as every handler does, so that
// a call with too few of them is still the script error it is, and gives its missing-service answer.
NativeResult unavailableZero(CallInfo* call) {
    call->parseParameters(nullptr);
    return NativeResult(0);
}

NativeResult unavailableMinusOne(CallInfo* call) {
    call->parseParameters(nullptr);
    return NativeResult(-1);
}

NativeResult unavailableOne(CallInfo* call) {
    call->parseParameters(nullptr);
    return NativeResult(1.0f);
}

NativeHandler handlerOf(const NativeBinding& b) {
    if (b.handler) return b.handler;
    switch (b.missing) {
    case MissingAnswer::MinusOne:
        return unavailableMinusOne;
    case MissingAnswer::One:
        return unavailableOne;
    case MissingAnswer::Zero:
        break;
    }
    return unavailableZero;
}

// One "diag.log" line per class that has natives not built yet: the class, then each method with
// its descriptor.
void listUnavailable() {
    int missing = unavailableNativeCount();
    if (!missing) return;
    diagPrintf("Natives not available in this build: %d of %d", missing, kEngineNativeCount);
    const NativeBinding* table = engineNatives();
    for (int i = 0; i < kEngineNativeCount;) {
        const char* cls = table[i].classDescriptor;
        std::string line;
        for (; i < kEngineNativeCount && strCompare(table[i].classDescriptor, cls, false) == 0; ++i) {
            if (table[i].handler) continue;
            line += line.empty() ? std::string("  ") + cls : std::string();
            line += std::string(" ") + table[i].methodName + table[i].descriptor;
        }
        if (!line.empty()) diagLine(line.c_str());
    }
}

}  // namespace

const NativeBinding* engineNativesOf(const char* classDescriptor, int* count) {
    const NativeBinding* table = engineNatives();
    int first = 0;
    while (first < kEngineNativeCount && strCompare(table[first].classDescriptor, classDescriptor, false) != 0) ++first;
    int last = first;
    while (last < kEngineNativeCount && strCompare(table[last].classDescriptor, classDescriptor, false) == 0) ++last;
    if (count) *count = last - first;
    return first < kEngineNativeCount ? table + first : nullptr;
}

int unavailableNativeCount() {
    int n = 0;
    const NativeBinding* table = engineNatives();
    for (int i = 0; i < kEngineNativeCount; ++i)
        if (!table[i].handler) ++n;
    return n;
}

void registerNatives(JVM& vm) {
    // What the handles' operations on their references ask of the world.
    resourceRefHooks().queueDestroy = [](const ResourceRef& node) { gameWorld().queueDestroy(node); };
    // The hotkeys of an earlier VM held that VM's objects.
    hotkeyTable().startVm(&vm);
    const NativeBinding* table = engineNatives();
    for (int i = 0; i < kEngineNativeCount; ++i)
        vm.registerNative(table[i].classDescriptor, table[i].methodName, table[i].descriptor, handlerOf(table[i]));
    listUnavailable();
}
