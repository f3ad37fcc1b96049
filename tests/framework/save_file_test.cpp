// Save data: the values and the directory as bytes, references to pack and run-time resources
// and their side files, version 1 files, damaged directories, and the File natives from a script.
#include "framework/save_file.h"
#include "framework_fixture.h"
#include "resources/runtime_nodes.h"
#include "runtime/core/byteorder.h"
#include "runtime/core/memory.h"
#include "tools/pack_writer.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The bytes are in little-endian order, so u32(0x00011234) gives 34 12 01 00. The string takes an
// explicit count of 4; without it, it would end at the first zero byte.
std::string u32(std::uint32_t v) {
    char b[4];
    putU32LE(b, v);
    return std::string(b, 4);
}

// Paths handed to the side-file writers, in call order. It is a global because the hooks are plain
// functions without a context argument.
std::vector<std::string> gSavedSides;

// Stands in for both writers. It reports success with 1 but puts nothing on disk, so a save made
// here names side files that do not exist.
int recordSave(ResourceNode*, const char* path) {
    gSavedSides.push_back(path);
    return 1;
}

// A pack file the engine can read, so that its resources have a pack.
void writePack(const char* name) {
    // The contents are the same for each name. The tests build resource ids by hand from the
    // pack's index, so 0x1234 needs no node behind it.
    PackWriter w;
    PackNodeRecord node;
    node.id = 1;
    node.type = 8;
    node.alias = "t";
    w.addNode(node);
    std::vector<std::uint8_t> bytes = w.build();
    writeWholeFile(name, std::string(bytes.begin(), bytes.end()));
}

// Eight bytes: four letters, the bytes 0 and 1, the version and a zero. The count of 6 is needed
// because the literal has a zero inside, where a plain conversion would stop.
std::string header(int version) { return std::string("SDAT\0\x01", 6) + static_cast<char>(version) + std::string(1, '\0'); }

}  // namespace

// Puts recording writers around each test. saveDataHooks() is state outside the fixture, so what
// SetUp() installs must be taken out in TearDown(), or a later test would still call recordSave().
class SaveFileTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        gSavedSides.clear();
        saveDataHooks() = SaveDataHooks{recordSave, recordSave};
    }
    void TearDown() override {
        saveDataHooks() = SaveDataHooks{};
        FrameworkTest::TearDown();
    }
    static ResourceNode* texture(const char* definition) {
        // The terminating zero is part of the data, hence the + 1. The node is given a copy in a
        // memAlloc block because the argument is a literal; the block is not freed here.
        std::size_t n = std::strlen(definition) + 1;
        void* block = memAlloc(static_cast<std::ptrdiff_t>(n));
        std::memcpy(block, definition, n);
        return createTextureNode(ResourceRef(), block, n);
    }
};

