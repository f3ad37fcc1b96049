// The handle kinds of the VM: what a script-visible 32-bit "ptr" field may stand for.
#pragma once

#include "runtime/handle_kinds.h"

inline constexpr HandleKind kHandleVmText = 0x0300;     // a String's interned text (its "ptr")
inline constexpr HandleKind kHandleVmElements = 0x0301; // an array's element vector (hidden "ptr")
inline constexpr HandleKind kHandleVmThread = 0x0302;   // a script Thread's engine thread ("ptr")
