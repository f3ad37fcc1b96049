// Definition files (".cfg", or the same text inside a game type's data) are keyword-per-line
// text. A line is cut to 255 characters and at its first ';', '#' and '/'; its first token, taken
// without regard to case, picks a handler from the type's keyword table; keywords without one are
// ignored, and "eof" ends the definition. The handler gets the keyword (ended by a NUL, inside a
// private copy of the line) and reads its arguments from cfgArguments(keyword).
#pragma once

#include <cstddef>

inline constexpr int kCfgLineMax = 255;

using CfgHandler = void (*)(char* keyword, void* context);

// A table ends with the entry whose keyword is "eof".
struct CfgKeyword {
    const char* keyword;
    CfgHandler handler;
};

// The text after the keyword: the rest of the line, or "" when the keyword ended it.
inline const char* cfgArguments(const char* keyword) {
    const char* p = keyword;
    while (*p) ++p;
    return p + 1;
}

// 1 when the line's keyword is "eof", else 0.
int parseCfgLine(const char* line, const CfgKeyword* table, void* context);
// Runs the lines of a text in memory until "eof" or length; its line ends become NULs. Returns 1.
int parseCfgBuffer(char* buffer, std::size_t length, const CfgKeyword* table, void* context);
// Loads the file and runs its lines; a file that cannot be read is fatal. Returns 1.
int parseCfgFile(const char* path, const CfgKeyword* table, void* context);
// The number (from 1) of the line whose handler runs now in the innermost parseCfgBuffer or
// parseCfgFile of this thread, for messages that name the line; 0 outside them.
int cfgLineNumber();
