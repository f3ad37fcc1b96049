#include "runtime/core/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Compile-time: what the writer accepts.
template <class P>
concept CanFormat = requires(char (&buf)[8], P p) { formatText(buf, "%d", p); };

enum class Gear : std::uint8_t { Neutral, First };
enum Plain { kPlainOne = 1 };

static_assert(CanFormat<int> && CanFormat<unsigned long long> && CanFormat<char> && CanFormat<bool>);
static_assert(CanFormat<Gear> && CanFormat<Plain> && CanFormat<float> && CanFormat<double>);
static_assert(CanFormat<const char*> && CanFormat<char*> && CanFormat<std::nullptr_t>);
static_assert(CanFormat<const char (&)[4]> && CanFormat<char (&)[4]>);
static_assert(!CanFormat<int*> && !CanFormat<void*> && !CanFormat<const void*> && !CanFormat<float*>);
static_assert(!CanFormat<unsigned char*> && !CanFormat<signed char*> && !CanFormat<void (*)()>);
static_assert(!CanFormat<std::string>);
static_assert(sizeof(FormatArg) == 16);

struct WriteCase {
    const char* fmt;
    std::vector<FormatArg> args;
    const char* expected;
};

std::string formatted(const WriteCase& c) {
    char buf[256];
    std::memset(buf, '#', sizeof buf);
    formatTextV(buf, c.fmt, FormatArgs(c.args.data(), c.args.size()));
    return buf;
}

const WriteCase kWriteCases[] = {
    // Text and '%'.
    {"plain text", {}, "plain text"},
    {"%%", {}, "%"},
    {"100%%|%5%|", {}, "100%|%|"},
    {"ab%", {}, "ab"},  // a '%' that ends the format
    // 'c': the low byte; the width is ignored.
    {"%c", {'A'}, "A"},
    {"%c", {0x141}, "A"},
    {"[%5c]", {'z'}, "[z]"},
    // 'd', 'i': formatDecimal with width and fill; the precision is ignored.
    {"%d", {42}, "42"},
    {"%i", {-7}, "-7"},
    {"%5d", {-42}, "  -42"},
    {"%05d", {-42}, "-0042"},
    {"%05d", {42}, "00042"},
    {"%2d", {12345}, "12345"},
    {"%.3d", {5}, "5"},
    {"%d", {0}, "0"},
    {"%d", {INT_MIN}, "-2147483648"},
    {"%012d", {INT_MIN}, "-02147483648"},
    {"%d", {INT_MAX}, "2147483647"},
    {"%d", {0xFFFFFFFFu}, "-1"},                  // taken as a 32-bit int
    {"%d", {(std::int64_t{1} << 32) + 5}, "5"},   // the low 32 bits
    {"%ld %hd %Ld", {1, 2, 3}, "1 2 3"},          // one size letter is skipped
    {"%d", {true}, "1"},
    {"%d", {Gear::First}, "1"},
    // 'x', 'X': unsigned hexadecimal, no leading zeros, padded with the fill.
    {"%x", {255}, "ff"},
    {"%X", {255}, "FF"},
    {"%04X", {255}, "00FF"},
    {"%8x|", {0xABC}, "     abc|"},
    {"%x", {0}, "0"},
    {"%x", {-1}, "ffffffff"},
    {"%x", {0x123456789LL}, "23456789"},
    {"%.2x", {0x1234}, "1234"},
    // 'f': the integer part padded, 8 rounded fraction digits, then cut or trimmed.
    {"%5.2f|%s|%3s|", {3.14159, nullptr, "a"}, "    3.14||a  |"},
    {"%f", {1.0}, "1.0"},
    {"%.3f", {-0.5}, "-0.500"},
    {"%f", {0.1}, "0.1"},
    {"%f", {2.5}, "2.5"},
    {"%f", {2.0}, "2.0"},
    {"%f", {0.125}, "0.125"},
    {"%f", {2.5f}, "2.5"},  // a float acts as a double
    {"%f", {3.14159265358979}, "3.14159265"},
    {"%.0f", {2.7}, "2"},  // no rounding at precision 0
    {"%.f", {2.7}, "2"},   // '.' alone: precision 0
    {"%4.0f", {-3.7}, "-   3"},
    {"%07.0f", {1234.9}, "0001234"},
    {"%07.1f", {-1.25}, "-0000001.2"},  // the width is the integer part's, the sign stands before it
    {"%.2f", {0.999}, "0.99"},  // the first p digits, no rounding at p
    {"%.9f", {1.5}, "1.50000000"},  // a precision above 8 counts as 8
    {"%.8f", {0.000000006}, "0.00000001"},  // rounded half up at 8 digits
    {"%f", {0.000000004}, "0.0"},
    {"%f", {0.999999999}, "1.0"},   // the rounded fraction carries into the integer part
    {"%.3f", {-0.999999999}, "-1.000"},
    {"%.0f", {0.999999999}, "0"},
    {"%f", {-2147483648.0}, "-2147483648.0"},
    {"%f", {10000000000.5}, "10000000000.5"},
    {"%f", {-0.0}, "0.0"},  // not negative
    {"%3.1f", {-0.05}, "-  0.0"},
    {"%lf", {0.25}, "0.25"},
    // 's': the whole string, then spaces on the right up to the width.
    {"%s", {"abc"}, "abc"},
    {"%8s|", {"ab"}, "ab      |"},
    {"%05s|", {"ab"}, "ab   |"},
    {"%2s", {"abcd"}, "abcd"},
    {"%.1s", {"abc"}, "abc"},  // the precision does not cut
    {"[%s]", {nullptr}, "[]"},
    {"[%3s]", {nullptr}, "[   ]"},
    // Letters that take no argument: nothing written, the list does not advance.
    {"%u%d", {5}, "5"},
    {"%e %g %p %d", {9}, "   9"},
    {"%D|%F|%S|%s", {"x"}, "|||x"},
    {"%-5d|%d", {3}, "5d|3"},    // no '-' flag: '-' is the letter, "5d" is text
    {"%lld %d", {3}, "d 3"},      // only one size letter
    // Missing arguments and arguments of another kind read as 0, 0.0 or null.
    {"%d|%x|%c|%f|%s|", {}, "0|0|\0"},
    {"%d|%x|%f|%s|", {}, "0|0|0.0||"},
    {"%d|%x", {"str", nullptr}, "0|0"},
    {"%s|%s|", {5, 2.5}, "||"},
    {"%f|%f", {3, "x"}, "0.0|0.0"},
    {"%x|%d", {1.5, 2.5}, "0|0"},
    {"%d %d %d", {1, 2}, "1 2 0"},
    {"%d", {1, 2, 3}, "1"},  // extra arguments are ignored
    // A typical line.
    {"add_part %d, control 0x%x, %s=%.2f", {12, 0xbeef, "gain", 1.5}, "add_part 12, control 0xbeef, gain=1.50"},
};

