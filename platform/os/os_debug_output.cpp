/*
 * Sends developer text to the installed hook, or to stderr flushed at once; the atomic pointer
 * lets hooks be swapped without a mutex.
 */
#include "platform/os/os.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<OsDebugOutputHook> g_hook{nullptr};
}  // namespace

void osDebugOutput(const char* text) {
    if (!text) return;
    if (OsDebugOutputHook hook = g_hook.load()) {
        hook(text);
        return;
    }
    std::fputs(text, stderr);
    std::fflush(stderr);
}

OsDebugOutputHook osSetDebugOutputHook(OsDebugOutputHook hook) { return g_hook.exchange(hook); }
