/*
 * Reads keyword text line by line and calls the handler that a table gives for the first word of a
 * line. File, buffer and single line all end in handleLine, which works on its own copy of the
 * line; its result of 1, for a line that starts with eof, stops the buffer loop. Keywords missing
 * from the table are skipped without an error.
 */
#include "runtime/cfg.h"

#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/strings.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The copy keeps a second NUL after the line, so that the arguments of a keyword that ends the
// line are the empty text rather than whatever follows the buffer.
int handleLine(const char* line, std::size_t length, const CfgKeyword* table, void* context) {
    char copy[kCfgLineMax + 2] = {};
    // A longer line is cut here without an error, which leaves room for the two NULs.
    if (length > static_cast<std::size_t>(kCfgLineMax)) length = kCfgLineMax;
    memMove(copy, line, static_cast<std::ptrdiff_t>(length));
    // Each of these characters starts a comment anywhere in the line, so a value with a forward
    // slash is cut there: "key a/b" leaves "key a".
    for (char cut : {';', '#', '/'})
        if (char* p = strFindChar(copy, cut)) *p = 0;

    char* cursor = nullptr;
    char* keyword = strTokenize(copy, " \t\r\n", &cursor);
    if (!keyword) return 0;
    if (strCompare(keyword, "eof", 1) == 0) return 1;
    for (const CfgKeyword* entry = table; entry && entry->keyword; ++entry) {
        // A table may end with an eof entry as well as with a null keyword.
        if (strCompare(entry->keyword, "eof", 1) == 0) break;
        if (strCompare(entry->keyword, keyword, 1) == 0) {
            // The keyword points into the local copy, so a handler must copy whatever it wants to
            // keep after it returns.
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

// Until the file layer reads through the archive, definition files come from the working folder.
bool loadWholeFile(const char* path, HeapBlock& out) {
    std::string osPath(path);
    for (char& c : osPath)
        if (c == '\\') c = '/';
    int fd = open(osPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFFF) {
        close(fd);
        return false;
    }
    std::size_t size = static_cast<std::size_t>(st.st_size);
    // The extra byte keeps the request above zero for an empty file, which then loads as valid
    // data of size 0.
    out.data = static_cast<char*>(heapAlloc(static_cast<std::ptrdiff_t>(size + 1)));
    out.size = static_cast<std::uint32_t>(size);
    std::size_t got = 0;
    while (out.data && got < size) {
        ssize_t n = read(fd, static_cast<char*>(out.data) + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    // A read error or a file that shrank meanwhile counts as failure, so the caller gets the whole
    // size or nothing.
    if (!out.data || got != size) {
        out.release();
        return false;
    }
    return true;
}

}  // namespace

int parseCfgLine(const char* line, const CfgKeyword* table, void* context) {
    if (!line) return 0;
    return handleLine(line, boundedLength(line, kCfgLineMax), table, context);
}

int parseCfgBuffer(char* buffer, std::size_t length, const CfgKeyword* table, void* context) {
    std::size_t pos = 0;
    while (buffer && pos < length) {
        std::size_t end = pos;
        while (end < length && buffer[end] != '\n') ++end;
        std::size_t next = end;
        if (end < length) {
            // This overwrites the newline in the caller's buffer; a last line without one is
            // bounded by length alone, and nothing is written past the end.
            buffer[end] = 0;
            next = end + 1;
        }
        if (handleLine(buffer + pos, boundedLength(buffer + pos, end - pos), table, context)) break;
        pos = next;
    }
    return 1;
}

int parseCfgFile(const char* path, const CfgKeyword* table, void* context) {
    HeapBlock file;
    if (!path || !loadWholeFile(path, file)) {
        fatalError("Fatal! Cannot open .cfg file:\r\n %s", path);
        return 0;
    }
    parseCfgBuffer(static_cast<char*>(file.data), file.size, table, context);
    file.release();
    return 1;
}
