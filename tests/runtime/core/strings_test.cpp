/*
 * Checks the contracts of the bounded C string helpers with short literals, nulls and sizes at the
 * edges. The tests look at the returned pointer, count or order and at the bytes left in the
 * buffer. Sizes count the terminator, so a limit of n keeps at most n - 1 characters. Some buffers
 * are filled with a marker character first, to show which bytes a call left alone. The tests share
 * no state; only the tokenizer and the line reader need calls in sequence, through a cursor or an
 * advancing pointer.
 */
#include "runtime/core/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

TEST(Strings, Length) {
    EXPECT_EQ(strLength("abc"), 3u);
    EXPECT_EQ(strLength(""), 0u);
    EXPECT_EQ(strLength(nullptr), 0u);
}

TEST(Strings, CopyN) {
    char dst[8];
    EXPECT_EQ(strCopyN(dst, "abcdef", 4), dst);
    EXPECT_STREQ(dst, "abc");
    strCopyN(dst, "ab", 8);
    EXPECT_STREQ(dst, "ab");
    std::memset(dst, '#', sizeof dst);
    // Size 1 has room for the terminator alone, and the marker left in dst[1] shows that nothing
    // after it is written.
    strCopyN(dst, "abc", 1);
    EXPECT_EQ(dst[0], '\0');
    EXPECT_EQ(dst[1], '#');
    std::memset(dst, '#', sizeof dst);
    strCopyN(dst, "abc", 0);  // no byte to write
    EXPECT_EQ(dst[0], '#');
    // A null source counts as an empty string, so with room available the old text is replaced by
    // a terminator.
    strCopyN(dst, nullptr, 8);
    EXPECT_STREQ(dst, "");
}

TEST(Strings, AppendN) {
    char dst[16];
    std::strcpy(dst, "abcdef");
    strAppendN(dst, "x", 3);  // already too long: cut to size - 1, nothing appended
    EXPECT_STREQ(dst, "ab");
    std::strcpy(dst, "ab");
    strAppendN(dst, "cdefgh", 5);
    EXPECT_STREQ(dst, "abcd");
    std::strcpy(dst, "abcd");
    strAppendN(dst, "x", 5);  // holds size - 1 already
    EXPECT_STREQ(dst, "abcd");
    std::strcpy(dst, "ab");
    strAppendN(dst, "cd", 16);
    EXPECT_STREQ(dst, "abcd");
    strAppendN(dst, nullptr, 16);
    EXPECT_STREQ(dst, "abcd");
    std::memset(dst, 'z', sizeof dst);  // no NUL within the size: only the size is read
    strAppendN(dst, "x", 6);
    EXPECT_EQ(std::string(dst), "zzzzz");
    std::strcpy(dst, "q");
    strAppendN(dst, "x", 0);
    EXPECT_STREQ(dst, "q");
}

TEST(Strings, ArrayFormsAreBoundedByTheArray) {
    char small[4];
    EXPECT_EQ(strCopy(small, "abcdef"), small);
    EXPECT_STREQ(small, "abc");
    strCopy(small, "a");
    // One character is held and the array has 4 bytes, so two of the five fit: "a" plus "bc".
    strAppend(small, "bcdef");
    EXPECT_STREQ(small, "abc");
    char big[32];
    strCopy(big, "car");
    strAppend(big, ".cfg");
    EXPECT_STREQ(big, "car.cfg");
}

// Each block has exactly the size passed in, so under a memory checker an access one byte too far
// is reported. The source has 20 characters: sizes up to 20 cut the copy, 21 fits it exactly, and
// 22 and 23 leave one or two characters for the append.
TEST(Strings, CopyAndAppendIntoExactHeapBlocks) {
    const char* src = "a-long-source-string";
    for (std::size_t size = 1; size < 24; ++size) {
        std::unique_ptr<char[]> buf(new char[size]);
        strCopyN(buf.get(), src, size);
        EXPECT_EQ(std::string(buf.get()), std::string(src, size - 1 < 20 ? size - 1 : 20));
        strAppendN(buf.get(), src, size);
        EXPECT_LT(std::strlen(buf.get()), size);
    }
}

