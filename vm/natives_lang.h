// Natives of the VM's own script classes: Thread (engine threads and their control), Object
// (identity text, collector pinning, monitors), Math (the C library's random generator, square
// root), String (tokens, numbers, editing), Float and Integer (number texts). Each handler reads its
// receiver and arguments with CallInfo::parseParameters; a String argument arrives as its text
// handle, the receiver is always the script object itself. Every string result is the one String
// of its text (JVM::newString).
//
// Float.toString takes its format from the script: only literal text, "%%" and at most one float
// conversion "%[0][width][.precision][h|l|L]f" are written; any other format is a fatal script
// error, so a script can never pick a conversion that reads what it was not given.
#pragma once

#include "vm/native.h"

class JVM;

struct NativeRegistration {
    const char* classDescriptor;
    const char* methodName;
    const char* descriptor;
    NativeHandler handler;
};

// Every handler of this file with the class, name and descriptor it is registered under.
extern const NativeRegistration kLangNatives[];
extern const int kLangNativeCount;
// Registers them all with the VM.
void registerLangNatives(JVM& vm);

// True when format is one Float.toString accepts.
bool isFloatFormat(const char* format);

NativeResult nativeThreadInit(CallInfo* call);
NativeResult nativeThreadStart(CallInfo* call);
NativeResult nativeThreadStop(CallInfo* call);
NativeResult nativeThreadSleep(CallInfo* call);
NativeResult nativeThreadSuspend(CallInfo* call);
NativeResult nativeThreadResume(CallInfo* call);
NativeResult nativeThreadSetDaemon(CallInfo* call);
NativeResult nativeThreadIsAlive(CallInfo* call);
NativeResult nativeThreadGetPriority(CallInfo* call);
NativeResult nativeThreadSetPriority(CallInfo* call);

NativeResult nativeObjectToString(CallInfo* call);
NativeResult nativeObjectDisableGC(CallInfo* call);
NativeResult nativeObjectEnableGC(CallInfo* call);
NativeResult nativeObjectWait(CallInfo* call);
NativeResult nativeObjectNotify(CallInfo* call);
NativeResult nativeObjectNotifyAll(CallInfo* call);

NativeResult nativeMathRandomize(CallInfo* call);
NativeResult nativeMathSetRandSeed(CallInfo* call);
NativeResult nativeMathRandom(CallInfo* call);
NativeResult nativeMathSqrt(CallInfo* call);

NativeResult nativeStringToken(CallInfo* call);
NativeResult nativeStringIntValue(CallInfo* call);
NativeResult nativeStringFloatValue(CallInfo* call);
NativeResult nativeStringAppend(CallInfo* call);
NativeResult nativeStringLength(CallInfo* call);

NativeResult nativeFloatToString(CallInfo* call);
NativeResult nativeIntegerToString(CallInfo* call);
NativeResult nativeIntegerToHexString(CallInfo* call);
