// Byte order: the little-endian values of the binary file formats (class files, packs, save data).
//
// A file stores a 16-bit unsigned, a 32-bit integer or a 32-bit IEEE float as its bytes, low byte
// first. The byte-level functions (putU16LE ... getF32LE) assemble and split values byte by byte,
// so they need no alignment and give the same bytes on any host; the public names (writeU16 ...
// readF32) forward to them. Everything is inline: these sit in the inner loops of file parsers.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4, "floats must be 32-bit IEEE");

inline void putU16LE(void* p, std::uint32_t v) {
    auto* b = static_cast<unsigned char*>(p);
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
}

inline void putU32LE(void* p, std::uint32_t v) {
    auto* b = static_cast<unsigned char*>(p);
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
    b[2] = static_cast<unsigned char>(v >> 16);
    b[3] = static_cast<unsigned char>(v >> 24);
}

inline void putF32LE(void* p, float f) { putU32LE(p, std::bit_cast<std::uint32_t>(f)); }

inline std::uint16_t getU16LE(const void* p) {
    auto* b = static_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

inline std::uint32_t getU32LE(const void* p) {
    auto* b = static_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

inline float getF32LE(const void* p) { return std::bit_cast<float>(getU32LE(p)); }

// Stores the low 16 bits of v at p, low byte first.
inline void writeU16(void* p, std::uint32_t v) { putU16LE(p, v); }
// Stores v at p, low byte first.
inline void writeU32(void* p, std::uint32_t v) { putU32LE(p, v); }
// Stores the float's four bytes at p, low byte first.
inline void writeF32(void* p, float f) { putF32LE(p, f); }
// The unsigned 16-bit value at p.
inline std::uint16_t readU16(const void* p) { return getU16LE(p); }
// The 32-bit value at p.
inline std::uint32_t readU32(const void* p) { return getU32LE(p); }
// The float whose four bytes are at p.
inline float readF32(const void* p) { return getF32LE(p); }

// Appends a value's bytes to a block being written (the writers in tools/ and tests).
inline void appendU32(std::string& out, std::uint32_t v) {
    char b[4];
    putU32LE(b, v);
    out.append(b, 4);
}
inline void appendF32(std::string& out, float f) { appendU32(out, std::bit_cast<std::uint32_t>(f)); }
