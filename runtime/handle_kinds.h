// The kinds of object that handles stand for, one number each across the whole engine.
#pragma once

#include "runtime/handles.h"

// Numbers below 16 are left to tests.
inline constexpr HandleKind kFirstEngineHandleKind = 16;