// The expected bytes are spelled out by hand, since a layout change made to writer and reader
// alike would still pass a round trip.
TEST_F(SaveFileTest, ValuesAndTheDirectoryAreWrittenAsTheFormatSays) {
    writePack("cars.rpk");
    writePack("city.rpk");
    int cars = resourceEngine().registerPack("cars.rpk");
    int city = resourceEngine().registerPack("city.rpk");
    // A pack resource's id has the pack's index in the upper 16 bits and the resource's number in
    // the lower 16: with index 1, street is 0x00010007.
    std::uint32_t wheel = static_cast<std::uint32_t>(cars) << 16 | 0x1234;
    std::uint32_t door = static_cast<std::uint32_t>(cars) << 16 | 0x0002;
    std::uint32_t street = static_cast<std::uint32_t>(city) << 16 | 0x0007;
    ResourceNode* dent1 = createMeshNode(ResourceRef(), "dent.scx");
    ResourceNode* dent2 = createMeshNode(ResourceRef(), "dent2.scx");
    ResourceNode* paint = texture("sourcefile cars\\paint.jpg\r\nflags 1\r\n");
    // The folder is spelled with capitals here and in lower case in the read-back test; both must
    // count as a saved image. The source of paint, under cars, must not.
    ResourceNode* decal = texture("SourceFile Save\\decal.jpg\r\n");

    SaveFile file;
    ASSERT_TRUE(file.open("career.sav", 1));
    EXPECT_EQ(file.writeWord(7), 4);
    file.writeWord(0x40200000);  // 2.5f
    file.writeString(nullptr);
    file.writeString("");
    file.writeString("abc");
    // Keys are given at first use and then reused. Wheel makes cars.rpk pack 1, street makes
    // city.rpk pack 2, and door goes back to 1. Among the run-time resources dent1 is 1, dent2 is
    // 2, paint is 3 and decal is 4.
    file.writeResource(wheel);
    file.writeResource(wheel);
    file.writeResource(street);
    file.writeResource(door);
    file.writeResource(dent1->id);
    file.writeResource(dent2->id);
    file.writeResource(dent1->id);
    file.writeResource(paint->id);
    file.writeResource(decal->id);
    file.writeResource(0);
    file.close();

    // A string is its length with the terminator, then its bytes: null is 0 alone, "" is 1 and a
    // zero byte, "abc" is 4 and four bytes, which keeps null and empty apart. A pack reference has
    // the file's pack number, counted from 1, in its upper half; a run-time key has zero there,
    // and 0 means no resource.
    std::string values = u32(7) + u32(0x40200000) + u32(0) + u32(1) + std::string(1, '\0') + u32(4) +
                         std::string("abc", 4) + u32(0x00011234) + u32(0x00011234) + u32(0x00020007) +
                         u32(0x00010002) + u32(1) + u32(2) + u32(1) + u32(3) + u32(4) + u32(0);
    std::string paintText = "sourcefile cars\\paint.jpg\r\nflags 1\r\n";
    // First the number of resources, then key, type, text length and text for each; then the
    // number of packs, then number, name length with terminator, and name for each. Entries 1, 2
    // and 4 have length 0 because their data goes to side files, while paint's text stands here
    // without a terminator.
    std::string directory = u32(4) + u32(1) + u32(5) + u32(0) + u32(2) + u32(5) + u32(0) + u32(3) + u32(7) +
                            u32(static_cast<std::uint32_t>(paintText.size())) + paintText + u32(4) + u32(7) + u32(0) +
                            u32(2) + u32(1) + u32(9) + std::string("cars.rpk", 9) + u32(2) + u32(9) +
                            std::string("city.rpk", 9);
    // The directory's size comes last, so a reader can step back from the end of the file to where
    // the directory begins. Nothing else marks where the values stop.
    std::string expected = header(2) + values + directory + u32(static_cast<std::uint32_t>(directory.size()));
    EXPECT_EQ(readWholeFile("career.sav"), expected);
    // The suffix is the resource's key, so .3 is missing: paint was kept as text. Though dent1 was
    // written twice, it gets one side file.
    EXPECT_EQ(gSavedSides, (std::vector<std::string>{"career.sav.1", "career.sav.2", "career.sav.4"}))
        << "meshes and the texture whose source is a saved image go to side files";
}

