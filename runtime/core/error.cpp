#include "runtime/core/error.h"

#include "platform/os/os.h"
#include "runtime/core/memory.h"
#include "runtime/files/osfile.h"
#include "runtime/core/strings.h"
#include "runtime/core/sync.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

char g_windowTitle[kMessageSize];

class SystemErrorSink final : public ErrorSink {
public:
    void showErrorBox(const char* caption, const char* text) override { osErrorBox(caption, text); }
    void exitProgram(int code) override { std::exit(code); }
};

SystemErrorSink g_systemSink;
ErrorSink* g_sink = &g_systemSink;

// Set while the entry writes a log, so that a failure of the file layer underneath is not
// reported back into the entry.
thread_local bool t_inReport = false;

// Appends a line through the OS file layer: the working folder, or the overlay when that cannot
// be written. One write, so that lines from two threads never interleave.
void appendToLog(const char* path, const char* text, bool newline) {
    char line[kMessageSize + 2];
    std::size_t n = strLength(text);
    if (n > kMessageSize - 1) n = kMessageSize - 1;
    memMove(line, text, static_cast<std::ptrdiff_t>(n));
    if (newline) {
        line[n++] = '\r';
        line[n++] = '\n';
    }
    osAppendLog(path, line, static_cast<int>(n));
}

void timeLine(char (&out)[64], const char* tail) {
    OsUtcTime t = osUtcNow();
    std::snprintf(out, sizeof out, "Time= %d.%d.%d %d:%d:%d%s", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, tail);
}

}  // namespace

char* mainWindowTitle() { return g_windowTitle; }

ErrorSink* setErrorSink(ErrorSink* sink) {
    ErrorSink* previous = g_sink == &g_systemSink ? nullptr : g_sink;
    g_sink = sink ? sink : &g_systemSink;
    return previous;
}

void showErrorBox(const char* caption, const char* text) {
    g_sink->showErrorBox(caption ? caption : "", text ? text : "");
}

void reportError(int code, const char* text) {
    if (text) {
        if (!t_inReport) {
            t_inReport = true;
            appendToLog("error.log", text, true);
            t_inReport = false;
        }
        if (code < kErrorLogOnly) g_sink->showErrorBox(g_windowTitle, text);
    } else {
        g_sink->showErrorBox(g_windowTitle, "Fatal Error");
    }
    if (code < kErrorShow) g_sink->exitProgram(code);
}

void reportErrorV(int code, const char* fmt, FormatArgs args) {
    if (!fmt) {
        reportError(code, nullptr);
        return;
    }
    char text[kMessageSize];
    formatTextV(text, sizeof text, fmt, args);
    reportError(code, text);
}

void openDiagLog() {
    int fd = open("diag.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[64];
    timeLine(line, "\r\n\r\n");
    (void)!write(fd, line, std::strlen(line));
    close(fd);
}

void closeDiagLog() {
    int fd = open("diag.log", O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    char line[64];
    timeLine(line, "\r\n");
    static const char exited[] = "\r\nExited.\r\n";
    if (write(fd, exited, sizeof exited - 1) == static_cast<ssize_t>(sizeof exited - 1))
        (void)!write(fd, line, std::strlen(line));
    close(fd);
}

void diagLine(const char* text) {
    if (!text || t_inReport) return;
    t_inReport = true;
    appendToLog("diag.log", text, true);
    t_inReport = false;
}

void diagPrintfV(const char* fmt, FormatArgs args) {
    char text[kMessageSize];
    formatTextV(text, sizeof text, fmt, args);
    diagLine(text);
}

void MessageChannel::open(const char* name) {
    strCopyN(name_, name ? name : "", sizeof name_);
    if (slot_ < 0) {
        int slot = createSemaphore(1, 1, 0);
        slot_ = slot >= 0 ? slot : -1;
    }
}

void MessageChannel::close() {
    if (slot_ >= 0) closeSemaphore(slot_);
    slot_ = -1;
}

// Debug text is taken under the channel's semaphore and dropped: the channels exist so that
// callers can keep their debug output without the game printing it.
void MessageChannel::write(const char*) {
    if (slot_ < 0) return;
    waitSemaphore(slot_, -1);
    releaseSemaphore(slot_);
}

void MessageChannel::printV(const char* fmt, FormatArgs args) {
    char text[kMessageSize];
    formatTextV(text, sizeof text, fmt, args);
    write(text);
}

void MessageChannel::writeInt(int value) { print("%d", value); }

MessageChannel& consoleChannel() {
    static MessageChannel channel;
    return channel;
}
