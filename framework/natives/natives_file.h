// The handlers of the script class File (file_natives.cpp).
#pragma once

#include "vm/native.h"

NativeResult nativeFileOpen(CallInfo* call);
NativeResult nativeFileClose(CallInfo* call);
// "(I)I" and "(F)I": the value's 32 bits either way.
NativeResult nativeFileWriteWord(CallInfo* call);
NativeResult nativeFileWriteString(CallInfo* call);
NativeResult nativeFileWriteResource(CallInfo* call);
NativeResult nativeFileReadInt(CallInfo* call);
NativeResult nativeFileReadFloat(CallInfo* call);
NativeResult nativeFileReadString(CallInfo* call);
NativeResult nativeFileReadResID(CallInfo* call);
NativeResult nativeFileCopy(CallInfo* call);
NativeResult nativeFileMove(CallInfo* call);
NativeResult nativeFileDelete(CallInfo* call);
NativeResult nativeFileExists(CallInfo* call);