TEST_F(SaveFileTest, WhatWasWrittenReadsBackWithResourcesMadeAnew) {
    writePack("cars.rpk");
    int cars = resourceEngine().registerPack("cars.rpk");
    std::uint32_t wheel = static_cast<std::uint32_t>(cars) << 16 | 0x1234;
    ResourceNode* dent = createMeshNode(ResourceRef(), "dent.scx");
    ResourceNode* paint = texture("sourcefile cars\\paint.jpg\r\n");
    ResourceNode* decal = texture("sourcefile save\\decal.jpg\r\n");
    {
        SaveFile out;
        ASSERT_TRUE(out.open("g.sav", 1));
        out.writeWord(42);
        out.writeString("garage");
        out.writeString(nullptr);
        out.writeResource(wheel);
        out.writeResource(dent->id);
        out.writeResource(paint->id);
        out.writeResource(decal->id);
        out.close();
    }
    // In another session the pack may have another index: the file names it.
    resourceEngine().deinit();
    // The restart drops the run-time nodes and the pack indexes, so dent, paint and decal must not
    // be used from here on. Giving index 0 to other.rpk makes cars.rpk land on another one.
    resourceEngine().init();
    int other = resourceEngine().registerPack("other.rpk");
    ASSERT_EQ(other, 0);

    SaveFile in;
    ASSERT_TRUE(in.open("g.sav", 0));
    ASSERT_EQ(in.packs().size(), 1u);
    // The file was opened before this call, so the index in packs() has to come from open()
    // itself. Registering the same name again gives that index for the comparison.
    int carsNow = resourceEngine().registerPack("cars.rpk");
    EXPECT_EQ(in.packs()[0].packIndex, carsNow);
    // The values carry no type of their own, so the reads must repeat the order of the writes: a
    // word, two strings, a pack reference, three run-time resources.
    EXPECT_EQ(in.readInt(), 42);
    std::string text;
    EXPECT_TRUE(in.readString(&text));
    EXPECT_EQ(text, "garage");
    EXPECT_FALSE(in.readString(&text)) << "null reads back as null";
    EXPECT_EQ(in.readResID(), static_cast<std::uint32_t>(carsNow) << 16 | 0x1234);

    ResourceNode* mesh = resourceEngine().findNode(in.readResID(), U_MESH);
    ASSERT_NE(mesh, nullptr);
    // The length of 21 is 18 characters, the line end and the terminating zero. The remade mesh
    // names its side file in place of dent.scx.
    EXPECT_EQ(std::string(static_cast<char*>(mesh->inlineData), mesh->dataLength), std::string("sourcefile g.sav.1\r\n", 21));
    ResourceNode* kept = resourceEngine().findNode(in.readResID(), U_TEXTURE);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(static_cast<char*>(kept->inlineData), "sourcefile cars\\paint.jpg\r\n");
    ResourceNode* side = resourceEngine().findNode(in.readResID(), U_TEXTURE);
    ASSERT_NE(side, nullptr);
    // The decal was the third run-time resource after dent and paint, hence .3. Its remade
    // definition gains a flags line and points to the side file, while paint came back with its
    // own text.
    EXPECT_STREQ(static_cast<char*>(side->inlineData), "sourcefile g.sav.3\r\nflags 1\r\n");
    EXPECT_TRUE(side->flags & RIF_UNREPRODUCABLE);
    // Reading does not stop where the values end: this is the directory's first word, its count of
    // three resources. The caller has to know how much was written.
    EXPECT_EQ(in.readInt(), 3) << "past the values the directory follows";
    in.close();
}

TEST_F(SaveFileTest, AVersionOneFileHasPacksOnlyAndAnUnlistedRuntimeKeyIsFatal) {
    std::string packs = u32(1) + u32(9) + std::string("cars.rpk", 9);
    // In version 1 one more word follows the directory's size; in version 2 the size is last. The
    // size here is 17: two words and the 9 bytes of the name. The values are a reference into pack
    // 1 and the run-time key 5, which nothing in the file lists.
    std::string file = header(1) + u32(0x00011234) + u32(5) + packs + u32(static_cast<std::uint32_t>(packs.size())) + u32(1);
    writeWholeFile("old.sav", file);
    SaveFile in;
    ASSERT_TRUE(in.open("old.sav", 0));
    EXPECT_TRUE(in.resources().empty());
    int cars = resourceEngine().registerPack("cars.rpk");
    EXPECT_EQ(in.readResID(), static_cast<std::uint32_t>(cars) << 16 | 0x1234);
    expectFatal([&] { in.readResID(); }, "ERROR! Unsaved resource!");
}

