// The handlers of the script classes ResourceRef, GameRef and GameType whose engine side is built:
// the peer's life, ids, destruction, events, timers, notifications, the event mask and the
// per-frame callbacks.
#pragma once

#include "vm/native.h"

NativeResult nativeResourceRefDeleteNative(CallInfo* call);
NativeResult nativeResourceRefDestroy(CallInfo* call);
NativeResult nativeResourceRefId(CallInfo* call);
NativeResult nativeGameRefQueueEvent(CallInfo* call);
NativeResult nativeGameTypeAddNotification(CallInfo* call);
NativeResult nativeGameTypeAddNamedNotification(CallInfo* call);
NativeResult nativeGameTypeRemNotification(CallInfo* call);
NativeResult nativeGameTypeAddTimer(CallInfo* call);
NativeResult nativeGameTypeRemoveAllTimers(CallInfo* call);
NativeResult nativeGameTypeSetEventMask(CallInfo* call);
NativeResult nativeGameTypeClearEventMask(CallInfo* call);
NativeResult nativeGameTypeRegisterCallback(CallInfo* call);
NativeResult nativeGameTypeUnregisterCallback(CallInfo* call);
