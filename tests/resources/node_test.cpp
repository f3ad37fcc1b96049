// The node base: descriptions, state lists, the use protocol, detail rules, searches, owners,
// clones and destruction.
#include "resource_fixture.h"

#include <cstring>

namespace {

// Builds small node trees through the fixture's engine and checks text descriptions, state-list
// membership, loading, detail values, owners, references and the order of destruction. Nodes come
// from make when a bare one will do, or from a descriptor passed to createNode when a test needs
// its own flags, bound or data. Two pieces of shared state tie calls to results: frameCounter,
// which the use and detail stamps are compared with, and kindLog, which counts loads and
// destructions and also holds settings such as minDetail. Tests that measure a single step move
// the frame or reset the counter before it.
class ResourceNodeTest : public ResourceTest {};

// The number in parentheses holds the whole flag word, while the names after it leave out bit 31.
// RIF_DELETE therefore shows up only as the leading 8 of 80000101, and the two lower flags are
// also spelled out. The data offset is printed in hex (00001234) and the length in decimal (77).
TEST_F(ResourceNodeTest, DescriptionNamesSetFlagsBelowBit31) {
    ResourceDescriptor d = describeNode(U_TGAME, 0x00020005, "car_type");
    d.flags = RIF_INSTANCE | RIF_DELETE;
    d.data = 0x1234;
    d.dataLength = 77;
    ResourceNode* node = engine().createNode(d.id, 0, d, nullptr, 0);
    node->flags |= RIF_UPDATEABLE;
    char text[512];
    node->describe(text, sizeof text);
    EXPECT_STREQ(text,
                 "00020005;typeof=U_TGAME;dataoffset=00001234;datalen=77;alias=car_type;loaded=64;detail=0.0;"
                 "reqdetail=0.0;flags=(80000101) ;RIF_INSTANCE;RIF_UPDATEABLE");

    // With 20 bytes the text stops after 19 characters, at "00020005;typeof=U_T", and the last
    // byte holds the terminating zero.
    char small[20];
    node->describe(small, sizeof small);  // cut, never overrun
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

// The bound values are 1 to 6 in order, so the text shows which slot each number came from: slots
// 0 to 2 are the centre, slot 3 is a sphere's radius, and slots 3 to 5 are a box's three radii.
// Infinite and plane bounds print their mode without numbers.
TEST_F(ResourceNodeTest, InstanceDescriptionAddsBoundAndOccluder) {
    struct Case {
        int mode;
        bool occluder;
        const char* tail;
    };
    const Case cases[] = {
        {kBoundSphere, false, "(00000100) ;RIF_UPDATEABLE;boundmode=sphere;boundcenter=1.0 2.0 3.0;boundradius=4.0"},
        {kBoundBox, false, ";boundmode=AABB;boundcenter=1.0 2.0 3.0;boundradius=4.0 5.0 6.0"},
        {kBoundInfinite, false, ";RIF_UPDATEABLE;boundmode=#INF"},
        {kBoundPlanes, true, ";RIF_ISOCCLUDER;boundmode=planes;occmode=sphere;occcenter=1.0 2.0 3.0;occradius=4.0"},
    };
    std::uint32_t id = 0x100;
    for (const Case& c : cases) {
        BoundVolume b;
        b.mode = c.mode;
        for (int i = 0; i < 6; ++i) b.v[i] = static_cast<float>(i + 1);
        ResourceDescriptor d = describeNode(U_IRENDER, ++id);
        InstanceNode* node = engine().createNode(d.id, 0, d, &b, 0)->asInstance();
        ASSERT_NE(node, nullptr);
        // Only the flagged case gets occluder text. The other tails end with the bound, so
        // anything printed after it would fail them.
        if (c.occluder) {
            node->flags |= RIF_ISOCCLUDER;
            node->occluder.mode = kBoundSphere;
            for (int i = 0; i < 6; ++i) node->occluder.v[i] = static_cast<float>(i + 1);
        }
        char text[600];
        node->describe(text, sizeof text);
        std::string s = text;
        // This has to stop the test before the subtraction below: with a text shorter than the
        // tail, the unsigned difference would wrap and substr would throw instead of reporting a
        // mismatch.
        ASSERT_GE(s.size(), std::strlen(c.tail));
        EXPECT_EQ(s.substr(s.size() - std::strlen(c.tail)), c.tail) << s;
    }
}

// List 1 holds idle loaded nodes and list 2 unloaded ones, for each type. A node is in one of them
// at a time, so loading must take it out of list 2 as well as put it into list 1.
TEST_F(ResourceNodeTest, SetLoadedMovesBetweenIdleAndUnloadedLists) {
    ResourceNode* node = make(U_MESH, 0x10);
    EXPECT_EQ(node->state & kNodeListBits, kNodeInUnloadedList);
    EXPECT_EQ(engine().firstInList(U_MESH, 2), node);

    node->setLoaded(1);
    node->detail = 0.5f;
    EXPECT_EQ(node->state & (kNodeListBits | kNodeLoaded), kNodeInIdleList | kNodeLoaded);
    EXPECT_EQ(engine().firstInList(U_MESH, 1), node);
    EXPECT_EQ(engine().listLength(U_MESH, 2), 0);

    node->setLoaded(0);
    // A non-zero detail is planted again because the previous setLoaded(0) already cleared it.
    // Without this line the check below would pass even if the repeated call did nothing.
    node->detail = 0.7f;
    node->setLoaded(0);  // in the unloaded list already: stays, detail still goes to 0
    EXPECT_EQ(node->detail, 0.0f);
    // A length of 1 shows that the repeated call did not link the node in a second time.
    EXPECT_EQ(engine().listLength(U_MESH, 2), 1);
    EXPECT_FALSE(node->isLoaded());
}

TEST_F(ResourceNodeTest, UseWithNoLoadNeitherLoadsNorTouches) {
    // The run-time id matters: such a node loads within the use call itself, so the load count can
    // be checked right after it, without running a frame.
    ResourceDescriptor d = describeNode(U_SOUND, 0xFFFF0001);
    static const char text[] = "sound data";
    d.inlineData = memAlloc(sizeof text);
    std::memcpy(d.inlineData, text, sizeof text);
    d.dataLength = sizeof text;
    ResourceNode* node = engine().createNode(d.id, 0, d, nullptr, 0);

    // An unloaded node that may not load gives kNodeNotUsable. The same call without the flag
    // loads it, returns 0, stamps lastUse and moves it to the used list.
    EXPECT_EQ(node->use(kUseNoLoad, 0.0f, 0.0f), kNodeNotUsable);
    EXPECT_EQ(kindLog().loads, 0);
    EXPECT_EQ(node->use(0, 0.0f, 0.0f), 0);
    EXPECT_EQ(kindLog().loads, 1);
    EXPECT_EQ(node->lastUse, frameCounter);
    EXPECT_TRUE(node->state & kNodeInUsedList);

    // Moving the frame on separates the old stamp from a new one. In the same frame a touched and
    // an untouched node would have equal lastUse values.
    ++frameCounter;
    EXPECT_EQ(node->use(kUseNoLoad | kUseNoUpdate, 0.0f, 0.0f), 0);  // loaded: usable, not touched
    EXPECT_EQ(node->lastUse, frameCounter - 1);
}

TEST_F(ResourceNodeTest, UseOfAFailedNodeNeverAsksAgain) {
    ResourceDescriptor d = describeNode(U_MESH, 0xFFFF0002);
    d.dataLength = 4;  // says it has data but holds none: its load gets nothing
    ResourceNode* node = engine().createNode(d.id, 0, d, nullptr, 0);
    // The failed bit is set by hand, so no earlier load attempt blurs the count. Repeating the use
    // shows that the bit is not used up by the first refusal: each call returns a negative value
    // and the load count stays 0.
    node->state |= kNodeLoadFailed;
    for (int i = 0; i < 3; ++i) EXPECT_LT(node->use(0, 0.0f, 0.0f), 0);
    EXPECT_EQ(kindLog().loads, 0);
}

TEST_F(ResourceNodeTest, UseOfAnUpdateableNodeQueuesAnUpdate) {
    ResourceNode* mesh = make(U_MESH, 0x20);  // RIF_UPDATEABLE by default
    ResourceNode* sound = make(U_SOUND, 0x21);
    mesh->use(0, 0.0f, 10.0f);
    sound->use(0, 0.0f, 10.0f);
    EXPECT_TRUE(mesh->flags & RIF_IN_UPDATE_QUEUE);
    EXPECT_FALSE(sound->flags & RIF_IN_UPDATE_QUEUE);
    // The mesh is queued already and the sound was not queued at all, so the count stays at 1
    // after this third use.
    mesh->use(kUseNoUpdate, 0.0f, 10.0f);
    EXPECT_EQ(engine().pendingUpdates(), 1);
}

// Loaded textures ask for further loads to move toward their requested detail; other types only
// when they are below it.
TEST_F(ResourceNodeTest, LoadedTexturesAskForLoadsTowardTheirRequestedDetail) {
    struct Case {
        float detail, requested, minDetail;
        bool textureLoads, meshLoads;
    };
    // The first three rows keep detail at 0.9 and change one value at a time from the first:
    // dropping the lowest level from 0.5 to 0, or the request from 0.3 to 0, stops the texture
    // from loading. Meshes load in the fourth row only, where 0.4 is below the requested 0.8.
    const Case cases[] = {
        {0.9f, 0.3f, 0.5f, true, false},   // above, and the lowest level is above the request
        {0.9f, 0.3f, 0.0f, false, false},  // above, no lowest level
        {0.9f, 0.0f, 0.5f, false, false},  // nothing requested
        {0.4f, 0.8f, 0.0f, true, true},    // below
        {0.0f, 0.0f, 0.0f, false, false},  // equal
    };
    std::uint32_t id = 0xFFFF2000;
    for (const Case& c : cases) {
        for (int type : {U_TEXTURE, U_MESH}) {
            SCOPED_TRACE(testing::Message() << c.detail << " " << c.requested << " type " << type);
            ResourceDescriptor d = describeNode(type, ++id);
            d.inlineData = memAlloc(4);
            std::memcpy(d.inlineData, "tex", 4);
            d.dataLength = 4;
            ResourceNode* node = engine().createNode(d.id, 0, d, nullptr, 0);
            node->use(kUseNoUpdate, 0.0f, 0.0f);
            ASSERT_TRUE(node->isLoaded());
            // The use above has already loaded the node once, so the counter is reset to see only
            // the load that the detail difference causes.
            kindLog().loads = 0;
            kindLog().minDetail = c.minDetail;
            node->detail = c.detail;
            node->requestedDetail = c.requested;
            node->use(kUseNoUpdate, 0.0f, 10.0f);  // a run-time node's load runs at once
            EXPECT_EQ(kindLog().loads > 0, type == U_TEXTURE ? c.textureLoads : c.meshLoads);
            // The setting is shared by later nodes, so it goes back to 0 before the next node's
            // first load.
            kindLog().minDetail = 0.0f;
        }
    }
}

TEST_F(ResourceNodeTest, FetchSetsRequestedDetailExceptForGameObjects) {
    ResourceNode* object = make(U_IGAME, 0x30);
    ResourceNode* sound = make(U_SOUND, 0x31);
    object->requestedDetail = 0.25f;
    EXPECT_NE(object->fetch(0, 0.75f, 0.0f, 0.0f), nullptr);  // no data: loaded at once with detail 1
    EXPECT_EQ(object->requestedDetail, 0.25f);
    EXPECT_NE(sound->fetch(0, 0.75f, 0.0f, 0.0f), nullptr);
    EXPECT_EQ(sound->requestedDetail, 0.75f);
    EXPECT_EQ(sound->detail, 1.0f);
}

// Typed nodes and instance nodes treat the same calls differently. A typed node takes the latest
// request and cuts a keep detail of 1.7 down to 1.0. An instance node stores 1.5 unchanged, and
// its requests depend on the keep stamp.
TEST_F(ResourceNodeTest, DetailRequestsWithinAFrame) {
    ResourceNode* typed = make(U_SOUND, 0x40);
    typed->setRequestedDetail(0.8f);
    typed->setRequestedDetail(0.3f);  // typed nodes never stamp: every call sets
    EXPECT_EQ(typed->requestedDetail, 0.3f);
    typed->setKeepDetail(1.7f);
    EXPECT_EQ(typed->keepDetail, 1.0f);

    InstanceNode* inst = make(U_IPHYSICS, 0x41)->asInstance();
    // This must come before the two requests: it puts the current frame into keepStamp, and that
    // is what makes the later 0.4 leave 0.9 in place.
    inst->setKeepDetail(0.6f);
    EXPECT_EQ(inst->keepStamp, frameCounter);
    inst->setRequestedDetail(0.9f);
    inst->setRequestedDetail(0.4f);  // the keep stamp is this frame's: requests only raise
    EXPECT_EQ(inst->requestedDetail, 0.9f);
    inst->setKeepDetail(0.2f);  // the keep detail is what was set last, also within a frame
    EXPECT_EQ(inst->keepDetail, 0.2f);
    inst->setKeepDetail(1.5f);  // and as given
    EXPECT_EQ(inst->keepDetail, 1.5f);
    inst->clearAttachments();  // so clearing in the frame a keep detail was set drops it
    EXPECT_EQ(inst->keepDetail, 0.0f);
}

// The type selects among the branches directly under the root and is not compared again below
// them. Node 0x52 is a texture inside a mesh branch, so asking for U_TEXTURE misses it and asking
// for U_MESH finds it.
TEST_F(ResourceNodeTest, TypedSearchOnlyEntersBranchesOfTheType) {
    ResourceNode* meshes = make(U_MESH, 0x50);
    ResourceNode* textures = make(U_TEXTURE, 0x51);
    ResourceNode* deep = make(U_TEXTURE, 0x52, meshes);
    ResourceNode* deeper = make(U_SOUND, 0x53, deep);
    ResourceNode* root = engine().root();

    EXPECT_EQ(root->findById(0x53), deeper);
    EXPECT_EQ(root->findByIdAndType(0x52, U_TEXTURE), nullptr);  // under a mesh branch
    EXPECT_EQ(root->findByIdAndType(0x52, U_MESH), deep);        // by id alone below the branch
    EXPECT_EQ(root->findByIdAndType(0x51, U_TEXTURE), textures);
    // A search started at a node covers its own subtree, and 0x51 is in a sibling branch.
    EXPECT_EQ(meshes->findById(0x51), nullptr);
}

// An instance node takes over the owner of its parent if the parent is an instance too, and
// otherwise owns itself. That is why the physics node under the mesh is its own owner although
// there are game objects further up.
TEST_F(ResourceNodeTest, OwnersFollowTheParentUnlessTheNodeIsAWorldTreeRoot) {
    ResourceNode* world = make(U_IGAME, 0x60);
    ResourceNode* car = make(U_IGAME, 0x61, world);
    ResourceNode* body = make(U_IRENDER, 0x62, car);
    ResourceNode* mesh = make(U_MESH, 0x63, car);
    ResourceNode* underMesh = make(U_IPHYSICS, 0x64, mesh);

    EXPECT_EQ(world->asInstance()->owner.node(), world);  // parent (the root) is no instance
    EXPECT_EQ(car->asInstance()->owner.node(), world);
    EXPECT_EQ(body->asInstance()->owner.node(), world);
    EXPECT_EQ(underMesh->asInstance()->owner.node(), underMesh);

    car->flags |= RIF_WORLDTREEROOT;
    // Both calls are made after the flag is set: car's own owner is worked out from its parent,
    // and updateOwners carries the result down to body.
    car->computeOwner(world);
    car->updateOwners();
    EXPECT_EQ(car->asInstance()->owner.node(), car);
    EXPECT_EQ(body->asInstance()->owner.node(), car);

    ResourceRef other;
    other.set(mesh);
    body->setOwner(other);
    EXPECT_EQ(body->asInstance()->owner.node(), mesh);

    ResourceRef carRef;
    carRef.set(car);
    world->setOwner(carRef);
    // The nodes below car die with it, body and mesh included, so only world may still be looked
    // at afterwards.
    delete car;  // an owner that dies clears the owner references to it
    EXPECT_EQ(world->asInstance()->owner.node(), nullptr);
    EXPECT_EQ(world->asInstance()->owner.id(), 0u);
}

TEST_F(ResourceNodeTest, CloneCopiesThePayloadUnderTheSameParent) {
    ResourceNode* branch = make(U_TEXTURE, 0x70);
    ResourceDescriptor d = describeNode(U_TEXTURE, 0xFFFF1000, "tex");
    static const char text[] = "sourcefile a.dds";
    d.inlineData = memAlloc(sizeof text);
    std::memcpy(d.inlineData, text, sizeof text);
    d.dataLength = sizeof text;
    ResourceNode* source = engine().createNodeUnder(d.id, 0, d, branch, nullptr, 0);

    ResourceNode* copy = source->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_GE(copy->id, kRuntimeIdBase);
    EXPECT_NE(copy->id, source->id);
    EXPECT_EQ(copy->parent(), branch);
    EXPECT_STREQ(copy->alias, "tex");
    EXPECT_TRUE(copy->isLoaded());
    EXPECT_TRUE(copy->flags & RIF_UNREPRODUCABLE);
    EXPECT_EQ(copy->detail, source->detail);
    // The length is passed explicitly, so the terminating zero that belongs to the data is
    // compared as well.
    EXPECT_EQ(static_cast<CountingTyped*>(copy)->payload.content, std::string(text, sizeof text));

    // From here on payloads refuse to be copied. A failed clone has to give back both the
    // half-made node and its run-time id, which the two counts taken next would reveal.
    kindLog().payloadsCopy = false;
    int live = engine().liveNodes;
    int ids = engine().liveRuntimeIds();
    EXPECT_EQ(source->clone(), nullptr);
    EXPECT_EQ(engine().liveNodes, live);
    EXPECT_EQ(engine().liveRuntimeIds(), ids);
}

// Offset and length describe a place in the pack that the old id belongs to, so they become 0
// under the new id. An existing reference follows the node and reports the new id.
TEST_F(ResourceNodeTest, SetIdDropsTheDataAndRenamesReferences) {
    ResourceDescriptor d = describeNode(U_MESH, 0x80);
    d.data = 100;
    d.dataLength = 20;
    ResourceNode* node = engine().createNode(d.id, 0, d, nullptr, 0);
    ResourceRef r;
    r.set(node);
    std::uint32_t runtimeId = engine().allocRuntimeId();
    node->setId(runtimeId);
    EXPECT_EQ(node->id, runtimeId);
    EXPECT_EQ(node->data, 0u);
    EXPECT_EQ(node->dataLength, 0u);
    EXPECT_EQ(r.id(), runtimeId);
    EXPECT_EQ(engine().findNode(runtimeId, 0), node);
}

TEST_F(ResourceNodeTest, ClearAttachmentsReleasesRenderRecordsAndDetail) {
    // The release callback is a lambda without captures, so it can reach this list only because
    // the list is static. Being static, it also outlives the test and has to be emptied at the
    // start.
    static std::vector<void*> released;
    released.clear();
    engine().setRenderRecordRelease([](void* record) { released.push_back(record); });
    InstanceNode* parent = make(U_IGAME, 0x90)->asInstance();
    InstanceNode* child = make(U_IRENDER, 0x91, parent)->asInstance();
    int a = 1, b = 2, c = 3;
    parent->renderRecords.add(&a);
    child->renderRecords.add(&b);
    child->renderRecords.add(&c);
    child->requestedDetail = 0.5f;
    child->keepDetail = 0.5f;
    // A new frame makes the requestStamp check below meaningful, since a stamp left from creating
    // the child would hold the earlier number.
    ++frameCounter;

    parent->clearAttachmentsRecursive();
    // The parent's record is released before the child's, and the child's two go in the order they
    // were added.
    EXPECT_EQ(released, (std::vector<void*>{&a, &b, &c}));
    EXPECT_EQ(child->renderRecords.count, 0);
    EXPECT_EQ(child->requestedDetail, 0.0f);
    EXPECT_EQ(child->keepDetail, 0.0f);
    EXPECT_EQ(child->requestStamp, frameCounter);
}

TEST_F(ResourceNodeTest, DestructionGoesDepthFirstAndClearsTheTree) {
    //        1
    //      2   5
    //     3 4   6
    ResourceNode* n1 = make(U_MESH, 1);
    ResourceNode* n2 = make(U_MESH, 2, n1);
    make(U_MESH, 3, n2);
    make(U_MESH, 4, n2);
    ResourceNode* n5 = make(U_MESH, 5, n1);
    make(U_MESH, 6, n5);
    int live = engine().liveNodes;
    delete n1;
    // A parent is recorded before its children, and a whole subtree before the next sibling: 2, 3
    // and 4 come before 5.
    EXPECT_EQ(kindLog().destroyOrder, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(engine().liveNodes, live - 6);
    EXPECT_EQ(engine().root()->firstChild(), nullptr);
    EXPECT_EQ(engine().listLength(U_MESH, 2), 0);
}

TEST_F(ResourceNodeTest, AVeryDeepTreeIsSearchedAndDestroyedWithoutRecursion) {
    ResourceNode* top = make(U_MESH, 0x1);
    ResourceNode* at = top;
    // One stack frame per level would exhaust an ordinary stack at this depth, so searching and
    // destroying must walk the tree with loops.
    const int depth = 200000;
    for (int i = 0; i < depth; ++i) at = make(U_MESH, static_cast<std::uint32_t>(i + 2), at);
    EXPECT_EQ(engine().root()->findById(at->id), at);
    // An id that no node has forces the search down the whole chain and back out of it.
    EXPECT_EQ(engine().root()->findById(0xFFFFFFF0u), nullptr);
    engine().destroyRoot();
    EXPECT_EQ(engine().liveNodes, 0);
    // The count is the top node plus the 200000 below it. The root is gone too, as liveNodes is 0,
    // but it is not among the counted kinds.
    EXPECT_EQ(kindLog().destroyed, depth + 1);
}

}  // namespace
