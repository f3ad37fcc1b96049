/*
 * Keeps one message queue per thread, so posting and taking need no lock, while the dispatch
 * handler is a single atomic pointer shared by all threads.
 */
#include "platform/os/os.h"

#include <atomic>
#include <deque>

namespace {
thread_local std::deque<OsMessage> t_queue;
std::atomic<OsMessageHandler> g_handler{nullptr};
}  // namespace

void osPostMessage(const OsMessage& message) { t_queue.push_back(message); }

void osPostQuit() { t_queue.push_back(OsMessage{kOsMessageQuit, 0, 0}); }

bool osTakeMessage(OsMessage& out) {
    if (t_queue.empty()) return false;
    out = t_queue.front();
    t_queue.pop_front();
    return true;
}

void osSetMessageHandler(OsMessageHandler handler) { g_handler.store(handler); }

void osDispatchMessage(const OsMessage& message) {
    // Loaded once, so a handler cleared meanwhile cannot become a null call.
    if (OsMessageHandler handler = g_handler.load()) handler(message);
}
