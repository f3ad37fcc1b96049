// The line reader of the effect texts (particle and trail definitions): a line's tokens, split at
// space, comma, tab, CR and LF, read one at a time. Each number must be a number as a whole token
// by the engine's "%f" or "%d"; the first failure keeps its reason with the line number and the
// key ("line 4: width has \"wide\" where a number belongs").
#pragma once

#include "runtime/math/vector.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// a equals the lower-case word b without regard to ASCII case.
bool sameWord(const std::string& a, const char* b);

class EffectLine {
public:
    EffectLine(std::string_view line, int number, std::string* why);
    // A line of values only, named by label in the reasons.
    EffectLine(std::string_view line, int number, std::string* why, const char* label);

    bool empty() const { return tokens_.empty(); }
    const std::string& key() const { return label_.empty() ? tokens_[0] : label_; }
    bool more() const { return at_ < tokens_.size(); }

    // Always false, keeping the first reason.
    bool fail(const std::string& what);
    bool word(std::string* out, const char* what);
    bool number(float* out);
    bool integer(int* out);
    // "%x": "0x" and hexadecimal digits.
    bool hex(unsigned* out);
    bool vector(Vector3* v) { return number(&v->x) && number(&v->y) && number(&v->z); }
    // A trailing number that may be absent (the default stays).
    template <class T> bool optional(T* out) {
        if (!more()) return true;
        if constexpr (std::is_same_v<T, int>)
            return integer(out);
        else
            return number(out);
    }

private:
    bool token(const char* format, void* out, const char* what);

    std::vector<std::string> tokens_;
    std::string label_;
    std::size_t at_ = 1;
    int number_;
    std::string* why_;
};

// Calls each(line, number) for every line of the text up to '\n' (the last may lack it), numbered
// from 1; stops at the first false.
template <class F> bool forEachLine(const char* text, std::size_t size, F&& each) {
    const char* s = text ? text : "";
    if (!text) size = 0;
    int number = 0;
    for (std::size_t at = 0; at < size;) {
        std::size_t end = at;
        while (end < size && s[end] != '\n') ++end;
        const std::string_view line(s + at, end - at);
        at = end < size ? end + 1 : size;
        if (!each(line, ++number)) return false;
    }
    return true;
}

// The whole file through the file layer; false when it cannot be opened.
bool loadEffectFile(const char* path, std::string* out);
