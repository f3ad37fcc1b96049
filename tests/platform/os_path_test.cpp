/*
 * Checks that paths are matched to the names on disk whatever their case, with backslashes or
 * slashes. The tests make files in the working folder, report the change with osPathChanged() and
 * compare both the result and the path returned.
 */
#include "platform/os/os_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace {

// The temporary stream closes at the end of the statement, so the file is complete on return.
void touch(const char* path) { std::ofstream(path) << "x"; }

TEST(OsPath, MatchesEveryComponentWithoutCase) {
    mkdir("Data", 0755);
    mkdir("Data/Cars", 0755);
    touch("Data/Cars/Engine.CFG");
    touch("system.rpk");
    osPathChanged();

    struct Case {
        const char* path;
        OsPathResult result;
        const char* out;
    } cases[] = {
        {"System.RPK", kOsPathFound, "system.rpk"},
        {"data\\cars\\engine.cfg", kOsPathFound, "Data/Cars/Engine.CFG"},
        {"DATA/CARS/", kOsPathFound, "Data/Cars"},
        {"data\\cars\\new.cfg", kOsPathMissing, "Data/Cars/new.cfg"},
        {"data\\trucks\\a.cfg", kOsPathFolderMissing, "Data/trucks/a.cfg"},
        {"data\\cars\\engine.cfg\\x", kOsPathFolderMissing, "Data/Cars/Engine.CFG/x"},
        {"", kOsPathFound, "."},
    };
    // Parts that exist come back in their disk spelling, the rest as given: data\trucks\a.cfg
    // becomes Data/trucks/a.cfg. Missing means that only the last name was not found; a folder
    // counts as missing also when a file stands in its place.
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(osResolvePath(c.path, out), c.result) << c.path;
        EXPECT_EQ(out, c.out) << c.path;
    }
}

TEST(OsPath, SeesNewNamesAfterTheEngineChangesAFolder) {
    mkdir("Music", 0755);
    std::string out;
    EXPECT_EQ(osResolvePath("music\\track.MP3", out), kOsPathMissing);  // caches the listing
    touch("Music/Track.mp3");
    // Without this call the lookup could answer from the listing cached before the file was made.
    osPathChanged();
    EXPECT_EQ(osResolvePath("music\\track.MP3", out), kOsPathFound);
    EXPECT_EQ(out, "Music/Track.mp3");
}

TEST(OsPath, AbsolutePathsStayAbsolute) {
    std::string out;
    EXPECT_EQ(osResolvePath("/TMP", out), kOsPathFound);
    EXPECT_EQ(out, "/tmp");
}

}  // namespace
