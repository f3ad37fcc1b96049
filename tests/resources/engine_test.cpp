// The engine: start, the node factory, lookups and the miss log, run-time ids, the pack registry.
#include "resource_fixture.h"

#include <cstring>
#include <set>

namespace {

// Drives the engine through its public calls and checks the bookkeeping behind them: which nodes
// exist, where they hang, which ids are taken and what gets logged. An id carries a pack index in
// its upper 16 bits and a number within that pack in the lower 16; an upper half of 0xFFFF marks
// run-time ids. Creating a node attaches it under a parent found by id, lookups go through a small
// cache before the tree, and failed lookups collect until deinit writes them out. Counters such as
// treeSearches and liveNodes let the tests see work that the returned pointers would hide.
class ResourceEngineTest : public ResourceTest {};

TEST_F(ResourceEngineTest, InitLeavesOnlyTheRoot) {
    ResourceNode* root = engine().root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type, U_INVALID);
    EXPECT_EQ(root->id, 0u);
    EXPECT_STREQ(root->alias, "nulltype");
    EXPECT_TRUE(root->isLoaded());
    EXPECT_EQ(root->detail, 1.0f);
    EXPECT_EQ(root->firstChild(), nullptr);
    // The root counts as a live node, so 1 means an otherwise empty engine here and in the tests
    // below.
    EXPECT_EQ(engine().liveNodes, 1);
    EXPECT_EQ(engine().packCount(), 0);
    EXPECT_EQ(engine().freeLoadRequests(), kLoadRequests);
    EXPECT_EQ(engine().freeUpdateRequests(), kUpdateRequests);
}

TEST_F(ResourceEngineTest, FactoryMakesOnlyTheMadeTypesWithTheirDefaultFlags) {
    // A type that cannot be made gives a null result without a fatal error, and leaves neither a
    // live node nor a child of the root behind.
    for (int type : {0, 4, 11, 15, 16, 17, 22, 200, -1}) {
        ResourceDescriptor d = describeNode(type, 0x10);
        EXPECT_EQ(engine().createNode(d.id, 0, d, nullptr, 0), nullptr) << type;
    }
    EXPECT_EQ(engine().liveNodes, 1);
    EXPECT_EQ(engine().root()->firstChild(), nullptr);

    struct Case {
        int type;
        std::uint32_t flags;
        bool instance;
    };
    // The flags column holds what the type adds by itself, and the last column tells whether
    // asInstance gives an object.
    const Case cases[] = {{U_IGAME, 0, true},       {U_IPHYSICS, RIF_UPDATEABLE, true}, {U_IRENDER, RIF_UPDATEABLE, true},
                          {U_MESH, RIF_UPDATEABLE, false}, {U_TEXTURE, 0, false},          {U_SOUNDMIXER, 0, false}};
    std::uint32_t id = 0x20;
    for (const Case& c : cases) {
        ResourceDescriptor d = describeNode(c.type, ++id);
        // A flag set by the caller shows that the type's defaults are added to the descriptor's
        // flags and do not replace them.
        d.flags = RIF_NOTMOVING;
        ResourceNode* node = engine().createNode(d.id, 0, d, nullptr, 0);
        ASSERT_NE(node, nullptr) << c.type;
        EXPECT_EQ(node->flags, RIF_NOTMOVING | c.flags) << c.type;
        EXPECT_EQ(node->asInstance() != nullptr, c.instance) << c.type;
        // The mask picks the list bits out of state: a new node belongs to the unloaded list and
        // to no other.
        EXPECT_EQ(node->state & kNodeListBits, kNodeInUnloadedList);
        EXPECT_EQ(node->parent(), engine().root());
    }
}

TEST_F(ResourceEngineTest, GameObjectNodesComeFromThePool) {
    ResourceNode* a = make(U_IGAME, 0x30);
    make(U_IGAME, 0x31, a);
    EXPECT_EQ(engine().gameInstancePool().liveCount(), 2);
    EXPECT_EQ(engine().gameInstancePool().blockCount(), 1);
    // The second node is a child of the first, so deleting the parent destroys both and the pool
    // count drops from 2 to 0.
    delete a;
    EXPECT_EQ(engine().gameInstancePool().liveCount(), 0);
}

