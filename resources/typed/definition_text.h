// The definition text of a typed node, one keyword per line.
//
// The block comes from a pack or from a run-time node's inline data and is only dataLength bytes
// long; it need not end with a NUL. The reader copies it once into a buffer of its own that does,
// so that no line read can run past the block, and the text ends at the block's end or its first
// NUL. Lines are cut to 255 characters (their line end kept, as readLine gives them).
#pragma once

#include <cstddef>
#include <cstdint>

class ResourceNode;

class DefinitionText {
public:
    static constexpr std::size_t kLineSize = 256;

    DefinitionText(const void* data, std::size_t length);
    DefinitionText(const DefinitionText&) = delete;
    DefinitionText& operator=(const DefinitionText&) = delete;
    ~DefinitionText();

    // Moves to the next line; false after the last one.
    bool next();
    const char* line() const { return line_; }
    // Whether the line's first word is keyword, without regard to ASCII case.
    bool is(const char* keyword) const;
    // The text after the first word: leading blanks, tabs and line ends skipped, up to the end of
    // the line (CR or LF), so that it may hold blanks; written into out (size bytes).
    void rest(char* out, std::size_t size) const;
    template <std::size_t N> void rest(char (&out)[N]) const { rest(out, N); }
    // The second word of the line ("%*s %s"), or empty.
    template <std::size_t N> void word(char (&out)[N]) const { secondWord(out, N); }

private:
    void secondWord(char* out, std::size_t size) const;

    char* text_ = nullptr;
    const char* cursor_ = nullptr;
    char line_[kLineSize] = {};
    char keyword_[kLineSize] = {};
};

// The global id of a pack-local id read from the node's definition (the node's pack maps it; a
// run-time node's ids are global already); 0 when the node has no pack or the id maps to none.
std::uint32_t mapDefinitionId(const ResourceNode* node, int local);

// A memAlloc'd copy of a file name read from a definition; null when memory ran out.
char* copyDefinitionName(const char* name);
