/*
 * Checks the archive reader from two sides: what lookups, open slots and searches give on a good
 * image, and which images setImage takes or refuses. The fixture tests share one small image made
 * by RfiWriter, while the tests after them lay out their own bytes, entry by entry or by patching
 * a good image. Rfi keeps its image and slots between calls, so Rfi::init has to run between tests
 * or one would see the state of another. Paths resolve only once setImage has accepted an image,
 * and a refused image leaves Rfi without one.
 */
#include "runtime/files/rfi.h"

#include "tools/rfi_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class Archive : public ::testing::Test {
protected:
    void SetUp() override {
        Rfi::init();
        RfiWriter w;
        w.addFolder("Data\\cars");
        w.addFile("readme.txt", std::string(120, 'r'));
        w.addFile("Data\\a.cfg", "A");
        w.addFile("Data\\b.Cfg", "B");
        w.addFile("Data\\c.cfg.bak", "C");
        // With its NUL this name fills the 32-byte name field of an entry exactly, so it is the
        // longest that fits.
        w.addFile("Data\\" + std::string(31, 'n'), "long");
        image = w.build();
        ASSERT_TRUE(Rfi::setImage(image.data(), image.size()));
    }
    void TearDown() override { Rfi::init(); }
    // A member rather than a local of SetUp, so the bytes handed to setImage last until TearDown
    // has reset Rfi.
    std::vector<std::uint8_t> image;
};

// The second argument of lookup picks the kind: true finds files and false finds folders, so the
// folder "cars" is null when asked for as a file. contains counts files alone, hence false for
// "Data".
TEST_F(Archive, LooksPathsUpWithoutCaseAndByKind) {
    EXPECT_NE(Rfi::lookup("data\\CARS", false).bytes, nullptr);
    EXPECT_EQ(Rfi::lookup("data\\cars", true).bytes, nullptr);
    EXPECT_TRUE(Rfi::contains("README.TXT"));
    // A file can't serve as a folder step in a path.
    EXPECT_FALSE(Rfi::contains("readme.txt\\x"));
    EXPECT_FALSE(Rfi::contains("Data"));
    EXPECT_TRUE(Rfi::contains(("Data\\" + std::string(31, 'N')).c_str()));
    // One character more than the stored name: a lookup that compared just the first 31 would
    // wrongly match.
    EXPECT_FALSE(Rfi::contains(("Data\\" + std::string(32, 'n')).c_str()));
    EXPECT_FALSE(Rfi::contains("missing.txt"));
}

TEST_F(Archive, ReadsStopAtTheEndOfTheFile) {
    int slot = Rfi::open("readme.txt");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Rfi::size(slot), 120u);
    char buf[100];
    EXPECT_EQ(Rfi::seek(slot, 90), 0u);
    // From 90 in a file of 120 bytes 30 are left, so the read comes back short; the next one gives
    // 0, which means the end and not an error. A closed slot gives -1 instead.
    EXPECT_EQ(Rfi::read(slot, buf, 100), 30);
    EXPECT_EQ(Rfi::read(slot, buf, 100), 0);
    EXPECT_EQ(Rfi::tell(slot), 120u);
    Rfi::seek(slot, 5000);  // no clamping, and no read past the end either
    EXPECT_EQ(Rfi::read(slot, buf, 100), 0);
    Rfi::close(slot);
    EXPECT_EQ(Rfi::size(slot), 0xFFFFFFFFu);
    EXPECT_EQ(Rfi::read(slot, buf, 1), -1);
    EXPECT_EQ(Rfi::tell(slot), 0u);
}

// open hands out the lowest free slot, so the results count up from 0, and once the table is full
// it gives -1. Closing 7 leaves that as the one free slot, which the next open must take.
TEST_F(Archive, ThirtyThirdOpenFails) {
    for (int i = 0; i < kRfiOpenSlots; ++i) EXPECT_EQ(Rfi::open("Data\\a.cfg"), i);
    EXPECT_EQ(Rfi::open("Data\\a.cfg"), -1);
    Rfi::close(7);
    EXPECT_EQ(Rfi::open("Data\\b.cfg"), 7);
}

// Collects the names a search gives, with "/" after folders so that one comparison checks both
// name and kind. A negative handle means nothing matched, and then there is no search to close.
std::vector<std::string> list(const char* pattern) {
    std::vector<std::string> names;
    char name[64];
    int isDir = 0;
    int s = Rfi::findFirst(pattern, name, sizeof name, &isDir);
    if (s < 0) return names;
    do names.push_back(std::string(name) + (isDir ? "/" : ""));
    while (Rfi::findNext(s, name, sizeof name, &isDir) == 0);
    EXPECT_EQ(Rfi::findClose(s), 0);
    return names;
}

