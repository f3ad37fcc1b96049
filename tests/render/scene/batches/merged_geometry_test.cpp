// Merged geometry: a game object whose data holds polygons and whose native type names a render
// object of merged geometry gets a batch that puts its polygons into the technique's shared mesh,
// which the technique's group drawables draw from the view's world-space list (through llvmpipe);
// the dynamic part's entry ids; and the records that add nothing.
#include "render/scene/batches/merged_batch.h"
#include "render/scene/batches/merged_fixture.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/views/render_queue.h"
#include "render/scene/views/view_records.h"

#include <cstring>

namespace {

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
