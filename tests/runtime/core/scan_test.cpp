/*
 * Pins down the text scanner: scanText and scanTextV with their format language, scanHex, and the
 * parse helpers. Compile-time checks first fix which pointer types can be destinations. A large
 * table then runs text and format pairs through one loop that presets each destination, scans, and
 * compares both the returned number and what was stored. The later tests cover what the table
 * cannot show, such as buffer sizes, null arguments, forwarding of argument packs, and walking
 * through a list by the returned count.
 */
#include "runtime/core/scan.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Compile-time: what the reader stores through.
static_assert(ScanDestination<int*> && ScanDestination<unsigned*> && ScanDestination<float*>);
static_assert(ScanDestination<double*> && ScanDestination<char*> && ScanDestination<std::nullptr_t>);
// An array passed by reference brings its size along, which is how text can be cut to fit; a bare
// char* counts as one byte.
static_assert(ScanDestination<char (&)[16]> && ScanDestination<int*&>);
// The accepted number types are exactly int, unsigned, float and double, so a long is refused at
// compile time even on platforms where it is as wide as int.
static_assert(!ScanDestination<long*> && !ScanDestination<short*> && !ScanDestination<std::int64_t*>);
static_assert(!ScanDestination<const char*> && !ScanDestination<const char (&)[4]> && !ScanDestination<const int*>);
static_assert(!ScanDestination<void*> && !ScanDestination<unsigned char*> && !ScanDestination<int>);
static_assert(!std::is_constructible_v<ScanArg, long*> && !std::is_constructible_v<ScanArg, std::string*>);

// Asks whether a call with a destination of type P compiles at all, so refused types can be
// asserted as false instead of breaking the build.
template <class P>
concept CanScan = requires(P p) { scanText("1", "%d", p); };
static_assert(CanScan<int*> && CanScan<ScanArg> && !CanScan<long*> && !CanScan<int>);

// These presets let a case demand that a destination was left alone: it simply expects the preset
// value back.
constexpr int kUnsetInt = -999;
constexpr unsigned kUnsetUnsigned = 999999u;
constexpr float kUnsetFloat = -999.0f;
constexpr double kUnsetDouble = -999.0;

// One destination of a case and the value expected in it afterwards. Every destination starts at
// its kUnset value ("#" for text, '#' for a one-byte char), so an untouched one expects that.
struct Want {
    // The kind decides two things: which array of Destinations the scan writes to, and whether
    // integer, real or text holds the expected value.
    enum Kind { Int, Unsigned, Float, Double, Text, Char } kind;
    long long integer = 0;
    double real = 0;
    const char* text = nullptr;
};

Want I(long long v) { return {Want::Int, v, 0, nullptr}; }
Want U(unsigned v) { return {Want::Unsigned, v, 0, nullptr}; }
Want F(double v) { return {Want::Float, 0, v, nullptr}; }  // compared as (float)v
Want D(double v) { return {Want::Double, 0, v, nullptr}; }
Want S(const char* v) { return {Want::Text, 0, 0, v}; }     // a char[16]
Want C(char v) { return {Want::Char, v, 0, nullptr}; }      // a bare char*

// result is normally the number of conversions done, but for a format that starts with "%#" it is
// the number of characters consumed. "12, 34" with "%#%d" gives 2 because "12" is two characters
// long. wants may be shorter than the list of conversions, which tests missing destinations.
struct ReadCase {
    const char* text;
    const char* fmt;
    int result;
    std::vector<Want> wants;
};