TEST(Strings, FindChar) {
    const char* s = "a.b.c";
    EXPECT_EQ(strFindChar(s, '.'), s + 1);
    // Searching for 0 finds the terminator, five characters in, whereas the search from the end
    // treats it as not found.
    EXPECT_EQ(strFindChar(s, 0), s + 5);
    EXPECT_EQ(strFindChar(s, 'x'), nullptr);
    EXPECT_EQ(strFindChar(static_cast<const char*>(nullptr), 'a'), nullptr);
    EXPECT_EQ(strFindLastChar(s, '.'), s + 3);
    EXPECT_EQ(strFindLastChar(s, 0), nullptr);
    EXPECT_EQ(strFindLastChar(s, 'x'), nullptr);
    char m[] = "x\xE9y";
    EXPECT_EQ(strFindChar(m, 0xE9), m + 1);  // an int in 0..255 finds its byte
    EXPECT_EQ(strFindLastChar(m, '\xE9'), m + 1);
    char* found = strFindChar(m, 'y');
    *found = 'z';
    EXPECT_STREQ(m, "x\xE9z");
}

TEST(Strings, ToLower) {
    // The characters @ [ ` { sit directly beside the two letter ranges, so a range check that is
    // off by one would change them. The space after \xC4 also ends the hex escape, which would
    // otherwise take in the 9.
    char s[] = "AbZ@[`{\xC4 9";
    EXPECT_EQ(strToLower(s), s);
    EXPECT_STREQ(s, "abz@[`{\xC4 9");  // only A-Z change
}

TEST(Strings, Compare) {
    EXPECT_EQ(strCompare("abc", "ABD", true), -1);
    EXPECT_EQ(strCompare("abc", "ABC", true), 0);
    EXPECT_EQ(strCompare("abc", "ABC", false), 1);
    EXPECT_EQ(strCompare("b", "a", false), 1);
    EXPECT_EQ(strCompare("a", "b", false), -1);
    EXPECT_EQ(strCompare("ab", "abc", false), -1);
    EXPECT_EQ(strCompare("abc", "abc", false), 0);
    EXPECT_EQ(strCompare("\xE9t\xE9", "z", false), -1);  // signed bytes: 0xE9 orders first
    EXPECT_EQ(strCompare("z", "\xE9", true), 1);
    EXPECT_EQ(strCompare("ab", "ab\xE9", false), 1);  // even before the terminator
    EXPECT_EQ(strCompare(nullptr, nullptr, false), 0);
    EXPECT_EQ(strCompare(nullptr, nullptr, true), 0);
    // A null differs from any string, even an empty one, and gives 1 on whichever side it stands.
    // The result is therefore no ordering once nulls are involved.
    EXPECT_EQ(strCompare(nullptr, "a", false), 1);
    EXPECT_EQ(strCompare("a", nullptr, true), 1);
    EXPECT_EQ(strCompare(nullptr, "", false), 1);
    EXPECT_EQ(strCompare("[", "a", true), -1);  // '[' (0x5B) before 'a', not after 'Z'
}

TEST(Strings, Find) {
    const char* s = "system.rpk";
    EXPECT_EQ(strFind(s, ".rpk"), s + 6);
    EXPECT_EQ(strFind(s, ""), s);
    EXPECT_EQ(strFind(s, "rpkx"), nullptr);
    EXPECT_EQ(strFind(s, "x"), nullptr);
    const char* t = "aaab";
    // The attempt at index 0 matches "aa" and then fails, so the search has to resume at index 1
    // and not after the characters already matched.
    EXPECT_EQ(strFind(t, "aab"), t + 1);
    EXPECT_EQ(strFind("", "a"), nullptr);
    const char* e = "";
    EXPECT_EQ(strFind(e, ""), e);
    char m[] = "abc";
    *strFind(m, "b") = 'B';
    EXPECT_STREQ(m, "aBc");
}

