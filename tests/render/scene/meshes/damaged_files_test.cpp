// Damaged files of every kind the scene reads, made by our own writers and then cut or changed:
// each is refused, and the error log names the file and the place in it.
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/meshes/skeleton.h"
#include "render/scene/scene_fixture.h"
#include "tools/bone_writer.h"
#include "tools/material_block_writer.h"
#include "tools/mesh_writer.h"

#include <functional>

namespace {

// The first n lines of a text.
std::string firstLines(const std::string& text, int n) {
    std::size_t at = 0;
    for (int k = 0; k < n && at < text.size(); ++k) at = text.find('\n', at) + 1;
    return text.substr(0, at);
}

std::string meshWithBlock(const std::string& block) {
    MeshFileWriter w;
    MeshFileVertex a, b, c;
    b.position[0] = 10;
    c.position[1] = 10;
    w.material(block).staticPart(0).vertices(kMeshVertexPosition, {a, b, c}).indices({0, 1, 2});
    return w.build();
}

class DamagedFiles : public SceneTest {
protected:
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
        std::unique_ptr<MeshResource> m(static_cast<MeshResource*>(createRenderResource(CRT_MESH_SCX, 0, c.file, 0, 0, 0)));
        return m && (m->flags & RRF_FAILED) && m->groups.empty();
    }
    // The bone file beside "bones.scx" refused: the mesh loads without bones.
    static bool bonesRefused(DamagedFiles&, const Case&) {
        writeWholeFile("bones.scx", meshWithBlock(""));
        std::unique_ptr<MeshResource> m(static_cast<MeshResource*>(createRenderResource(CRT_MESH_SCX, 0, "bones.scx", 1, 0, 0)));
        return m && m->isReady() && m->bones.empty();
    }
    static bool skeletonRefused(DamagedFiles&, const Case& c) {
        Skeleton s;
        return !s.parse(c.bytes.data(), c.bytes.size(), c.file) && s.boneCount() == 0;
    }
    static bool animationRefused(DamagedFiles&, const Case& c) {
        AnimationData a;
        return !a.load(c.bytes.data(), c.bytes.size(), c.file) && a.boneCount == 0 && a.names.empty();
    }
};

TEST_F(DamagedFiles, EachIsRefusedWithTheFileAndThePlaceInIt) {
    const std::string twoEntries = MaterialBlockWriter(0, 0).color(0, 0xFFFFFFFFu).floats(0x1000000, {16.0f}).bytes();
    BoneText hip{"hip", -1}, knee{"knee", 0};
    const std::string bones = boneFileText({hip, knee});
    const std::string skeleton = skeletonText({hip, knee});
    std::string badRow = skeleton;
    badRow.replace(badRow.find("0.000000,1.000000,0.000000"), 26, "0.000000;1.000000,0.000000");
    AnimationKey k0, k1;
    k1.time = 1.0f;
    const std::string animation = animationBlock({"hip", "knee"}, {{k0, k1}, {k0, k1}});
    std::string unnamed = animation;
    unnamed.replace(unnamed.find("knee\n"), 5, "\n");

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
        {"an animation without its last name", "walk.anm", animation.substr(0, animation.size() - 5), animationRefused,
         "Damaged animation file walk.anm: bone 1 of 2 has no name line"},
        {"an animation with an empty name", "blank.anm", unnamed, animationRefused,
         "Damaged animation file blank.anm: bone 1 of 2 has an empty name"},
    };
    for (const Case& c : cases) {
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
    EXPECT_EQ(readWholeFile("error.log"), "");
}

}  // namespace
