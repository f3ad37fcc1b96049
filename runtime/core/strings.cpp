/*
 * Scans and edits NUL-terminated byte strings one byte at a time. The copying functions test the
 * room left in the destination before they store a byte and keep the last place for the NUL. The
 * mutable overloads of the searches forward to the const ones, the comparison folds case before it
 * orders by signed value, and the tokenizer looks delimiters up in a bit table built afresh on
 * each call.
 */
#include "runtime/core/strings.h"

#include <cstdint>
#include <cstring>

namespace {

// The byte as the engine compares it: a signed 8-bit value.
inline int signedByte(char c) { return static_cast<signed char>(c); }

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The 256-bit membership table of a delimiter set.
struct ByteSet {
    // The upper three bits of a byte pick the word, the lower five the bit in it: a comma (44) is
    // word 1, bit 12.
    std::uint32_t bits[8] = {};

    explicit ByteSet(const char* members) {
        if (!members) return;
        for (; *members; ++members) {
            unsigned b = static_cast<unsigned char>(*members);
            bits[b >> 5] |= 1u << (b & 31);
        }
    }
    bool has(char c) const {
        unsigned b = static_cast<unsigned char>(c);
        return (bits[b >> 5] >> (b & 31)) & 1u;
    }
};

}  // namespace

std::size_t strLength(const char* s) { return s ? std::strlen(s) : 0; }

char* strCopyN(char* dst, const char* src, std::size_t size) {
    if (!dst || size == 0) return dst;
    std::size_t n = 0;
    if (src) {
        while (n + 1 < size && src[n]) {
            dst[n] = src[n];
            ++n;
        }
    }
    dst[n] = '\0';
    return dst;
}

char* strAppendN(char* dst, const char* src, std::size_t size) {
    if (!dst || size == 0) return dst;
    std::size_t len = 0;
    while (len < size && dst[len]) ++len;  // read dst only within its size
    // Also reached with len == size, when dst has no NUL within its size; the cut then supplies
    // one. size - 1 cannot wrap, as size 0 returned above.
    if (len >= size - 1) {
        dst[size - 1] = '\0';
        return dst;
    }
    if (src) {
        while (len + 1 < size && *src) dst[len++] = *src++;
    }
    dst[len] = '\0';
    return dst;
}

const char* strFindChar(const char* s, int c) {
    if (!s) return nullptr;
    char ch = static_cast<char>(c);
    for (;; ++s) {
        // Tested before the terminator check, so that a search for 0 finds the NUL itself.
        if (*s == ch) return s;
        if (!*s) return nullptr;
    }
}

char* strFindChar(char* s, int c) { return const_cast<char*>(strFindChar(static_cast<const char*>(s), c)); }

const char* strFindLastChar(const char* s, int c) {
    char ch = static_cast<char>(c);
    if (!s || ch == '\0') return nullptr;
    const char* last = nullptr;
    for (; *s; ++s) {
        if (*s == ch) last = s;
    }
    return last;
}

char* strFindLastChar(char* s, int c) {
    return const_cast<char*>(strFindLastChar(static_cast<const char*>(s), c));
}

char* strToLower(char* s) {
    if (!s) return s;
    for (char* p = s; *p; ++p) *p = lowerAscii(*p);
    return s;
}

int strCompare(const char* a, const char* b, bool ignoreCase) {
    // One null gives 1 in either position, so the result is no ordering once nulls are involved.
    if (!a || !b) return a == b ? 0 : 1;
    for (;; ++a, ++b) {
        char ca = *a, cb = *b;
        if (ignoreCase) {
            ca = lowerAscii(ca);
            cb = lowerAscii(cb);
        }
        int da = signedByte(ca), db = signedByte(cb);
        if (da != db) return da < db ? -1 : 1;
        if (ca == '\0') return 0;
    }
}

const char* strFind(const char* s, const char* sub) {
    if (!s) return nullptr;
    if (!sub || !*sub) return s;
    for (; *s; ++s) {
        if (*s != *sub) continue;
        const char* p = s;
        const char* q = sub;
        while (*q && *p == *q) {
            ++p;
            ++q;
        }
        if (!*q) return s;
        if (!*p) return nullptr;  // the rest of s is shorter than sub
    }
    return nullptr;
}

char* strFind(char* s, const char* sub) { return const_cast<char*>(strFind(static_cast<const char*>(s), sub)); }

// With "a,,b" and the delimiter ",", the first call returns "a" and leaves the cursor at ",b"; the
// second skips that comma and returns "b"; the third finds the terminator and returns null.
char* strTokenize(char* s, const char* delims, char*& cursor) {
    char* p = s ? s : cursor;
    if (!p) return nullptr;
    ByteSet set(delims);
    while (*p && set.has(*p)) ++p;
    if (!*p) {
        cursor = p;
        return nullptr;
    }
    char* token = p;
    while (*p && !set.has(*p)) ++p;
    if (*p) *p++ = '\0';
    cursor = p;
    return token;
}

std::size_t readLine(const char* src, char* dst, std::size_t dstSize) {
    std::size_t taken = 0;  // source bytes of the line, '\n' or NUL included
    std::size_t stored = 0;
    bool store = dst && dstSize > 0;
    if (src) {
        for (;;) {
            char c = src[taken++];
            if (c == '\0') break;
            // A full dst stops the storing but not the counting: "ab\ncd" with dstSize 3 stores
            // "ab" and still returns 3, so a caller that advances by the result lands on "cd".
            if (store && stored + 1 < dstSize) dst[stored++] = c;
            if (c == '\n') break;
        }
    } else {
        taken = 1;  // a null text reads as the empty text: only its NUL
    }
    if (store) dst[stored] = '\0';
    return taken;
}
