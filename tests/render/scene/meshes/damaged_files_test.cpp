// Damaged files of every kind the scene reads, made by our own writers and then cut or changed:
// each is refused, and the error log names the file and the place in it.
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/meshes/skeleton.h"
#include "render/scene/texture_fixture.h"
#include "tools/bone_writer.h"
#include "tools/material_block_writer.h"
#include "tools/mesh_writer.h"
#include "tools/texture_writer.h"

#include <functional>

namespace {

// The first n lines of a text.
std::string firstLines(const std::string& text, int n) {
    // Each pass steps just past the next newline, so the cut falls between two lines and the
    // result keeps its last line's ending. Ask only for lines the text has, each ended by a
    // newline.
    std::size_t at = 0;
    for (int k = 0; k < n && at < text.size(); ++k) at = text.find('\n', at) + 1;
    return text.substr(0, at);
}

// The material goes in first, so its block is chunk 0, the place the expected messages name. The
// rest is one sound triangle, which leaves the block as the only reason to refuse the file.
std::string meshWithBlock(const std::string& block) {
    MeshFileWriter w;
    MeshFileVertex a, b, c;
    b.position[0] = 10;
    c.position[1] = 10;
    w.material(block).staticPart(0).vertices(kMeshVertexPosition, {a, b, c}).indices({0, 1, 2});
    return w.build();
}

// From index 3 on, every third texel has a colour of its own (base + 3, base + 6) and the two
// after it share the base colour, so the run-length writer meets both repeats and changes.
TextureImage plain(std::uint32_t w, std::uint32_t h) {
    TextureImage image{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) image.pixels.push_back(i % 3 ? 0xFF204060u : 0xFF204060u + i);
    return image;
}

class DamagedFiles : public TextureTest {
protected:
    // One damaged input and what must come of it. The function gets its own case back, to load by
    // that name or those bytes. The message is looked for as a part of the log, so it can stop
    // before wording that varies.
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        // Loads the file; true when it was refused.
        std::function<bool(DamagedFiles&, const Case&)> refused;
        const char* message;
    };

    // A mesh refused whole.
    static bool meshRefused(DamagedFiles&, const Case& c) {
        // The factory returns a resource even for a damaged file, so the refusal shows in its
        // state: the failed flag is set and no group remains from chunks read before the damage.
        std::unique_ptr<MeshResource> m(static_cast<MeshResource*>(createRenderResource(CRT_MESH_SCX, 0, c.file, 0, 0, 0)));
        return m && (m->flags & RRF_FAILED) && m->groups.empty();
    }
    // The bone file beside "bones.scx" refused: the mesh loads without bones.
    static bool bonesRefused(DamagedFiles&, const Case&) {
        // The case is not looked at: load option 1 has the bone file bones.bon read beside
        // bones.scx, so the caller must have written it first. Unlike a damaged mesh, damaged
        // bones must not stop the mesh from becoming ready.
        writeWholeFile("bones.scx", meshWithBlock(""));
        std::unique_ptr<MeshResource> m(static_cast<MeshResource*>(createRenderResource(CRT_MESH_SCX, 0, "bones.scx", 1, 0, 0)));
        return m && m->isReady() && m->bones.empty();
    }
    // Parses the bytes in memory, and c.file only names them in the message. A failed parse must
    // also drop the bones it had already read, such as a whole bone 0 before a cut bone 1.
    static bool skeletonRefused(DamagedFiles&, const Case& c) {
        Skeleton s;
        return !s.parse(c.bytes.data(), c.bytes.size(), c.file) && s.boneCount() == 0;
    }
    static bool imageRefused(DamagedFiles&, const Case& c) {
        std::unique_ptr<TextureResource> t(static_cast<TextureResource*>(createRenderResource(CRT_TEXTURE_DX, 0, c.file, 0, 0, 0)));
        return t && (t->flags & RRF_FAILED) && !t->texture();
    }
    // A refused load has to leave the object empty: neither the bone count nor the names read
    // before the damage may stay behind.
    static bool animationRefused(DamagedFiles&, const Case& c) {
        AnimationData a;
        return !a.load(c.bytes.data(), c.bytes.size(), c.file) && a.boneCount == 0 && a.names.empty();
    }
};

