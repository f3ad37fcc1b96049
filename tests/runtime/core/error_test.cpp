/*
 * Drives the error reports, the diagnostic log and the message channel, and checks what reaches
 * the user, the disk and the exit call. ErrorCapture records message boxes and exit codes, and
 * unless told otherwise an exit surfaces as a FatalExit exception, so fatal paths can be tested
 * without ending the process. The logs are real files in the working directory, so tests first
 * remove or overwrite what an earlier run left.
 */
#include "runtime/core/error.h"

#include "support/error_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

// Each test starts with a fresh capture, no error.log and an empty window title, because the log
// and the title outlive a single test.
class ErrorEntry : public ::testing::Test {
protected:
    void SetUp() override {
        std::remove("error.log");
        mainWindowTitle()[0] = 0;
    }
    ErrorCapture capture;
};

TEST_F(ErrorEntry, CodeDecidesLogBoxAndExit) {
    struct Case {
        int code;
        bool box, exits;
    } cases[] = {{10000, false, false}, {20000, false, false}, {9999, true, false},
                 {3, true, true},       {0, true, true},       {-1, true, true}};
    // Exits must return here, or the first exiting code would leave the loop.
    capture.throwOnExit = false;
    std::string expectedLog;
    for (const Case& c : cases) {
        capture.boxes.clear();
        capture.exits.clear();
        reportError(c.code, "x");
        expectedLog += "x\r\n";
        EXPECT_EQ(capture.boxes.size(), c.box ? 1u : 0u) << c.code;
        EXPECT_EQ(capture.exits, c.exits ? std::vector<int>{c.code} : std::vector<int>{}) << c.code;
    }
    EXPECT_EQ(readWholeFile("error.log"), expectedLog);
}

TEST_F(ErrorEntry, NullTextShowsFatalErrorAndLogsNothing) {
    EXPECT_THROW(reportErrorf(2, nullptr), FatalExit);
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, "Fatal Error");
    EXPECT_EQ(capture.exits, std::vector<int>{2});
    EXPECT_EQ(readWholeFile("error.log"), "");
}

TEST_F(ErrorEntry, BoxCaptionIsTheWindowTitleOnceSet) {
    errorBox("first");
    std::strcpy(mainWindowTitle(), "VLM build 560 beta");
    errorBox("n=%d", 7);
    ASSERT_EQ(capture.boxes.size(), 2u);
    EXPECT_EQ(capture.boxes[0].caption, "");
    EXPECT_EQ(capture.boxes[1].caption, "VLM build 560 beta");
    EXPECT_EQ(capture.boxes[1].text, "n=7");
}

TEST_F(ErrorEntry, FormattedTextsAreCutAt256Bytes) {
    std::string longText(1000, 'a');
    // The 1001 characters are cut to 255 plus the NUL; the line end is added afterwards and does
    // not count towards the 256.
    logError("%s!", longText.c_str());
    std::string log = readWholeFile("error.log");
    EXPECT_EQ(log, std::string(255, 'a') + "\r\n");
}

TEST_F(ErrorEntry, FatalErrorUnwindsWithCodeZero) {
    EXPECT_THROW(fatalError("Fatal! %s", "boom"), FatalExit);
    EXPECT_EQ(capture.exits, std::vector<int>{0});
    EXPECT_EQ(readWholeFile("error.log"), "Fatal! boom\r\n");
}

TEST(DiagLog, StartsFreshAndEndsWithTheExitLines) {
    // The old content shows that opening replaces the file instead of appending.
    writeWholeFile("diag.log", "old run\r\n");
    openDiagLog();
    diagLine("hello");
    diagPrintf("n=%d %s", 5, "x");
    diagLine(nullptr);
    closeDiagLog();
    std::string log = readWholeFile("diag.log");
    int y, mo, d, h, mi, s;
    ASSERT_EQ(std::sscanf(log.c_str(), "Time= %d.%d.%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6);
    std::size_t body = log.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    // The header ends at the first blank line. The 22 characters after it are two lines of 7, the
    // CR LF before Exited and its 6 letters, so the null line wrote nothing.
    EXPECT_EQ(log.substr(body + 4, 22), "hello\r\nn=5 x\r\n\r\nExited");
    EXPECT_EQ(log.find("old run"), std::string::npos);
    std::size_t exited = log.find("\r\nExited.\r\nTime= ");
    ASSERT_NE(exited, std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

TEST(DiagLog, CloseWithoutALogCreatesNothing) {
    std::remove("diag.log");
    closeDiagLog();
    EXPECT_EQ(readWholeFile("diag.log"), "");
    // readWholeFile also gives an empty string for a missing file, so only a failed open proves
    // that none was made.
    FILE* f = std::fopen("diag.log", "rb");
    EXPECT_EQ(f, nullptr);
    if (f) std::fclose(f);
}

TEST(MessageChannel, TakesTextAndEmitsNothing) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    MessageChannel channel;
    channel.open("debug");
    EXPECT_TRUE(channel.isOpen());
    EXPECT_STREQ(channel.name(), "debug");
    channel.print("value %d", 3);
    channel.write("text");
    channel.writeInt(4);
    channel.close();
    EXPECT_FALSE(channel.isOpen());
    channel.write("closed");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
