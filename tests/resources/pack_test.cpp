// Resource packs: id mapping, node records, loading a tree across packs, and refusing damaged files.
#include "resource_fixture.h"

#include "runtime/core/byteorder.h"
#include "support/allocations.h"

#include <cstring>
#include <fstream>

namespace {

// Writes pack files with PackWriter, registers them with the engine and asks for nodes by id,
// which makes the engine load the pack and build the tree from its records. In an engine id the
// upper 16 bits are the pack's index and the lower 16 the number within it; inside a file the
// upper half is instead a reference number counted from 1, with 0 for the pack itself. Loading
// translates between the two. Node data is read later and separately, so sizes are checked both
// when a pack loads and when a node's data is fetched.
class ResourcePackTest : public ResourceTest {
protected:
    // Puts raw bytes on disk without going through PackWriter, which lets a test store a damaged
    // file. An existing file is replaced, and the stream's destructor closes it before the caller
    // goes on.
    void writeBytes(const char* path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

// Bit 0 of flags says that the record carries a bound. The box itself is not a parameter, so a
// test that cares about its values fills it in afterwards.
PackNodeRecord node(std::uint32_t parent, std::uint32_t id, int type, std::string data = {}, std::string alias = {},
                  std::uint8_t flags = 0) {
    PackNodeRecord n;
    n.parentId = parent;
    n.id = id;
    n.type = static_cast<std::uint8_t>(type);
    n.flags = flags;
    n.alias = std::move(alias);
    n.data = std::move(data);
    return n;
}

// The registration order fixes the indices 0 to 3, while main.rpk lists target first and a second.
// Id 0x00010005 means reference 1, which is target at index 3, and so becomes 0x00030005. A
// reference is matched to a registered name without regard to case.
TEST_F(ResourcePackTest, MapIdFollowsThePacksOwnReferences) {
    engine().registerPack("main.rpk");  // 0
    engine().registerPack("a.rpk");     // 1
    engine().registerPack("b.rpk");     // 2
    engine().registerPack("target.rpk");  // 3
    PackWriter w;
    w.addReference("TARGET.rpk");
    w.addReference("a.rpk");
    w.writeFile("main.rpk");
    Pack* p = engine().pack(0);
    ASSERT_EQ(p->load(), kPackLoaded);

    EXPECT_EQ(p->mapId(0x00010005), 0x00030005u);
    EXPECT_EQ(p->mapId(0x00000005), 0x00000005u);
    EXPECT_EQ(p->mapId(0x00020009), 0x00010009u);
    // Number 0 within a pack stands for no node, so the result is 0 and not 0x00030000.
    EXPECT_EQ(p->mapId(0x00010000), 0u);
    EXPECT_EQ(p->mapId(0x00030005), 0u);  // there is no third reference
    // The run-time pack has no references to translate through and returns ids unchanged.
    EXPECT_EQ(engine().runtimePack().mapId(0x00010005), 0x00010005u);
    EXPECT_EQ(engine().runtimePack().mapId(0xFFFF0000), 0xFFFF0000u);
    // idOf finds the pack by its file name, again ignoring case, and then maps the id as that pack
    // would.
    EXPECT_EQ(engine().idOf("Main.rpk", 0x00010007), 0x00030007u);
}

TEST_F(ResourcePackTest, AReferenceNumberIsCheckedAgainstThePacksReferenceCount) {
    // Two references to the same file leave fewer registered packs than references; reference 2 is
    // still a reference of this pack.
    PackWriter w;
    w.addReference("other.rpk");
    w.addReference("other.rpk");
    int index = writePack("self.rpk", w);
    ASSERT_EQ(engine().pack(index)->load(), kPackLoaded);
    // Both references resolve to the one pack at index 1, next to self.rpk at index 0. That is why
    // 0x00020007 maps to 0x00010007 below.
    ASSERT_EQ(engine().packCount(), 2);
    EXPECT_EQ(engine().pack(index)->mapId(0x00020007), 0x00010007u);
}

// The fixed part takes 22 bytes, the alias length one more and the alias 5, which gives 28. A
// bound adds 48 and gives 76. One byte less than the full record is refused, and so are 22 bytes,
// where the alias length itself is missing.
TEST_F(ResourcePackTest, NodeRecordLengths) {
    PackNodeRecord withBound = node(0, 1, U_TGAME, {}, "abcde", 1);
    PackNodeRecord without = node(0, 1, U_TGAME, {}, "abcde", 0);
    std::vector<std::uint8_t> a = encodeNodeRecord(withBound, 0);
    std::vector<std::uint8_t> b = encodeNodeRecord(without, 0);
    EXPECT_EQ(nodeRecordLength(a.data(), a.size()), 76);
    EXPECT_EQ(nodeRecordLength(b.data(), b.size()), 28);
    EXPECT_EQ(nodeRecordLength(a.data(), 75), -1);
    EXPECT_EQ(nodeRecordLength(b.data(), 22), -1);

    ResourceNode* made = nullptr;
    EXPECT_EQ(engine().runtimePack().readNodeRecord(a.data(), 75, 0, &made, nullptr), -1);
    // A record that is cut short must leave the output pointer alone and create nothing; the one
    // live node is the root.
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(engine().liveNodes, 1);
}

TEST_F(ResourcePackTest, RecordsKeepAliasesOfGameTypesOnlyAndReadTheirBound) {
    PackWriter w;
    PackNodeRecord type = node(0, 1, U_TGAME, "script x", "car_type");
    PackNodeRecord mesh = node(0, 2, U_MESH, "sourcefile a.scx", "mesh_alias", 1);
    mesh.box[0] = 1.5f;
    mesh.box[5] = -2.0f;
    w.addNode(type);
    w.addNode(mesh);
    int index = writePack("types.rpk", w);
    // The pack's index goes into the upper half, so base | 1 is the engine id of the record
    // numbered 1 in the file.
    std::uint32_t base = static_cast<std::uint32_t>(index) << 16;
    ResourceNode* t = engine().getNode(base | 1, 0);
    ResourceNode* m = engine().getNode(base | 2, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(t->alias, "car_type");
    // The mesh record does contain an alias, but it is dropped on loading; only the game type
    // keeps its own.
    EXPECT_EQ(m->alias, nullptr);
    EXPECT_EQ(m->flags, RIF_INSTANCE | RIF_UPDATEABLE);
    EXPECT_EQ(m->parent(), engine().root());
    EXPECT_EQ(t->dataLength, 8u);
    void* data = engine().pack(index)->readNodeData(t);
    ASSERT_NE(data, nullptr);
    // The data is read with an explicit length of 8, the size of "script x", because the file
    // stores no terminating zero with it.
    EXPECT_EQ(std::string(static_cast<char*>(data), 8), "script x");
    Pack::freeNodeData(data);

    // A bound record on an instance node: a box.
    PackWriter w2;
    PackNodeRecord obj = node(0, 1, U_IGAME, {}, {}, 1);
    // Six different values, all exact in a float, would expose a swapped or shifted component.
    for (int i = 0; i < 6; ++i) obj.box[i] = static_cast<float>(i) + 0.5f;
    w2.addNode(obj);
    int index2 = writePack("objects.rpk", w2);
    InstanceNode* o = engine().getNode(static_cast<std::uint32_t>(index2) << 16 | 1, U_IGAME)->asInstance();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->bound.mode, kBoundBox);
    EXPECT_EQ(o->bound.v[0], 0.5f);
    EXPECT_EQ(o->bound.v[5], 5.5f);
}

// A missing file leaves the pack in kPackNotLoaded, so the next request for one of its nodes tries
// the file again. Until then lookups by id give null and idOf gives 0.
TEST_F(ResourcePackTest, AnAbsentPackIsTriedAgainLater) {
    int index = engine().registerPack("late.rpk");
    std::uint32_t id = (static_cast<std::uint32_t>(index) << 16) | 3;
    EXPECT_EQ(engine().pack(index)->load(), kPackNotLoaded);
    EXPECT_EQ(engine().getNode(id, 0), nullptr);
    EXPECT_EQ(engine().packOf(id), nullptr);
    EXPECT_EQ(engine().idOf("late.rpk", 3), 0u);

    PackWriter w;
    w.addNode(node(0, 3, U_SOUND, "sourcefile x.wav"));
    // The file is only written here, not registered again: the index from the start of the test
    // has to stay valid once the file appears.
    ASSERT_TRUE(w.writeFile("late.rpk"));
    EXPECT_NE(engine().getNode(id, 0), nullptr);
    EXPECT_EQ(engine().packOf(id), engine().pack(index));
    EXPECT_EQ(engine().idOf("late.rpk", 3), id);
}

// common.rpk holds a texture branch and a game type; world.rpk references it, hangs nodes into
// common's branch, has its own game objects with children and refers to common's game type.
TEST_F(ResourcePackTest, ATreeAcrossTwoPacks) {
    PackWriter common;
    common.addNode(node(0, 1, U_TEXTURE, "", ""));                          // the texture branch
    common.addNode(node(1, 2, U_TEXTURE, "sourcefile road.dds"));           // in it
    common.addNode(node(0, 3, U_TGAME, "script car", "car"));               // a game type
    ASSERT_TRUE(common.writeFile("common.rpk"));

    PackWriter world;
    world.addReference("common.rpk");
    // The parent is written as seen from world.rpk: reference 1, node 1. On loading it turns into
    // the texture branch of common.rpk, whatever index that pack was given.
    world.addNode(node(0x00010001, 1, U_TEXTURE, "sourcefile grass.dds"));  // into common's branch
    world.addNode(node(0, 2, U_IGAME, "object data", {}, 0));               // a game object
    world.addNode(node(2, 3, U_IGAME, "child data"));                        // its child object
    world.addNode(node(0, 4, U_IRENDER, {}));                               // a render instance
    world.addNode(node(0, 5, U_TGAME, "script bot", "bot_type"));
    world.addNode(node(4, 6, U_IRENDER, {}));                               // below the instance
    int worldIndex = writePack("world.rpk", world);
    // The ids below use w = 0 as the upper half, which is right only if world.rpk is the first
    // registered pack.
    ASSERT_EQ(worldIndex, 0);

    std::uint32_t w = 0, c = 0;
    ResourceNode* grass = engine().getNode(w | 1, 0);  // loads world, and common on the way
    ASSERT_NE(grass, nullptr);
    EXPECT_EQ(engine().packCount(), 2);
    // Loading world has already registered common.rpk, so this call returns its existing index and
    // adds no second entry.
    c = static_cast<std::uint32_t>(engine().registerPack("common.rpk")) << 16;
    EXPECT_EQ(engine().pack(1)->state(), kPackLoaded);
    ResourceNode* branch = engine().getNode(c | 1, 0);
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(grass->parent(), branch);
    EXPECT_EQ(engine().getNode(c | 2, U_TEXTURE)->parent(), branch);
    // The order of the children shows the order of loading: common's nodes were all in place
    // before world's grass was hung into the branch.
    EXPECT_EQ(branch->firstChild()->id, c | 2);  // common's own child came first
    EXPECT_EQ(branch->firstChild()->nextSibling(), grass);

    ResourceNode* object = engine().getNode(w | 2, U_IGAME);
    ResourceNode* child = engine().getNode(w | 3, 0);
    ResourceNode* render = engine().getNode(w | 4, 0);
    ResourceNode* below = engine().getNode(w | 6, 0);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(child->parent(), object);
    // The object sits under the root and owns itself, and its child takes over that owner. The
    // render instances 4 and 6 work the same way.
    EXPECT_EQ(child->asInstance()->owner.node(), object);
    EXPECT_EQ(below->parent(), render);
    EXPECT_EQ(below->asInstance()->owner.node(), render);
    EXPECT_STREQ(engine().getNode(w | 5, U_TGAME)->alias, "bot_type");
    EXPECT_STREQ(engine().getNode(c | 3, U_TGAME)->alias, "car");

    // The data of each node is where its record says, in its own pack.
    for (std::uint32_t id : {w | 1, c | 2, w | 3}) {
        ResourceNode* n = engine().getNode(id, 0);
        void* data = engine().packOf(id)->readNodeData(n);
        ASSERT_NE(data, nullptr);
        std::string text(static_cast<char*>(data), n->dataLength);
        Pack::freeNodeData(data);
        EXPECT_EQ(text, id == (w | 1) ? "sourcefile grass.dds" : id == (c | 2) ? "sourcefile road.dds" : "child data");
    }
    EXPECT_EQ(engine().packOf(w | 1)->referencedPack(1), engine().pack(1));
}

// A reference to an absent file is no error in itself, but a node whose parent cannot be found has
// no place in the tree. This ends in a fatal error, unlike damage inside a file, which only gets
// the pack refused.
TEST_F(ResourcePackTest, AParentInAnotherPackThatIsMissingIsFatal) {
    PackWriter world;
    world.addReference("gone.rpk");
    world.addNode(node(0x00010001, 1, U_TEXTURE, "x"));
    writePack("orphan.rpk", world);
    ErrorCapture capture;
    EXPECT_THROW(engine().getNode(1, 0), FatalExit);
    ASSERT_EQ(capture.boxes.size(), 1u);
    // Both ids are shown as a file name with the number inside that file, so the message names the
    // missing pack and not its engine index.
    EXPECT_EQ(capture.boxes[0].text, "Unregistrable node: orphan.rpk:00000001 (invalid parent gone.rpk:00000001)");
}

// A sound pack to damage: two references, five nodes of which one has a bound and one an alias.
struct GoodPack {
    PackWriter writer;
    PackWriter::Layout layout;
    std::vector<std::uint8_t> bytes;
    GoodPack() {
        writer.addReference("ref_one.rpk");
        writer.addReference("ref_two.rpk");
        // The header holds two reference counts, at bytes 8 and 12. Splitting the references
        // between them lets the damage cases upset either one.
        writer.setFirstCount(1);
        writer.addNode(node(0, 1, U_SOUND, "sourcefile a.wav"));
        writer.addNode(node(1, 2, U_SOUND, "sourcefile b.wav"));
        writer.addNode(node(0, 3, U_TGAME, "script t", "type_alias"));
        writer.addNode(node(0, 4, U_IGAME, "object", {}, 1));
        // The parent is node 1 of the second reference. This is also the last record and the last
        // data in the file, which the cases that overrun the table or cut the file rely on.
        writer.addNode(node(0x00020001, 5, U_SOUND, "sourcefile c.wav"));
        // The layout gives the positions of the table and the records in the undamaged bytes, so
        // it is taken after the last node has been added.
        layout = writer.layout();
        bytes = writer.build();
    }
};

struct Damage {
    const char* name;
    const char* reason;  // a part of the error text
    // Changes a copy of the good bytes in place. Positions come from the layout of the undamaged
    // file, except for the header fields, which are at fixed offsets.
    std::function<void(std::vector<std::uint8_t>&, const PackWriter::Layout&)> apply;
};

TEST_F(ResourcePackTest, DamagedPacksAreRefusedWhole) {
    auto u32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { writeU32(b.data() + at, v); };
    // Several values are picked to wrap in 32 bits. Record 0 has 16 bytes of data, so offset
    // 0xFFFFFFF0 plus 16 gives 0 and would seem to fit. A first reference count of 0xFFFFFFFF plus
    // the second count of 1 gives 0 as well. The last case makes node 4 the parent of record 1,
    // although node 4 is stored two records later.
    const Damage damages[] = {
        {"shorter than the header", "shorter than its 16-byte header", [](auto& b, auto&) { b.resize(10); }},
        {"reference count past the end", "reference counts", [&](auto& b, auto&) { u32(b, 12, 1000); }},
        {"reference count overflowing", "reference counts", [&](auto& b, auto&) { u32(b, 8, 0xFFFFFFFF); }},
        {"reference name unterminated", "without its terminating zero",
         [](auto& b, auto& l) { std::memset(b.data() + l.referencesAt + 64 + 4, 'x', 56); }},
        {"reference name empty", "an empty file name", [](auto& b, auto& l) { b[l.referencesAt + 4] = 0; }},
        {"node table past the end", "runs past the end of the file",
         [&](auto& b, auto& l) { u32(b, l.tableHeaderAt, 0x7FFFFFF0); }},
        {"too many records", "cannot hold", [&](auto& b, auto& l) { u32(b, l.tableHeaderAt + 4, 1000); }},
        {"record runs past the table", "runs past the end of its node table",
         [&](auto& b, auto& l) { u32(b, l.tableHeaderAt + 4, 6); }},
        {"alias runs past the table", "runs past the end of its node table",
         [](auto& b, auto& l) { b[l.recordAt[4] + 22] = 200; }},
        {"bound runs past the table", "runs past the end of its node table",
         [](auto& b, auto& l) { b[l.recordAt[4] + 9] |= 1; }},
        {"data past the end", "data of node record 1",
         [&](auto& b, auto& l) { u32(b, l.recordAt[1] + 14, static_cast<std::uint32_t>(b.size()) - 4); }},
        {"data offset wrapping", "data of node record 0",
         [&](auto& b, auto& l) { u32(b, l.recordAt[0] + 14, 0xFFFFFFF0u); }},
        {"file cut inside the data", "data of node record 4", [](auto& b, auto&) { b.resize(b.size() - 3); }},
        {"id of a reference that does not exist", "of reference 3",
         [&](auto& b, auto& l) { u32(b, l.recordAt[2] + 4, 0x00030003); }},
        {"parent of a reference that does not exist", "of reference 9",
         [&](auto& b, auto& l) { u32(b, l.recordAt[4], 0x00090001); }},
        {"child before its parent", "comes before its parent",
         [&](auto& b, auto& l) { u32(b, l.recordAt[1], 0x00000004); }},
    };
    int variant = 0;
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Each case starts with a fresh engine and no log, so the counts of one pack and one node
        // below are exact and the text found in the log belongs to this case.
        engine().deinit();
        std::remove("error.log");
        engine().init();
        GoodPack good;
        std::vector<std::uint8_t> bytes = good.bytes;
        d.apply(bytes, good.layout);
        char name[32];
        formatText(name, "bad%d.rpk", ++variant);
        writeBytes(name, bytes);
        int index = engine().registerPack(name);
        ErrorCapture capture;  // nothing may be fatal or shown
        EXPECT_EQ(engine().getNode(static_cast<std::uint32_t>(index) << 16 | 1, 0), nullptr);
        // A refused pack counts as loaded, only empty. That separates it from an absent one, which
        // stays kPackNotLoaded and is tried again.
        EXPECT_EQ(engine().pack(index)->state(), kPackLoaded);
        EXPECT_EQ(engine().pack(index)->referenceCount(), 0);
        // Only the damaged pack itself is registered. The whole file is checked before the first
        // reference or node is taken from it, so a fault in the last record leaves nothing behind
        // either.
        EXPECT_EQ(engine().packCount(), 1);  // no reference registered
        EXPECT_EQ(engine().liveNodes, 1);    // no node made
        EXPECT_TRUE(capture.boxes.empty());
        std::string log = readWholeFile("error.log");
        EXPECT_NE(log.find(std::string("Resource pack ") + name + " refused"), std::string::npos) << log;
        EXPECT_NE(log.find(d.reason), std::string::npos) << log;
        // Refused once: later uses do not read or report it again.
        engine().getNode(static_cast<std::uint32_t>(index) << 16 | 2, 0);
        EXPECT_EQ(readWholeFile("error.log"), log);
    }

    // The same pack undamaged loads all five nodes.
    engine().deinit();
    engine().init();
    GoodPack good;
    writeBytes("good.rpk", good.bytes);
    PackWriter parent;  // ref_two.rpk holds the parent of node 5
    parent.addNode(node(0, 1, U_SOUND, "x"));
    parent.writeFile("ref_two.rpk");
    int index = engine().registerPack("good.rpk");
    ASSERT_NE(engine().getNode(static_cast<std::uint32_t>(index) << 16 | 5, 0), nullptr);
    // The root, the five nodes of good.rpk and the one parent from ref_two.rpk make seven. The
    // file ref_one.rpk does not exist, and that does no harm because no node needs it.
    EXPECT_EQ(engine().liveNodes, 1 + 5 + 1);
}

// The pack passes its checks at load time and the file shrinks afterwards, so the size has to be
// checked again on each read. Of the 19 data bytes at the end of the file, 14 are left.
TEST_F(ResourcePackTest, DataThatNoLongerFitsIsNotRead) {
    PackWriter w;
    w.addNode(node(0, 1, U_SOUND, "sourcefile long.wav"));
    int index = writePack("shrinks.rpk", w);
    ResourceNode* n = engine().getNode(static_cast<std::uint32_t>(index) << 16 | 1, 0);
    ASSERT_NE(n, nullptr);
    std::vector<std::uint8_t> bytes = w.build();
    bytes.resize(bytes.size() - 5);
    writeBytes("shrinks.rpk", bytes);
    Vfs::shutdown();  // let go of the cached handle of the old file
    Vfs::init();
    EXPECT_EQ(engine().pack(index)->readNodeData(n), nullptr);
    EXPECT_NE(readWholeFile("error.log").find("the data of node 00000001"), std::string::npos);
}

// A game object's data block can embed node records with any data offset and length; a block
// that the file does not hold is refused, logged with the pack and the node, before its buffer
// is allocated, in a read at once and in a queued one alike.
TEST_F(ResourcePackTest, DataOutsideTheFileIsRefusedBeforeAnythingIsAllocated) {
    // Without the allocation watcher the main claim of this test could not be measured, so it is
    // skipped instead of passing without proof.
    if (!LargestAllocation::available()) GTEST_SKIP() << "watching allocations needs a sanitizer build";
    PackWriter w;
    w.addNode(node(0, 1, U_SOUND, "sourcefile a.wav"));
    int index = writePack("embeds.rpk", w);
    Pack* pack = engine().pack(index);
    ResourceNode* holder = engine().getNode(static_cast<std::uint32_t>(index) << 16 | 1, 0);
    ASSERT_NE(holder, nullptr);
    auto embedded = [&](std::uint32_t id, std::uint32_t offset, std::uint32_t length) {
        // The zeroed record has no bound flag and an alias length of 0, so the fixed head is a
        // complete record.
        std::uint8_t record[kNodeRecordHead] = {};
        writeU32(record + 4, id);
        record[8] = U_SOUND;
        writeU32(record + 14, offset);
        writeU32(record + 18, length);
        ResourceNode* made = nullptr;
        // The node is made whatever its offset and length say, as the assertion after these calls
        // confirms. The refusal comes later, when the data is wanted.
        pack->readNodeRecord(record, sizeof record, holder->id, &made, holder);
        return made;
    };
    ResourceNode* atOnce = embedded(2, 16, 0x7FFFFFF0);
    ResourceNode* queued = embedded(3, 16, 0x7FFFFFF0);
    // In 32 bits 0xFFFFFFF0 plus 0x20 wraps to 0x10, which looks like a place inside the file. The
    // length alone is small, so only a sum that cannot wrap catches this one.
    ResourceNode* wrapping = embedded(4, 0xFFFFFFF0u, 0x20);
    ASSERT_TRUE(atOnce && queued && wrapping);
    {
        LargestAllocation watch;
        EXPECT_EQ(atOnce->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f), nullptr);
        EXPECT_EQ(wrapping->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f), nullptr);
        // Without kUseLoadNow the read is queued, so the frames that follow are needed for it to
        // be carried out and refused.
        queued->fetch(0, 1.0f, 1.0f, 1.0f);
        for (int i = 0; i < 3; ++i) frame();
        // The limit of 1 MiB leaves room for incidental allocations such as log text, but is far
        // below the nearly 2 GiB that two of the nodes ask for.
        EXPECT_LT(watch.largest(), 1u << 20);
    }
    std::string log = readWholeFile("error.log");
    for (ResourceNode* n : {atOnce, queued, wrapping}) {
        char line[160];
        formatText(line, "Resource pack embeds.rpk: the data of node %08X (0x%x bytes at offset 0x%x) runs past the end",
                   n->id, n->dataLength, n->data);
        EXPECT_NE(log.find(line), std::string::npos) << log;
        // The failed bit is what keeps the later fetches from reading and logging again.
        EXPECT_NE(n->state & kNodeLoadFailed, 0u);
        EXPECT_FALSE(n->isLoaded());
    }
    // Refused once: later uses neither read nor report it again.
    atOnce->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
    queued->fetch(0, 1.0f, 1.0f, 1.0f);
    frame();
    EXPECT_EQ(readWholeFile("error.log"), log);
    // The refusal comes before the node's own load is called, so that count stays 0 for all three
    // nodes.
    EXPECT_EQ(kindLog().loads, 0);
}

}  // namespace