TEST_F(DamagedFiles, EachIsRefusedWithTheFileAndThePlaceInIt) {
    // A 12-byte header and two entries, 28 bytes in all. Cutting 2 leaves 26 and ends inside entry
    // 1; keeping 7 does not even fill the header.
    const std::string twoEntries = MaterialBlockWriter(0, 0).color(0, 0xFFFFFFFFu).floats(0x1000000, {16.0f}).bytes();
    BoneText hip{"hip", -1}, knee{"knee", 0};
    const std::string bones = boneFileText({hip, knee});
    const std::string skeleton = skeletonText({hip, knee});
    std::string badRow = skeleton;
    // The first match is row 2 of bone 0. Swapping one comma for a semicolon keeps the length at
    // 26 characters but leaves a row that no longer splits into three numbers.
    badRow.replace(badRow.find("0.000000,1.000000,0.000000"), 26, "0.000000;1.000000,0.000000");
    AnimationKey k0, k1;
    k1.time = 1.0f;
    const std::string animation = animationBlock({"hip", "knee"}, {{k0, k1}, {k0, k1}});
    std::string unnamed = animation;
    // Only the name goes and its newline stays, so the line count is still right and the reader
    // meets an empty name, not a missing line.
    unnamed.replace(unnamed.find("knee\n"), 5, "\n");

    // A BMP holds its width at byte 18 and its height at byte 22. Both become 1000 while the file
    // stays at 54 + 24 = 78 bytes; rows of 1000 x 3 bytes need no padding, hence the 3000000 in
    // the message.
    std::string bigBmp = bmpOf(plain(4, 2));  // 24 bytes of pixels
    const std::uint32_t thousand = 1000;
    std::memcpy(&bigBmp[18], &thousand, 4);
    std::memcpy(&bigBmp[22], &thousand, 4);
    // Byte 10 of a BMP holds the offset of its pixels. A 2 x 2 image has rows of 6 bytes padded to
    // 8, so the file is 54 + 16 = 70 bytes long and an offset of 500 lies past its end.
    std::string farBmp = bmpOf(plain(2, 2));
    const std::uint32_t past = 500;
    std::memcpy(&farBmp[10], &past, 4);
    const std::string tga = tgaOf(plain(4, 4)), rle = tgaOf(plain(4, 4), true);

    // In the bone file each bone takes nine lines, so 10 lines end with the second bone's name and
    // 13 add its value and two rows. The claim of 65 entries is one past the limit of 64.
    const Case cases[] = {
        {"a material block claiming 50 entries in 12 bytes", "fifty.scx", meshWithBlock(MaterialBlockWriter(0, 0).claimCount(50).bytes()),
         meshRefused, "Damaged mesh file fifty.scx: chunk 0: entry 0 of the 50 a parameter block claims runs past its 12 bytes"},
        {"a material block claiming more entries than any block holds", "many.scx",
         meshWithBlock(MaterialBlockWriter(0, 0).claimCount(65).bytes()), meshRefused,
         "Damaged mesh file many.scx: chunk 0: a parameter block that claims 65 entries, more than 64"},
        {"a material block cut within its second entry", "cutblock.scx", meshWithBlock(twoEntries.substr(0, twoEntries.size() - 2)),
         meshRefused, "Damaged mesh file cutblock.scx: chunk 0: entry 1 of the 2 a parameter block claims runs past its 26 bytes"},
        {"a material block shorter than its header", "short.scx", meshWithBlock(twoEntries.substr(0, 7)), meshRefused,
         "Damaged mesh file short.scx: chunk 0: a parameter block of 7 bytes, shorter than its 12-byte header"},
        {"a bone block cut after two rows", "bones.bon", firstLines(bones, 13), bonesRefused,
         "Damaged bone file bones.bon: bone 1 (knee) ends before its row 3"},
        {"a bone block cut after its name", "bones.bon", firstLines(bones, 10), bonesRefused,
         "Damaged bone file bones.bon: bone 1 (knee) ends after its name"},
        {"a bone value that is no number", "bones.bon", "hip\r\nseven\r\n" + bones.substr(bones.find("1.000000,")), bonesRefused,
         "Damaged bone file bones.bon: bone 0 (hip) has \"seven\" where a number belongs"},
        {"a skeleton text cut within its second bone's rows", "cut.txt", firstLines(skeleton, 12), skeletonRefused,
         "Damaged skeleton text cut.txt: bone 1 (knee) ends before its row 2"},
        {"a skeleton text cut within its second bone's limits", "limits.txt", firstLines(skeleton, 17), skeletonRefused,
         "Damaged skeleton text limits.txt: bone 1 (knee) ends within its last three lines"},
        {"a skeleton row of two numbers", "row.txt", badRow, skeletonRefused,
         "Damaged skeleton text row.txt: bone 0 (hip) has \"0.000000;1.000000,0.000000\" where row 2 of three numbers belongs"},
        {"a BMP claiming 1000 x 1000 over 24 bytes", "big.bmp", bigBmp, imageRefused,
         "Damaged texture file big.bmp: a BMP of 1000 x 1000 at 24 bits whose rows need 3000000 bytes from byte 54, in 78 bytes"},
        {"a BMP cut within its header", "short.bmp", bmpOf(plain(2, 2)).substr(0, 40), imageRefused,
         "Damaged texture file short.bmp: a BMP header cut short (40 bytes)"},
        {"a BMP whose pixels start past its end", "far.bmp", farBmp, imageRefused,
         "Damaged texture file far.bmp: a BMP whose pixels start at byte 500 of 70"},
        {"a cut TGA", "cut.tga", tga.substr(0, 50), imageRefused,
         "Damaged texture file cut.tga: a TGA of 4 x 4 at 32 bits whose pixels need 64 bytes from byte 18, in 50 bytes"},
        {"a cut run-length TGA", "cut.rle.tga", rle.substr(0, rle.size() - 3), imageRefused,
         "Damaged texture file cut.rle.tga: a run-length TGA of 4 x 4 at 32 bits whose packets run past the file's"},
        {"bytes stb_image does not read", "junk.png", "not an image at all", imageRefused,
         "Damaged texture file junk.png: an image stb_image does not read: "},
        {"an animation without its last name", "walk.anm", animation.substr(0, animation.size() - 5), animationRefused,
         "Damaged animation file walk.anm: bone 1 of 2 has no name line"},
        {"an animation with an empty name", "blank.anm", unnamed, animationRefused,
         "Damaged animation file blank.anm: bone 1 of 2 has an empty name"},
    };
    for (const Case& c : cases) {
        // The old log goes first, so that a message left by an earlier case cannot make this one
        // pass.
        std::remove("error.log");
        writeWholeFile(c.file, c.bytes);
        EXPECT_TRUE(c.refused(*this, c)) << c.what;
        const std::string log = readWholeFile("error.log");
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what << "\n" << log;
    }
}

