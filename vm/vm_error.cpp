/*
 * Reports text as script error, "!" in front, then aborts.
 */
#include "vm/vm_error.h"

#include <cstdlib>

void vmError(const char* text) {
    reportErrorf(kErrorScript, "!%s", text);
    std::abort();
}
