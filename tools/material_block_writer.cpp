// Material parameter blocks, written field by field.
#include "tools/material_block_writer.h"

#include <cstring>

// Appends the low byte first by shifting, so the output does not depend on the byte order of the
// host: 0x6000001 becomes 01 00 00 06.
void MaterialBlockWriter::word(std::uint32_t w) {
    for (int i = 0; i < 4; ++i) body_.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
}

namespace {
// Copies the bit pattern instead of converting the value, so 1.0f gives 0x3F800000 and not 1.
std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
}  // namespace

MaterialBlockWriter& MaterialBlockWriter::color(std::uint32_t tag, std::uint32_t argb) {
    word(tag);
    word(argb);
    ++entries_;
    return *this;
}

// The number of floats is not stored, so a reader must know it from the tag. However many there
// are, they count as one entry.
MaterialBlockWriter& MaterialBlockWriter::floats(std::uint32_t tag, std::initializer_list<float> values) {
    word(tag);
    for (float f : values) word(bitsOf(f));
    ++entries_;
    return *this;
}

MaterialBlockWriter& MaterialBlockWriter::integer(std::uint32_t tag, std::int32_t value) {
    word(tag);
    word(static_cast<std::uint32_t>(value));
    ++entries_;
    return *this;
}

// Eight words in all, tag included, so the entry is 32 bytes long.
MaterialBlockWriter& MaterialBlockWriter::texture(std::uint32_t tag, std::int32_t index, std::int32_t channel,
                                                  std::uint32_t wrap, float scaleU, float scaleV, float offsetU,
                                                  float offsetV) {
    word(tag);
    word(static_cast<std::uint32_t>(index));
    word(static_cast<std::uint32_t>(channel));
    word(wrap);
    for (float f : {scaleU, scaleV, offsetU, offsetV}) word(bitsOf(f));
    ++entries_;
    return *this;
}

// A flag is laid out exactly like an integer, and the casts there and back keep all 32 bits.
MaterialBlockWriter& MaterialBlockWriter::flag(std::uint32_t tag, std::uint32_t w) { return integer(tag, static_cast<std::int32_t>(w)); }

// The field is always 32 bytes, zero-filled. Longer text is cut, and text of 32 bytes or more
// leaves no terminating zero.
MaterialBlockWriter& MaterialBlockWriter::text(std::uint32_t tag, const std::string& text) {
    word(tag);
    char bytes[32] = {};
    std::memcpy(bytes, text.data(), text.size() < 32 ? text.size() : 32);
    body_.insert(body_.end(), bytes, bytes + 32);
    ++entries_;
    return *this;
}

MaterialBlockWriter& MaterialBlockWriter::unknown(std::uint32_t tag) {
    word(tag);
    ++entries_;
    return *this;
}

MaterialBlockWriter& MaterialBlockWriter::claimCount(std::uint32_t count) {
    // A separate switch rather than a special count, so that a claim of 0 can be told from no
    // claim.
    claimed_ = true;
    claim_ = count;
    return *this;
}

std::vector<std::uint8_t> MaterialBlockWriter::build() const {
    // The copy exists only to reuse word() for the header; this object stays unchanged, so build
    // can be called again after more entries. A texture and a colour give 12 + 32 + 8 = 52 bytes
    // with a count of 2.
    MaterialBlockWriter header(*this);
    header.body_.clear();
    header.word(kind_);
    header.word(flags_);
    header.word(claimed_ ? claim_ : entries_);
    std::vector<std::uint8_t> out = header.body_;
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

std::string MaterialBlockWriter::bytes() const {
    const std::vector<std::uint8_t> b = build();
    return std::string(b.begin(), b.end());
}
