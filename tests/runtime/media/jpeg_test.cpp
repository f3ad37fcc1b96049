/*
 * Checks JPEG writing from in-memory image records and reading through the memory source.
 * makeImage packs a header and pixels into one byte block, compress passes it to saveJpeg, and
 * decode runs the libjpeg calls on a stream or on the first part of one. The tests cover pixel
 * layout, return codes, output size limits, and damaged or shortened input. The fixture clears the
 * log files before each test and holds the capture through which reported errors are observed.
 */
#include "runtime/media/jpeg.h"

#include "support/error_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Where the pixels start in a record; the same number is stored in its header. The bytes between
// the header fields and this offset stay 0.
constexpr std::uint32_t kDataOffset = 64;

// An image record as the scene hands it: a 64-byte header, then the pixel rows.
std::vector<std::uint8_t> makeImage(std::uint32_t flags, std::uint32_t width, std::uint32_t height,
                                    const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> record(kDataOffset + pixels.size());
    JpegImage head{flags, static_cast<std::uint32_t>(record.size()), width, height, kDataOffset};
    std::memcpy(record.data(), &head, sizeof head);
    // The data pointer of an empty vector may be null, which memcpy does not allow even for 0
    // bytes.
    if (!pixels.empty()) std::memcpy(record.data() + kDataOffset, pixels.data(), pixels.size());
    return record;
}

// The pointer refers to the bytes of the vector, so the record must stay alive and unresized while
// it is in use.
const JpegImage* asImage(const std::vector<std::uint8_t>& record) {
    return reinterpret_cast<const JpegImage*>(record.data());
}

// Pixels of w × h with bytesPerPixel bytes; byte k of every pixel from fill(x, y, k).
template <class F> std::vector<std::uint8_t> pixelsOf(int w, int h, int bytesPerPixel, F fill) {
    // Rows follow each other without padding: byte k of pixel (x, y) lands at (y * w + x) *
    // bytesPerPixel + k.
    std::vector<std::uint8_t> p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < bytesPerPixel; ++k) p.push_back(static_cast<std::uint8_t>(fill(x, y, k)));
    return p;
}

// Returns just the compressed bytes. The buffer of 1 MiB is ample for the small images here.
std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& record, int quality = 95) {
    std::vector<std::uint8_t> out(1 << 20);
    int size = static_cast<int>(out.size());
    // An EXPECT, because a gtest ASSERT can only be used in a function returning void. The test
    // goes on after a failure, so the resize below also copes with a negative size.
    EXPECT_EQ(saveJpeg(out.data(), &size, asImage(record), quality), 0);
    out.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return out;
}

// The result of one decode. rows counts the scan lines libjpeg delivered, which shows whether a
// shortened stream still gave a whole picture.
struct Decoded {
    int width = 0, height = 0, components = 0;
    std::vector<std::uint8_t> pixels;
    std::string error;  // empty when decoding succeeded
    int rows = 0;
};

// Decodes through the memory source. The data is copied into a block of exactly its size, so that
// a read past its end is caught by the address sanitizer.
void decode(const std::vector<std::uint8_t>& jpeg, std::size_t size, Decoded& out) {
    std::vector<std::uint8_t> block(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(size));
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    // The error manager must be in place before jpeg_create_decompress, which can already report
    // errors through it.
    cinfo.err = jpegStdError(&err);
    // setjmp returns 0 at first; a libjpeg error later jumps back here with a nonzero value, and
    // the message is kept before the decoder is destroyed. The jump runs no destructors, so
    // objects that own memory, such as block, are created above this line.
    if (setjmp(err.jump)) {
        out.error = err.message;
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);
    // Empty input is passed explicitly as a null pointer with size 0.
    jpegMemorySource(&cinfo, block.empty() ? nullptr : block.data(), block.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.components = cinfo.output_components;
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height * out.components, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Each line is decoded straight into its place in the pixel array; output_scanline moves
        // on as lines are read, which ends the loop.
        JSAMPROW row = out.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * out.width * out.components;
        out.rows += static_cast<int>(jpeg_read_scanlines(&cinfo, &row, 1));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

Decoded decodeAll(const std::vector<std::uint8_t>& jpeg) {
    Decoded d;
    decode(jpeg, jpeg.size(), d);
    return d;
}

class Jpeg : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests read these files whole, so text left by an earlier test would upset the
        // comparison.
        std::remove("error.log");
        std::remove("diag.log");
    }
    ErrorCapture capture;
};