TEST_F(SaveFileTest, ADamagedDirectoryIsLoggedAndTheValuesStayReadable) {
    std::string values = u32(11) + u32(22);
    std::string longName(300, 'n');
    // The text in what both labels the case and must turn up in the log, so it has to match the
    // wording of the message.
    struct Case {
        const char* what;
        // Goes behind the two values; its last word is the claimed directory size. In the third
        // case a text of 500 bytes has 4 left. In the fourth, 316 is four words and 300 letters,
        // so the name fits the directory and is refused for its length alone. In the fifth,
        // 0x20000000 entries of at least 8 bytes make 2^32, which a 32-bit product would turn into
        // 0.
        std::string tail;
    } cases[] = {
        {"larger than the file", u32(0x7FFFFFF0)},
        {"more resource entries", u32(0x10000000) + u32(0) + u32(8)},
        {"runs past the directory", u32(1) + u32(1) + u32(7) + u32(500) + u32(0) + u32(20)},
        {"longer than its field", u32(0) + u32(1) + u32(1) + u32(300) + longName + u32(316)},
        {"more pack entries", u32(0) + u32(0x20000000) + u32(8)},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Starting without a log keeps an earlier case's message out of the searches below.
        std::remove("error.log");
        // A file of its own each: the file layer keeps the size of a file it has open.
        std::string name = "bad" + std::to_string(++n) + ".sav";
        writeWholeFile(name.c_str(), header(2) + values + c.tail);
        SaveFile in;
        ASSERT_TRUE(in.open(name.c_str(), 0)) << c.what;
        EXPECT_NE(errorLog().find("Damaged save file " + name), std::string::npos) << c.what << ": " << errorLog();
        EXPECT_NE(errorLog().find(c.what), std::string::npos) << c.what << ": " << errorLog();
        EXPECT_EQ(in.readInt(), 11) << c.what;
        EXPECT_EQ(in.readInt(), 22) << c.what;
    }
    // A string whose length says more than the file holds gives what is there.
    writeWholeFile("short.sav", header(0) + u32(1000) + "tail");
    SaveFile in;
    ASSERT_TRUE(in.open("short.sav", 0));
    std::string text;
    // A string that is cut off still counts as read: 1000 bytes are promised and 4 are left. The
    // file is then at its end, where readInt() gives 0.
    EXPECT_TRUE(in.readString(&text));
    EXPECT_EQ(text, "tail");
    EXPECT_EQ(in.readInt(), 0);
}

TEST_F(SaveFileTest, AFileShorterThanItsHeaderDoesNotOpen) {
    // The lengths are 0, 3 and 7. The last is a good header less its final byte, so matching
    // letters at the start are not enough.
    const std::string shortFiles[] = {"", "SDA", header(2).substr(0, 7)};
    int n = 0;
    for (const std::string& bytes : shortFiles) {
        std::remove("error.log");
        std::string name = "cut" + std::to_string(++n) + ".sav";
        writeWholeFile(name.c_str(), bytes);
        SaveFile in;
        EXPECT_FALSE(in.open(name.c_str(), 0)) << bytes.size() << " bytes";
        EXPECT_FALSE(in.isOpen());
        EXPECT_NE(errorLog().find("Damaged save file " + name + ": it is shorter than its 8-byte header"), std::string::npos)
            << errorLog();
        EXPECT_EQ(in.readInt(), 0);
    }
}

// Without an open file, writes report 0 bytes and reads give 0 or false. A missing file is an
// ordinary failure as well, but a wrong mode or a resource type that cannot be saved ends in a
// fatal error.
TEST_F(SaveFileTest, AClosedFileReadsAndWritesNothingAndBadUsesAreFatal) {
    SaveFile file;
    EXPECT_EQ(file.writeWord(1), 0);
    EXPECT_EQ(file.writeString("x"), 0);
    EXPECT_EQ(file.readInt(), 0);
    EXPECT_EQ(file.readFloat(), 0.0f);
    std::string text = "left";
    EXPECT_FALSE(file.readString(&text));
    EXPECT_EQ(file.readResID(), 0u);
    EXPECT_FALSE(file.open("missing.sav", 0));
    expectFatal([&] { file.open("x.sav", 2); }, "vm_file_open: invalid file open mode");

    ASSERT_TRUE(file.open("x.sav", 1));
    ResourceDescriptor d;
    d.type = U_SOUND;
    d.id = resourceEngine().allocRuntimeId();
    ResourceNode* sound = resourceEngine().createNode(d.id, 0, d, nullptr, 0);
    expectFatal([&] { file.writeResource(sound->id); }, "ERROR! Unsaveable resource!");
}