TEST_F(ResourceEngineTest, AFailedAllocationIsAFatalRegistrationError) {
    // A maker that returns null stands for an allocation failure. Unlike a type that cannot be
    // made, this ends in a fatal error.
    engine().setNodeMaker(U_MESH, [](const ResourceDescriptor&, const BoundVolume*, int) -> ResourceNode* {
        return nullptr;
    });
    ErrorCapture capture;
    ResourceDescriptor d = describeNode(U_MESH, 0xFFFF0007, "big_mesh");
    EXPECT_THROW(engine().createNode(d.id, 0, d, nullptr, 0), FatalExit);
    ASSERT_EQ(capture.boxes.size(), 1u);
    // The message prints the lower 16 bits of the id after the colon. The pack name before it
    // stays blank because 0xFFFF is no registered pack.
    EXPECT_EQ(capture.boxes[0].text, "Node registration error: :00000007, (big_mesh) type=5");
}

TEST_F(ResourceEngineTest, AMissingParentIsAFatalRegistrationError) {
    int index = engine().registerPack("parts.rpk");  // registered, its file missing
    ErrorCapture capture;
    ResourceDescriptor d = describeNode(U_TEXTURE, 0xFFFF0003);
    // The pack index goes into the upper half, which lets the error text name the missing parent's
    // pack.
    std::uint32_t parentId = (static_cast<std::uint32_t>(index) << 16) | 0x44;
    EXPECT_THROW(engine().createNode(d.id, parentId, d, nullptr, 0), FatalExit);
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, "Unregistrable node: :00000003 (invalid parent parts.rpk:00000044)");
    EXPECT_EQ(engine().liveNodes, 1);  // the node that had nowhere to go is gone
}

TEST_F(ResourceEngineTest, AParentFoundByIdMustLieInABranchOfTheChildsType) {
    ResourceNode* textures = make(U_TEXTURE, 0x40);
    ResourceDescriptor d = describeNode(U_TEXTURE, 0x41);
    EXPECT_EQ(engine().createNode(d.id, 0x40, d, nullptr, 0)->parent(), textures);

    make(U_MESH, 0x42);
    ErrorCapture capture;
    // The parent exists, but a texture cannot hang under a mesh, so this ends as fatally as a
    // missing parent does.
    EXPECT_THROW(engine().createNode(0x43, 0x42, describeNode(U_TEXTURE, 0x43), nullptr, 0), FatalExit);
}

TEST_F(ResourceEngineTest, TheCacheAnswersRepeatedLookups) {
    ResourceNode* node = make(U_MESH, 0x50);
    for (int i = 0; i < 40; ++i) make(U_MESH, 0x100 + i);
    EXPECT_EQ(engine().findNode(0x50, 0), node);
    // Taken after the first lookup, so the next two, one for any type (0) and one for the matching
    // type, must be answered without a search.
    int searches = engine().treeSearches();
    EXPECT_EQ(engine().findNode(0x50, 0), node);
    EXPECT_EQ(engine().findNode(0x50, U_MESH), node);
    EXPECT_EQ(engine().treeSearches(), searches);

    // 32 other ids push it out of the cache; then the tree is searched again.
    for (int i = 0; i < 32; ++i) engine().findNode(0x100 + i, 0);
    EXPECT_EQ(engine().findNode(0x50, 0), node);
    // The 32 lookups cost one search apiece, and finding 0x50 again costs one more.
    EXPECT_EQ(engine().treeSearches(), searches + 33);
}

TEST_F(ResourceEngineTest, ACachedHitOfAnotherTypeIsNullWithoutAMiss) {
    make(U_MESH, 0x60);
    ASSERT_NE(engine().findNode(0x60, 0), nullptr);
    int searches = engine().treeSearches();
    // The cache knows the id but the type differs. The answer is final: the tree is not searched
    // and no miss is recorded, although the result is null.
    EXPECT_EQ(engine().findNode(0x60, U_TEXTURE), nullptr);
    EXPECT_EQ(engine().treeSearches(), searches);
    EXPECT_EQ(engine().missCount(), 0);
}