TEST(FormatText, WritesEachCaseByteForByte) {
    for (const WriteCase& c : kWriteCases) {
        EXPECT_EQ(formatted(c), c.expected) << "format \"" << c.fmt << "\"";
    }
}

// Where the rules coincide with C's (integers, widths, '0' fill, hexadecimal), the output is C's.
TEST(FormatText, IntegersMatchTheCLibrary) {
    const char* fmt = "%d|%7d|%07d|%x|%X|%9x|%09X|%i";
    std::uint32_t seed = 12345;
    for (int n = 0; n < 20000; ++n) {
        seed = seed * 1664525u + 1013904223u;
        int shift = n % 32;
        auto v = static_cast<int>(seed >> shift) * (n % 3 == 0 ? -1 : 1);
        if (n == 0) v = INT_MIN;
        auto u = static_cast<unsigned>(v);
        char ours[128], theirs[128];
        formatText(ours, fmt, v, v, v, u, u, u, u, v);
        std::snprintf(theirs, sizeof theirs, fmt, v, v, v, u, u, u, u, v);
        ASSERT_STREQ(ours, theirs) << "value " << v;
    }
}

TEST(FormatText, TypedEntryPoints) {
    char buf[64];
    formatText(buf, "%d %s %f %c", 7, "seven", 7.5f, 'x');
    EXPECT_STREQ(buf, "7 seven 7.5 x");
    char name[8] = "wheel";
    const char* none = nullptr;
    formatText(buf, "%s|%s|%s", name, none, nullptr);
    EXPECT_STREQ(buf, "wheel||");
    formatText(buf, "no args");
    EXPECT_STREQ(buf, "no args");
    char* p = buf;
    formatTextN(p, 4, "%d", 123456);
    EXPECT_STREQ(buf, "123");
    formatText(buf, "%d %d", kPlainOne, Gear::Neutral);
    EXPECT_STREQ(buf, "1 0");
    formatText(buf, "%d %d", static_cast<unsigned short>(65535), static_cast<signed char>(-3));
    EXPECT_STREQ(buf, "65535 -3");
}

TEST(FormatText, CharConversionWritesTheNulByte) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    formatText(buf, "a%cb", 0);
    EXPECT_EQ(std::memcmp(buf, "a\0b\0", 4), 0);
}

