// Use lists, budgets and trimming.
#include "resource_fixture.h"

namespace {

class ResourceTrimTest : public ResourceTest {
protected:
    // A loaded node of the type below a branch node of the same type (nodes directly under the root
    // are never unloaded).
    ResourceNode* loadedNode(int type, std::uint32_t id) {
        if (!branch_[type]) branch_[type] = make(type, 0x7000 + static_cast<std::uint32_t>(type));
        ResourceNode* n = make(type, id, branch_[type]);
        n->use(0, 0.0f, 0.0f);  // no data: loaded with detail 1
        EXPECT_TRUE(n->isLoaded());
        return n;
    }
    // Frames without using anything until the frame counter reaches stamp + frames.
    void framesAfter(std::uint32_t stamp, std::uint32_t frames) {
        while (frameCounter < stamp + frames) frame();
    }
    bool inList(ResourceNode* n, std::uint32_t bit) { return (n->state & kNodeListBits) == bit; }

    ResourceNode* branch_[kResourceTypes] = {};
};

TEST_F(ResourceTrimTest, ATextureGoesIdleAfter8FramesAndIsUnloadedAfter32OverBudget) {
    engine().textureBytes = engine().budget(U_TEXTURE)->upper;
    ResourceNode* everyFrame = loadedNode(U_TEXTURE, 0x10);
    ResourceNode* once = loadedNode(U_TEXTURE, 0x11);
    std::uint32_t used = once->lastUse;
    once->requestedDetail = 0.8f;

    while (frameCounter < used + 9) {
        everyFrame->use(0, 0.0f, 10.0f);
        EXPECT_TRUE(inList(once, kNodeInUsedList)) << frameCounter;
        frame();
    }
    everyFrame->use(0, 0.0f, 10.0f);
    frame();  // the pass of frame used + 9
    EXPECT_TRUE(inList(once, kNodeInIdleList));
    EXPECT_EQ(once->requestedDetail, 0.0f);
    EXPECT_TRUE(once->isLoaded());

    while (frameCounter < used + 33) {
        everyFrame->use(0, 0.0f, 10.0f);
        frame();
        EXPECT_TRUE(once->isLoaded()) << frameCounter;
    }
    everyFrame->use(0, 0.0f, 10.0f);
    frame();  // the pass of frame used + 33: more than 32 frames
    EXPECT_FALSE(once->isLoaded());
    EXPECT_TRUE(inList(once, kNodeInUnloadedList));
    EXPECT_TRUE(inList(everyFrame, kNodeInUsedList));
    EXPECT_TRUE(everyFrame->isLoaded());
}

TEST_F(ResourceTrimTest, AForcedTrimUnloadsEveryEligibleIdleNodeWithoutBudgets) {
    std::vector<ResourceNode*> nodes;
    for (std::uint32_t i = 0; i < 30; ++i) {
        nodes.push_back(loadedNode(U_TEXTURE, 0x100 + i));
        nodes.push_back(loadedNode(U_MESH, 0x200 + i));
        nodes.push_back(loadedNode(U_SOUND, 0x300 + i));
    }
    ResourceNode* model = loadedNode(U_TROBJECT, 0x400);
    frameCounter += 2;
    engine().trim(1);  // first pass: used -> idle (more than 1 frame); idle ones unloaded
    for (ResourceNode* n : nodes) EXPECT_FALSE(n->isLoaded());
    EXPECT_TRUE(model->isLoaded());  // a type trimming never unloads
    EXPECT_TRUE(inList(model, kNodeInIdleList));
    for (int t : {U_IGAME, U_MESH, U_SOUND, U_TEXTURE}) EXPECT_EQ(engine().budget(t)->active, 0);
}

TEST_F(ResourceTrimTest, ANodeDirectlyUnderTheRootIsNeverUnloaded) {
    engine().textureBytes = engine().budget(U_TEXTURE)->upper;
    ResourceNode* top = make(U_TEXTURE, 0x10);
    top->use(0, 0.0f, 0.0f);
    for (int f = 0; f < 100; ++f) frame();
    // Every 9 frames it goes idle, and the same pass puts it back in the used list as if used.
    EXPECT_TRUE(top->isLoaded());
    EXPECT_TRUE(inList(top, kNodeInUsedList));
    EXPECT_EQ(top->lastUse, 100u);
    engine().trim(1);
    EXPECT_TRUE(top->isLoaded());
}

TEST_F(ResourceTrimTest, RenderRecordsKeepAGameObjectLoaded) {
    engine().liveGameObjects = 5000;
    ResourceNode* object = loadedNode(U_IGAME, 0x10);
    int record = 0;
    object->asInstance()->renderRecords.add(&record);
    framesAfter(object->lastUse, 40);
    engine().trim(1);
    EXPECT_TRUE(object->isLoaded());
    object->asInstance()->releaseRenderRecords();
    frame();
    EXPECT_FALSE(object->isLoaded());
}

TEST_F(ResourceTrimTest, RuntimeNodesAndNodesWithAPendingLoadAreNeverTrimmed) {
    engine().vertexBytes = 1 << 30;
    ResourceNode* runtime = loadedNode(U_MESH, engine().allocRuntimeId());
    runtime->flags |= RIF_UNREPRODUCABLE;
    ResourceNode* queued = loadedNode(U_MESH, 0x11);
    queued->flags |= RIF_IN_LOAD_QUEUE;
    framesAfter(queued->lastUse, 40);
    engine().trim(1);
    EXPECT_TRUE(runtime->isLoaded());
    EXPECT_TRUE(queued->isLoaded());
    queued->flags &= ~RIF_IN_LOAD_QUEUE;
}

TEST_F(ResourceTrimTest, OnePassUnloadsAtMost17GameObjects) {
    std::vector<ResourceNode*> objects;
    for (std::uint32_t i = 0; i < 40; ++i) objects.push_back(loadedNode(U_IGAME, 0x100 + i));
    framesAfter(objects[0]->lastUse, 40);  // old enough; below the bound nothing is unloaded yet
    engine().liveGameObjects = 2048;
    auto unloaded = [&] {
        int k = 0;
        for (ResourceNode* n : objects) k += !n->isLoaded();
        return k;
    };
    int before = unloaded();
    frame();
    EXPECT_EQ(unloaded() - before, kUnloadsPerPass);
}

TEST_F(ResourceTrimTest, MeshesBelowTheirUpperBoundStayLoaded) {
    engine().vertexBytes = engine().budget(U_MESH)->upper - 1;
    std::vector<ResourceNode*> meshes;
    for (std::uint32_t i = 0; i < 5; ++i) meshes.push_back(loadedNode(U_MESH, 0x100 + i));
    framesAfter(meshes[0]->lastUse, 100);
    for (ResourceNode* m : meshes) EXPECT_TRUE(m->isLoaded());
    EXPECT_EQ(engine().budget(U_MESH)->active, 0);
}

// The switch turns on at the upper bound and off only below the lower bound: unloading carries on
// across passes while the usage is between the two.
TEST_F(ResourceTrimTest, UnloadingRunsFromTheUpperBoundDownToTheLowerBound) {
    engine().setBudget(U_TEXTURE, 100, 10);
    kindLog().bytesPerUnload = 1;
    std::vector<ResourceNode*> textures;
    for (std::uint32_t i = 0; i < 120; ++i) textures.push_back(loadedNode(U_TEXTURE, 0x100 + i));
    framesAfter(textures[0]->lastUse, 40);  // all idle and old enough; usage still 0
    engine().textureBytes = 100;

    std::vector<std::int64_t> usageAfterPass;
    for (int pass = 0; pass < 8; ++pass) {
        frame();
        usageAfterPass.push_back(engine().textureBytes);
    }
    // 17 a pass from 100 until an unload brings it below 10; then the switch is off and the usage
    // stays below the upper bound.
    EXPECT_EQ(usageAfterPass, (std::vector<std::int64_t>{83, 66, 49, 32, 15, 9, 9, 9}));
    EXPECT_EQ(engine().budget(U_TEXTURE)->active, 0);

    engine().textureBytes = 100;  // at the upper bound again: on again
    frame();
    EXPECT_EQ(engine().textureBytes, 83);
    EXPECT_EQ(engine().budget(U_TEXTURE)->active, 1);
}

}  // namespace
