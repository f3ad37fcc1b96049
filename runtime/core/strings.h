// Strings: the byte-string primitives the whole engine uses instead of the C library's.
//
// A string is an array of 8-bit characters ending in a NUL byte. Characters compare as signed
// bytes, so the bytes 0x80 to 0xFF order before every ASCII character. Only the ASCII letters A-Z
// and a-z have a case; no locale is ever consulted.
//
// Destination buffers are the caller's, and every function that writes one knows its size: the
// array forms strCopy / strAppend take the size from the array type, the pointer forms strCopyN /
// strAppendN and readLine take it as an argument. A text that does not fit is cut, and the result
// always ends with a NUL inside the buffer (a 0-byte buffer is left untouched). There are no
// unbounded forms.
//
// Every function is re-entrant and keeps no state; strTokenize keeps its position in the caller's
// cursor. A null string reads as the empty string except where a function says otherwise.
#pragma once

#include <cstddef>

// The number of bytes before the NUL (0 for null).
std::size_t strLength(const char* s);

// Copies at most size - 1 characters of src and always ends dst with a NUL; size 1 writes only
// the NUL, size 0 writes nothing. Returns dst.
char* strCopyN(char* dst, const char* src, std::size_t size);
// Keeps the total below size: when dst already holds size - 1 or more characters it is cut to
// size - 1 characters and nothing is appended; otherwise src is appended up to a total of
// size - 1 characters. Always ends with a NUL (size 0 writes nothing); dst is only read within its
// size. Returns dst.
char* strAppendN(char* dst, const char* src, std::size_t size);

// strCopyN and strAppendN bounded by the destination array.
template <std::size_t N> char* strCopy(char (&dst)[N], const char* src) { return strCopyN(dst, src, N); }
template <std::size_t N> char* strAppend(char (&dst)[N], const char* src) { return strAppendN(dst, src, N); }

// The first c in s; c = 0 gives the terminator; null when absent (or s null).
const char* strFindChar(const char* s, int c);
char* strFindChar(char* s, int c);
// The last c in s; null when absent, and always for c = 0.
const char* strFindLastChar(const char* s, int c);
char* strFindLastChar(char* s, int c);

// Turns A-Z into a-z in place; returns s.
char* strToLower(char* s);

// 0 when equal, -1 when a orders first, 1 when b orders first, comparing signed bytes; with
// ignoreCase both bytes are lower-cased (ASCII) before each comparison. A null string equals only
// another null string and compares as different (1) with any string.
int strCompare(const char* a, const char* b, bool ignoreCase);

// The first occurrence of sub in s; an empty sub gives s; null when absent.
const char* strFind(const char* s, const char* sub);
char* strFind(char* s, const char* sub);

// Re-entrant tokenizer. s not null starts a new text, s null continues at cursor. Leading
// delimiters are skipped, the token ends at the next delimiter, which is overwritten with a NUL,
// and the cursor is left after it (or at the terminator). Returns the token, or null when no token
// is left. The delimiter set is a 256-bit membership table built from delims.
char* strTokenize(char* s, const char* delims, char*& cursor);

// Copies one line of src, with its '\n', into dst and ends it with a NUL; a line longer than
// dstSize - 1 bytes is cut in dst. Returns the number of source bytes the whole line took: the
// '\n' counted, or at the end of the text the NUL counted ("cd" gives 3). dst null (or dstSize 0)
// only counts.
std::size_t readLine(const char* src, char* dst, std::size_t dstSize);
