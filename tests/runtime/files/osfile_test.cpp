/*
 * Tests file access in two places: the game folder, which is the working folder, and a private
 * overlay folder that reads look in first. Names use backslashes and match without regard to case.
 * The fixture sets up the semaphore table and the overlay before each test and closes the file
 * slots, the overlay and the semaphores after it. Tests write files directly into either place, go
 * through the slot-based calls, then look at the disk and at error.log. They also cover links that
 * lead outside, full tables, packed file times and folder searches.
 */
#include "runtime/files/osfile.h"

#include "runtime/core/sync.h"
#include "support/error_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace {

class OsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        initSemaphoreTable();
        initTempFolder();
        overlay = tempFolderRoot();
        ASSERT_FALSE(overlay.empty());
        // Several tests compare the whole log, so entries left from an earlier test would break
        // them.
        std::remove("error.log");
    }
    void TearDown() override {
        // Closes every slot, used or not, so a test may leave files open when it ends.
        for (int i = 0; i < kOsFileSlots; ++i) osClose(i);
        closeTempFolder();
        closeAllSemaphores();
    }
    // Writes straight to disk, creating the folders on the way. Paths need forward slashes here,
    // and one that starts with the overlay root puts the file there.
    void put(const std::string& path, const std::string& text) {
        std::size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            std::string cmd = "mkdir -p '" + path.substr(0, slash) + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
        writeWholeFile(path.c_str(), text);
    }
    // Goes through the lookup under test, so the overlay copy wins, unlike readWholeFile, which
    // the tests use to see one particular file. At most 255 bytes are returned.
    std::string read(const char* path) {
        char buf[256] = {};
        int n = osReadFile(path, buf, sizeof buf - 1);
        return n < 0 ? "<missing>" : std::string(buf, static_cast<std::size_t>(n));
    }
    std::string overlay;
};

