// A chain's text against std::string: pieces of every length the inline copies treat apart, onto
// texts of every length around the first growth, and a text handed from one operand to another.
#include "vm/run/chain_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string textOf(const ChainText& t) { return std::string(t.data() ? t.data() : "", t.size()); }

TEST(ChainText, AppendsPiecesOfEveryLengthOntoTextsOfEveryLength) {
    std::string source;
    for (int i = 0; i < 200; ++i) source += static_cast<char>('!' + (i * 7) % 90);
    for (std::size_t before = 0; before <= 70; ++before) {
        for (std::size_t n = 0; n <= 40; ++n) {
            ChainText t;
            t.append(source.data(), before);
            t.append(source.data() + 100, n);
            ASSERT_EQ(textOf(t), source.substr(0, before) + source.substr(100, n)) << before << " + " << n;
        }
    }
}

TEST(ChainText, GrowsKeepingItsBytesAndHandsThemOn) {
    ChainText a;
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        std::string piece = std::to_string(i * 7919) + ",";
        a.append(piece.data(), piece.size());
        expected += piece;
    }
    ASSERT_EQ(textOf(a), expected);
    ChainText b;
    b.swap(a);
    EXPECT_EQ(textOf(b), expected);
    EXPECT_EQ(a.size(), 0u);
    b.clear();
    b.append("x", 1);
    EXPECT_EQ(textOf(b), "x");
    b.release();
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.capacity(), 0u);
    b.append("yz", 2);
    EXPECT_EQ(textOf(b), "yz");
}

}  // namespace
