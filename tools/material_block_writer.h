// Saved material parameter blocks, byte for byte: the header {kind id, creation flags, count} and
// the entries of each value kind, little-endian. Fixture builder of the block reader's tests and
// the fuzz seeds; it knows the format without the engine's own writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MaterialBlockWriter {
public:
    MaterialBlockWriter(std::uint32_t kind, std::uint32_t flags) : kind_(kind), flags_(flags) {}

    MaterialBlockWriter& color(std::uint32_t tag, std::uint32_t argb);
    // Kinds 1 to 4: one to four floats.
    MaterialBlockWriter& floats(std::uint32_t tag, std::initializer_list<float> values);
    MaterialBlockWriter& integer(std::uint32_t tag, std::int32_t value);
    MaterialBlockWriter& texture(std::uint32_t tag, std::int32_t index, std::int32_t channel, std::uint32_t wrap,
                                 float scaleU = 1, float scaleV = 1, float offsetU = 0, float offsetV = 0);
    MaterialBlockWriter& flag(std::uint32_t tag, std::uint32_t word);
    MaterialBlockWriter& text(std::uint32_t tag, const std::string& text);
    // An entry of a value kind the reader skips: its tag alone.
    MaterialBlockWriter& unknown(std::uint32_t tag);
    // The count in the header, when it is to differ from the entries written.
    MaterialBlockWriter& claimCount(std::uint32_t count);

    std::vector<std::uint8_t> build() const;
    // The same bytes as a string (what a mesh file's material chunk takes).
    std::string bytes() const;

private:
    void word(std::uint32_t w);
    std::uint32_t kind_, flags_;
    std::uint32_t entries_ = 0;
    bool claimed_ = false;
    std::uint32_t claim_ = 0;
    std::vector<std::uint8_t> body_;
};