// The forwarding pattern that error reports and logs use.
template <class... A> std::string report(const char* fmt, const A&... args) {
    char buf[32];
    formatTextV(buf, fmt, makeFormatArgs(args...));
    auto named = makeFormatArgs(args...);
    char again[32];
    formatTextV(again, sizeof again, fmt, named);
    EXPECT_STREQ(buf, again);
    return buf;
}

TEST(FormatText, ForwardsPacksThroughFormatArgs) {
    EXPECT_EQ(report("%s:%d", "car.cfg", 12), "car.cfg:12");
    EXPECT_EQ(report("fixed"), "fixed");
    FormatArg list[] = {FormatArg(1), FormatArg("b")};
    char buf[16];
    formatTextV(buf, "%d%s", list);
    EXPECT_STREQ(buf, "1b");
    formatTextV(buf, "%d", FormatArgs());
    EXPECT_STREQ(buf, "0");
}

TEST(FormatText, NullDestinationFormatOrSizeDoesNothing) {
    char buf[4] = {'#', '#', '#', '#'};
    formatTextV(buf, sizeof buf, nullptr, {});
    EXPECT_EQ(buf[0], '#');
    formatTextN(buf, 0, "%d", 5);
    EXPECT_EQ(buf[0], '#');
    formatTextN(nullptr, 16, "%d", 5);  // no crash
    formatTextN(buf, 1, "%d", 5);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], '#');
}

// Every output cut at every size: the result is the prefix of the full text, ended with a NUL,
// and nothing past the buffer is written (each buffer is its own heap block, so ASan sees an
// overrun by one byte).
TEST(FormatText, CutsLongOutputWithoutOverrun) {
    const char* fmt = "%s|%08d|%-3x|%12.3f|%20s|%X|%c%f%%";
    auto args = makeFormatArgs("engine", -1234, 0xbeef, -98765.4321, "right", 0xCAFEu, 'q', 0.000012);
    char full[256];
    formatTextV(full, fmt, args);
    std::size_t length = std::strlen(full);
    ASSERT_GT(length, 60u);
    for (std::size_t size = 1; size <= length + 2; ++size) {
        std::unique_ptr<char[]> buf(new char[size]);
        std::memset(buf.get(), '#', size);
        formatTextV(buf.get(), size, fmt, args);
        std::size_t kept = size - 1 < length ? size - 1 : length;
        EXPECT_EQ(std::string(buf.get()), std::string(full, kept)) << "size " << size;
    }
}

TEST(FormatText, HugeWidthIsCutAtTheBuffer) {
    char buf[16];
    formatText(buf, "%999999999999d|", 5);
    EXPECT_STREQ(buf, "               ");
    formatText(buf, "%0999999999f", 1.5);
    EXPECT_STREQ(buf, "000000000000000");
    formatText(buf, "a%99999999sb", "x");
    EXPECT_STREQ(buf, "ax             ");
}

TEST(FormatDecimal, WritesWithoutNulAndReturnsTheEnd) {
    struct Case {
        int value, width;
        char fill;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, ' ', "0"},         {42, 0, ' ', "42"},       {-42, 5, '0', "-0042"},
        {-42, 5, ' ', "  -42"},   {42, 5, '0', "00042"},    {7, 3, '*', "**7"},
        {-7, 4, '*', "**-7"},     {123, 2, '0', "123"},     {-5, -3, ' ', "-5"},
        {INT_MIN, 0, ' ', "-2147483648"}, {INT_MIN, 13, '0', "-002147483648"}, {INT_MAX, 0, ' ', "2147483647"},
    };
    for (const Case& c : cases) {
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        char* end = formatDecimal(buf, sizeof buf, c.value, c.width, c.fill);
        std::size_t n = std::strlen(c.expected);
        EXPECT_EQ(end, buf + n);
        EXPECT_EQ(std::string(buf, n), c.expected);
        EXPECT_EQ(buf[n], '#');  // no NUL
    }
}

TEST(FormatDecimal, WritesAtMostSizeBytes) {
    for (std::size_t size = 0; size <= 12; ++size) {
        std::unique_ptr<char[]> buf(new char[size + 1]);
        std::memset(buf.get(), '#', size + 1);
        char* end = formatDecimal(buf.get(), size, INT_MIN, 0, ' ');
        std::size_t n = size < 11 ? size : 11;
        EXPECT_EQ(end, buf.get() + n);
        EXPECT_EQ(std::string(buf.get(), n), std::string("-2147483648", n));
        EXPECT_EQ(buf[size], '#');
    }
    EXPECT_EQ(formatDecimal(nullptr, 8, 5, 0, ' '), nullptr);
}

}  // namespace