TEST_F(SaveFileTest, AMissingSideFileWriterIsLoggedNotIgnored) {
    // Takes out the writers that SetUp() installed. The message must name the side file, with the
    // mesh's key 1 as its suffix.
    saveDataHooks() = SaveDataHooks{};
    ResourceNode* dent = createMeshNode(ResourceRef(), "dent.scx");
    SaveFile file;
    ASSERT_TRUE(file.open("m.sav", 1));
    file.writeResource(dent->id);
    file.close();
    EXPECT_NE(errorLog().find("cannot write m.sav.1: no writer for meshes"), std::string::npos) << errorLog();
}

TEST_F(SaveFileTest, ScriptsSaveAndLoadThroughFileNatives) {
    registerFileNatives(*vm);
    compileClass("File",
                 "class File { String name; int ptr;"
                 "  File(String n) { name = n; }"
                 "  native int open(int mode); native void close();"
                 "  native int write(int v); native int write(float v); native int write(String s);"
                 "  native int readInt(); native float readFloat(); native String readString();"
                 "  static native int exists(String p); static native int delete(String p);"
                 "  static native int copy(String a, String b); }");
    // Each failed check returns its own negative number, which tells the step. A closed file reads
    // 0, copy() answers 0 for success, and the null string must come back as null. The final 7 is
    // read from the copy, so the copy's contents are tested too.
    Class* cls = compileClass("Saver",
                              "class Saver { static int run() {"
                              "  File f = new File(\"s.sav\");"
                              "  if (f.open(1) == 0) return -1;"
                              "  String none = null;"
                              "  f.write(7); f.write(2.5f); f.write(\"hi\"); f.write(none); f.close();"
                              "  if (f.readInt() != 0) return -2;"
                              "  if (File.copy(\"s.sav\", \"t.sav\") != 0 || File.exists(\"t.sav\") == 0) return -3;"
                              "  File g = new File(\"t.sav\"); g.open(0);"
                              "  int a = g.readInt(); float b = g.readFloat(); String s = g.readString();"
                              "  String n = g.readString(); g.close();"
                              "  File.delete(\"t.sav\");"
                              "  if (n != null || File.exists(\"t.sav\") != 0) return -4;"
                              "  if (s == \"hi\" && b == 2.5f) return a;"
                              "  return -5; } }");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(callInt(cls, "run"), 7);
    EXPECT_EQ(readWholeFile("s.sav").substr(0, 8), header(2));
}

// A script names files; the engine follows those names only inside the game folder, so a game's
// scripts can neither read nor change the player's other files.
TEST_F(SaveFileTest, FileNamesThatLeaveTheGameFolderAreRefused) {
    registerFileNatives(*vm);
    // The test itself puts this file outside, and reads it again at the end to see that neither
    // delete() nor move() touched it.
    writeWholeFile("../outside.txt", "keep");
    writeWholeFile("inside.txt", "in");
    compileClass("File",
                 "class File { String name; int ptr;"
                 "  File(String n) { name = n; } native int open(int mode); native void close();"
                 "  static native int exists(String p); static native int delete(String p);"
                 "  static native int copy(String a, String b); static native int move(String a, String b); }");
    // A refusal looks like an ordinary failure: 0 from open() and exists(), -1 from delete(),
    // copy() and move(). In "sub/../../copy.txt" the first .. cancels sub and the second leaves
    // the folder. The check on inside.txt shows that plain names still work.
    Class* cls = compileClass("Escaper",
                              "class Escaper { static int run() {"
                              "  if (new File(\"../outside.sav\").open(1) != 0) return -1;"
                              "  if (new File(\"/tmp/abs.sav\").open(1) != 0) return -2;"
                              "  if (File.exists(\"../outside.txt\") != 0) return -3;"
                              "  if (File.delete(\"..\\\\outside.txt\") != -1) return -4;"
                              "  if (File.copy(\"inside.txt\", \"sub/../../copy.txt\") != -1) return -5;"
                              "  if (File.move(\"../outside.txt\", \"here.txt\") != -1) return -6;"
                              "  if (File.exists(\"inside.txt\") != 1) return -7;"
                              "  return 1; } }");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(callInt(cls, "run"), 1);
    EXPECT_EQ(readWholeFile("../outside.txt"), "keep");
    // The return values alone would miss a call that acted and then reported failure, so the disk
    // is checked as well.
    EXPECT_FALSE(std::filesystem::exists("../outside.sav"));
    EXPECT_FALSE(std::filesystem::exists("../copy.txt"));
    EXPECT_FALSE(std::filesystem::exists("here.txt"));
    EXPECT_NE(errorLog().find("Script file name refused (File.delete)"), std::string::npos) << errorLog();
}