TEST_F(Archive, SearchesSelectByExtension) {
    // The extension is what follows the last dot, so "c.cfg.bak" is not a match. Case is ignored
    // in the pattern but kept in the names returned.
    EXPECT_EQ(list("Data\\*.CFG"), (std::vector<std::string>{"a.cfg", "b.Cfg"}));
    EXPECT_EQ(list("data\\*.*"),
              (std::vector<std::string>{"cars/", "a.cfg", "b.Cfg", "c.cfg.bak", std::string(31, 'n')}));
    // "*.*" also takes names without a dot, such as folders. It lists one level: nothing from
    // inside Data appears.
    EXPECT_EQ(list("*.*"), (std::vector<std::string>{"Data/", "readme.txt"}));
    EXPECT_TRUE(list("Data\\*").empty());
    EXPECT_TRUE(list("Data\\*.j*").empty());
    EXPECT_TRUE(list("Nothing\\*.*").empty());
    // No search has this handle, so the call must fail before it touches the null buffer.
    EXPECT_EQ(Rfi::findNext(40, nullptr, 0, nullptr), -1);
    EXPECT_EQ(Rfi::findClose(-1), -1);
}

TEST_F(Archive, LongNamesAreCutToTheCallersBuffer) {
    char small[8];
    int isDir = 0;
    int s = Rfi::findFirst("readme.txt\\..\\*.txt", small, sizeof small, &isDir);
    EXPECT_EQ(s, -1);  // the folder part must name a folder
    s = Rfi::findFirst("*.txt", small, sizeof small, &isDir);
    ASSERT_GE(s, 0);
    // Seven characters and the NUL fill the 8 bytes; the cut name is still terminated.
    EXPECT_STREQ(small, "readme.");
    Rfi::findClose(s);
}

// An image written entry by entry, at the offsets the test gives.
struct ImageBuilder {
    std::vector<std::uint8_t> bytes;
    // Writes one 44-byte entry: three little-endian words, then a 32-byte name field padded with
    // zeros. The image grows as needed, so entries may be written in any order. The name may have
    // at most 31 characters if it is to keep its NUL.
    void entry(std::size_t at, std::uint32_t offset, std::uint32_t size, std::uint32_t flags, const char* name) {
        if (bytes.size() < at + 44) bytes.resize(at + 44, 0);
        const std::uint32_t words[3] = {offset, size, flags};
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < 4; ++i) bytes[at + 4 * w + i] = static_cast<std::uint8_t>(words[w] >> (8 * i));
        std::memset(&bytes[at + 12], 0, 32);
        std::memcpy(&bytes[at + 12], name, std::strlen(name));
    }
    void folder(std::size_t at, const char* name, std::uint32_t array) { entry(at, array, 0, 1, name); }
    void file(std::size_t at, const char* name, std::uint32_t contents, std::uint32_t size) {
        entry(at, contents, size, 0, name);
    }
    void end(std::size_t at) { entry(at, 0, 0, 0, ""); }
    // Puts file contents at the current end and returns their offset. Entries that lie beyond that
    // end must be written first, or they would overwrite the contents.
    std::size_t append(const std::string& contents) {
        std::size_t at = bytes.size();
        bytes.insert(bytes.end(), contents.begin(), contents.end());
        return at;
    }
};

// Folders may share an array, or the empty array of empty folders: neither leaves the image nor
// loops, so such an image is taken.
TEST(ArchiveImage, FoldersMayShareArrays) {
    ImageBuilder b;
    b.folder(0, "more", 44);  // the rest of the root array, all but itself
    b.folder(44, "cars", 264);
    b.folder(88, "Trucks", 264);
    b.folder(132, "empty1", 352);
    b.folder(176, "empty2", 352);
    b.end(220);
    b.end(308);
    b.end(352);
    std::uint32_t contents = static_cast<std::uint32_t>(b.append("round"));
    b.file(264, "wheel.txt", contents, 5);
    const char* reason = nullptr;
    ASSERT_TRUE(Rfi::setImage(b.bytes.data(), b.bytes.size(), &reason)) << reason;
    EXPECT_TRUE(Rfi::contains("cars\\wheel.txt"));
    EXPECT_TRUE(Rfi::contains("TRUCKS\\wheel.TXT"));
    EXPECT_TRUE(Rfi::contains("more\\trucks\\wheel.txt"));
    // The array of "more" starts at 44, after its own entry at 0, so "more" is not found inside
    // itself.
    EXPECT_FALSE(Rfi::contains("more\\more\\cars\\wheel.txt"));
    EXPECT_NE(Rfi::lookup("empty2", false).bytes, nullptr);
    char name[32];
    int isDir = 0;
    EXPECT_EQ(Rfi::findFirst("empty1\\*.*", name, sizeof name, &isDir), -1);
    int slot = Rfi::open("trucks\\wheel.txt");
    // Zeroed so that the five bytes read are followed by a NUL for the string comparison.
    char text[8] = {};
    EXPECT_EQ(Rfi::read(slot, text, 8), 5);
    EXPECT_STREQ(text, "round");
    Rfi::init();
}

