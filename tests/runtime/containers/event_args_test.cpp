/*
 * Checks how event arguments are packed into a byte buffer and read back. A record is a tag word
 * (1 int, 2 float, 3 double, 4 string) followed by its value, and a zero word ends the buffer. The
 * first tests compare the output of pack() byte by byte with buffers built by word() and text();
 * the later ones give packed buffers to unpackEventArgs(), which walks format, records and out
 * pointers together. Its result and the untouched or zeroed outputs show where it stopped.
 */
#include "runtime/containers/event_args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The size includes the end record, so expected buffers need their closing zero word.
Bytes bytesOf(const EventArgs& args) { return Bytes(args.data(), args.data() + args.size()); }

// Little-endian record builders for the expected buffers.
void word(Bytes& b, std::uint32_t v) {
    // Lowest byte first: 0x3FD00000 becomes 00 00 D0 3F.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// A string record: tag 4, the padded length n, then n bytes with zeros after the text. "abc" with
// n = 4 stores 61 62 63 00.
void text(Bytes& b, const char* s, std::uint32_t n) {
    word(b, 4);
    word(b, n);
    std::size_t len = std::strlen(s);
    for (std::uint32_t i = 0; i < n; ++i) b.push_back(i < len ? static_cast<unsigned char>(s[i]) : 0);
}

// A scoped enum does not turn into an int by itself, so pack() has to accept it explicitly.
enum class Colour { Red = 3 };

TEST(EventArgs, FloatAndDoubleRecordsAreExact) {
    EventArgs args;
    ASSERT_TRUE(args.pack("fd", 1.5, 2.0));
    const Bytes expected{2, 0, 0, 0, 0x00, 0x00, 0xC0, 0x3F,                          // 1.5f
                         3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x40,                     // 2.0
                         0, 0, 0, 0};
    // 8 bytes for the float record, 12 for the double and 4 for the end.
    EXPECT_EQ(args.size(), 24u);
    EXPECT_EQ(bytesOf(args), expected);
}

TEST(EventArgs, StringRecordsArePaddedToWholeWords) {
    struct Case {
        const char* s;
        std::uint32_t n;
    };
    // At least one NUL is stored, so a text that fills whole words takes one word more: 3
    // characters need 4 bytes, but 4 need 8 and 8 need 12.
    for (const Case& c : {Case{"", 4}, Case{"abc", 4}, Case{"abcd", 8}, Case{"abcdefg", 8}, Case{"abcdefgh", 12}}) {
        EventArgs args;
        ASSERT_TRUE(args.pack("s", c.s));
        Bytes expected;
        text(expected, c.s, c.n);
        word(expected, 0);
        EXPECT_EQ(bytesOf(args), expected) << '"' << c.s << '"';
    }
}

TEST(EventArgs, EachLetterTakesTheNextArgument) {
    EventArgs args;
    std::string owned = "xy";
    // The dash, blank and tab in the format are skipped and use up no argument; the five letters
    // take the five arguments in order.
    ASSERT_TRUE(args.pack("i-s f\tds", -2, owned, 7, 0.25, std::string_view("q")));
    Bytes expected;
    word(expected, 1);
    word(expected, 0xFFFFFFFE);
    text(expected, "xy", 4);
    word(expected, 2);
    word(expected, 0x40E00000);  // 7.0f: an int is a number
    word(expected, 3);
    // The double 0.25 is 0x3FD0000000000000, and its low word is stored first.
    word(expected, 0);
    word(expected, 0x3FD00000);  // 0.25
    text(expected, "q", 4);
    word(expected, 0);
    EXPECT_EQ(bytesOf(args), expected);
    // A null buffer only measures. Without arguments both strings count as empty and take 4 bytes,
    // as "xy" and "q" do, so the sizes agree.
    EXPECT_EQ(EventArgs::encode(nullptr, "i-s f\tds", {}), expected.size());
}

TEST(EventArgs, MismatchedArgumentsGiveZerosAndEmptyStrings) {
    struct Case {
        const char* name;
        bool (*pack)(EventArgs&);
        Bytes expected;
    };
    // A complete buffer with a single record: tag, value, end word.
    auto rec = [](std::uint32_t tag, std::uint32_t v) {
        Bytes b;
        word(b, tag);
        word(b, v);
        word(b, 0);
        return b;
    };
    Bytes emptyText;
    text(emptyText, "", 4);
    word(emptyText, 0);
    // A wrong or missing argument does not make pack() fail; the record keeps the type of its
    // letter so that later records stay in step. 2.5 for an int gives 0, not 2, and 1e300 becomes
    // float infinity, 0x7F800000.
    const Case cases[] = {
        {"double for i", [](EventArgs& a) { return a.pack("i", 2.5); }, rec(1, 0)},
        {"string for i", [](EventArgs& a) { return a.pack("i", "7"); }, rec(1, 0)},
        {"string for f", [](EventArgs& a) { return a.pack("f", "1.5"); }, rec(2, 0)},
        {"int for s", [](EventArgs& a) { return a.pack("s", 42); }, emptyText},
        {"null string", [](EventArgs& a) { return a.pack("s", static_cast<const char*>(nullptr)); }, emptyText},
        {"missing argument", [](EventArgs& a) { return a.pack("i"); }, rec(1, 0)},
        {"enum for i", [](EventArgs& a) { return a.pack("i", Colour::Red); }, rec(1, 3)},
        {"bool for i", [](EventArgs& a) { return a.pack("i", true); }, rec(1, 1)},
        {"too large for f", [](EventArgs& a) { return a.pack("f", 1e300); }, rec(2, 0x7F800000)},
        {"extra argument", [](EventArgs& a) { return a.pack("i", 5, 6); }, rec(1, 5)},
    };
    for (const Case& c : cases) {
        EventArgs args;
        ASSERT_TRUE(c.pack(args)) << c.name;
        EXPECT_EQ(bytesOf(args), c.expected) << c.name;
    }
}

TEST(EventArgs, PackReplacesTheBufferAndMovesOwnIt) {
    EventArgs args;
    EXPECT_EQ(args.data(), nullptr);
    ASSERT_TRUE(args.pack("ssss", "a long string to allocate", "b", "c", "d"));
    ASSERT_TRUE(args.pack("i", 1));
    // 8 bytes for the record and 4 for the end: nothing of the longer first buffer is left.
    EXPECT_EQ(args.size(), 12u);
    // An empty format still writes the end record, unlike an object that was never packed, whose
    // data is null.
    ASSERT_TRUE(args.pack(""));
    EXPECT_EQ(bytesOf(args), (Bytes{0, 0, 0, 0}));
    ASSERT_TRUE(args.pack("i", 9));
    EventArgs moved(std::move(args));
    // The moved-from object must let go of the buffer, or both would own it.
    EXPECT_EQ(args.data(), nullptr);
    int v = 0;
    EXPECT_EQ(unpackEventArgs(moved, "i", &v), 1);
    EXPECT_EQ(v, 9);
    args = std::move(moved);
    EXPECT_EQ(unpackEventArgs(args, "i", &v), 1);
}

TEST(UnpackEventArgs, StopsAtTheFirstRecordThatDoesNotMatch) {
    EventArgs args;
    args.pack("fd", 1.5, 2.0);
    float f = 0;
    int i = -1;
    // The second record is a double, not an int, so reading stops with only the float counted.
    EXPECT_EQ(unpackEventArgs(args, "fi", &f, &i), 1);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(i, -1);  // untouched
}

TEST(UnpackEventArgs, StopsAtTheEndRecord) {
    EventArgs args;
    args.pack("i", 4);
    int a = 0, b = -1;
    // The letter that meets the end record is counted too, so 2 does not mean that both values
    // were written: b keeps its -1.
    EXPECT_EQ(unpackEventArgs(args, "i i", &a, &b), 2);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, -1);
    EventArgs empty;
    EXPECT_EQ(unpackEventArgs(empty, "i", &a), 0);
    EXPECT_EQ(unpackEventArgs(nullptr, "i", &a), 0);
}