TEST_F(Jpeg, TwoByTwoGreyGivesOneComponentJpegOfTheReturnedLength) {
    auto record = makeImage(kJpegGrey, 2, 2, {0, 85, 170, 255});
    // The fill value makes writes visible: the byte just after the returned length must still be
    // 0xAB.
    std::vector<std::uint8_t> out(4096, 0xAB);
    // Holds the room available on the way in and the number of bytes written on the way out.
    int size = static_cast<int>(out.size());
    ASSERT_EQ(saveJpeg(out.data(), &size, asImage(record), 95), 0);
    ASSERT_GT(size, 4);
    ASSERT_LT(size, 4096);
    // A JPEG stream starts with the marker FF D8 and ends with FF D9, so these bytes show that the
    // returned length covers the whole stream.
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xD8);
    EXPECT_EQ(out[static_cast<std::size_t>(size) - 2], 0xFF);
    EXPECT_EQ(out[static_cast<std::size_t>(size) - 1], 0xD9);
    EXPECT_EQ(out[static_cast<std::size_t>(size)], 0xAB);

    out.resize(static_cast<std::size_t>(size));
    Decoded d = decodeAll(out);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.width, 2);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.components, 1);
    const int expected[] = {0, 85, 170, 255};
    // JPEG is lossy, so grey levels are compared with a small tolerance.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(d.pixels[static_cast<std::size_t>(i)], expected[i], 4) << i;
}

TEST_F(Jpeg, ColourBytesAreRedGreenBlueAndRowsTopToBottom) {
    // Top half red, bottom half blue; left and right differ in green.
    auto pixels = pixelsOf(16, 16, 3, [](int x, int y, int k) {
        if (k == 0) return y < 8 ? 255 : 0;
        if (k == 1) return x < 8 ? 0 : 128;
        return y < 8 ? 0 : 255;
    });
    Decoded d = decodeAll(compress(makeImage(kJpegRgb, 16, 16, pixels)));
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.components, 3);
    auto at = [&](int x, int y, int k) { return static_cast<int>(d.pixels[static_cast<std::size_t>((y * 16 + x) * 3 + k)]); };
    // The sample points lie away from the colour edges at 8, where lossy coding blends neighbours.
    // Swapped red and blue, or rows stored bottom up, would miss by about 255.
    EXPECT_NEAR(at(2, 2, 0), 255, 12);
    EXPECT_NEAR(at(2, 2, 2), 0, 12);
    EXPECT_NEAR(at(2, 13, 0), 0, 12);
    EXPECT_NEAR(at(2, 13, 2), 255, 12);
    EXPECT_NEAR(at(2, 2, 1), 0, 12);
    EXPECT_NEAR(at(13, 13, 1), 128, 12);
}

TEST_F(Jpeg, TheExtraByteOfEachPixelIsSkipped) {
    struct Case {
        std::uint32_t format;
        int components;
    } cases[] = {{kJpegRgb, 3}, {kJpegGrey, 1}};
    for (const Case& c : cases) {
        auto value = [](int x, int y, int k) { return (x * 13 + y * 29 + k * 71) & 0xFF; };
        auto packed = pixelsOf(24, 10, c.components, value);
        auto wide = pixelsOf(24, 10, c.components + 1,
                             [&](int x, int y, int k) { return k == c.components ? 0x5A + x : value(x, y, k); });
        // The extra byte varies with x, so if it leaked into the picture the streams would differ.
        // Both layouts must compress to identical bytes.
        EXPECT_EQ(compress(makeImage(c.format | kJpegExtraByte, 24, 10, wide)),
                  compress(makeImage(c.format, 24, 10, packed)))
            << c.format;
    }
}

