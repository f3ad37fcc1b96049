// Material parameters: their builders and their entries in a saved block.
#include "render/device/materials/material.h"

#include "runtime/core/byteorder.h"

#include <bit>
#include <cstring>

namespace {
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Payload words of each value kind in a block (the string's 32 bytes are 8 words).
constexpr std::size_t kPayloadWords[] = {1, 1, 2, 3, 4, 1, 7, 1, 8};
// The table is indexed by value kind, so its length must follow the kinds up to MPK_STRING.
static_assert(sizeof kPayloadWords / sizeof kPayloadWords[0] == MPK_STRING + 1);

}  // namespace

std::uint32_t truncatedByte(float x) {
    // Truncated toward zero and reduced to the low 8 bits; what no integer holds (NaN, huge values)
    // gives 0 rather than an undefined conversion.
    if (!(x > -1.0e18f && x < 1.0e18f)) return 0;
    // Wraps rather than clamps: a component of 1.5 arrives as 382.5, becomes 382 and leaves 126.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(x)) & 0xFF;
}

namespace {
std::uint32_t byteOf(float component) { return truncatedByte(component * 255.0f); }
}  // namespace

std::uint32_t packMaterialColor(float r, float g, float b, float a) {
    return byteOf(a) << 24 | byteOf(r) << 16 | byteOf(g) << 8 | byteOf(b);
}

// Holds the colour twice, packed in slot 0 and as exact floats in slots 1 to 4. Read rebuilds the
// floats from the packed word, so a saved 0.5 returns as 127 * kByteToUnit.
MaterialParam MaterialParam::Color(std::uint32_t tag, float r, float g, float b, float a) {
    MaterialParam p;
    p.tag = tag;
    p.value[0] = packMaterialColor(r, g, b, a);
    p.value[1] = bits(r);
    p.value[2] = bits(g);
    p.value[3] = bits(b);
    p.value[4] = bits(a);
    return p;
}

MaterialParam MaterialParam::Float(std::uint32_t tag, float f) {
    MaterialParam p;
    p.tag = tag;
    p.value[0] = bits(f);
    return p;
}

MaterialParam MaterialParam::Int(std::uint32_t tag, std::int32_t i) {
    MaterialParam p;
    p.tag = tag;
    p.value[0] = static_cast<std::uint32_t>(i);
    return p;
}

// Slot 0 is the bound texture, none yet; slot 1 the wrap flags, 3 for both U and V; then index,
// channel, two scales and two offsets. AddTexSet, Write and Read rely on this layout.
MaterialParam MaterialParam::InitTexture(std::uint32_t tag, std::int32_t index, std::int32_t channel) {
    MaterialParam p;
    p.tag = tag;
    p.value[0] = 0;
    p.value[1] = 3;
    p.value[2] = static_cast<std::uint32_t>(index);
    p.value[3] = static_cast<std::uint32_t>(channel);
    p.value[4] = bits(1.0f);
    p.value[5] = bits(1.0f);
    p.value[6] = bits(0.0f);
    p.value[7] = bits(0.0f);
    return p;
}

MaterialParam MaterialParam::NoTexture(std::uint32_t tag) { return InitTexture(tag, -1, 0); }

MaterialParam MaterialParam::String(std::uint32_t tag, const char* text) {
    MaterialParam p;
    p.tag = tag;
    char bytes[32] = {};
    // Stops at 31 characters so the last byte stays a terminating zero; longer text is cut, and
    // the unused bytes are zero.
    for (int i = 0; i < 31 && text[i]; ++i) bytes[i] = text[i];
    std::memcpy(p.value, bytes, sizeof bytes);
    return p;
}

std::size_t MaterialParam::EntrySize(std::uint32_t tag) {
    // The kind is the tag's top byte taken as signed, so a tag with its highest bit set gives a
    // negative kind and is sized as a bare 4-byte tag. A texture entry takes 4 + 4 * 7 = 32 bytes,
    // a string 36.
    std::int32_t k = static_cast<std::int32_t>(tag) >> 24;
    if (k < 0 || k > static_cast<std::int32_t>(MPK_STRING)) return 4;
    return 4 + 4 * kPayloadWords[k];
}

std::size_t MaterialParam::Write(std::uint8_t* destination) const {
    std::uint32_t k = kind();
    if (k > MPK_STRING) return 0;
    std::size_t size = EntrySize(tag);
    // A null destination only measures, which lets keepBlock size its buffer in one pass and fill
    // it in a second.
    if (!destination) return size;
    putU32LE(destination, tag);
    std::uint8_t* out = destination + 4;
    switch (k) {
    case MPK_TEXTURE:
        // The bound texture is not saved: index, channel, wrap flags, scales, offsets.
        putU32LE(out, value[2]);
        // The saved order differs from the slots: index, channel, then wrap flags. Read undoes the
        // same order, so the two must change together.
        putU32LE(out + 4, value[3]);
        putU32LE(out + 8, value[1]);
        for (int i = 0; i < 4; ++i) putU32LE(out + 12 + 4 * i, value[4 + i]);
        break;
    case MPK_STRING: std::memcpy(out, value, 32); break;
    default:
        for (std::size_t i = 0; i < kPayloadWords[k]; ++i) putU32LE(out + 4 * i, value[i]);
        break;
    }
    return size;
}

// Returns the bytes taken, or 0 when the entry runs past those available. An unknown kind takes
// just its 4-byte tag and leaves yielded false, so readBlockEntries steps over it. The object is
// assigned only once an entry has been read whole; otherwise it keeps its old value.
std::size_t MaterialParam::Read(const std::uint8_t* source, std::size_t available, bool* yielded) {
    if (yielded) *yielded = false;
    if (available < 4) return 0;
    std::uint32_t t = getU32LE(source);
    std::int32_t k = static_cast<std::int32_t>(t) >> 24;
    if (k < 0 || k > static_cast<std::int32_t>(MPK_STRING)) return 4;
    std::size_t size = EntrySize(t);
    if (available < size) return 0;
    const std::uint8_t* in = source + 4;
    MaterialParam p;
    p.tag = t;
    switch (static_cast<std::uint32_t>(k)) {
    case MPK_COLOR: {
        std::uint32_t c = getU32LE(in);
        p.value[0] = c;
        p.setFloatAt(1, static_cast<float>((c >> 16) & 0xFF) * kByteToUnit);
        p.setFloatAt(2, static_cast<float>((c >> 8) & 0xFF) * kByteToUnit);
        p.setFloatAt(3, static_cast<float>(c & 0xFF) * kByteToUnit);
        p.setFloatAt(4, static_cast<float>(c >> 24) * kByteToUnit);
        break;
    }
    case MPK_TEXTURE:
        p.value[0] = 0;
        p.value[2] = getU32LE(in);
        p.value[3] = getU32LE(in + 4);
        p.value[1] = getU32LE(in + 8);
        for (int i = 0; i < 4; ++i) p.value[4 + i] = getU32LE(in + 12 + 4 * i);
        break;
    case MPK_STRING: {
        char text[32] = {};
        // The last byte is never copied, so a saved string without a terminator still ends within
        // its 32 bytes.
        for (int i = 0; i < 31 && in[i]; ++i) text[i] = static_cast<char>(in[i]);
        std::memcpy(p.value, text, sizeof text);
        break;
    }
    default:
        for (std::size_t i = 0; i < kPayloadWords[k]; ++i) p.value[i] = getU32LE(in + 4 * i);
        break;
    }
    *this = p;
    if (yielded) *yielded = true;
    return size;
}

void MaterialVertexFormat::AddTexSet(MaterialVertexFormat& format, int i, const MaterialParam& texture) {
    // Eight sets are the limit of the flags too: set 7 is 0x10000, and a set 8 would fall on the
    // binormal's 0x20000.
    if (i < 0 || i >= 8) return;
    MaterialTexSet& s = format.sets[i];
    s.channel = texture.channel();
    s.scaleU = texture.floatAt(4);
    s.scaleV = texture.floatAt(5);
    s.offsetU = texture.floatAt(6);
    s.offsetV = texture.floatAt(7);
    format.flags |= 0x200u << i;
}

void MaterialVertexFormat::AddDefaultTexSet(MaterialVertexFormat& format, int i) {
    if (i < 0 || i >= 8) return;
    format.sets[i] = MaterialTexSet{};
    // The set is flagged as present in the vertices although its channel of -1 names no source.
    format.flags |= 0x200u << i;
}
