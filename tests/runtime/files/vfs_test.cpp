/*
 * Checks the file layer that puts the data.rfi archive in front of loose files on disk, through
 * real files in the working folder. A test writes its files, and any archive before Vfs::init,
 * since init is what loads data.rfi or logs why it was ignored. Handles come in two ranges, from 1
 * for cached disk files and from kVfsArchiveBase for archived ones, and both go through the same
 * calls. Closed disk files stay in the cache, which is why reopening, moving and removing are
 * tested together with it.
 */
#include "runtime/files/vfs.h"

#include "runtime/core/memory.h"
#include "runtime/files/osfile.h"
#include "runtime/files/rfi.h"
#include "runtime/core/sync.h"
#include "support/files.h"
#include "tools/rfi_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The temporary stream closes at the end of the statement, so the archive is complete on disk when
// Vfs::init reads it.
void writeArchive(const RfiWriter& w) {
    std::vector<std::uint8_t> image = w.build();
    std::ofstream("data.rfi", std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                       static_cast<std::streamsize>(image.size()));
}

std::vector<std::string> listNames(const char* pattern) {
    std::vector<std::string> names;
    char name[256];
    int isDir = 0;
    int l = Vfs::findFirst(pattern, name, sizeof name, &isDir);
    if (l < 0) return names;
    do names.push_back(name);
    while (Vfs::findNext(l, name, sizeof name, &isDir) == 0);
    // A search that has run out keeps giving -1 until it is closed.
    EXPECT_EQ(Vfs::findNext(l, name, sizeof name, &isDir), -1);
    EXPECT_EQ(Vfs::findClose(l), 0);
    return names;
}

class VfsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A leftover log would break the exact comparison of its text, and a leftover archive
        // would be loaded by the next Vfs::init.
        std::remove("error.log");
        std::remove("data.rfi");
        initSemaphoreTable();
        initTempFolder();
        AsyncLoader::start();
        Rfi::init();
    }
    void TearDown() override {
        // The loader stops first, while the file layer and the semaphores still exist; they are
        // taken down after it.
        AsyncLoader::stop();
        Vfs::shutdown();
        closeTempFolder();
        closeAllSemaphores();
    }
    // Does a single read, so it returns at most 256 bytes from the current position. A failed read
    // gives "<error>", which can't be confused with an empty file.
    std::string readAll(VfsHandle h) {
        char buf[256];
        int n = Vfs::read(h, buf, sizeof buf);
        return n < 0 ? "<error>" : std::string(buf, static_cast<std::size_t>(n));
    }
};

TEST_F(VfsTest, ArchiveFilesShadowLooseOnesAndWritesGoToDisk) {
    mkdir("Data", 0755);
    writeWholeFile("Data/a.txt", "loose");
    RfiWriter w;
    w.addFile("Data\\a.txt", "archived");
    writeArchive(w);
    Vfs::init();
    ASSERT_TRUE(Vfs::hasArchive());

    VfsHandle h = Vfs::open("Data/a.txt");
    EXPECT_GE(h, kVfsArchiveBase);
    // "archived" has 8 letters and "loose" 5, so the size already tells which file was opened.
    EXPECT_EQ(Vfs::size(h), 8);
    EXPECT_EQ(readAll(h), "archived");
    EXPECT_EQ(Vfs::write(h, "x", 1), -1);
    Vfs::close(h);

    VfsHandle out = Vfs::openWrite("Data/a.txt");
    ASSERT_GE(out, 1);
    ASSERT_LE(out, kVfsCacheEntries);
    EXPECT_EQ(Vfs::write(out, "new", 3), 3);
    Vfs::close(out);
    EXPECT_EQ(readWholeFile("Data/a.txt"), "new");
    EXPECT_EQ(Vfs::exists("data\\A.TXT"), 1);
    // An archived file has no time of its own here: it reports that of data.rfi, even just after
    // the loose copy was written.
    EXPECT_EQ(Vfs::fileTime("Data\\a.txt"), osFileTime("data.rfi"));
}

TEST_F(VfsTest, ReadHandlesAreCachedAndReused) {
    Vfs::init();
    writeWholeFile("ten.bin", "0123456789");
    VfsHandle h = Vfs::open("ten.bin");
    ASSERT_GT(h, 0);
    // The second argument is the origin: 0 the start, 1 the end, 2 the current position. The
    // result is the position before the move. After "6789" the file stands at 10, so the next seek
    // returns 10 and goes to 2; the one after returns 2 and goes to 5.
    EXPECT_EQ(Vfs::seek(h, 1, -4), 0);
    EXPECT_EQ(readAll(h), "6789");
    EXPECT_EQ(Vfs::seek(h, 0, 2), 10);
    EXPECT_EQ(Vfs::seek(h, 2, 3), 2);
    EXPECT_EQ(readAll(h), "56789");
    EXPECT_EQ(Vfs::seek(h, 3, 0), -1);
    Vfs::close(h);
    VfsHandle again = Vfs::open("ten.bin");
    EXPECT_EQ(again, h);
    EXPECT_EQ(readAll(again), "0123456789");  // positioned at 0
    Vfs::close(again);
    // Zero and below, one past the last cache entry, and an archive handle that was never opened.
    for (int bad : {0, -1, 32, kVfsArchiveBase + 3}) {
        EXPECT_EQ(Vfs::size(bad), -1) << bad;
        EXPECT_EQ(Vfs::read(bad, nullptr, 1), -1) << bad;
        EXPECT_EQ(Vfs::seek(bad, 0, 0), -1) << bad;
    }
}

