// The one report of a file the scene's readers refuse: "Damaged <kind> <file>: <why>" in the error
// log, or "Damaged <kind>: <why>" when the bytes came without a name. The reason names the place in
// the file (chunk, block, bone, level, entry).
#pragma once

#include "runtime/core/error.h"

inline void logDamagedFile(const char* kind, const char* file, const char* why) {
    if (file && *file)
        logError("Damaged %s %s: %s", kind, file, why ? why : "");
    else
        logError("Damaged %s: %s", kind, why ? why : "");
}
