/*
 * Reads a definition block line by line from a private, terminated copy. A caller loops on next(),
 * which loads the line and its first word; is() then tests that word, and rest() or word() takes
 * the value from the same line. Those results hold only until the following next(). Two helpers
 * map pack-local ids and copy names.
 */
#include "resources/typed/definition_text.h"

#include "resources/resource_engine.h"
#include "runtime/core/memory.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"

#include <cstring>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

DefinitionText::DefinitionText(const void* data, std::size_t length) {
    text_ = static_cast<char*>(memAlloc(static_cast<std::ptrdiff_t>(length + 1)));
    // cursor_ stays null, so next() reports the end at once and the text reads as empty.
    if (!text_) return;
    if (data && length) std::memcpy(text_, data, length);
    text_[data ? length : 0] = 0;
    cursor_ = text_;
}

DefinitionText::~DefinitionText() { memFree(text_); }

bool DefinitionText::next() {
    line_[0] = 0;
    // Clearing the keyword first makes is() match nothing after the last line or on a blank one.
    keyword_[0] = 0;
    if (!cursor_ || !*cursor_) return false;
    cursor_ += readLine(cursor_, line_, sizeof line_);
    // readLine counts the NUL at the text's end; never step past it.
    if (cursor_ > text_ && cursor_[-1] == 0) --cursor_;
    // keyword_ is as large as line_, so the unbounded %s cannot overflow it.
    scanText(line_, "%s", keyword_);
    return true;
}

bool DefinitionText::is(const char* keyword) const { return keyword_[0] && strCompare(keyword_, keyword, true) == 0; }

// For "sourcefile my mesh.scx" this gives "my mesh.scx"; a line with only a keyword gives an empty
// string.
void DefinitionText::rest(char* out, std::size_t size) const {
    if (!size) return;
    out[0] = 0;
    const char* p = line_;
    while (*p && isBlank(*p)) ++p;
    while (*p && !isBlank(*p)) ++p;
    while (*p && isBlank(*p)) ++p;
    std::size_t n = 0;
    while (p[n] && p[n] != '\r' && p[n] != '\n') ++n;
    // A value that is too long is cut to leave room for the NUL.
    if (n >= size) n = size - 1;
    std::memcpy(out, p, n);
    out[n] = 0;
}

void DefinitionText::secondWord(char* out, std::size_t size) const {
    if (!size) return;
    out[0] = 0;
    scanText(line_, "%*s %s", scanBuffer(out, size));
}

std::uint32_t mapDefinitionId(const ResourceNode* node, int local) {
    if (!node) return 0;
    Pack* pack = resourceEngine().packOf(node->id);
    return pack ? pack->mapId(static_cast<std::uint32_t>(local)) : 0;
}

char* copyDefinitionName(const char* name) {
    std::size_t n = strLength(name);
    char* copy = static_cast<char*>(memAlloc(static_cast<std::ptrdiff_t>(n + 1)));
    if (copy) strCopyN(copy, name, n + 1);
    return copy;
}