TEST_F(Jpeg, OtherPixelFormatsAreRefusedWithoutWriting) {
    // Neither 0 nor 3 is an accepted pixel format, with or without the extra byte flag. The record
    // below holds 16 bytes, enough for 2 x 2 pixels of 4 bytes.
    for (std::uint32_t flags : {0u, 3u, 3u | kJpegExtraByte, 0u | kJpegExtraByte}) {
        auto record = makeImage(flags, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
        std::vector<std::uint8_t> out(4096, 0xAB);
        int size = 4096;
        EXPECT_EQ(saveJpeg(out.data(), &size, asImage(record), 95), -2) << flags;
        // A refusal leaves the size and the buffer as they were, and the bound reports the same
        // code in place of a size.
        EXPECT_EQ(size, 4096);
        EXPECT_EQ(out, std::vector<std::uint8_t>(4096, 0xAB));
        EXPECT_EQ(saveJpegBound(asImage(record)), -2);
    }
}

// A caller that sizes the output by the pixels alone cannot hold the headers of a tiny image.
TEST_F(Jpeg, ABufferTooSmallIsNeverOverrunAndTellsTheRoomNeeded) {
    auto record = makeImage(kJpegRgb, 1, 1, {200, 100, 50});
    std::vector<std::uint8_t> small(3);  // exactly w × h × 3: a write past it is caught
    int size = 3;
    // On -3 the size is replaced by the room needed, so the caller can allocate that much and try
    // again.
    ASSERT_EQ(saveJpeg(small.data(), &size, asImage(record), 95), -3);
    EXPECT_GT(size, 3);

    std::vector<std::uint8_t> fits(static_cast<std::size_t>(size));
    int again = size;
    ASSERT_EQ(saveJpeg(fits.data(), &again, asImage(record), 95), 0);
    // The size reported by the failed call is the exact length of the stream and not just an upper
    // limit.
    EXPECT_EQ(again, size);
    EXPECT_EQ(fits, compress(record));
}

TEST_F(Jpeg, TheBoundHoldsTinyAndWorstCaseImages) {
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(7);
    struct Case {
        std::uint32_t format;
        int components, w, h;
    } cases[] = {{kJpegRgb, 3, 1, 1}, {kJpegGrey, 1, 1, 1}, {kJpegRgb, 3, 33, 17}, {kJpegGrey, 1, 64, 64},
                 {kJpegRgb, 3, 64, 64}};
    for (const Case& c : cases) {
        auto noise = pixelsOf(c.w, c.h, c.components, [&](int, int, int) { return random() & 0xFF; });
        auto record = makeImage(c.format, static_cast<std::uint32_t>(c.w), static_cast<std::uint32_t>(c.h), noise);
        // The bound takes no quality, so it must be large enough for quality 100, used below with
        // noise, which compresses badly. The 1 x 1 images check the other extreme, where headers
        // make up nearly the whole stream.
        int bound = saveJpegBound(asImage(record));
        std::vector<std::uint8_t> out(static_cast<std::size_t>(bound));
        int size = bound;
        EXPECT_EQ(saveJpeg(out.data(), &size, asImage(record), 100), 0) << c.w << "x" << c.h;
        EXPECT_LE(size, bound);
    }
}

TEST_F(Jpeg, LibraryErrorsGoThroughTheErrorEntryWithCodeMinusOne) {
    // A width of 0 makes libjpeg itself raise an error, which takes a different path from the -2
    // and -3 results.
    auto record = makeImage(kJpegRgb, 0, 4, {});
    std::vector<std::uint8_t> out(4096);
    int size = 4096;
    // With the capture in its initial state the error entry ends in a FatalExit exception. The
    // same text must appear once as a message box and once in error.log, there followed by CR LF.
    try {
        saveJpeg(out.data(), &size, asImage(record), 95);
        ADD_FAILURE() << "no fatal exit";
    } catch (const FatalExit& e) {
        EXPECT_EQ(e.code, -1);
    }
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, "Empty JPEG image (DNL not supported)");
    EXPECT_EQ(readWholeFile("error.log"), "Empty JPEG image (DNL not supported)\r\n");

    // When the entry returns, so does saveJpeg, with -1.
    capture.throwOnExit = false;
    EXPECT_EQ(saveJpeg(out.data(), &size, asImage(record), 95), -1);
}

