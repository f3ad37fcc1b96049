// System and GameLogic: time, the VM, the resource loader, the settings, arrays and typed codes.
#include "framework/config_settings.h"
#include "framework/script_api/engine_values.h"
#include "framework/script_api/input_state.h"
#include "framework/script_api/script_api.h"
#include "framework/world/game_world.h"
#include "resources/resource_engine.h"
#include "runtime/core/timer.h"
#include "vm/jvm.h"
#include "vm/objects/field_api.h"
#include "vm/objects/instance.h"
#include "vm/objects/value.h"
#include "vm/vm_error.h"

#include <string>
#include <vector>

namespace {

// Scripts steer the clock, the loader and the VM through these handlers, which hold no state of
// their own. They unpack their arguments and then read or change what gameWorld(), engineValues(),
// resourceEngine() or the calling JVM keeps, so a setting made here takes effect where those
// values are read. Misuse such as a bad array copy ends in vmError, while a pack that cannot be
// opened or a code that does not match is an ordinary result of -1.
constexpr int kBuildNumber = 560;
constexpr int kSecondsPerDay = 86400;

// Lamps burn from 20:00 to 01:00 and from 05:00 to 07:00.
int litHoursAt(int s) { return s >= 72000 || s < 3600 || (s >= 18000 && s < 25200); }

}  // namespace

NativeResult nativeSystemExitText(CallInfo* call) {
    std::int32_t text = 0;
    call->parseParameters(nullptr, &text);
    const char* t = scriptText(text);
    // The text is the message as it stands: a '%' in it is no conversion.
    std::string message = std::string("(VM) ") + (t ? t : "");
    // There is no return after this, since control is not expected back from vmError. The checks
    // in nativeSystemArraycopy count on the same.
    vmError(message.c_str());
}

NativeResult nativeSystemLog(CallInfo* call) {
    std::int32_t text = 0;
    call->parseParameters(nullptr, &text);
    const char* t = scriptText(text);
    MessageChannel& channel = call->jvm->messageChannel();
    // A null string is logged as a visible marker, so the line still appears.
    channel.write(t ? t : "<null>");
    channel.write("\n");
    return NativeResult();
}

// The three forms take one value each; none of them has an effect.
NativeResult nativeSystemAnalyze(CallInfo* call) {
    // One handler serves all three forms, so the argument's type is inspected before parsing to
    // pick a variable that fits it. A missing argument takes the integer branch.
    if (Value* v = call->argument(0); v && v->type.isReference()) {
        Instance* o = nullptr;
        call->parseParameters(nullptr, &o);
    } else if (v && v->type.first() == 'F') {
        float f = 0.0f;
        call->parseParameters(nullptr, &f);
    } else {
        std::int32_t i = 0;
        call->parseParameters(nullptr, &i);
    }
    return NativeResult();
}

NativeResult nativeSystemSetLdPriority(CallInfo* call) {
    std::int32_t burst = 0;
    call->parseParameters(nullptr, &burst);
    // Any nonzero argument switches the burst on. The loader priority and the loadBurst mark
    // describe the same mode and have to change together.
    gameWorld().loaderPriority = burst ? -1.0f : GameWorld::kDefaultLoaderPriority;
    engineValues().loadBurst = burst ? 1 : 0;
    return NativeResult();
}

NativeResult nativeSystemTimeWarp(CallInfo* call) {
    float scale = 0.0f;
    call->parseParameters(nullptr, &scale);
    GameWorld& world = gameWorld();
    // Read before the new scale is set, so the script gets the previous one back and can restore
    // it later.
    float before = world.timeScale();
    world.setTimeScale(scale);
    return NativeResult(before);
}

NativeResult nativeSystemSimTime(CallInfo* call) {
    call->parseParameters(nullptr);
    return NativeResult(gameWorld().simulatedTime());
}

NativeResult nativeSystemCurrentTime(CallInfo* call) {
    call->parseParameters(nullptr);
    // Milliseconds become seconds: 2500 gives 2.5. Unlike System.simTime, this does not come from
    // the game world.
    return NativeResult(timerMs() * 0.001f);
}

