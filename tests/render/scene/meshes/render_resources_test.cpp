// Render resources read through the loader thread and stepped by the pump, the list each one is in,
// cancelled reads, the synchronous path, reads still asked for when the scene engine shuts down,
// and a read that arrives while a fatal exit destroys the program's static objects. These tests also run under ThreadSanitizer.
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/meshes/texture_resource.h"
#include "render/scene/texture_fixture.h"
#include "resources/typed/texture_node.h"
#include "resources/typed/typed_node.h"
#include "tools/pack_writer.h"
#include "tools/texture_writer.h"
#include "tools/bone_writer.h"
#include "tools/mesh_writer.h"

#include "runtime/core/memory.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

enum { kNone, kPending, kDeferred, kArrived, kLoaded, kFailed };

// A fatal error ends the program with exit() while the loader thread still serves reads: the
// loader stops only after the static objects are destroyed; the game's own end shuts the scene
// engine down before the loader stops too. Stages of the tests that hold the loader: 0 idle; 1 the
// loader is held in a read's callback; 2 released; 3 the read queued last has arrived.
std::atomic<int> g_exitStage{0};

void waitForExitStage(int stage) {
    for (int i = 0; i < 5000 && g_exitStage.load() < stage; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void holdLoader(void*, int, void* data, int) {
    memFree(data);
    g_exitStage = 1;
    while (g_exitStage.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void lastRead(void*, int, void* data, int) {
    memFree(data);
    g_exitStage = 3;
}

// Runs after the static destructors, as the program's exit hook does: only now may the loader go
// on to deliver the resource's read.
__attribute__((destructor(150))) void releaseLoaderAfterStatics() {
    if (g_exitStage.load() != 1) return;
    g_exitStage = 2;
    waitForExitStage(3);
}

class SceneLoading : public TextureTest {
protected:
    static std::string mesh(float size) {
        MeshFileWriter w;
        MeshFileVertex a, b, c;
        b.position[0] = size;
        c.position[1] = size;
        w.material("").staticPart(0).vertices(kMeshVertexPosition, {a, b, c}).indices({0, 1, 2});
        return w.build();
    }

    int listOf(const RenderResource* r) {
        loaderLock()->lock(-1);
        const int list = renderResourceListOf(r);
        loaderLock()->unlock();
        return list;
    }

    // One frame's pump: the frame counter moves, then every step the pump allows.
    int pumpFrame() {
        ++frameCounter;
        int steps = 0;
        if (RenderPump::beginPump()) {
            ++steps;
            while (RenderPump::pumpOne()) ++steps;
        }
        RenderPump::endPump();
        return steps;
    }

    // Frames until every resource is ready (at most about two seconds).
    bool pumpUntilReady(const std::vector<RenderResource*>& all) {
        for (int i = 0; i < 400; ++i) {
            pumpFrame();
            bool ready = true;
            for (RenderResource* r : all) ready &= (r->flags & RRF_READY) != 0;
            if (ready) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(SceneLoading, AMeshReadInTheBackgroundMovesFromPendingToLoaded) {
    writeWholeFile("a.scx", mesh(10));
    auto* r = static_cast<MeshResource*>(createRenderResource(CRT_MESH_SCX, 1, "a.scx", 0, 7, 0));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ownerValue, 7u);
    const int first = listOf(r);
    EXPECT_TRUE(first == kPending || first == kArrived);
    ASSERT_TRUE(pumpUntilReady({r}));
    EXPECT_EQ(listOf(r), kLoaded);
    EXPECT_TRUE(r->flags & RRF_DONE);
    EXPECT_FALSE(r->flags & RRF_SHOWN);
    EXPECT_EQ(r->fileData, nullptr);
    EXPECT_EQ(r->groups.size(), 1u);
    delete r;
}

TEST_F(SceneLoading, AShownMeshWaitsForTheNextFrameAndARunTimeMeshDoesNot) {
    MeshFileWriter y(3);
    y.block(meshMaterialRecord(3), {}, 44, {}).endBlocks();
    writeWholeFile("a.scx", mesh(1));
    writeWholeFile("b.scy", y.build());
    auto* x = createRenderResource(CRT_MESH_SCX, 1, "a.scx", 0, 0, 0);
    auto* d = createRenderResource(CRT_MESH_SCY, 1, "b.scy", 0, 0, 0);
    for (int i = 0; i < 400 && (listOf(x) != kArrived || listOf(d) != kArrived); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(listOf(x), kArrived);
    ASSERT_EQ(listOf(d), kArrived);
    // One pass over meshes alone: each stepped once, then the pump stops.
    RenderPump::beginPump();
    int steps = 1;
    while (RenderPump::pumpOne()) ++steps;
    RenderPump::endPump();
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(x->flags & RRF_SHOWN);
    EXPECT_FALSE(x->flags & RRF_READY);
    EXPECT_EQ(listOf(x), kArrived);
    EXPECT_TRUE(d->flags & RRF_READY);
    EXPECT_EQ(listOf(d), kLoaded);
    pumpFrame();
    EXPECT_TRUE(x->flags & RRF_READY);
    delete x;
    delete d;
}

TEST_F(SceneLoading, AMissingFileEndsFailedAndAnOutstandingReadIsCancelled) {
    RenderResource* missing = createRenderResource(CRT_MESH_SCX, 1, "none.scx", 0, 0, 0);
    ASSERT_TRUE(missing);
    for (int i = 0; i < 400 && listOf(missing) != kFailed; ++i) {
        pumpFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(missing->flags & RRF_FAILED);
    EXPECT_TRUE(missing->flags & RRF_DONE);
    EXPECT_EQ(listOf(missing), kFailed);
    delete missing;
    // Destroyed at once, whatever the loader thread is doing with its read.
    writeWholeFile("c.scx", mesh(2));
    for (int i = 0; i < 50; ++i) delete createRenderResource(CRT_MESH_SCX, 1, "c.scx", 0, 0, 0);
    pumpFrame();
    EXPECT_TRUE(renderResourceLists().arrived.isEmpty());
    // Synchronous loads of a missing file give nothing.
    EXPECT_EQ(createRenderResource(CRT_MESH_SCX, 0, "none.scx", 0, 0, 0), nullptr);
    EXPECT_EQ(createRenderResource(99, 0, "c.scx", 0, 0, 0), nullptr);
}

TEST_F(SceneLoading, BonesAreReadThroughTheLoaderBeforeTheMesh) {
    writeWholeFile("body.scx", mesh(3));
    writeWholeFile("body.bon", boneFileText({BoneText{"hip", 1}, BoneText{"knee", 2}, BoneText{"foot", 3}}));
    auto* r = static_cast<MeshResource*>(createRenderResource(CRT_MESH_SCX, 1, "body.scx", 1, 0, 0));
    ASSERT_TRUE(pumpUntilReady({r}));
    ASSERT_EQ(r->bones.size(), 3u);
    EXPECT_STREQ(r->bones[2].name, "foot");
    EXPECT_EQ(r->groups.size(), 1u);
    delete r;
}

TEST_F(SceneLoading, AHundredMeshesLoadInTheBackground) {
    std::vector<RenderResource*> all;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "m" + std::to_string(i) + ".scx";
        writeWholeFile(name.c_str(), mesh(static_cast<float>(i + 1)));
        all.push_back(createRenderResource(CRT_MESH_SCX, 1, name.c_str(), 0, 0, 0));
        ASSERT_TRUE(all.back());
    }
    ASSERT_TRUE(pumpUntilReady(all));
    for (int i = 0; i < 100; ++i)
        EXPECT_FLOAT_EQ(static_cast<MeshResource*>(all[i])->box.v[3], 0.005f * (i + 1)) << i;
    for (RenderResource* r : all) delete r;
    EXPECT_TRUE(renderResourceLists().loaded.isEmpty());
}

TextureImage checker(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    TextureImage image{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) image.pixels.push_back(((x / 2 + y / 2 + seed) % 2) ? 0xFFFF8000u : 0xFF0080FFu);
    return image;
}

TEST_F(SceneLoading, AHundredTexturesLoadInTheBackgroundLevelByLevel) {
    std::vector<RenderResource*> all;
    for (int i = 0; i < 100; ++i) {
        const bool dds = i % 2;
        const std::string name = "t" + std::to_string(i) + (dds ? ".dds" : ".ptx");
        const TextureImage image = checker(32, 32, static_cast<std::uint32_t>(i));
        writeWholeFile(name.c_str(), dds ? ddsOf(image, "DXT1", 3, 3) : PtxWriter().levelsOf(image, 3, i % 4 == 0).build());
        all.push_back(createRenderResource(dds ? CRT_TEXTURE_DDS : CRT_TEXTURE_PTX, 1, name.c_str(), 0, 0, 0));
        ASSERT_TRUE(all.back());
    }
    ASSERT_TRUE(pumpUntilReady(all));
    for (RenderResource* r : all) {
        auto* t = static_cast<TextureResource*>(r);
        ASSERT_TRUE(t->texture()) << r->name;
        EXPECT_FALSE(r->flags & RRF_FAILED) << r->name;
        EXPECT_EQ(t->texture()->levels(), 3u);
    }
    EXPECT_EQ(textureCounters().count, 100);
    for (RenderResource* r : all) delete r;
    EXPECT_EQ(textureCounters().count, 0);
    EXPECT_EQ(resourceEngine().textureBytes, 0);
}

// Texture nodes of a pack climb to their level as they are used, load through the loader, and
// give their memory back when trimming unloads them.
TEST_F(SceneLoading, PackTexturesLoadWhenUsedAndTrimmingGivesTheirMemoryBack) {
    registerTypedNodes();
    renderResourcesInit();  // the scene's factory over the typed nodes' default
    resourceEngine().init();
    const int index = resourceEngine().registerPack("tex.rpk");
    PackWriter pack;
    PackNodeRecord folder;  // nodes right under the root are never trimmed
    folder.id = 100;
    folder.type = U_TEXTURE;
    pack.addNode(folder);
    for (std::uint32_t i = 1; i <= 8; ++i) {
        const std::string file = "p" + std::to_string(i) + ".ptx";
        writeWholeFile(file.c_str(), PtxWriter().levelsOf(checker(16, 16, i), 2, false).build());
        PackNodeRecord n;
        n.id = i;
        n.type = U_TEXTURE;
        n.parentId = 100;
        n.data = "sourcefile " + file + "\r\n";
        pack.addNode(n);
    }
    ASSERT_TRUE(pack.writeFile("tex.rpk"));
    std::vector<ResourceNode*> nodes;
    for (std::uint32_t i = 1; i <= 8; ++i) nodes.push_back(resourceEngine().getNode(static_cast<std::uint32_t>(index) << 16 | i, 0));
    auto resourceOf = [](ResourceNode* n) { return static_cast<TextureNode*>(n)->payload.resource; };
    bool ready = false;
    for (int frame = 0; frame < 400 && !ready; ++frame) {
        for (ResourceNode* n : nodes) n->fetch(0x80000000, 1.0f, 0.0f, 10.0f);
        resourceEngine().processLoadQueue();
        resourceEngine().processUpdateQueue();
        pumpFrame();
        ready = true;
        for (ResourceNode* n : nodes) ready &= resourceOf(n) && resourceOf(n)->isReady();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(ready);
    const std::int64_t used = resourceEngine().textureBytes;
    EXPECT_GT(used, 0);
    EXPECT_EQ(used, textureCounters().bytes);
    // Unused from here on, and over budget: the trim pass unloads them and their textures go.
    resourceEngine().setBudget(U_TEXTURE, 1, 0);
    for (int frame = 0; frame < 80; ++frame) {
        resourceEngine().processUpdateQueue();
        ++frameCounter;
    }
    resourceEngine().trim(1);
    EXPECT_LT(resourceEngine().textureBytes, used);
    EXPECT_EQ(resourceEngine().textureBytes, textureCounters().bytes);
    resourceEngine().deinit();
    EXPECT_EQ(textureCounters().count, 0);
    resourceEngine().setBudget(U_TEXTURE, 134217728, 8388608);
}

// The scene engine shuts down while the loader thread, which runs on, still has a mesh's read and
// another mesh's bone read to serve: both are taken back before the lock goes, and a fresh start
// asks for them again.
TEST_F(SceneLoading, ShutdownTakesBackTheReadsStillAskedOfTheLoader) {
    writeWholeFile("body.scx", mesh(3));
    writeWholeFile("body.bon", boneFileText({BoneText{"hip", 1}, BoneText{"knee", 2}}));
    writeWholeFile("a.scx", mesh(1));
    writeWholeFile("first.bin", "1");
    writeWholeFile("last.bin", "3");
    auto* body = static_cast<MeshResource*>(createRenderResource(CRT_MESH_SCX, 1, "body.scx", 1, 0, 0));
    ASSERT_TRUE(body);
    for (int i = 0; i < 400 && listOf(body) != kArrived; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(listOf(body), kArrived);
    g_exitStage = 0;
    Vfs::loadAsync("first.bin", nullptr, holdLoader, nullptr, 10);
    waitForExitStage(1);
    RenderResource* a = createRenderResource(CRT_MESH_SCX, 1, "a.scx", 0, 0, 0);
    ASSERT_TRUE(a);
    pumpFrame();  // the body's first step asks for its bones
    ASSERT_TRUE(body->boneOutstanding);
    renderResourcesShutdown();
    Vfs::loadAsync("last.bin", nullptr, lastRead, nullptr, -10);
    g_exitStage = 2;
    waitForExitStage(3);
    g_exitStage = 0;
    renderResourcesInit();
    EXPECT_EQ(listOf(a), kDeferred);
    EXPECT_EQ(a->request, -1);
    EXPECT_TRUE(a->flags & RRF_REQUESTED);
    EXPECT_FALSE(body->boneOutstanding);
    EXPECT_FALSE(body->boneArrived);
    ASSERT_TRUE(pumpUntilReady({a, body}));
    EXPECT_EQ(body->bones.size(), 2u);
    delete a;
    delete body;
}

// A mesh read queued behind a read that holds the loader, one more read behind it, and exit().
TEST_F(SceneLoading, AReadArrivingWhileStaticObjectsAreDestroyedFindsItsListsAlive) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto exitWhileAMeshIsRead = [] {
        writeWholeFile("a.scx", mesh(1));
        writeWholeFile("first.bin", "1");
        writeWholeFile("last.bin", "3");
        Vfs::loadAsync("first.bin", nullptr, holdLoader, nullptr, 10);
        waitForExitStage(1);
        createRenderResource(CRT_MESH_SCX, 1, "a.scx", 0, 0, 0);  // priority 0
        Vfs::loadAsync("last.bin", nullptr, lastRead, nullptr, -10);
        std::exit(0);
    };
    EXPECT_EXIT(exitWhileAMeshIsRead(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
