// The texture file formats read as the texture resources read them, on files our writer makes and
// on damaged copies: every size is checked before anything is decoded.
#include "render/device/textures/texture_files.h"
#include "support/error_capture.h"
#include "tools/texture_writer.h"

#include <gtest/gtest.h>

namespace {

// PTX and DDS files are built in memory from a computed gradient, whole or damaged, and given to
// the readers. A PTX file goes through three stages, the header, the walk over its records and a
// decoder stepped to its end, which decodeLevel joins once the header is read; a DDS file is
// checked by its header and level offsets alone. A refusal returns false and leaves its reason in
// a string, which many tests search so that a file refused for another reason does not pass.
TextureImage gradient(std::uint32_t w, std::uint32_t h) {
    TextureImage image{w, h, {}};
    // Alpha and red rise with x, green rises with y and blue stays 0x40. Column 48 of 64 gives 48
    // * 255 / 64 = 191 for both alpha and red.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) image.pixels.push_back((x * 255 / w) << 24 | (x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x40);
    return image;
}

// The pointer borrows the string's storage, so the string must outlive its use.
const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Decodes level k (0 the smallest) of a file whose header was read.
bool decodeLevel(const std::string& file, const PtxHeader& h, int k, PtxLevelDecoder& d, std::string* why) {
    // The first record follows a 16-byte header.
    std::size_t at = 16;
    PtxRecord r;
    // A record's place is known only from the next field of the one before it, so the walk starts
    // at the first record even for the last level.
    for (int i = 0; i <= k; ++i) {
        if (!readPtxRecord(bytes(file), file.size(), at, &r, why)) return false;
        at = r.next;
    }
    // Records run from the smallest level up, while levelSize counts down from the full size. With
    // 3 levels, k = 0 is level 2 and k = 2 is level 0.
    const int level = static_cast<int>(h.levels) - 1 - k;
    if (!d.begin(r, levelSize(h.width, level), levelSize(h.height, level), why)) return false;
    int steps = 0, result;
    while ((result = d.step(why)) == 1) ++steps;
    // A step gives 1 while work remains and 0 when the level is complete; another value is a
    // failure.
    return result == 0;
}

TEST(PtxFile, LevelsDecodeSmallestFirstWithColourAndAlpha) {
    const std::string file = PtxWriter().levelsOf(gradient(64, 32), 3, true, 95).build();
    PtxHeader h;
    std::string why;
    ASSERT_TRUE(readPtxHeader(bytes(file), file.size(), 2048, &h, &why)) << why;
    EXPECT_EQ(h.levels, 3u);
    EXPECT_EQ(h.width, 64u);
    PtxLevelDecoder d;
    // The full-size level is the last record, k = 2.
    ASSERT_TRUE(decodeLevel(file, h, 2, d, &why)) << why;
    EXPECT_EQ(d.width(), 64u);
    EXPECT_EQ(d.rowsPerStep(), 256u);
    // Blue, green, red, alpha bytes; the alpha from the alpha image.
    const std::uint8_t* p = d.pixels() + (10 * 64 + 48) * 4;
    // JPEG is lossy, so each byte may be off by 6. Row 10 gives green 10 * 255 / 32 = 79.
    EXPECT_NEAR(p[0], 0x40, 6);
    EXPECT_NEAR(p[1], 10 * 255 / 32, 6);
    EXPECT_NEAR(p[2], 48 * 255 / 64, 6);
    EXPECT_NEAR(p[3], 48 * 255 / 64, 6);
    PtxLevelDecoder small;
    ASSERT_TRUE(decodeLevel(file, h, 0, small, &why));
    // Two halvings of 64 x 32 give 16 x 8.
    EXPECT_EQ(small.width(), 16u);
    EXPECT_EQ(small.height(), 8u);
}

TEST(PtxFile, ALevelWithoutAlphaKeepsAlphaZeroAndGreyGivesEqualChannels) {
    TextureImage grey = gradient(8, 8);
    const std::string file = PtxWriter().level(jpegOfColour(grey, 95, true), "", 8, 8).build();
    PtxHeader h;
    std::string why;
    // A limit of 0 cannot be a real maximum, since 8 x 8 passes under it.
    ASSERT_TRUE(readPtxHeader(bytes(file), file.size(), 0, &h, &why));
    PtxLevelDecoder d;
    ASSERT_TRUE(decodeLevel(file, h, 0, d, &why)) << why;
    // The gradient's own channels differ, so exact equality shows that the one grey value was
    // copied to all three.
    for (std::uint32_t i = 0; i < 64; ++i) {
        const std::uint8_t* p = d.pixels() + 4 * i;
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
        EXPECT_EQ(p[3], 0);
    }
}

// The second case, 65536 x 65536, is also beyond 2048, yet the expected reason is the 32-bit one,
// so that check has to come first. In the fourth, 4 x 4 has only the levels 4, 2 and 1.
TEST(PtxFile, HeadersThatClaimTooMuchAreRefused) {
    struct Case {
        std::uint32_t levels, width, height;
        const char* why;
    } cases[] = {
        {1, 0, 4, "size of 0 x 4"},
        {1, 65536, 65536, "does not fit in 32 bits"},
        {1, 4096, 8, "beyond the device's 2048"},
        {4, 4, 4, "4 levels, where 4 x 4 has 1 to 3"},
        {0, 4, 4, "0 levels"},
    };
    for (const Case& c : cases) {
        const std::string file = PtxWriter().header(c.levels, c.width, c.height).build();
        PtxHeader h;
        std::string why;
        EXPECT_FALSE(readPtxHeader(bytes(file), file.size(), 2048, &h, &why)) << c.why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// A file's chain runs down to 1 x 1 whatever its shape: each side halves and stays at least 1.
TEST(TextureFiles, ChainsOfEveryShapeHoldLevelsDownToOneByOne) {
    struct Case {
        std::uint32_t width, height, levels;
        bool ok;
    } const cases[] = {
        {16, 16, 5, true}, {16, 16, 6, false}, {16, 8, 5, true},  {16, 8, 6, false}, {8, 16, 5, true},
        {8, 4, 4, true},   {8, 4, 5, false},   {32, 4, 6, true},  {4, 32, 6, true},  {1, 8, 4, true},
        {8, 1, 5, false},  {1, 1, 1, true},    {1, 1, 2, false},
    };
    // The longer side sets the count: 16 x 8, 8 x 4, 4 x 2, 2 x 1, 1 x 1.
    EXPECT_EQ(chainLevelCount(16, 8), 5);
    for (const Case& c : cases) {
        const std::string ptx = PtxWriter().header(c.levels, c.width, c.height).build();
        PtxHeader h;
        std::string why;
        EXPECT_EQ(readPtxHeader(bytes(ptx), ptx.size(), 2048, &h, &why), c.ok) << c.width << " x " << c.height << ": " << why;
        const std::string dds = ddsOf(gradient(c.width, c.height), "DXT1", static_cast<int>(c.levels), c.levels);
        DdsInfo info;
        EXPECT_EQ(readDdsHeader(bytes(dds), dds.size(), 2048, &info, &why), c.ok) << c.width << " x " << c.height << ": " << why;
        if (c.ok) {
            EXPECT_EQ(info.fileLevels, static_cast<int>(c.levels));
            // The last level must end exactly at the end of the file, with no bytes missing or
            // left over.
            EXPECT_EQ(info.dataStart + ddsLevelOffset(info, info.fileLevels - 1) + ddsLevelBytes(info, info.fileLevels - 1), dds.size());
        } else {
            EXPECT_NE(why.find("levels, where " + std::to_string(c.width) + " x " + std::to_string(c.height)), std::string::npos) << why;
        }
    }
}

TEST(PtxFile, AJpegOfAnotherSizeIsRefusedBeforeItIsDecoded) {
    // The header says 8 x 8, the JPEG is 16 x 16: a decoder that trusted it would write past the level.
    const std::string file = PtxWriter().header(1, 8, 8).level(jpegOfColour(gradient(16, 16), 90), "", 8, 8).build();
    PtxHeader h;
    std::string why;
    // The header is valid by itself; the mismatch shows only once the record's image is opened.
    ASSERT_TRUE(readPtxHeader(bytes(file), file.size(), 0, &h, &why));
    PtxLevelDecoder d;
    EXPECT_FALSE(decodeLevel(file, h, 0, d, &why));
    EXPECT_NE(why.find("a colour JPEG of 16 x 16 with 3 components for a level of 8 x 8"), std::string::npos) << why;
    // An alpha image of another size is refused when the colour is done.
    const std::string alpha =
        PtxWriter().level(jpegOfColour(gradient(8, 8), 90), jpegOfAlpha(gradient(4, 8), 90), 8, 8).build();
    ASSERT_TRUE(readPtxHeader(bytes(alpha), alpha.size(), 0, &h, &why));
    PtxLevelDecoder a;
    EXPECT_FALSE(decodeLevel(alpha, h, 0, a, &why));
    EXPECT_NE(why.find("an alpha JPEG of 4 x 8"), std::string::npos) << why;
}

TEST(PtxFile, RecordsPastTheFileOrTheirImagesPastTheRecordAreRefused) {
    const std::string good = PtxWriter().levelsOf(gradient(8, 8), 2, true).build();
    std::string why;
    PtxRecord r;
    // Shorter copies would lack part of the header, so the cuts start at 16.
    for (std::size_t n = 16; n < good.size(); ++n) {
        // Walk both records of every shortened copy: one of them must be refused.
        const std::string cut = good.substr(0, n);
        bool ok = readPtxRecord(bytes(cut), cut.size(), 16, &r, &why);
        // A cut inside the first record fails the first read; a cut at its end or later leaves the
        // second record incomplete, and this read fails.
        if (ok) ok = readPtxRecord(bytes(cut), cut.size(), r.next, &r, &why);
        EXPECT_FALSE(ok) << n;
    }
    std::string bad = good;
    bad[16 + 4] = '\xFF';  // colourSize beyond dataSize
    EXPECT_FALSE(readPtxRecord(bytes(bad), bad.size(), 16, &r, &why));
    EXPECT_NE(why.find("in a record of"), std::string::npos);
}

TEST(PtxFile, ACorruptJpegGoesThroughTheErrorExit) {
    ErrorCapture errors;
    // With the throw turned off, decodeLevel can return its own failure, and the recorded exit is
    // examined afterwards.
    errors.throwOnExit = false;
    std::string jpeg = jpegOfColour(gradient(8, 8), 90);
    // The first 20 bytes and the last two stay, so the data still begins and ends like a JPEG
    // while everything between is ruined.
    for (std::size_t i = 20; i < jpeg.size() - 2; ++i) jpeg[i] = static_cast<char>(0xFF);
    const std::string file = PtxWriter().level(jpeg, "", 8, 8).build();
    PtxHeader h;
    std::string why;
    ASSERT_TRUE(readPtxHeader(bytes(file), file.size(), 0, &h, &why));
    PtxLevelDecoder d;
    EXPECT_FALSE(decodeLevel(file, h, 0, d, &why));
    EXPECT_FALSE(errors.exits.empty());
}

TEST(DdsFile, HeadersAndLevelOffsetsFollowTheBlocks) {
    const std::string file = ddsOf(gradient(16, 8), "DXT5", 3, 3);
    DdsInfo info;
    std::string why;
    ASSERT_TRUE(readDdsHeader(bytes(file), file.size(), 4096, &info, &why)) << why;
    EXPECT_EQ(info.width, 16u);
    EXPECT_EQ(info.fileLevels, 3);
    EXPECT_EQ(info.blockBytes, 16u);
    EXPECT_EQ(info.dataStart, 128u);
    // DXT5 takes 16 bytes for each 4 x 4 block. Level 0, 16 x 8, has 4 x 2 = 8 blocks and level 1,
    // 8 x 4, has 2; level 2 is 4 x 2 pixels and still fills a whole block.
    EXPECT_EQ(ddsLevelOffset(info, 1), 8u * 16);
    EXPECT_EQ(ddsLevelOffset(info, 2), 8u * 16 + 2 * 16);
    EXPECT_EQ(info.dataStart + ddsLevelOffset(info, 2) + ddsLevelBytes(info, 2), file.size());
    // A mip count of 0 is one level.
    const std::string one = ddsOf(gradient(4, 4), "DXT1", 1, 0);
    ASSERT_TRUE(readDdsHeader(bytes(one), one.size(), 4096, &info, &why));
    EXPECT_EQ(info.fileLevels, 1);
    EXPECT_EQ(info.blockBytes, 8u);
}

TEST(DdsFile, DamagedHeadersAreRefused) {
    const std::string good = ddsOf(gradient(16, 16), "DXT1", 3, 3);
    DdsInfo info;
    std::string why;
    // Lengths from 128 up hold the entire header, so these are refused because the level data it
    // promises is cut short.
    for (std::size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(readDdsHeader(bytes(good), n, 4096, &info, &why)) << n;
    // Each copy below changes one byte of a good file, so the refusal comes from that field.
    std::string many = good;
    many[28] = 9;  // more levels than 16 x 16 has
    EXPECT_FALSE(readDdsHeader(bytes(many), many.size(), 4096, &info, &why));
    std::string rgb = good;
    rgb[84] = 0;  // no four-character code
    EXPECT_FALSE(readDdsHeader(bytes(rgb), rgb.size(), 4096, &info, &why));
    EXPECT_NE(why.find("DXT1, DXT3 and DXT5"), std::string::npos);
    std::string wide = good;
    wide[17] = 0x40;  // 16384 + 16 wide
    EXPECT_FALSE(readDdsHeader(bytes(wide), wide.size(), 4096, &info, &why));
}

}  // namespace