TEST_F(VfsTest, ThirtyOneFilesInUseLeaveNoEntryForTheThirtySecond) {
    Vfs::init();
    std::vector<VfsHandle> open;
    for (int i = 0; i < kVfsCacheEntries; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 'f');
        writeWholeFile(name.c_str(), "x");
        open.push_back(Vfs::open(name.c_str()));
        EXPECT_EQ(open.back(), i + 1);
    }
    writeWholeFile("last", "x");
    EXPECT_EQ(Vfs::open("last"), 0);
    Vfs::close(open[4]);
    EXPECT_EQ(Vfs::open("last"), 5);  // the idle entry is reused for another path
    // open[4] still holds 5, which now stands for "last", so this closes that file too.
    for (VfsHandle h : open) Vfs::close(h);
}

TEST_F(VfsTest, LoadFileReadsWholeFilesAndReportsEmptyOnesAsNoMemory) {
    Vfs::init();
    writeWholeFile("data.txt", "payload");
    writeWholeFile("empty.txt", "");
    void* buffer = nullptr;
    EXPECT_EQ(Vfs::loadFile("DATA.TXT", &buffer), 7);
    EXPECT_EQ(std::string(static_cast<char*>(buffer), 7), "payload");
    memFree(buffer);
    // The pointer still holds the freed address. Null asks loadFile to allocate, while a non-null
    // pointer is taken as the caller's buffer, as with "given" below.
    buffer = nullptr;
    EXPECT_EQ(Vfs::loadFile("empty.txt", &buffer), -2);
    EXPECT_EQ(Vfs::loadFile("missing.txt", &buffer), -1);
    char small[3];
    void* given = small;
    EXPECT_EQ(Vfs::loadFile("data.txt", &given, sizeof small), 3);  // never past the caller's buffer
    EXPECT_EQ(std::string(small, 3), "pay");
}

TEST_F(VfsTest, ListingsAreSortedWithoutCase) {
    Vfs::init();
    mkdir("Music", 0755);
    mkdir("Music/Roam_Ride", 0755);
    // Created in the order b, A, c, so the expected order has to come from sorting.
    for (const char* f : {"Music/Roam_Ride/b.mp3", "Music/Roam_Ride/A.wav", "Music/Roam_Ride/c.MP3"})
        writeWholeFile(f, "");
    EXPECT_EQ(listNames("music/roam_ride/*.*"), (std::vector<std::string>{".", "..", "A.wav", "b.mp3", "c.MP3"}));
    EXPECT_EQ(Vfs::findClose(40), -1);
    char name[256];
    int isDir = 0;
    EXPECT_LT(Vfs::findFirst("nowhere\\*.*", name, sizeof name, &isDir), 0);
}

TEST_F(VfsTest, ArchiveListingsComeFromTheArchiveAlone) {
    RfiWriter w;
    w.addFile("Cars\\b.cfg", "");
    w.addFile("Cars\\A.cfg", "");
    writeArchive(w);
    mkdir("Cars", 0755);
    writeWholeFile("Cars/loose.cfg", "");
    Vfs::init();
    // The folder exists in the archive, so the disk folder of the same name is not merged in and
    // loose.cfg stays out.
    EXPECT_EQ(listNames("Cars\\*.cfg"), (std::vector<std::string>{"A.cfg", "b.cfg"}));
}

TEST_F(VfsTest, ADamagedArchiveIsRefusedAndLooseFilesServe) {
    RfiWriter w;
    w.addFile("a.txt", "archived");
    std::vector<std::uint8_t> image = w.build();
    image.resize(image.size() - 4);  // cut short
    std::ofstream("data.rfi", std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                       static_cast<std::streamsize>(image.size()));
    writeWholeFile("a.txt", "loose");
    Vfs::init();
    EXPECT_FALSE(Vfs::hasArchive());
    EXPECT_EQ(readWholeFile("error.log"), "data.rfi: damaged archive ignored (a file lies past the end)\r\n");
    VfsHandle h = Vfs::open("a.txt");
    EXPECT_EQ(readAll(h), "loose");
    Vfs::close(h);
}

TEST_F(VfsTest, CopyMoveAndRemoveCloseTheCachedHandleFirst) {
    Vfs::init();
    writeWholeFile("a.txt", "A");
    VfsHandle h = Vfs::open("a.txt");
    Vfs::close(h);  // idle, but its OS file stays open
    EXPECT_EQ(Vfs::move("a.txt", "b.txt"), 0);
    EXPECT_EQ(readWholeFile("b.txt"), "A");
    EXPECT_EQ(Vfs::copy("b.txt", "c.txt"), 0);
    EXPECT_EQ(Vfs::remove("b.txt"), 0);
    EXPECT_EQ(Vfs::exists("b.txt"), 0);
    EXPECT_EQ(Vfs::exists("c.txt"), 1);
    // The moved file must not be served under its old path by the entry cached before the move.
    VfsHandle again = Vfs::open("a.txt");
    EXPECT_EQ(again, 0);
}

}  // namespace
