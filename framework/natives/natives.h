// The natives of the engine's script classes: the one table of every class descriptor, method
// name and signature the engine binds, in the order they are registered with the VM, once at
// start-up right after the VM is made (before the vehicle natives).
//
// An entry whose handler is not built yet (its subsystem is not part of this build) is registered
// all the same, so that a script that calls it finds it: it reads its arguments and answers what
// its class answers for a missing service (0, -1, 1.0 or null, nothing done). "diag.log" lists
// these natives once, at registration.
#pragma once

#include "vm/native.h"

#include <cstdint>

class JVM;

// The result a native that is not built yet gives, by its return letter.
enum class MissingAnswer : std::uint8_t { Zero, MinusOne, One };

struct NativeBinding {
    const char* classDescriptor;
    const char* methodName;
    const char* descriptor;
    NativeHandler handler;  // null: not built yet
    MissingAnswer missing = MissingAnswer::Zero;
};

inline constexpr int kEngineNativeCount = 247;

// The table, in registration order.
const NativeBinding* engineNatives();
// The entries of one class, in order; count gets their number (0 for a class with none).
const NativeBinding* engineNativesOf(const char* classDescriptor, int* count);

// Registers every entry of the table with the VM; entries without a handler get the one that
// answers for a missing service, and are listed in "diag.log". Installs what the handles'
// operations ask of the game world (resource_ref.h's destroy).
void registerNatives(JVM& vm);
// How many entries have no handler of their own.
int unavailableNativeCount();

// System.exit "()V": the main loop ends after the current frame.
NativeResult nativeSystemExit(CallInfo* call);