TEST_F(ResourceEngineTest, ADestroyedCachedNodeIsSearchedForAndMissed) {
    ResourceNode* node = make(U_MESH, 0x70);
    ASSERT_EQ(engine().findNode(0x70, 0), node);
    // The cache must not hand out the dead node, so the next lookup falls through to the tree and
    // only then counts as a miss.
    delete node;
    int searches = engine().treeSearches();
    EXPECT_EQ(engine().findNode(0x70, 0), nullptr);
    EXPECT_EQ(engine().treeSearches(), searches + 1);
    EXPECT_EQ(engine().missCount(), 1);
    EXPECT_EQ(engine().missedId(0), 0x70u);
}

TEST_F(ResourceEngineTest, MissesAreLoggedOncePerIdAtShutdown) {
    int present = engine().registerPack("present.rpk");
    PackWriter empty;
    ASSERT_TRUE(empty.writeFile("present.rpk"));
    int absent = engine().registerPack("absent.rpk");
    // Ids are built from the returned pack indexes, so the test does not depend on the order of
    // registration.
    std::uint32_t inPresent = (static_cast<std::uint32_t>(present) << 16) | 0x12;
    std::uint32_t inAbsent = (static_cast<std::uint32_t>(absent) << 16) | 0x13;
    for (int i = 0; i < 1000; ++i) {
        engine().getNode(inPresent, 0);
        engine().getNode(0xFFFF0042, 0);
    }
    engine().getNode(inAbsent, 0);
    engine().getNode(0x00C80099, 0);  // pack index 200: not registered
    // Asking for an id already missed under another type adds no entry, because misses are kept by
    // id alone.
    engine().getNode(inPresent, U_MESH);
    // Four distinct ids were missed: 0x12 in the present pack, the run-time id, 0x13 in the absent
    // pack and 0x99 in pack 200.
    EXPECT_EQ(engine().missCount(), 4);

    // The ban log is read only after deinit, which writes it.
    engine().deinit();
    EXPECT_EQ(readWholeFile("res_ban.log"),
              "present.rpk\t\t\t0x00000012\n"
              "\t\t\t0x00000042\n"
              "\t\t\t0x00000099\n");  // absent.rpk cannot be read: its miss is left out
}

TEST_F(ResourceEngineTest, NoMissesWriteNoBanLog) {
    make(U_MESH, 0x80);
    engine().getNode(0x80, 0);
    engine().deinit();
    EXPECT_EQ(readWholeFile("res_ban.log"), "");
}

TEST_F(ResourceEngineTest, PacksAreRegisteredOnceByCaseInsensitiveName) {
    EXPECT_EQ(engine().registerPack("system.rpk"), 0);
    EXPECT_EQ(engine().registerPack("frontend.rpk"), 1);
    EXPECT_EQ(engine().registerPack("System.RPK"), 0);
    EXPECT_EQ(engine().packCount(), 2);
    EXPECT_STREQ(engine().pack(0)->fileName(), "system.rpk");
    EXPECT_EQ(engine().pack(0)->state(), kPackNotLoaded);  // registering reads nothing

    std::string longName(80, 'x');
    int a = engine().registerPack(longName.c_str());
    // The stored name is cut to 63 characters, so the comparison has to allow for the cut;
    // otherwise the same long name would take a second entry.
    EXPECT_EQ(engine().registerPack(longName.c_str()), a);
    EXPECT_EQ(std::strlen(engine().pack(a)->fileName()), 63u);
}

TEST_F(ResourceEngineTest, PackEntriesRunOutAfter256) {
    char name[32];
    for (int i = 0; i < kMaxPacks; ++i) {
        formatText(name, "pack%d.rpk", i);
        ASSERT_EQ(engine().registerPack(name), i);
    }
    EXPECT_EQ(engine().registerPack("one_more.rpk"), -1);
    // Without a pack index no id can be formed, and 0 is the answer.
    EXPECT_EQ(engine().idOf("one_more.rpk", 5), 0u);
    // A full registry still finds the names it already holds.
    EXPECT_EQ(engine().registerPack("pack7.rpk"), 7);
    EXPECT_NE(readWholeFile("error.log").find("one_more.rpk not registered"), std::string::npos);
}

