/*
 * Pins the byte helpers to little-endian order in both directions, first with fixed byte patterns
 * and then with write-then-read round trips.
 */
#include "runtime/core/byteorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(ByteOrder, WritesLowByteFirst) {
    unsigned char b[8] = {};
    writeU32(b, 0x11223344u);
    EXPECT_EQ(b[0], 0x44);
    EXPECT_EQ(b[1], 0x33);
    EXPECT_EQ(b[2], 0x22);
    EXPECT_EQ(b[3], 0x11);
    writeU16(b + 4, 0x12345678u);  // the low 16 bits only
    EXPECT_EQ(b[4], 0x78);
    EXPECT_EQ(b[5], 0x56);
    EXPECT_EQ(b[6], 0x00);
    writeF32(b, 1.0f);
    // 1.0f has the bit pattern 0x3F800000, stored here low byte first.
    const unsigned char one[4] = {0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(std::memcmp(b, one, 4), 0);
}

TEST(ByteOrder, ReadsLowByteFirst) {
    const unsigned char b[] = {0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 0x00, 0x00, 0xC0};
    EXPECT_EQ(readU32(b), 0x11223344u);
    EXPECT_EQ(readU16(b + 4), 0xFFFEu);
    const unsigned char minusTwo[] = {0x00, 0x00, 0x00, 0xC0};
    EXPECT_EQ(readF32(minusTwo), -2.0f);
}

TEST(ByteOrder, NeedsNoAlignmentAndRoundTrips) {
    unsigned char buf[24];
    // Offsets 0 to 7 cover each position within an 8-byte word. The values take 10 bytes, so the
    // last round ends at byte 16 and checks byte 17, still inside the 24.
    for (int offset = 0; offset < 8; ++offset) {
        std::memset(buf, 0xAA, sizeof buf);
        unsigned char* p = buf + offset;
        writeU32(p, 0xDEADBEEFu);
        EXPECT_EQ(readU32(p), 0xDEADBEEFu);
        writeU16(p + 4, 0xCAFEu);
        EXPECT_EQ(readU16(p + 4), 0xCAFEu);
        writeF32(p + 6, -1234.5f);
        EXPECT_EQ(readF32(p + 6), -1234.5f);
        EXPECT_EQ(buf[offset + 10], 0xAA);  // nothing written past the values
    }
    // The LE-named pair must agree with readU32 at odd offsets too.
    EXPECT_EQ(getU32LE(buf + 1), readU32(buf + 1));
    putU32LE(buf + 3, 7u);
    EXPECT_EQ(readU32(buf + 3), 7u);
}

}  // namespace
