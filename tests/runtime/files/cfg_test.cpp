/*
 * Runs keyword tables over single lines, memory buffers and files, and checks which handlers run,
 * with what text and on which line. The parser finds a line's first word in the table and calls
 * its handler with the caller's context, where the handlers here record what they got. Reaching
 * the end keyword stops a buffer early. A missing file takes the fatal error path, which the test
 * support turns into an exception.
 */
#include "runtime/files/cfg.h"

#include "support/error_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Calls {
    std::vector<std::string> seen;  // "keyword|arguments"
};

// The handler receives only the keyword; the rest of the line is fetched from that same pointer
// through cfgArguments.
void record(char* keyword, void* context) {
    static_cast<Calls*>(context)->seen.push_back(std::string(keyword) + "|" + cfgArguments(keyword));
}

// The entry with a null handler closes the table, and its keyword is also the word that ends
// parsing.
const CfgKeyword kTable[] = {
    {"friction", record},
    {"mass", record},
    {"name", record},
    {"eof", nullptr},
    {"after", record},  // past the end marker: never matched
};

TEST(CfgLine, CutsCommentsAndPassesTheRestOfTheLine) {
    // Keywords match without regard to case but reach the handler as the line spells them. Blanks
    // before a comment and a carriage return stay in the arguments, and a single slash starts no
    // comment, so "/mass" is just an unknown word.
    struct Case {
        const char* line;
        int result;
        const char* call;  // null: no handler runs
    } cases[] = {
        {"  Friction 1.2 0.8 ; comment", 0, "Friction|1.2 0.8 "},
        {"mass 1200 // kg", 0, "mass|1200 "},
        {"mass 5 # note ; more", 0, "mass|5 "},
        {"\tNAME\tvalue\r", 0, "NAME|value\r"},
        {"name", 0, "name|"},
        {"EOF", 1, nullptr},
        {"eof trailing", 1, nullptr},
        {"unknown 1 2", 0, nullptr},
        {"after 1", 0, nullptr},
        {"", 0, nullptr},
        {"   ; only a comment", 0, nullptr},
        {"/mass 3", 0, nullptr},
    };
    for (const Case& c : cases) {
        Calls calls;
        EXPECT_EQ(parseCfgLine(c.line, kTable, &calls), c.result) << c.line;
        if (c.call) {
            EXPECT_EQ(calls.seen, std::vector<std::string>{c.call}) << c.line;
        } else {
            EXPECT_TRUE(calls.seen.empty()) << c.line;
        }
    }
    Calls calls;
    EXPECT_EQ(parseCfgLine(nullptr, kTable, &calls), 0);
}

TEST(CfgLine, LongLinesAreHandledAsTheirFirst255Characters) {
    std::string line = "name " + std::string(295, 'x');
    Calls calls;
    parseCfgLine(line.c_str(), kTable, &calls);
    ASSERT_EQ(calls.seen.size(), 1u);
    // Of the 255 characters kept, "name " takes 5, which leaves 250 of the 295.
    EXPECT_EQ(calls.seen[0], "name|" + std::string(250, 'x'));
}

TEST(CfgBuffer, StopsAtEofAndHandlesALastLineWithoutNewline) {
    std::string text = "mass 1\r\n\nfriction 2 3\nname last";
    Calls calls;
    EXPECT_EQ(parseCfgBuffer(text.data(), text.size(), kTable, &calls), 1);
    EXPECT_EQ(calls.seen, (std::vector<std::string>{"mass|1\r", "friction|2 3", "name|last"}));

    std::string withEof = "mass 1\nEOF\nname skipped\n";
    Calls early;
    parseCfgBuffer(withEof.data(), withEof.size(), kTable, &early);
    EXPECT_EQ(early.seen, std::vector<std::string>{"mass|1"});
}

// Handlers name the line they were given; a nested parse counts its own lines and the outer count
// goes on after it.
struct LineCalls {
    std::vector<std::string> seen;  // "keyword@line"
};
// Declared ahead because the table names the handler and the handler parses with the table.
void recordLine(char* keyword, void* context);
const CfgKeyword kLineTable[] = {{"mass", recordLine}, {"nested", recordLine}, {"eof", nullptr}};
void recordLine(char* keyword, void* context) {
    auto* calls = static_cast<LineCalls*>(context);
    calls->seen.push_back(std::string(keyword) + "@" + std::to_string(cfgLineNumber()));
    if (std::string(keyword) == "nested") {
        std::string inner = "\nmass 2\n";
        parseCfgBuffer(inner.data(), inner.size(), kLineTable, context);
    }
}

TEST(CfgBuffer, HandlersKnowTheirLineNumber) {
    std::string text = "mass 1\r\n; comment\n\nnested\nMASS 3 // last";
    LineCalls calls;
    EXPECT_EQ(cfgLineNumber(), 0);
    parseCfgBuffer(text.data(), text.size(), kLineTable, &calls);
    EXPECT_EQ(calls.seen, (std::vector<std::string>{"mass@1", "nested@4", "mass@2", "MASS@5"}));
    EXPECT_EQ(cfgLineNumber(), 0);
}

TEST(CfgBuffer, ReadsNoFurtherThanItsLength) {
    // A buffer that is not NUL-terminated: the last line ends at the length.
    char text[] = {'n', 'a', 'm', 'e', ' ', 'a', 'b', 'X', 'Y'};
    Calls calls;
    parseCfgBuffer(text, 7, kTable, &calls);
    EXPECT_EQ(calls.seen, std::vector<std::string>{"name|ab"});
}

TEST(CfgFile, ReadsAFileAndFailsFatallyWhenItIsMissing) {
    writeWholeFile("car.cfg", "mass 900\nfriction 1.0 0.5");
    Calls calls;
    EXPECT_EQ(parseCfgFile("car.cfg", kTable, &calls), 1);
    EXPECT_EQ(calls.seen, (std::vector<std::string>{"mass|900", "friction|1.0 0.5"}));

    // While this object lives, the fatal path is recorded, message box and exit code alike, and
    // ends in a FatalExit exception.
    ErrorCapture capture;
    EXPECT_THROW(parseCfgFile("missing\\car.cfg", kTable, &calls), FatalExit);
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, "Fatal! Cannot open .cfg file:\r\n missing\\car.cfg");
    EXPECT_EQ(capture.exits, std::vector<int>{0});
}

}  // namespace