// A link in the game folder that leads out is not followed by the File natives, for reading or for
// writing; a link that stays inside is.
TEST_F(SaveFileTest, LinksThatLeadOutOfTheGameFolderAreNotFollowed) {
    registerFileNatives(*vm);
    compileClass("File",
                 "class File { String name; int ptr;"
                 "  File(String n) { name = n; } native int open(int mode); native void close();"
                 "  native int write(int v); native int readInt();"
                 "  static native int exists(String p); static native int delete(String p);"
                 "  static native int copy(String a, String b); static native int move(String a, String b); }");
    Class* writer = compileClass("Writer",
                                 "class Writer { static int run() {"
                                 "  File f = new File(\"sub/in.sav\"); if (f.open(1) == 0) return -1;"
                                 "  f.write(7); f.close(); return 1; } }");
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(callInt(writer, "run"), 1);
    const std::filesystem::path outside = std::filesystem::current_path().parent_path() / "save-links-outside";
    std::filesystem::create_directories(outside);
    // A copy of a good save, so a refused open cannot be put down to a missing or damaged file.
    // The folder may remain from an earlier run, hence the overwriting.
    std::filesystem::copy_file("sub/in.sav", outside / "secret.sav", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directory_symlink(outside, "out_dir");
    std::filesystem::create_symlink(outside / "secret.sav", "out.sav");
    std::filesystem::create_directory_symlink("sub", "in_dir");
    // OUT.SAV tries the link under another spelling. No file exists yet at out_dir/new.sav, so the
    // link must be noticed in the folder part of the name. The in_dir steps show that links as
    // such are still followed.
    Class* cls = compileClass("Linker",
                              "class Linker { static int run() {"
                              "  if (new File(\"out_dir/secret.sav\").open(0) != 0) return -1;"
                              "  if (new File(\"OUT.SAV\").open(0) != 0) return -2;"
                              "  if (new File(\"out_dir/new.sav\").open(1) != 0) return -3;"
                              "  if (new File(\"out.sav\").open(1) != 0) return -4;"
                              "  if (File.exists(\"out_dir\\\\secret.sav\") != 0) return -5;"
                              "  if (File.copy(\"sub/in.sav\", \"out_dir/copy.sav\") != -1) return -6;"
                              "  if (File.move(\"out.sav\", \"moved.sav\") != -1) return -7;"
                              "  if (File.delete(\"out_dir/secret.sav\") != -1) return -8;"
                              "  File in = new File(\"in_dir/in.sav\");"
                              "  if (in.open(0) != 1 || in.readInt() != 7) return -9;"
                              "  in.close();"
                              "  File made = new File(\"in_dir/new.sav\");"
                              "  if (made.open(1) != 1) return -10;"
                              "  made.close(); return 1; } }");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(callInt(cls, "run"), 1);
    EXPECT_EQ(readWholeFile((outside / "secret.sav").c_str()), readWholeFile("sub/in.sav"));
    EXPECT_FALSE(std::filesystem::exists(outside / "new.sav"));
    EXPECT_FALSE(std::filesystem::exists(outside / "copy.sav"));
    EXPECT_FALSE(std::filesystem::exists("moved.sav"));
    EXPECT_TRUE(std::filesystem::exists("sub/new.sav"));
    EXPECT_NE(errorLog().find("(File.open): \"out_dir/secret.sav\" leaves the game folder"), std::string::npos)
        << errorLog();
}