TEST(UnpackEventArgs, ReadsBackWhatWasPacked) {
    EventArgs args;
    ASSERT_TRUE(args.pack("ifds", -123456, 0.1, 1.0 / 3.0, "car_add"));
    int i = 0;
    float f = 0;
    double d = 0;
    char s[16] = {};
    EXPECT_EQ(unpackEventArgs(args, "ifds", &i, &f, &d, s), 4);
    EXPECT_EQ(i, -123456);
    EXPECT_EQ(f, 0.1f);
    EXPECT_EQ(d, 1.0 / 3.0);
    EXPECT_STREQ(s, "car_add");
    // The raw buffer reads the same, up to its end record.
    int i2 = 0;
    // A null out pointer skips its value, but the record still counts.
    EXPECT_EQ(unpackEventArgs(static_cast<const void*>(args.data()), "ifd", &i2, nullptr, nullptr), 3);
    EXPECT_EQ(i2, -123456);
}

TEST(UnpackEventArgs, ARecreateRecordRoundTrips) {
    double v[15];
    // Steps of 0.5 from -3 to 4, which a float holds exactly, so the comparison below can be
    // exact.
    for (int k = 0; k < 15; ++k) v[k] = k * 0.5 - 3;
    EventArgs args;
    ASSERT_TRUE(args.pack("fffffffffffffffd", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
                          v[11], v[12], v[13], v[14], 86.25));
    // Fifteen float records, one double record and the end: 120 + 12 + 4 = 136 bytes.
    EXPECT_EQ(args.size(), 15u * 8 + 12 + 4);
    float f[15] = {};
    double last = 0;
    EXPECT_EQ(unpackEventArgs(args, "fffffffffffffffd", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7],
                              &f[8], &f[9], &f[10], &f[11], &f[12], &f[13], &f[14], &last),
              16);
    for (int k = 0; k < 15; ++k) EXPECT_EQ(f[k], static_cast<float>(v[k])) << k;
    EXPECT_EQ(last, 86.25);
}

