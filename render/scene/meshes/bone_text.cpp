/*
 * Parses bone text by moving one cursor through a private copy: line() cuts off a line and
 * advances the cursor, next() builds a block from such lines, and more() looks ahead without
 * advancing. more() has to be asked before each next(), since next() at the end of the text
 * reports a missing bone rather than a normal finish. A null text acts as an empty one.
 */
#include "render/scene/meshes/bone_text.h"

#include "runtime/core/scan.h"

namespace {

bool blank(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n' && s[i] != '\0') return false;
    return true;
}

bool blank(const std::string& s) { return blank(s.data(), s.size()); }

// The line without its line end, to quote it.
std::string quoted(const std::string& line) {
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return "\"" + s + "\"";
}

}  // namespace

BoneTextReader::BoneTextReader(const char* text, std::size_t size) : text_(text ? text : "", text ? size : 0), size_(text ? size : 0) {}

bool BoneTextReader::more() const { return used_ < size_ && !blank(text_.data() + used_, size_ - used_); }

bool BoneTextReader::line(std::string* out) {
    if (used_ >= size_) return false;
    std::size_t end = used_;
    while (end < size_ && text_[end] != '\n' && text_[end] != '\0') ++end;
    // A NUL ends a line too but is not copied into it, and the cursor still steps past it.
    const bool newline = end < size_ && text_[end] == '\n';
    out->assign(text_, used_, end - used_ + (newline ? 1 : 0));
    used_ = end < size_ ? end + 1 : size_;
    return true;
}

bool BoneTextReader::next(BoneTextBlock* b, std::string* why) {
    const int index = blocks_++;
    *b = BoneTextBlock{};
    std::string text;
    auto fail = [&](const std::string& what) {
        if (why) *why = "bone " + std::to_string(index) + " (" + b->name + ") " + what;
        return false;
    };
    if (!line(&text)) return fail("is missing");
    // "Hip\r\n" gives "Hip"; a line shorter than two characters gives an empty name instead of an
    // underflowing length.
    b->name = text.substr(0, text.size() >= 2 ? text.size() - 2 : 0);
    if (!line(&text)) return fail("ends after its name");
    if (scanText(text.c_str(), "%d", &b->value) != 1) return fail("has " + quoted(text) + " where a number belongs");
    for (int row = 0; row < 4; ++row) {
        if (!line(&text)) return fail("ends before its row " + std::to_string(row + 1));
        float* r = b->rows[row];
        if (scanText(text.c_str(), "%f,%f,%f", &r[0], &r[1], &r[2]) != 3)
            return fail("has " + quoted(text) + " where row " + std::to_string(row + 1) + " of three numbers belongs");
    }
    for (int k = 0; k < 3; ++k)
        if (!line(&b->tail[k])) {
            // At k = 0 there is nothing to check, so a text that ends right after the fourth row
            // is accepted with an empty tail.
            for (int j = 0; j < k; ++j)
                if (!blank(b->tail[j])) return fail("ends within its last three lines");
            break;
        }
    return true;
}