// What the writers make, and the blank lines a writer may leave off the end, still loads.
TEST_F(DamagedFiles, WholeFilesAndTextsWithoutTheirTrailingBlankLinesLoad) {
    BoneText hip{"hip", -1}, knee{"knee", 0};
    knee.limits = false;
    const std::string bones = boneFileText({hip, knee});
    // The text as written, then without its last two line ends, then with two blank lines more:
    // none of these may change what is read.
    for (const std::string& text : {bones, bones.substr(0, bones.size() - 4), bones + "\r\n\r\n"}) {
        writeWholeFile("bones.bon", text);
        EXPECT_FALSE(bonesRefused(*this, Case{"", "bones.bon", text, nullptr, ""})) << text;
    }
    const std::string skeleton = skeletonText({hip, knee});
    Skeleton s;
    ASSERT_TRUE(s.parse(skeleton.data(), skeleton.size() - 6, "trimmed.txt"));
    EXPECT_EQ(s.boneCount(), 2);
    writeWholeFile("whole.scx", meshWithBlock(MaterialBlockWriter(0, 0).color(0, 0xFFFFFFFFu).bytes()));
    EXPECT_FALSE(meshRefused(*this, Case{"", "whole.scx", "", nullptr, ""}));
    // std::pair deduces const char* for names of different lengths, which gives the three elements
    // the one type the list needs. Five texels at 24 bits are 15 bytes, so the BMP rows also carry
    // a byte of padding.
    for (const auto& [file, bytes] : {std::pair{"whole.bmp", bmpOf(plain(5, 3))}, std::pair{"whole.tga", tgaOf(plain(5, 3))},
                                      std::pair{"whole.rle.tga", tgaOf(plain(5, 3), true)}}) {
        writeWholeFile(file, bytes);
        std::unique_ptr<TextureResource> t(static_cast<TextureResource*>(createRenderResource(CRT_TEXTURE_DX, 0, file, 0, 0, 0)));
        ASSERT_TRUE(t && t->isReady() && t->texture()) << file;
        EXPECT_EQ(t->texture()->width(), 5u) << file;
        int pitch = 0;
        const std::uint32_t* texels = t->texture()->LockForRead(&pitch);
        ASSERT_TRUE(texels) << file;
        // The pitch is used in texels, not bytes, since it indexes a 32-bit pointer. Column 4 of
        // row 2 is the last texel of the image.
        EXPECT_EQ(texels[static_cast<std::size_t>(2) * pitch + 4], plain(5, 3).at(4, 2)) << file << ": rows in order";
        t->texture()->UnlockRead();
    }
    // Loading is not enough: a sound file must not leave a line in the log either.
    EXPECT_EQ(readWholeFile("error.log"), "");
}

}  // namespace