TEST_F(ResourceEngineTest, RuntimeIdsComeFromAStackOf128) {
    // The first 128 numbers, 0x00 to 0x7F, are handed out from the top down, and a freed number
    // goes back on top and is the next one out.
    EXPECT_EQ(engine().allocRuntimeId(), 0xFFFF007Fu);
    EXPECT_EQ(engine().allocRuntimeId(), 0xFFFF007Eu);
    EXPECT_EQ(engine().allocRuntimeId(), 0xFFFF007Du);
    engine().freeRuntimeId(0xFFFF007E);
    EXPECT_EQ(engine().allocRuntimeId(), 0xFFFF007Eu);
    // Three ids are live at this point, so 125 more use up the first 128. The next call adds
    // numbers 0x80 to 0xFF and again starts at the top.
    for (int i = 0; i < 125; ++i) engine().allocRuntimeId();
    EXPECT_EQ(engine().liveRuntimeIds(), 128);
    EXPECT_EQ(engine().allocRuntimeId(), 0xFFFF00FFu);

    engine().freeRuntimeId(0x00010005);  // not a run-time id
    engine().freeRuntimeId(0xFFFF0500);  // never handed out
    engine().freeRuntimeId(0xFFFF0010);
    engine().freeRuntimeId(0xFFFF0010);  // a second free must not hand the number out twice
    EXPECT_EQ(engine().allocRuntimeId(), 0xFFFF0010u);
    // Had the double free been stacked twice, 0x10 would come out again here. Instead the second
    // batch continues below 0xFF.
    EXPECT_EQ(engine().allocRuntimeId(), 0xFFFF00FEu);
}

TEST_F(ResourceEngineTest, ANodesDestructionReturnsItsRuntimeId) {
    std::uint32_t id = engine().allocRuntimeId();
    ResourceNode* node = make(U_MESH, id);
    EXPECT_EQ(engine().liveRuntimeIds(), 1);
    // The node's destruction gives the id back, so no separate freeRuntimeId call is needed.
    delete node;
    EXPECT_EQ(engine().liveRuntimeIds(), 0);
    EXPECT_EQ(engine().allocRuntimeId(), id);
}

TEST_F(ResourceEngineTest, RuntimeIdsRunOutAt65536) {
    std::set<std::uint32_t> seen;
    for (int i = 0; i < kRuntimeNumbers; ++i) {
        std::uint32_t id = engine().allocRuntimeId();
        ASSERT_GE(id, kRuntimeIdBase);
        seen.insert(id);
    }
    // The set drops duplicates, so a full count proves that no number was handed out twice.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kRuntimeNumbers));
    EXPECT_TRUE(seen.count(0xFFFF0000u));
    // 0 means that no id is left. It can be returned repeatedly, but the error is logged once.
    EXPECT_EQ(engine().allocRuntimeId(), 0u);
    EXPECT_EQ(engine().allocRuntimeId(), 0u);
    std::string log = readWholeFile("error.log");
    EXPECT_NE(log.find("all 65536 run-time ids are in use"), std::string::npos);
    EXPECT_EQ(log.find("in use"), log.rfind("in use"));  // said once

    ResourceNode* source = make(U_MESH, 0x90);
    // A copy needs a run-time id of its own, so clone fails while none is free, although the
    // source was made with a fixed id.
    EXPECT_EQ(source->clone(), nullptr);  // no id: no copy

    engine().freeRuntimeId(0xFFFF1234);
    EXPECT_EQ(engine().allocRuntimeId(), 0xFFFF1234u);
}

TEST_F(ResourceEngineTest, DeinitDestroysWhatIsLeftAndInitStartsAfresh) {
    ResourceNode* a = make(U_IGAME, 0x100);
    make(U_MESH, 0x101, a);
    engine().registerPack("x.rpk");
    engine().deinit();
    EXPECT_EQ(engine().root(), nullptr);
    EXPECT_EQ(engine().liveNodes, 0);
    EXPECT_EQ(engine().packCount(), 0);
    engine().init();
    EXPECT_EQ(engine().liveNodes, 1);
    // The id numbers start over with the new engine, and the lookup below shows that nothing from
    // before deinit is still found.
    EXPECT_EQ(engine().allocRuntimeId(), 0xFFFF007Fu);
    EXPECT_EQ(engine().findNode(0x100, 0), nullptr);
}

}  // namespace