// Sharing lets the paths grow exponentially with the depth; the check's work must not.
TEST(ArchiveImage, ACheckOfSharedFoldersStaysWithinTheImage) {
    ImageBuilder b;
    const int levels = 64;
    for (int level = 0; level < levels; ++level) {
        // A level takes three entries of 44 bytes: "l", "r" and the end marker. Both folders point
        // to the next level, so 64 levels give 2^64 paths through some 200 entries; a check that
        // followed each path would not finish.
        std::size_t at = static_cast<std::size_t>(level) * 132;
        std::uint32_t next = static_cast<std::uint32_t>(at + 132);
        b.folder(at, "l", next);
        b.folder(at + 44, "r", next);
        b.end(at + 88);
    }
    std::size_t last = static_cast<std::size_t>(levels) * 132;
    // The end marker goes in first to make the image reach past the file entry. Otherwise the "x"
    // would be appended at 8448, just where that entry is written.
    b.end(last + 44);
    b.file(last, "deep.txt", static_cast<std::uint32_t>(b.append("x")), 1);
    ASSERT_TRUE(Rfi::setImage(b.bytes.data(), b.bytes.size()));
    std::string path;
    for (int level = 0; level < levels; ++level) path += level % 2 ? "r\\" : "l\\";
    EXPECT_TRUE(Rfi::contains((path + "deep.txt").c_str()));
    Rfi::init();
}

// Damaged images, each refused whole before any lookup can read outside them.
TEST(ArchiveImage, DamagedImagesAreRefused) {
    RfiWriter w;
    w.addFile("Data\\a.txt", "hello");
    w.addFile("b.txt", "world");
    const std::vector<std::uint8_t> good = w.build();
    auto put = [](std::vector<std::uint8_t>& img, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) img[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> image;
    };
    std::vector<Case> cases;
    // 50 bytes hold the first root entry and only 6 bytes of the second.
    cases.push_back({"truncated root", std::vector<std::uint8_t>(good.begin(), good.begin() + 50)});
    cases.push_back({"cut before the contents", std::vector<std::uint8_t>(good.begin(), good.end() - 3)});
    auto img = good;
    put(img, 0, 0x7FFFFFF0);  // folder "Data" points far past the end
    cases.push_back({"folder offset past the end", img});
    img = good;
    put(img, 44 + 4, 0xFFFFFFFF);  // "b.txt" claims an absurd size
    cases.push_back({"absurd file size", img});
    img = good;
    put(img, 44, 0xFFFFFFF0);  // "b.txt" contents far past the end
    cases.push_back({"file offset past the end", img});
    img = good;
    std::memset(&img[12], 'x', 32);  // a name without its NUL
    cases.push_back({"unterminated name", img});
    {
        std::vector<std::uint8_t> loop = good;
        // Data's first entry becomes a folder whose array is Data's own array.
        std::uint32_t dataArray = loop[0] | loop[1] << 8 | loop[2] << 16 | loop[3] << 24;
        put(loop, dataArray + 8, 1);
        put(loop, dataArray, dataArray);
        cases.push_back({"folder that contains itself", loop});
    }
    {
        // Two folders, each the other's only content: a loop through two paths.
        ImageBuilder b;
        // The root's "a" leads to the array at 88, whose "b" leads to 176, whose "a" leads back to
        // 88. No array holds itself directly, so comparing a folder with its own parent would not
        // find the loop.
        b.folder(0, "a", 88);
        b.end(44);
        b.folder(88, "b", 176);
        b.end(132);
        b.folder(176, "a", 88);
        b.end(220);
        cases.push_back({"folders that contain each other", b.bytes});
    }
    {
        std::vector<std::uint8_t> open = good;
        // Replace every end marker with a non-zero offset: the root array never ends.
        for (std::size_t at = 0; at + 44 <= open.size(); at += 44)
            if (!(open[at] | open[at + 1] | open[at + 2] | open[at + 3])) put(open, at, 1);
        cases.push_back({"arrays without their end", open});
    }
    // Gives setImage a valid pointer, so the zero size alone has to cause the refusal.
    const std::uint8_t none = 0;
    EXPECT_FALSE(Rfi::setImage(&none, 0));  // an empty file
    for (const Case& c : cases) {
        Rfi::init();
        // Set to null for each case, so a reason left by the previous one can't pass for this one.
        const char* reason = nullptr;
        EXPECT_FALSE(Rfi::setImage(c.image.data(), c.image.size(), &reason)) << c.what;
        EXPECT_NE(reason, nullptr) << c.what;
        EXPECT_FALSE(Rfi::hasImage()) << c.what;
        EXPECT_FALSE(Rfi::contains("b.txt")) << c.what;
    }
    Rfi::init();
    // The unpatched image is accepted, which shows that the refusals above come from the damage.
    EXPECT_TRUE(Rfi::setImage(good.data(), good.size()));
    EXPECT_TRUE(Rfi::contains("data\\A.TXT"));
    Rfi::init();
}

}  // namespace