// Some results differ from the C library's scanf. "-7" read with "%u" gives 7, as the sign is
// taken but dropped, and "%x" demands a "0x" prefix. Digits past a precision are cut, not rounded,
// so 3.75 with "%.1f" gives 3.7. Whole numbers wrap at 32 bits, even before a decimal point:
// 4294967297 is 2^32 + 1, so "4294967297.5" reads as 1.5. "%s" accepts an empty token and still
// counts it. 3000000000.5 stored in an unsigned gives 3000000000, a value a 32-bit float holds
// exactly.
const ReadCase kReadCases[] = {
    // The reader's rules, one case each; the groups below go through each conversion.
    {"  12 abc", "%d %s", 2, {I(12), S("abc")}},
    {"0x1F", "%d", 1, {I(31)}},
    {"1F", "%x", 0, {I(kUnsetInt)}},
    {"-7", "%u", 1, {U(7)}},
    {"3.75", "%.1f", 1, {F(3.7)}},
    {"5 6", "%*d %d", 2, {I(6)}},
    {"12, 34", "%#%d", 2, {I(12)}},
    {"x", "%#%d", 0, {I(kUnsetInt)}},
    {"ab:cd", "%s:%s", 2, {S("ab"), S("cd")}},
    {"", "%s", 1, {S("")}},
    // 'd', 'u', 'x'.
    {"0X1f", "%d", 1, {I(31)}},
    {"0xg", "%d", 0, {I(kUnsetInt)}},  // "0x" without a digit ends the scan
    {"-7", "%d", 1, {I(-7)}},
    {"+7", "%d", 0, {I(kUnsetInt)}},
    {"-", "%d", 0, {I(kUnsetInt)}},
    {"-0x10", "%d", 1, {I(0)}},  // '-' then "0", stops at 'x'
    {"0x1F", "%u", 1, {U(31)}},
    {"0x1F", "%x", 1, {I(31)}},
    {"  0Xff", "%x", 1, {U(255)}},
    {"0xg", "%x", 0, {U(kUnsetUnsigned)}},
    {"255", "%x", 0, {U(kUnsetUnsigned)}},
    {"12abc", "%d%s", 2, {I(12), S("abc")}},
    {"007", "%d", 1, {I(7)}},
    {"12345", "%2d", 1, {I(12345)}},  // no width for 'd'
    // Wrap-around in 32 bits.
    {"4294967297", "%d", 1, {I(1)}},
    {"2147483648", "%d", 1, {I(INT_MIN)}},
    {"-2147483648", "%d", 1, {I(INT_MIN)}},
    {"4294967295", "%u", 1, {U(4294967295u)}},
    {"0x123456789", "%x", 1, {U(0x23456789u)}},
    {"0xFFFFFFFF", "%d", 1, {I(-1)}},
    {"4294967297.5", "%f", 1, {F(1.5)}},
    // 'f'.
    {"3.75", "%f", 1, {F(3.75)}},
    {"3.75", "%lf", 1, {F(3.75)}},
    {"-2.5", "%f", 1, {F(-2.5)}},
    {"5.", "%f", 1, {F(5.0)}},
    {"5", "%f", 1, {F(5.0)}},
    {".5", "%f", 0, {F(kUnsetFloat)}},
    {"-.5", "%f", 0, {F(kUnsetFloat)}},
    {"+1.5", "%f", 0, {F(kUnsetFloat)}},
    {"2.5e3", "%f", 1, {F(2.5)}},
    {"3.75x", "%.1fx", 1, {F(3.7)}},  // the digits past the precision are skipped
    {"1.23456", "%.0f", 1, {F(1.23456)}},  // precision 0 means 1024
    {"0.1234567890123456789012345", "%f", 1, {F(0.1234567890123456789)}},
    {"  7.25", "%F", 1, {F(7.25)}},
    {"0.1", "%lf", 1, {D(static_cast<double>(0.1f))}},  // a 32-bit float, widened
    {"1:2", "%#%f:%f", 3, {F(1.0), F(2.0)}},
    // 'c'.
    {"  x", "%c", 1, {C(' ')}},
    {"a b", "%c %c", 2, {C('a'), C('b')}},
    {"", "%c", 1, {C('\0')}},
    {"", "%c%c", 2, {C('\0'), C('\0')}},  // stays at the end
    {"z", "%#%c%c", 1, {C('z'), C('\0')}},
    // 's'.
    {"abcdef", "%3s%s", 2, {S("abc"), S("def")}},
    {"ab%12", "%s%d", 1, {S("ab"), I(kUnsetInt)}},  // stops at the '%' that follows
    {"key=value", "%s=%s", 2, {S("key"), S("value")}},
    {"a,b,c", "%s,%s", 2, {S("a"), S("b,c")}},
    {"  \t", "%s", 1, {S("")}},
    {"one two", "%s", 1, {S("one")}},
    {"x y", "%*s %s", 2, {S("y")}},
    // Whitespace.
    {"12\t\n\v\f\r 34", "%d %d", 2, {I(12), I(34)}},
    {"1 2", "%d%d", 2, {I(1), I(2)}},  // conversions skip whitespace themselves
    {"1234", "%d %d", 1, {I(1234), I(kUnsetInt)}},
    {"1 ,2", "%d,%d", 1, {I(1), I(kUnsetInt)}},  // no whitespace skipped before a literal
    {"1 ,2", "%d ,%d", 2, {I(1), I(2)}},
    {"1   2", "%d \t  %d", 2, {I(1), I(2)}},
    {"12  ", "%#%d ", 1, {I(12)}},  // whitespace at the end: the count, even after "%#"
    {"12  ", "%#%d", 2, {I(12)}},
    {"12 x", "%#%d ", 1, {I(12)}},
    // Literals.
    {"a=5", "b=%d", 0, {I(kUnsetInt)}},
    {"a=5", "a=%d", 1, {I(5)}},
    {"a=5", "a = %d", 1, {I(5)}},
    {"a", "ab", 0, {}},
    {"a=5", "%#a=%d", 3, {I(5)}},
    // Other letters take a destination but store, consume and count nothing.
    {"5", "%%%d", 1, {I(kUnsetInt), I(5)}},
    {"%5", "%%%d", 0, {I(kUnsetInt), I(kUnsetInt)}},  // "%%" does not match a '%'
    {"5", "%i%d", 1, {I(kUnsetInt), I(5)}},
    {"5", "%*i%d", 1, {I(5)}},
    {"12", "%d%", 1, {I(12)}},  // a '%' that ends the format
    // Letters in either case.
    {"5 2.5 ab c", "%D %F %S %C", 4, {I(5), F(2.5), S("ab"), C('c')}},
    {"-3 0xA", "%U %X", 2, {U(3), U(10)}},
    {"5", "%hd", 1, {I(5)}},
    // Suppressed conversions count.
    {"1 2 3", "%*d %*d %d", 3, {I(3)}},
    {"move 12", "%*s %d", 2, {I(12)}},
    // Storing by destination type.
    {"7", "%d", 1, {F(7.0)}},
    {"-7", "%d", 1, {D(-7.0)}},
    {"0xFFFFFFFF", "%d", 1, {F(-1.0)}},
    {"0xFFFFFFFF", "%x", 1, {D(4294967295.0)}},
    {"0xFFFFFFFF", "%u", 1, {I(-1)}},
    {"-1", "%d", 1, {U(0xFFFFFFFFu)}},
    {"2.75", "%f", 1, {I(2)}},
    {"-2.75", "%f", 1, {I(-2)}},
    {"3000000000.5", "%f", 1, {U(3000000000u)}},
    {"A", "%c", 1, {I(65)}},
    {"\xE9", "%c", 1, {I(-23)}},
    {"B", "%c", 1, {F(66.0)}},
    {"12", "%d", 1, {S("#")}},       // a number into text stores nothing
    {"1.5", "%f", 1, {C('#')}},
    {"ab", "%s", 1, {I(kUnsetInt)}},  // text into a number stores nothing
    // Missing destinations: converted and counted, nothing stored.
    {"1 2", "%d %d", 2, {I(1)}},
    {"ab cd", "%s %s", 2, {}},
    // Typical engine lines.
    {"1.5 -2.25 3", "%f %f %f", 3, {F(1.5), F(-2.25), F(3.0)}},
    {"control 0x1f", "%*s %x", 2, {U(0x1f)}},
};

