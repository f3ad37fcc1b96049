/*
 * Splits lines of effect text into tokens, reads these strictly by kind, and loads the files they
 * come from. The readers share one cursor, so calls must follow the order of the values in the
 * line. The cursor starts after the key, or at the first token when a label takes the key's place.
 */
#include "render/scene/effects/effect_text.h"

#include "runtime/core/memory.h"
#include "runtime/core/scan.h"
#include "runtime/files/vfs.h"

#include <cstring>

bool sameWord(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

namespace {
bool separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

EffectLine::EffectLine(std::string_view line, int number, std::string* why) : number_(number), why_(why) {
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && separator(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !separator(line[i])) ++i;
        // Runs of separators count as one: "width, 2,,3" gives width, 2 and 3, and trailing
        // separators add no empty token.
        if (i > start) tokens_.emplace_back(line.substr(start, i - start));
    }
}

EffectLine::EffectLine(std::string_view line, int number, std::string* why, const char* label)
    : EffectLine(line, number, why) {
    label_ = label;
    at_ = 0;
}

bool EffectLine::fail(const std::string& what) {
    if (why_ && why_->empty()) *why_ = "line " + std::to_string(number_) + ": " + what;
    return false;
}

bool EffectLine::word(std::string* out, const char* what) {
    // Without a label, key() reads the first token, so a caller must rule out an empty line before
    // reading from it.
    if (!more()) return fail(key() + " has no " + what);
    *out = tokens_[at_++];
    return true;
}

bool EffectLine::token(const char* format, void* out, const char* what) {
    if (!more()) return fail(key() + " ends where " + what + " belongs");
    const std::string& t = tokens_[at_++];
    int used = 0;
    if (format[1] == 'f')
        used = scanText(t.c_str(), "%f%#", static_cast<float*>(out));
    else if (format[1] == 'd')
        used = scanText(t.c_str(), "%d%#", static_cast<int*>(out));
    else
        used = scanText(t.c_str(), "%x%#", static_cast<unsigned*>(out));
    // The scan must use up the whole token, so a number with other characters after it is refused.
    // The cursor has already moved past the token by then.
    if (used != static_cast<int>(t.size())) return fail(key() + " has \"" + t + "\" where " + what + " belongs");
    return true;
}

bool EffectLine::number(float* out) { return token("%f", out, "a number"); }
bool EffectLine::integer(int* out) { return token("%d", out, "a whole number"); }
bool EffectLine::hex(unsigned* out) { return token("%x", out, "a hexadecimal number"); }

bool loadEffectFile(const char* path, std::string* out) {
    void* data = nullptr;
    int size = Vfs::loadFile(path ? path : "", &data);
    // An existing file that reports -2 counts as loaded with empty text; if it does not exist, -2
    // stays and the result is false.
    if (size == -2 && Vfs::exists(path ? path : "")) size = 0;  // an empty file
    if (size >= 0 && data) out->assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    else out->clear();
    memFree(data);
    return size >= 0;
}
