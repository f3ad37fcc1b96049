// One entry receives every error of the engine, with a code that decides what happens:
//   below 9999  log to "error.log", show an error box, exit with the code (the exit list still runs)
//   9999        log and show the box, then go on
//   10000 and up  log only
// The engine uses 0 for fatal engine errors, -1 for script VM errors, 2 for a fatal error without
// a text, 9999 for errors shown to the user and 10000 for file-system failures and warnings.
// Without a text nothing is logged and the box says "Fatal Error". Texts are formatted into 256
// bytes. An error raised while the entry itself is logging is not reported again.
//
// Beside it: "diag.log", rewritten at every start and closed with an exit line, and the named
// message channels that take debug text and emit nothing.
#pragma once

#include "runtime/core/format.h"

inline constexpr int kErrorFatal = 0;
inline constexpr int kErrorScript = -1;
inline constexpr int kErrorNoText = 2;
inline constexpr int kErrorShow = 9999;
inline constexpr int kErrorLogOnly = 10000;
inline constexpr int kMessageSize = 256;

void reportError(int code, const char* text);
void reportErrorV(int code, const char* fmt, FormatArgs args);

template <class... A> void reportErrorf(int code, const char* fmt, const A&... args) {
    reportErrorV(code, fmt, makeFormatArgs(args...));
}
template <class... A> void fatalError(const char* fmt, const A&... args) { reportErrorf(kErrorFatal, fmt, args...); }
template <class... A> void errorBox(const char* fmt, const A&... args) { reportErrorf(kErrorShow, fmt, args...); }
template <class... A> void logError(const char* fmt, const A&... args) { reportErrorf(kErrorLogOnly, fmt, args...); }

// The caption of every error box: the main window's title, which the game main fills.
char* mainWindowTitle();

// Where boxes and exits go. The game uses the real one; tests put their own in place to capture
// reports instead of showing a box and ending the process.
class ErrorSink {
public:
    virtual ~ErrorSink() = default;
    virtual void showErrorBox(const char* caption, const char* text) = 0;
    // Must not return when it really exits; a sink that returns makes reportError return.
    virtual void exitProgram(int code) = 0;
};
// Installs sink (null: the real one) and returns the one it replaces.
ErrorSink* setErrorSink(ErrorSink* sink);
// A box through the sink that is neither logged nor followed by an exit: for the few boxes that a
// subsystem shows itself (the device layer's failures) and that tests must see.
void showErrorBox(const char* caption, const char* text);

// --- "diag.log" ---------------------------------------------------------------------------------
void openDiagLog();
void closeDiagLog();
void diagLine(const char* text);
void diagPrintfV(const char* fmt, FormatArgs args);
template <class... A> void diagPrintf(const char* fmt, const A&... args) {
    diagPrintfV(fmt, makeFormatArgs(args...));
}

// --- Message channels ---------------------------------------------------------------------------
class MessageChannel {
public:
    void open(const char* name);
    void close();
    void write(const char* text);
    void printV(const char* fmt, FormatArgs args);
    template <class... A> void print(const char* fmt, const A&... args) { printV(fmt, makeFormatArgs(args...)); }
    void writeInt(int value);
    const char* name() const { return name_; }
    bool isOpen() const { return slot_ >= 0; }

private:
    char name_[kMessageSize] = {};
    int slot_ = -1;
};

MessageChannel& consoleChannel();