// Want number i uses element i of the array for its kind, so a case may mix kinds freely and no
// two wants share storage.
struct Destinations {
    int ints[8];
    unsigned unsigneds[8];
    float floats[8];
    double doubles[8];
    char texts[8][16];
    char chars[8];
};

TEST(ScanText, ReadsEachCase) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\" format \"" + c.fmt + "\"");
        Destinations d;
        // The struct starts uninitialised, so it is filled anew for each case; nothing stored by
        // an earlier case can make a later one pass.
        for (int i = 0; i < 8; ++i) {
            d.ints[i] = kUnsetInt;
            d.unsigneds[i] = kUnsetUnsigned;
            d.floats[i] = kUnsetFloat;
            d.doubles[i] = kUnsetDouble;
            std::strcpy(d.texts[i], "#");
            d.chars[i] = '#';
        }
        // Guards the indexing below, since each array has eight elements.
        ASSERT_LE(c.wants.size(), 8u);
        std::vector<ScanArg> args;
        for (std::size_t i = 0; i < c.wants.size(); ++i) {
            switch (c.wants[i].kind) {
            case Want::Int: args.emplace_back(&d.ints[i]); break;
            case Want::Unsigned: args.emplace_back(&d.unsigneds[i]); break;
            case Want::Float: args.emplace_back(&d.floats[i]); break;
            case Want::Double: args.emplace_back(&d.doubles[i]); break;
            // Passing the array itself keeps its size of 16, while the char case below passes a
            // plain pointer and so gets one byte.
            case Want::Text: args.emplace_back(d.texts[i]); break;
            case Want::Char: args.emplace_back(&d.chars[i]); break;
            }
        }
        // Fewer arguments than conversions is allowed here; the surplus conversions still run and
        // count.
        EXPECT_EQ(scanTextV(c.text, c.fmt, ScanArgs(args.data(), args.size())), c.result);
        for (std::size_t i = 0; i < c.wants.size(); ++i) {
            const Want& w = c.wants[i];
            switch (w.kind) {
            case Want::Int: EXPECT_EQ(d.ints[i], w.integer) << "destination " << i; break;
            case Want::Unsigned: EXPECT_EQ(d.unsigneds[i], static_cast<unsigned>(w.integer)) << "destination " << i; break;
            // The expected value is rounded to float first, since a decimal such as 3.7 differs
            // between float and double and would never compare equal.
            case Want::Float: EXPECT_EQ(d.floats[i], static_cast<float>(w.real)) << "destination " << i; break;
            // No rounding here: the table itself states the widened float where that matters, as
            // for 0.1.
            case Want::Double: EXPECT_EQ(d.doubles[i], w.real) << "destination " << i; break;
            case Want::Text: EXPECT_STREQ(d.texts[i], w.text) << "destination " << i; break;
            case Want::Char: EXPECT_EQ(d.chars[i], static_cast<char>(w.integer)) << "destination " << i; break;
            }
        }
    }
}