// Every cut of a stream ends inside the block: cut in the scan, the missing rows decode grey; cut
// in the headers, decoding fails through the error manager.
TEST_F(Jpeg, TruncatedDataIsNeverReadPastItsEnd) {
    std::mt19937 random(3);
    // Noise keeps the stream long, so that half of it, or all but 1000 bytes, ends within the scan
    // data, while 100 bytes do not get past the headers.
    auto noise = pixelsOf(64, 64, 3, [&](int, int, int) { return random() & 0xFF; });
    std::vector<std::uint8_t> jpeg = compress(makeImage(kJpegRgb, 64, 64, noise));
    ASSERT_GT(jpeg.size(), 4000u);
    struct Case {
        // Cutting 2 bytes removes only the end marker; sizes 2 and 0 leave the start marker alone
        // or nothing.
        std::size_t size;
        bool decodes;
    } cases[] = {{jpeg.size() - 2, true}, {jpeg.size() / 2, true}, {jpeg.size() - 1000, true},
                 {100, false},           {2, false},              {0, false}};
    for (const Case& c : cases) {
        Decoded d;
        decode(jpeg, c.size, d);
        if (c.decodes) {
            EXPECT_EQ(d.error, "") << c.size;
            // Every row is still delivered after a cut in the scan, the missing part being filled
            // in by the decoder.
            EXPECT_EQ(d.rows, 64) << c.size;
        } else {
            EXPECT_NE(d.error, "") << c.size;
        }
    }
    // The early end is a warning and not an error, so decoding goes on and the message is found in
    // diag.log.
    EXPECT_NE(readWholeFile("diag.log").find("JPEG: Premature end of JPEG file"), std::string::npos);
}

// A marker segment whose length runs past the data makes libjpeg skip more than is left.
TEST_F(Jpeg, ASkipPastTheEndStopsAtTheEndOfTheBlock) {
    // FF D8 starts the stream and FF E5 opens a segment whose length, FF F0, is 65520. The length
    // counts its own two bytes, so 65518 bytes are to be skipped with 8 left.
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE5, 0xFF, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8};
    Decoded d;
    decode(jpeg, jpeg.size(), d);
    EXPECT_NE(d.error, "");

    // The same segment in front of a whole image is skipped and the image decodes.
    auto record = makeImage(kJpegGrey, 8, 8, std::vector<std::uint8_t>(64, 77));
    std::vector<std::uint8_t> image = compress(record);
    // Here the length 6 is true: two bytes for itself and the four letters.
    const std::uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE5, 0x00, 0x06, 'a', 'b', 'c', 'd'};
    // The head already has a start marker, so the first two bytes of the image are dropped to
    // avoid a second one.
    std::vector<std::uint8_t> withSegment(sizeof head + image.size() - 2);
    std::copy(std::begin(head), std::end(head), withSegment.begin());
    std::copy(image.begin() + 2, image.end(), withSegment.begin() + sizeof head);
    Decoded whole = decodeAll(withSegment);
    EXPECT_EQ(whole.error, "");
    EXPECT_EQ(whole.rows, 8);
    EXPECT_NEAR(whole.pixels[0], 77, 3);
}

}  // namespace