NativeResult nativeSystemSyncGameTime(CallInfo* call) {
    float t = 0.0f;
    call->parseParameters(nullptr, &t);
    // Truncated toward zero; a time outside the int range saturates rather than overflowing.
    long long whole = t >= 2147483647.0f ? 2147483647LL : t <= -2147483648.0f ? -2147483648LL : static_cast<long long>(t);
    // Whole days drop out: 160000 becomes 73600, which is 20:26:40, and the lamps are lit.
    int s = static_cast<int>(whole % kSecondsPerDay);
    EngineValues& values = engineValues();
    values.timeOfDay = s;
    // Derived from the same wrapped seconds as timeOfDay, so the lamps and the clock agree.
    values.litHours = litHoursAt(s);
    return NativeResult();
}

NativeResult nativeSystemGc(CallInfo* call) {
    call->parseParameters(nullptr);
    return NativeResult(static_cast<std::int32_t>(call->jvm->gc()));
}

NativeResult nativeSystemRunFinalization(CallInfo* call) {
    call->parseParameters(nullptr);
    return NativeResult(static_cast<std::int32_t>(call->jvm->runFinalization()));
}

NativeResult nativeSystemCompileAll(CallInfo* call) {
    std::int32_t folder = 0;
    call->parseParameters(nullptr, &folder);
    const char* path = scriptText(folder);
    // The compiler writes class files beside the sources it finds.
    if (!scriptPathAllowed(path, "System.compileAll")) return NativeResult(0);
    return NativeResult(static_cast<std::int32_t>(call->jvm->compileAll(path)));
}

NativeResult nativeSystemBuildNumber(CallInfo* call) {
    call->parseParameters(nullptr);
    return NativeResult(kBuildNumber);
}

NativeResult nativeSystemIsLoadingReset(CallInfo* call) {
    call->parseParameters(nullptr);
    // Works as a pair with nativeSystemIsLoading, which reports the busy state that is reset here.
    resourceEngine().resetBusy();
    return NativeResult();
}

NativeResult nativeSystemIsLoading(CallInfo* call) {
    call->parseParameters(nullptr);
    return NativeResult(static_cast<std::int32_t>(resourceEngine().busy() ? 1 : 0));
}

NativeResult nativeSystemSetMeasure(CallInfo* call) {
    float unit = 0.0f;
    call->parseParameters(nullptr, &unit);
    EngineValues& values = engineValues();
    values.measureUnit = unit;
    // Both factors follow from the unit and must be recomputed whenever it changes. They move in
    // opposite directions: a unit of 1000 gives a speedFactor of about 0.278 and a distanceFactor
    // of 0.01.
    values.speedFactor = unit / 3600.0f;
    values.distanceFactor = 10.0f / unit;
    return NativeResult();
}

NativeResult nativeSystemGetConfigOptions(CallInfo* call) {
    call->parseParameters(nullptr);
    GetConfigData();
    return NativeResult();
}