TEST(ScanText, TypedEntryPoints) {
    int i = 0;
    unsigned u = 0;
    float f = 0;
    double d = 0;
    char name[16];
    EXPECT_EQ(scanText("wheel 4 0x10 1.5 2.25", "%s %d %u %f %lf", name, &i, &u, &f, &d), 5);
    EXPECT_STREQ(name, "wheel");
    EXPECT_EQ(i, 4);
    EXPECT_EQ(u, 16u);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, 2.25);
    // Without any conversion the format can still report progress: the three matching literal
    // characters are the count.
    EXPECT_EQ(scanText("abc", "%#abc"), 3);
    EXPECT_EQ(scanText("5", "%d", nullptr), 1);
    int* none = nullptr;
    // A null pointer of a real destination type behaves like a bare nullptr: the number is
    // converted and counted but not stored.
    EXPECT_EQ(scanText("5", "%d", none), 1);
    // A null text or a null format gives 0 instead of being read.
    EXPECT_EQ(scanText(nullptr, "%d", &i), 0);
    EXPECT_EQ(scanText("5", nullptr, &i), 0);
}

TEST(ScanText, TextIsCutToItsArrayButStillConsumed) {
    char small[4];
    int i = 0;
    // Three letters and the NUL fill the array. The other five letters are consumed all the same;
    // otherwise "%d" would meet "defgh" and fail.
    EXPECT_EQ(scanText("abcdefgh 5", "%s %d", small, &i), 2);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(i, 5);
    char one[1] = {'#'};
    EXPECT_EQ(scanText("xyz", "%s", one), 1);
    // One byte has room for the NUL only, so the result is an empty string.
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(scanText("wxyz 7", "%2s%s %d", small, one, &i), 3);  // width 2, then the rest
    EXPECT_STREQ(small, "wx");
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(i, 7);
}