TEST(Strings, Tokenize) {
    char s[] = "  a, b";
    // The cursor carries the position between calls: the first call passes the text, later ones
    // pass null and go on from the cursor.
    char* cursor = nullptr;
    EXPECT_STREQ(strTokenize(s, " ,", cursor), "a");
    EXPECT_STREQ(strTokenize(nullptr, " ,", cursor), "b");
    EXPECT_EQ(strTokenize(nullptr, " ,", cursor), nullptr);
    EXPECT_EQ(strTokenize(nullptr, " ,", cursor), nullptr);
    EXPECT_EQ(std::memcmp(s, "  a\0 b", 7), 0);  // the delimiter after a token became a NUL

    char t[] = "one;two";
    char* c = nullptr;
    char* first = strTokenize(t, ";", c);
    EXPECT_STREQ(first, "one");
    EXPECT_EQ(c, t + 4);  // after the delimiter
    char* second = strTokenize(nullptr, ";", c);
    EXPECT_STREQ(second, "two");
    EXPECT_EQ(c, t + 7);  // at the terminator

    char u[] = ";;;";
    EXPECT_EQ(strTokenize(u, ";", c), nullptr);
    char v[] = "whole";
    EXPECT_STREQ(strTokenize(v, nullptr, c), "whole");
    // The literal is split because b is a hex digit and would otherwise become part of the escape.
    char w[] = "a\xE9" "b";
    EXPECT_STREQ(strTokenize(w, "\xE9", c), "a");  // high bytes are members too
    EXPECT_STREQ(strTokenize(nullptr, "\xE9", c), "b");
    char* none = nullptr;
    EXPECT_EQ(strTokenize(nullptr, " ", none), nullptr);
}

TEST(Strings, ReadLine) {
    char dst[16];
    // The result is how far to advance in the source: "ab" and the newline make 3.
    EXPECT_EQ(readLine("ab\ncd", dst, sizeof dst), 3u);
    EXPECT_STREQ(dst, "ab\n");
    EXPECT_EQ(readLine("cd", dst, sizeof dst), 3u);  // the NUL counted
    EXPECT_STREQ(dst, "cd");
    EXPECT_EQ(readLine("", dst, sizeof dst), 1u);
    EXPECT_STREQ(dst, "");
    EXPECT_EQ(readLine("\n", dst, sizeof dst), 1u);
    EXPECT_STREQ(dst, "\n");
    EXPECT_EQ(readLine("a\r\nb", dst, sizeof dst), 3u);
    EXPECT_STREQ(dst, "a\r\n");
    EXPECT_EQ(readLine("ab\ncd", nullptr, 0), 3u);  // only counts
    EXPECT_EQ(readLine("abcdef", nullptr, 99), 7u);
    char small[4];
    // Eight letters and the newline make 9, although only three letters fit beside the terminator.
    EXPECT_EQ(readLine("abcdefgh\nx", small, sizeof small), 9u);  // cut, but the whole line counted
    EXPECT_STREQ(small, "abc");
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(readLine("abc", small, 0), 4u);
    EXPECT_EQ(small[0], '#');
    EXPECT_EQ(readLine(nullptr, dst, sizeof dst), 1u);
    EXPECT_STREQ(dst, "");
}

// Adding up the results must land one past the terminator, because the last line counts its NUL: 6
// + 7 + 1 + 5 = 19, which is the text's 18 characters plus one.
TEST(Strings, ReadLineWalksAText) {
    const char* text = "first\nsecond\n\nlast";
    const char* p = text;
    const char* end = text + std::strlen(text) + 1;
    std::string lines;
    // The longest line, "second\n", fills these 8 bytes exactly with its terminator.
    char line[8];
    while (p < end) {
        p += readLine(p, line, sizeof line);
        lines += '[';
        lines += line;
        lines += ']';
    }
    EXPECT_EQ(p, end);
    EXPECT_EQ(lines, "[first\n][second\n][\n][last]");
}

}  // namespace
