// The one raise point of script VM errors. Every fatal text of the VM goes through vmError: it is
// reported with code -1 and "!" in front (the error entry then logs it, shows the box and ends the
// program). The VM never goes on after a fatal script error: should the installed error sink
// return, the process is aborted rather than run on with a broken VM state.
#pragma once

#include "runtime/core/error.h"
#include "runtime/core/format.h"

[[noreturn]] void vmError(const char* text);

template <class... A> [[noreturn]] void vmErrorf(const char* fmt, const A&... args) {
    char text[kMessageSize];
    formatText(text, fmt, args...);
    vmError(text);
}