TEST(ScanText, HeapBuffersOfExactSizeAreNotOverrun) {
    const char* text = "a-rather-long-token-that-does-not-fit 42";
    // The token has 37 characters, so sizes 1 to 37 cut it and 38 is the first that holds it whole
    // with its NUL. Each buffer has exactly the stated size, so a memory checker can notice a
    // write even one byte past the end.
    for (std::size_t size = 1; size <= 48; ++size) {
        std::unique_ptr<char[]> buf(new char[size]);
        int i = 0;
        EXPECT_EQ(scanText(text, "%s %d", scanBuffer(buf.get(), size), &i), 2);
        std::size_t token = std::strlen("a-rather-long-token-that-does-not-fit");
        // One byte is kept back for the NUL: size 10 keeps 9 characters, and size 48 keeps all 37.
        std::size_t kept = size - 1 < token ? size - 1 : token;
        EXPECT_EQ(std::string(buf.get()), std::string(text, kept));
        EXPECT_EQ(i, 42);
    }
    char keep = '#';
    // A size of 0 leaves no room even for the NUL, so nothing is written, yet the token is
    // consumed and counted.
    EXPECT_EQ(scanText("abc", "%s", scanBuffer(&keep, 0)), 1);
    EXPECT_EQ(keep, '#');
    EXPECT_EQ(scanText("abc", "%s", scanBuffer(nullptr, 8)), 1);
}

TEST(ScanText, BareCharPointerIsOneByte) {
    // The second byte is a guard that shows whether the scanner writes past the one byte a bare
    // pointer stands for.
    char c[2] = {'#', '#'};
    char* p = c;
    EXPECT_EQ(scanText("q", "%c", p), 1);
    EXPECT_EQ(c[0], 'q');
    EXPECT_EQ(c[1], '#');  // 'c' writes no NUL
    EXPECT_EQ(scanText("word", "%s", p), 1);
    // For "%s" that single byte goes to the NUL, so no letter of "word" is stored.
    EXPECT_EQ(c[0], '\0');
    EXPECT_EQ(c[1], '#');
}

TEST(ScanText, WidthAbsentMeans1024) {
    std::string longToken(2000, 'k');
    std::vector<char> buf(4096, '#');
    // The first "%s" stops after 1024 characters and the second takes the remaining 976 with
    // nowhere to store them, so both count.
    int n = scanText(longToken.c_str(), "%s%s", scanBuffer(buf.data(), buf.size()), nullptr);
    EXPECT_EQ(n, 2);
    // The buffer was filled with '#', so a length of 1024 also proves that a NUL was written right
    // after the text.
    EXPECT_EQ(std::strlen(buf.data()), 1024u);
    EXPECT_EQ(scanText(longToken.c_str(), "%#%s"), 1024);
    // An explicit width of 0 is treated like no width.
    EXPECT_EQ(scanText(longToken.c_str(), "%#%0s"), 1024);
    // 1024 is only the default; a larger width is honoured.
    EXPECT_EQ(scanText(longToken.c_str(), "%#%1500s"), 1500);
}

// The forwarding pattern of later callers (text commands).
template <class... A> int command(const char* text, const char* fmt, A&&... args) {
    return scanTextV(text, fmt, makeScanArgs(std::forward<A>(args)...));
}

