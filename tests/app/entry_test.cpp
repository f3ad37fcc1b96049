/*
 * Runs the game and a small probe program as real child processes and judges them from outside, by
 * exit status, captured stderr and the log files they leave. The tests go through one helper that
 * starts a program and waits for it, so the logs are read only after the process has ended. Those
 * files lie in the shared working folder, so what one run leaves there can be seen by the next.
 */
#include "platform/os/os.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

struct Outcome {
    int status;
    std::string err;
};

// Runs a program in the working folder without a display, so that error boxes go to stderr.
Outcome run(const std::string& exe, const std::string& arg = "") {
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY '" + exe + "' " + arg + " 2>stderr.txt";
    int raw = std::system(cmd.c_str());
    // -1 stands for a shell that did not exit normally, so it can't be mistaken for a program's
    // own code.
    return Outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readWholeFile("stderr.txt")};
}

bool endsWithExitLines(const std::string& log) {
    std::size_t at = log.rfind("\r\nExited.\r\nTime= ");
    // The 11 skips "\r\nExited.\r\n", so the search starts at "Time= " and the first line end
    // after it must be the log's last two characters.
    return at != std::string::npos && log.size() > 2 && log.substr(log.size() - 2) == "\r\n" &&
           log.find("\r\n", at + 11) == log.size() - 2;
}

// In a folder without the game's data the game main says so and returns; the exit list still runs.
TEST(ProgramEntry, VelmoraWritesItsDiagLogAndExits) {
    Outcome r = run(VELMORA_EXE);
    EXPECT_EQ(r.status, 0);
    std::string log = readWholeFile("diag.log");
    EXPECT_EQ(log.rfind("Time= ", 0), 0u) << log;
    EXPECT_NE(log.find("\r\n\r\n"), std::string::npos);
    EXPECT_TRUE(endsWithExitLines(log)) << log;
    EXPECT_EQ(readWholeFile("error.log"), "Data is missing. (distr. v2.1.8 is needed)\r\n");
}

TEST(ProgramEntry, SecondCopyIsRefusedAndLeavesTheFirstCopysLogAlone) {
    ASSERT_EQ(osAcquireSingleInstance("VelmoraMutex"), 1);  // this process plays the running copy
    // A known text shows both truncation and appending by the refused copy.
    writeWholeFile("diag.log", "first copy's log\r\n");
    Outcome r = run(VELMORA_EXE);
    osReleaseSingleInstance();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Velmora: Error: Already running.\n");
    EXPECT_EQ(readWholeFile("diag.log"), "first copy's log\r\n");
    EXPECT_EQ(readWholeFile("error.log"), "");
}

TEST(ProgramEntry, FatalErrorsExitWithTheirCodeThroughTheExitList) {
    struct Case {
        const char* action;
        int status;
        const char* errorLog;
        const char* box;
    } cases[] = {
        {"fatal3", 3, "x\r\n", ": x\n"},
        {"fatal0", 0, "boom 1\r\n", ": boom 1\n"},
        {"notext", 2, "", ": Fatal Error\n"},
        {"none", 0, "", ""},
    };
    for (const Case& c : cases) {
        // Without this, "notext", which expects an empty log, would read the "boom 1" left by
        // "fatal0".
        std::remove("error.log");
        Outcome r = run(ENTRY_PROBE_EXE, c.action);
        EXPECT_EQ(r.status, c.status) << c.action;
        EXPECT_EQ(readWholeFile("error.log"), c.errorLog) << c.action;
        EXPECT_EQ(r.err, c.box) << c.action;
        std::string log = readWholeFile("diag.log");
        EXPECT_TRUE(endsWithExitLines(log)) << c.action << ": " << log;
        // Status 0 alone can't tell "fatal0" from "none"; only a game main that ran to its end
        // writes this line.
        bool returned = log.find("game main returned") != std::string::npos;
        EXPECT_EQ(returned, c.status == 0 && std::string(c.action) == "none") << c.action;
    }
}

}  // namespace
