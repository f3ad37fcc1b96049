#include "runtime/files/cfg.h"

#include "runtime/core/error.h"
#include "runtime/core/memory.h"
#include "runtime/core/strings.h"
#include "runtime/files/vfs.h"

#include <initializer_list>


namespace {

thread_local int g_lineNumber = 0;

// The copy keeps a second NUL after the line, so that the arguments of a keyword that ends the
// line are the empty text rather than whatever follows the buffer.
int handleLine(const char* line, std::size_t length, const CfgKeyword* table, void* context) {
    char copy[kCfgLineMax + 2] = {};
    if (length > static_cast<std::size_t>(kCfgLineMax)) length = kCfgLineMax;
    memMove(copy, line, static_cast<std::ptrdiff_t>(length));
    for (char cut : {';', '#', '/'})
        if (char* p = strFindChar(copy, cut)) *p = 0;

    char* cursor = nullptr;
    char* keyword = strTokenize(copy, " \t\r\n", cursor);
    if (!keyword) return 0;
    if (strCompare(keyword, "eof", 1) == 0) return 1;
    for (const CfgKeyword* entry = table; entry && entry->keyword; ++entry) {
        if (strCompare(entry->keyword, "eof", 1) == 0) break;
        if (strCompare(entry->keyword, keyword, 1) == 0) {
            if (entry->handler) entry->handler(keyword, context);
            break;
        }
    }
    return 0;
}

std::size_t boundedLength(const char* s, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && s[n]) ++n;
    return n;
}

}  // namespace

int parseCfgLine(const char* line, const CfgKeyword* table, void* context) {
    if (!line) return 0;
    return handleLine(line, boundedLength(line, kCfgLineMax), table, context);
}

int cfgLineNumber() { return g_lineNumber; }

int parseCfgBuffer(char* buffer, std::size_t length, const CfgKeyword* table, void* context) {
    // Restored also when a fatal error unwinds out of a handler (the tests' error sinks).
    struct LineScope {
        int saved = g_lineNumber;
        ~LineScope() { g_lineNumber = saved; }
    } scope;
    g_lineNumber = 0;
    std::size_t pos = 0;
    while (buffer && pos < length) {
        ++g_lineNumber;
        std::size_t end = pos;
        while (end < length && buffer[end] != '\n') ++end;
        std::size_t next = end;
        if (end < length) {
            buffer[end] = 0;
            next = end + 1;
        }
        if (handleLine(buffer + pos, boundedLength(buffer + pos, end - pos), table, context)) break;
        pos = next;
    }
    return 1;
}

int parseCfgFile(const char* path, const CfgKeyword* table, void* context) {
    void* text = nullptr;
    int length = path ? Vfs::loadFile(path, &text) : -1;
    if (length == -2) {
        // An empty file has nothing to allocate for: it is an empty definition, not an error.
        VfsHandle h = Vfs::open(path);
        int size = h ? Vfs::size(h) : -1;
        Vfs::close(h);
        if (size == 0) return 1;
    }
    if (length < 0) {
        fatalError("Fatal! Cannot open .cfg file:\r\n %s", path);
        return 0;
    }
    parseCfgBuffer(static_cast<char*>(text), static_cast<std::size_t>(length), table, context);
    memFree(text);
    return 1;
}