TEST(ScanText, ForwardsPacksThroughScanArgs) {
    int part = 0;
    char what[8];
    EXPECT_EQ(command("add_part 12", "%s %d", what, &part), 2);
    // The array holds 8 bytes, so "add_part" loses its last letter to make room for the NUL.
    EXPECT_STREQ(what, "add_par");
    EXPECT_EQ(part, 12);
    EXPECT_EQ(command("1", "%d"), 1);
    ScanArg list[] = {ScanArg(&part)};
    EXPECT_EQ(scanTextV("9", "%d", list), 1);
    EXPECT_EQ(part, 9);
}

// Reading a list with "%#": the caller advances by the returned count and stops at 0.
TEST(ScanText, ReadsListsByConsumedCount) {
    const char* p = "1 2 3 40";
    int values[8];
    int n = 0, v = 0;
    // The counts are 1, 2, 2 and 3, because each later number includes the space before it; they
    // add up to the 8 characters of the text, and the scan at its end gives 0. n is tested before
    // the scan, so values cannot overflow.
    for (int used; n < 8 && (used = scanText(p, "%#%d", &v)) > 0; p += used) values[n++] = v;
    ASSERT_EQ(n, 4);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[3], 40);
    const char* q = "1:2 3:4";
    float a = 0, b = 0;
    int pairs = 0;
    // The steps are 3 and 4 characters, then 0 at the end. Each round overwrites a and b, so
    // afterwards they hold the last pair.
    for (int used; (used = scanText(q, "%#%f:%f", &a, &b)) > 0; q += used) ++pairs;
    EXPECT_EQ(pairs, 2);
    EXPECT_EQ(a, 3.0f);
    EXPECT_EQ(b, 4.0f);
}

TEST(ScanHex, ReadsHexAndMovesTheCursor) {
    const char* p = "0x1aF rest";
    std::uint32_t v = 0;
    // The cursor is passed by reference and moves past the digits on success. Here it stops at the
    // space, and 0x1aF is read in mixed case.
    EXPECT_TRUE(scanHex(p, &v));
    EXPECT_EQ(v, 0x1AFu);
    EXPECT_STREQ(p, " rest");
    const char* q = "0XFFFFFFFFF";  // nine digits: the low 32 bits
    EXPECT_TRUE(scanHex(q, &v));
    // Each digit shifts the value up by four bits, so the ninth pushes the first out of the 32
    // bits.
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_EQ(*q, '\0');
    const char* r = "0x5";
    // With no place for the value the digits are still checked and skipped.
    EXPECT_TRUE(scanHex(r, nullptr));
    EXPECT_EQ(*r, '\0');
    // These lack the prefix, lack a digit after it, or start with a space. The space matters
    // because "%x" skips leading whitespace and scanHex does not. A failure must leave both the
    // cursor and the value as they were.
    for (const char* bad : {"0x", "0xg", "x1", "1F", " 0x1", "", "0"}) {
        const char* c = bad;
        v = 77;
        EXPECT_FALSE(scanHex(c, &v)) << bad;
        EXPECT_EQ(c, bad);
        EXPECT_EQ(v, 77u);
    }
    const char* null = nullptr;
    EXPECT_FALSE(scanHex(null, &v));
}

TEST(Parse, IntAndFloat) {
    // A failed parse gives 0, so a caller cannot tell it from a real zero by the result alone.
    EXPECT_EQ(parseInt("abc"), 0);
    EXPECT_EQ(parseInt(" 42x"), 42);
    // After a '-' no hex prefix is recognised, so the number is "0" and reading stops at 'x'.
    EXPECT_EQ(parseInt("-0x10"), 0);
    EXPECT_EQ(parseInt("0x10"), 16);
    EXPECT_EQ(parseInt(""), 0);
    // Exponents are not read, so parsing stops at 'e' and gives 2.5 rather than 2500.
    EXPECT_EQ(parseFloat("2.5e3"), 2.5f);
    EXPECT_EQ(parseFloat("-0.75"), -0.75f);
    // A digit is required before the point, so ".5" counts as no number.
    EXPECT_EQ(parseFloat(".5"), 0.0f);
    EXPECT_EQ(parseFloat(nullptr), 0.0f);
}

}  // namespace