NativeResult nativeSystemArraycopy(CallInfo* call) {
    Instance *src = nullptr, *dst = nullptr;
    std::int32_t srcPos = 0, dstPos = 0, length = 0;
    call->parseParameters(nullptr, &src, &srcPos, &dst, &dstPos, &length);
    if (!src || !dst) vmError("System.arraycopy: empty array");
    // The lengths are held in 64 bits, and the sums below are widened to match. A position of
    // 2147483647 plus a length of 1 is then compared as 2147483648 instead of overflowing to a
    // negative number that would pass.
    long long srcLength = vm_get_int_field(src, "length");
    long long dstLength = vm_get_int_field(dst, "length");
    // Negative positions and lengths are out of bounds as much as ranges past the end.
    if (srcPos < 0 || dstPos < 0 || length < 0 || srcPos + static_cast<long long>(length) > srcLength ||
        dstPos + static_cast<long long>(length) > dstLength)
        vmError("System.arraycopy: copy out of bounds");
    // This applies to a copy of length 0 too, which passes the bounds test but still needs both
    // arrays to have elements.
    if (!src->elements() || !dst->elements()) vmError("System.arraycopy: empty array");

    // Each element keeps its type and takes the other's value. Numbers pass their 32 bits as
    // they are; a reference passes whole, and only into an element that holds references, so no
    // number ever becomes a reference or the other way round.
    auto value = [](NamedValue* from, NamedValue* to) {
        bool fromRef = from->type.isReference(), toRef = to->type.isReference();
        if (fromRef != toRef) vmError("System.arraycopy: element types differ");
        // Going through the unsigned 32-bit type clears the upper half of a number, with no sign
        // bits carried into it.
        return fromRef ? from->raw() : static_cast<std::uint64_t>(static_cast<std::uint32_t>(from->raw()));
    };
    // Ranges within one array may overlap. Copying three elements of 1, 2, 3, 4 from position 0 to
    // position 1 must give 1, 1, 2, 3; a direct forward loop would read values it had just written
    // and give 1, 1, 1, 1.
    if (src == dst) {
        std::vector<std::uint64_t> copy(static_cast<std::size_t>(length));
        // All values are read and their types checked before the first write, so a type mismatch
        // leaves the array as it was.
        for (int i = 0; i < length; ++i) copy[static_cast<std::size_t>(i)] = value(src->getArrayElement(srcPos + i), dst->getArrayElement(dstPos + i));
        for (int i = 0; i < length; ++i) dst->getArrayElement(dstPos + i)->setRaw(copy[static_cast<std::size_t>(i)]);
    } else {
        for (int i = 0; i < length; ++i) {
            NamedValue* to = dst->getArrayElement(dstPos + i);
            // Here the check and the write go element by element, so a mismatch partway leaves the
            // earlier elements already copied.
            to->setRaw(value(src->getArrayElement(srcPos + i), to));
        }
    }
    return NativeResult();
}

NativeResult nativeSystemOpenLib(CallInfo* call) {
    std::int32_t name = 0;
    call->parseParameters(nullptr, &name);
    const char* file = scriptText(name);
    // Null is tested first because scriptPathAllowed lets it pass.
    if (!file || !scriptPathAllowed(file, "System.openLib")) return NativeResult(-1);
    ResourceEngine& engine = resourceEngine();
    int index = engine.registerPack(file);
    if (index < 0) return NativeResult(-1);
    Pack* pack = engine.pack(index);
    // A pack that has already reached the loaded state needs no binding, so its index is returned
    // at once.
    if (pack && pack->state() >= kPackLoaded) return NativeResult(static_cast<std::int32_t>(index));
    // Binding the pack's first node reads its table.
    ResourceRef first;
    // A node id carries the pack index in its upper 16 bits and the node number in the lower ones:
    // index 3 gives 0x00030001. A failed bind means the pack is unusable, and the script gets -1
    // although the name was registered.
    if (!first.bind(static_cast<std::uint32_t>(index) << 16 | 1u)) return NativeResult(-1);
    // The node was bound only for the sake of loading; the script keeps the pack index, not this
    // reference.
    first.release();
    return NativeResult(static_cast<std::int32_t>(index));
}

// ---- GameLogic -----------------------------------------------------------------------------------

NativeResult nativeGameLogicCodeCheck(CallInfo* call) {
    Instance* codes = nullptr;
    call->parseParameters(nullptr, &codes);
    if (!codes || !codes->elements()) return NativeResult(-1);
    TypedKeys& keys = typedKeys();
    // The search runs from the end, so when several codes match, the highest index wins.
    for (int i = codes->arrayLength() - 1; i >= 0; --i) {
        NamedValue* element = codes->getArrayElement(i);
        // Null entries and elements that hold no reference give no text and are skipped, without
        // ending the search.
        const char* code = element && element->type.isReference() ? JVM::stringText(element->asObject()) : nullptr;
        if (!code) continue;
        if (keys.matches(code)) {
            // The typed keys are cleared on a match, so that the same typing is not reported again
            // by the next check.
            keys.clearNewest();
            return NativeResult(static_cast<std::int32_t>(i));
        }
    }
    return NativeResult(-1);
}