TEST(UnpackEventArgs, StringsAreCutToFit) {
    EventArgs args;
    args.pack("ss", "abcdefgh", "xyz");
    char small[4];  // exactly sized: the sanitizer build catches any overrun
    char one[1];
    // small passes its size through its array type, one through EventTextOut. A cut string counts
    // as read: three characters and the NUL fit in small, only the NUL in one.
    EXPECT_EQ(unpackEventArgs(args, "ss", small, EventTextOut{one, sizeof one}), 2);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(one[0], '\0');
}

TEST(UnpackEventArgs, MismatchedOutPointersGetZeros) {
    EventArgs args;
    args.pack("ifsd", 5, 2.5, "text", 7.0);
    int fromF = -1;
    float fromS = -1;
    char fromD[8] = "junk";
    double fromI = -1;
    // The records match the format, so all four count. The start values of -1 and "junk" show that
    // a mismatched output is really overwritten.
    EXPECT_EQ(unpackEventArgs(args, "ifsd", &fromI, &fromF, &fromS, fromD), 4);
    EXPECT_EQ(fromI, 5.0);  // an int is a number
    EXPECT_EQ(fromF, 0);    // a float is no int
    EXPECT_EQ(fromS, 0.0f);
    EXPECT_STREQ(fromD, "");
}

TEST(UnpackEventArgs, StopsWhenOutPointersRunOut) {
    EventArgs args;
    args.pack("ii", 1, 2);
    int a = 0;
    // Unlike a null pointer, a missing one ends the reading: the second record is not counted.
    EXPECT_EQ(unpackEventArgs(args, "ii", &a), 1);
    EXPECT_EQ(a, 1);
}

}  // namespace