// Where a name leads, read as the text and with the links on its way followed: a link to a folder
// or a file outside leads out, a link that stays inside does not, in the game folder as in the
// overlay, for names there and names a write would make.
TEST_F(OsFiles, NamesThatLeadOutOfTheGameFolderThroughLinksDoNotStayInside) {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string outside = std::string(here) + "/../links-outside";
    put(outside + "/secret.txt", "secret");
    put("sub/in.txt", "in");
    ASSERT_EQ(symlink(outside.c_str(), "out_dir"), 0);
    ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), "out_file.txt"), 0);
    // The target does not exist, but a write through this link would create it outside, so the
    // name has to count as leading out.
    ASSERT_EQ(symlink((outside + "/none.txt").c_str(), "dangling.txt"), 0);
    ASSERT_EQ(symlink("..", "up"), 0);
    ASSERT_EQ(symlink("sub", "in_dir"), 0);
    ASSERT_EQ(symlink("sub/in.txt", "in_file.txt"), 0);
    put(overlay + "kept.txt", "kept");
    // The link exists only in the overlay, so ov_out/x.txt is caught only if names are followed
    // there as well.
    ASSERT_EQ(symlink(outside.c_str(), (overlay + "ov_out").c_str()), 0);
    // Some names turn on order: in_dir/../up/x comes back to the game folder and leaves it only
    // through the link "up". Folders that do not exist yet, like "new", are no reason to refuse a
    // name.
    const struct {
        const char* path;
        bool inside;
    } cases[] = {
        {"sub/in.txt", true},           {"sub\\new\\deeper.txt", true}, {"new/../sub/in.txt", true},
        {"in_dir/in.txt", true},        {"IN_DIR\\new.txt", true},      {"in_file.txt", true},
        {"sub/../in_dir/x.txt", true},  {"", true},                      {"out_dir", false},
        {"out_dir/secret.txt", false},  {"Out_Dir\\new.txt", false},    {"out_dir/new/deeper.txt", false},
        {"out_file.txt", false},        {"OUT_FILE.TXT", false},         {"dangling.txt", false},
        {"dangling.txt/x", false},      {"up/x.txt", false},             {"in_dir/../up/x", false},
        {"new/../out_dir/x.txt", false}, {"ov_out/x.txt", false},        {"sub/../../x.txt", false},
        {"/etc/passwd", false},         {"\\x.txt", false},            {"C:\\x.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(osPathStaysInside(c.path), c.inside) << c.path;
    EXPECT_FALSE(osPathStaysInside(nullptr));
}

TEST_F(OsFiles, OverlayIsPrivateToTheUser) {
    struct stat st;
    ASSERT_EQ(stat(overlay.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(overlay.substr(overlay.size() - 10), "/Brakmoor/");
}

TEST_F(OsFiles, ReadsPreferTheOverlayAndAWriteRetiresItsStaleCopy) {
    put("a/b.txt", "plain");
    put(overlay + "a/b.txt", "overlay");
    EXPECT_EQ(read("a\\b.txt"), "overlay");
    EXPECT_EQ(osFileSize("A\\B.TXT"), 7);

    int slot = osOpenWrite("a\\b.txt");
    ASSERT_GE(slot, 0);
    // The length is that of "plain": opening for writing keeps the contents, and 5 rather than 7
    // shows that the overlay copy was not the one opened.
    EXPECT_EQ(osFileLength(slot), 5);  // the working-folder copy was opened
    osSeek(slot, 5);
    EXPECT_EQ(osWrite(slot, "+new", 4), 4);
    osClose(slot);
    EXPECT_EQ(readWholeFile("a/b.txt"), "plain+new");
    EXPECT_EQ(read("a\\b.txt"), "plain+new");  // the older overlay copy no longer shadows it

    put(overlay + "c.txt", "old");
    // Saving a whole file also puts an older overlay copy out of the way, just as opening it for
    // writing does.
    EXPECT_EQ(osSaveFile("c.txt", "fresh", 5), 5);
    EXPECT_EQ(read("c.txt"), "fresh");
}

TEST_F(OsFiles, FilesStillOpenAfterTheTableLockIsGone) {
    // At exit the lock closes before the last logs are written; nothing may wait on it then.
    closeTempFolder();
    closeAllSemaphores();
    int slot = osOpenWrite("late.txt");
    EXPECT_GE(slot, 0);
    osClose(slot);
    logError("late %d", 1);
    EXPECT_EQ(readWholeFile("error.log"), "late 1\r\n");
    // Sets up again what the test closed, so the fixture's own cleanup starts from the usual
    // state.
    initSemaphoreTable();
    initTempFolder();
}

TEST_F(OsFiles, SaveMakesFoldersAndWritesInPieces) {
    std::string data(70000, 0);
    // The values follow i * 7 and repeat only every 256 bytes, so a piece written at a slightly
    // wrong place shows up in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    EXPECT_EQ(osSaveFile("new\\sub\\f.dat", data.data(), 70000), 70000);
    EXPECT_EQ(readWholeFile("new/sub/f.dat"), data);
    // Null data with length 0 is a valid save and still creates the file.
    EXPECT_EQ(osSaveFile("new\\sub\\empty.dat", nullptr, 0), 0);
    EXPECT_EQ(osFileSize("new\\sub\\empty.dat"), 0);
}

TEST_F(OsFiles, SaveFallsBackToTheOverlayWhenThePathCannotBeWritten) {
    // A file stands where the folder would have to be, so the folders below it cannot be made and
    // the save goes to the overlay. The full length is still returned and nothing is logged.
    writeWholeFile("blocked", "a file where a folder should be");
    std::string data(70000, 'z');
    EXPECT_EQ(osSaveFile("blocked\\sub\\f.dat", data.data(), 70000), 70000);
    EXPECT_EQ(readWholeFile((overlay + "blocked/sub/f.dat").c_str()), data);
    EXPECT_EQ(osFileExists("blocked\\sub\\f.dat"), 1);
    EXPECT_EQ(readWholeFile("error.log"), "");
}

TEST_F(OsFiles, FullTablesAndFailuresAnswerAsTheCallersExpect) {
    put("f.txt", "0123456789abcdef");
    std::vector<int> slots;
    for (int i = 0; i < kOsFileSlots; ++i) slots.push_back(osOpenRead("f.txt"));
    EXPECT_EQ(slots.back(), kOsFileSlots - 1);
    // A full table gives -2 for reading, which sets it apart from the -1 of a missing file.
    // Opening for writing answers -1 and logs the reason.
    EXPECT_EQ(osOpenRead("f.txt"), -2);
    EXPECT_EQ(osOpenWrite("g.txt"), -1);
    EXPECT_EQ(readWholeFile("error.log"), "OpenWrite (g.txt): too many files open\r\n");
    osClose(3);
    EXPECT_EQ(osOpenRead("missing.txt"), -1);
    // Slot 3 was freed above, and the failed open in between did not use it up.
    EXPECT_EQ(osOpenRead("f.txt"), 3);

    // A seek answers with the position before it: 0 at first, then 10.
    EXPECT_EQ(osSeek(3, 10), 0);
    EXPECT_EQ(osSeek(3, 0), 10);
    EXPECT_EQ(osTell(3), 0);
    char buf[32];
    // Asking for 32 bytes gives the 16 that the file has.
    EXPECT_EQ(osRead(3, buf, 32), 16);
    for (int bad : {-1, 64, 200}) {
        EXPECT_EQ(osFileLength(bad), -1);
        EXPECT_EQ(osTell(bad), -1);
        EXPECT_EQ(osSeek(bad, 0), -1);
        EXPECT_EQ(osRead(bad, buf, 1), -1);
        EXPECT_EQ(osWrite(bad, buf, 1), -1);
    }
}

TEST_F(OsFiles, NamesMatchWithoutCase) {
    put("Data/System.RPK", "pack");
    EXPECT_EQ(osFileExists("data\\system.rpk"), 1);
    EXPECT_EQ(read("DATA/SYSTEM.rpk"), "pack");
    EXPECT_EQ(osSaveFile("data\\SYSTEM.RPK", "new", 3), 3);
    EXPECT_EQ(readWholeFile("Data/System.RPK"), "new");  // the same file, not a second one
}

TEST_F(OsFiles, DeleteRemovesFilesAndEmptyFoldersInBothPlaces) {
    put("x/y.txt", "1");
    EXPECT_EQ(osDeleteFile("x\\y.txt"), 0);
    EXPECT_EQ(osFileExists("x\\y.txt"), 0);
    // The same call removes a folder, which works here because its only file has just been
    // deleted.
    EXPECT_EQ(osDeleteFile("x"), 0);
    put(overlay + "left/z.txt", "2");
    EXPECT_EQ(osDeleteFile("left\\z.txt"), 0);
    EXPECT_EQ(osDeleteFile("left"), 0);
    struct stat st;
    // Looks at the disk directly to make sure the folder is gone from the overlay itself.
    EXPECT_NE(stat((overlay + "left").c_str(), &st), 0);
    EXPECT_EQ(osDeleteFile("never.txt"), -1);
    EXPECT_EQ(readWholeFile("error.log"), "");
}

TEST_F(OsFiles, CopyReplacesAndMoveNeverDoes) {
    put("src.txt", "source");
    put("dst.txt", "target");
    EXPECT_EQ(osCopyFile("src.txt", "dst.txt"), 0);
    EXPECT_EQ(readWholeFile("dst.txt"), "source");
    EXPECT_EQ(osCopyFile("src.txt", "deep\\er\\copy.txt"), 0);
    EXPECT_EQ(readWholeFile("deep/er/copy.txt"), "source");

    // The refused move leaves the source in place, which the second move relies on.
    EXPECT_EQ(osMoveFile("src.txt", "dst.txt"), -1);
    // Only the start is compared, because the reason after it may differ between systems.
    EXPECT_NE(readWholeFile("error.log").find("Move (src.txt to dst.txt): "), std::string::npos);
    EXPECT_EQ(osMoveFile("src.txt", "moved\\here.txt"), 0);
    EXPECT_EQ(readWholeFile("moved/here.txt"), "source");
    EXPECT_EQ(osFileExists("src.txt"), 0);
    EXPECT_EQ(osCopyFile("nothing.txt", "x.txt"), -1);
}

TEST_F(OsFiles, FileTimesUseThePackedForm) {
    put("t.txt", "t");
    std::tm tm{};
    tm.tm_year = 103;
    tm.tm_mon = 10;
    tm.tm_mday = 3;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 38;
    // timegm reads the fields as UTC, so the expected value does not depend on the machine's time
    // zone.
    utimbuf times{timegm(&tm), timegm(&tm)};
    ASSERT_EQ(utime("t.txt", &times), 0);
    // From the lowest bits up this holds 9 (38 / 4), 45, 13, 3, 11 and 23, the years from 1980 to
    // 2003.
    EXPECT_EQ(osFileTime("t.txt"), 0x17B1B6D9);
    EXPECT_EQ(osFileTime("missing.txt"), 0);

    int packed = packFileTime(1700000000);  // a time stored with a class file
    EXPECT_EQ(osSetFileTime("t.txt", packed), 0);
    EXPECT_EQ(osFileTime("T.TXT"), packed);
    EXPECT_LE(1700000000 - unpackFileTime(packed), 3);  // 4-second steps
    EXPECT_EQ(osSetFileTime("missing.txt", packed), -1);
}

// Lists a pattern's matches, with a slash after folder names. If the search cannot start, the
// error code comes back as the only entry. The first call already delivers a name, hence the do
// loop, and asking once more after the last one must give -3. Names are sorted because a folder
// may list them in any order.
std::vector<std::string> search(const char* pattern) {
    std::vector<std::string> names;
    char name[256];
    int isDir = 0;
    int s = osFindFirst(pattern, name, sizeof name, &isDir);
    if (s < 0) return {std::to_string(s)};
    do names.push_back(std::string(name) + (isDir ? "/" : ""));
    while (osFindNext(s, name, sizeof name, &isDir) == 0);
    EXPECT_EQ(osFindNext(s, name, sizeof name, &isDir), -3);
    EXPECT_EQ(osFindClose(s), 0);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(OsFiles, SearchesListWhatTheFolderHolds) {
    put("Music/Roam_Ride/b.mp3", "");
    put("Music/Roam_Ride/A.wav", "");
    put("Music/Roam_Ride/sub/c.MP3", "");
    EXPECT_EQ(search("music\\roam_ride\\*.*"), (std::vector<std::string>{"../", "./", "A.wav", "b.mp3", "sub/"}));
    // The extension matches without regard to case, and c.MP3 is missing because searches do not
    // go into subfolders.
    EXPECT_EQ(search("Music\\Roam_Ride\\*.MP3"), (std::vector<std::string>{"b.mp3"}));
    EXPECT_EQ(search("Music\\Roam_Ride\\*.ogg"), (std::vector<std::string>{"-2"}));
    EXPECT_EQ(search("Nothing\\*.*"), (std::vector<std::string>{"-2"}));
    EXPECT_EQ(osFindNext(-1, nullptr, 0, nullptr), -1);
    // Slot 5 is a valid number with no search open, which gives -2; numbers outside the table,
    // such as -1 and 64, give -1.
    EXPECT_EQ(osFindNext(5, nullptr, 0, nullptr), -2);
    EXPECT_EQ(osFindClose(64), -1);
    EXPECT_EQ(osFindClose(5), -2);
}

}  // namespace
