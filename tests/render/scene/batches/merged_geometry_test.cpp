// Merged geometry: a game object whose data holds polygons and whose native type names a render
// object of merged geometry gets a batch that puts its polygons into the technique's shared mesh,
// which the technique's group drawables draw from the view's world-space list (through llvmpipe);
// the dynamic part's entry ids; and the records that add nothing.
#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/objects/gametype.h"
#include "render/scene/batches/merged_batch.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/views/render_queue.h"
#include "render/scene/views/scene_world_fixture.h"
#include "render/scene/views/view_records.h"

#include <cstring>

namespace {

// A native type that answers the question of code 23 with one render object.
class MergedType : public Gametype {
public:
    int getInfo(InstanceData*, int code, void* out) override {
        if (code != 23 || !object.node()) return 0;
        static_cast<ResourceRef*>(out)->set(object.node());
        return 1;
    }
    ResourceRef object;
};

void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putF32(std::string& out, float f) {
    std::uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    putU32(out, v);
}

// A polygon record of group: a square of side 2 m about (x, y, z) facing +z, or only its head
// with its counts and as many vertices or triangles as it claims.
std::string square(std::uint32_t group, float x, float y, float z, std::uint32_t vertices = 4, std::uint32_t triangles = 2) {
    std::string r;
    putU32(r, group);
    putU32(r, vertices);
    putU32(r, triangles);
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (std::uint32_t i = 0; i < vertices; ++i) {
        putF32(r, x + corners[i % 4][0]), putF32(r, y + corners[i % 4][1]), putF32(r, z);
        putF32(r, 0), putF32(r, 0), putF32(r, 1);
        putU32(r, 0xFFFFFFFFu);
        putU32(r, 0xFF);
        for (int k = 0; k < 6; ++k) putF32(r, 0);
    }
    const std::uint32_t indices[6] = {0, 3, 2, 0, 2, 1};
    for (std::uint32_t i = 0; i < triangles * 3; ++i) putU32(r, indices[i % 6]);
    return r;
}

class MergedGeometry : public SceneWorldTest {
protected:
    void SetUp() override {
        SceneWorldTest::SetUp();
        registerGameObjectNodes();
        registerGameTypeNodes();
        // One untextured white material record: the merged mesh of one group.
        std::string record = meshMaterialRecord(3, 136, 44);
        const auto put16 = [&record](int at, std::uint16_t v) { std::memcpy(&record[at], &v, 2); };
        const auto putF = [&record](int at, float v) { std::memcpy(&record[at], &v, 4); };
        for (int at : {0x2C, 0x30, 0x32, 0x34, 0x38}) put16(at, 0xFFFF);
        for (int at : {0x04, 0x08, 0x0C, 0x10}) putF(at, 1.0f);
        MeshFileWriter w(3);
        w.block(record, {}, 44, {}).endBlocks();
        writeWholeFile("merged.scy", w.build());
        ResourceRef object = renderObject(defined(U_MESH, "sourcefile merged.scy\r\n"), nullptr, 0x800);
        native = new MergedType;
        native->object = object;
        ResourceDescriptor d;
        d.type = U_TGAME;
        d.id = resourceEngine().allocRuntimeId();
        d.alias = "merged_type";
        auto* t = dynamic_cast<GameType*>(resourceEngine().createNodeUnder(d.id, 0, d, nullptr, nullptr, 0));
        t->setLoaded(1);
        t->detail = 1.0f;
        t->payload.nativeType = native;
        native->typeRef.set(t);
        type = refOf(t);
    }
    void TearDown() override {
        SceneWorldTest::TearDown();
        resourceEngine().setNodeMaker(U_IGAME, nullptr);
        resourceEngine().setNodeMaker(U_TGAME, nullptr);
    }

    // A game object under the world whose polygons are the records.
    ResourceRef polygons(const std::string& records, int count) {
        ResourceRef o = refOf(createRuntimeNode(world, U_IGAME, RIF_INSTANCE, "block", nullptr, 0));
        auto* node = static_cast<GameInstanceNode*>(o.node());
        node->setLoaded(1);
        node->payload.gameType.set(type.node());
        node->payload.nativeInstance = native->createInstance(o, "");
        node->payload.polygons = memAlloc(static_cast<std::ptrdiff_t>(records.size()));
        std::memcpy(node->payload.polygons, records.data(), records.size());
        node->payload.polygonBytes = records.size();
        node->payload.polygonCount = count;
        return o;
    }

    MergedType* native = nullptr;
    ResourceRef type;
};

TEST(DynamicParts, EntryIdsComeFromTheTopOfEachRefillAndComeBack) {
    DynamicMeshPart part(0x3, 16);
    EXPECT_EQ(part.newEntryId(), 128u);
    EXPECT_EQ(part.newEntryId(), 127u);
    const std::uint32_t third = part.newEntryId();
    part.addEntry(third, nullptr, nullptr);
    part.removeEntry(third);
    EXPECT_EQ(part.newEntryId(), third) << "a removed entry's id is free again";
    for (int i = 0; i < 125; ++i) part.newEntryId();
    EXPECT_EQ(part.newEntryId(), 256u) << "then the next 128";
}

TEST_F(MergedGeometry, AGameObjectsPolygonsAreDrawnFromTheWorldSpaceListAndGoWithIt) {
    // The second record claims vertices but no triangles: it adds nothing, and the third is read
    // after its vertices. The fourth names a group the mesh has not.
    const std::string records = square(0, -2, 0, -6) + square(0, 0, 0, -6, 4, 0) + square(0, 2, 0, -6) + square(3, 0, 2, -6);
    ResourceRef block = polygons(records, 4);
    showCamera();
    const GpuImage shown = frames(8);
    RenderBatch* batch = batchOf(block.node(), view());
    auto* merged = dynamic_cast<MergedGeometryBatch*>(batch);
    ASSERT_NE(merged, nullptr) << "an object batch";
    ASSERT_EQ(merged->entries.size(), 2u);
    EXPECT_EQ(merged->entries[0].id, 128u);
    EXPECT_EQ(merged->entries[1].id, 127u);
    EXPECT_EQ(view()->objectBatches.count(), 1);
    EXPECT_EQ(view()->queues().worldSpace.items().size(), 1u) << "one group drawable";
    ASSERT_NE(view()->findLightSet(block.node()->id), nullptr) << "a merged member of its own light set";

    const std::uint32_t fog = 0xFF000000u | kFog;
    // The squares 6 m away: 2 m wide is 16 pixels high; their centres at x = 64 -+ 16.
    EXPECT_NE(shown.at(48, 48), fog);
    EXPECT_NE(shown.at(80, 48), fog);
    EXPECT_EQ(shown.at(64, 48), fog) << "between them the record that added nothing";
    EXPECT_EQ(shown.at(64, 30), fog) << "above them the record of a group the mesh has not";

    auto* technique = static_cast<MergedGeometryTechnique*>(merged->technique);
    auto* part = static_cast<DynamicMeshPart*>(technique->mesh->groups[0]->parts[0]);
    EXPECT_EQ(part->entryCount(), 2);
    delete block.node();
    EXPECT_EQ(part->entryCount(), 0) << "the batch takes its entries out when it goes";
    const GpuImage gone = frames(3);
    EXPECT_EQ(gone.at(48, 48), fog);
    EXPECT_EQ(gone.at(80, 48), fog);
}

}  // namespace
