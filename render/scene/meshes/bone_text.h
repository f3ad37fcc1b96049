// The bone texts: the ".bon" file beside a mesh and the skeleton text of a render object share one
// layout, a block of nine lines a bone until the text is used up:
//   the name (the line less its last two characters, the line end);
//   "%d" (a ".bon" bone's value, a skeleton bone's parent);
//   four rows "%f,%f,%f" of the bone's matrix (the fourth the translation in file units);
//   three more lines (skipped in a ".bon" file, a skeleton's joint limits).
// A block whose text ends before its rows are read, or whose number lines are not numbers, is
// damaged: the reader refuses it with the bone and the line, rather than make a bone of zero rows.
// Blank lines after the last block end the text; so does its end within the three last lines when
// those read so far are blank (a writer that drops trailing blank lines).
#pragma once

#include <cstddef>
#include <string>

struct BoneTextBlock {
    std::string name;
    int value = 0;
    float rows[4][3] = {};
    std::string tail[3];  // the three last lines, line ends included
};

class BoneTextReader {
public:
    BoneTextReader(const char* text, std::size_t size);
    // Whether more than blank lines are left.
    bool more() const;
    // The next block; false with the reason (which names the bone) when it is damaged.
    bool next(BoneTextBlock* out, std::string* why);

private:
    // The next line, line end included; false when the text has ended.
    bool line(std::string* out);

    std::string text_;  // NUL-terminated: the line reader stops at a NUL, never past the end
    std::size_t size_;
    std::size_t used_ = 0;
    int blocks_ = 0;
};
