// The end-of-frame flushes: static parts built within four new vertex buffers a frame (always in
// the loading mode), registered once however often they ask; instance pools packing copies of a
// part into blocks of N.
#include "render/scene/meshes/instance_pool.h"
#include "render/scene/meshes/part_registry.h"
#include "render/scene/scene_fixture.h"

namespace {

// The arrays of a triangle of the position-only format, its vertices at x = base, base + 1, base + 2.
void triangleArrays(float base, VertexArray*& va, IndexArray*& ia) {
    va = new VertexArray;
    va->init(kVertexPosition, 3);
    ia = new IndexArray;
    ia->init(2, 3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        vertexRegisters() = VertexRegisters{};
        vertexRegisters().x = base + static_cast<float>(i);
        va->writeVertex(i);
        ia->set(i, i);
    }
}

class Batching : public SceneTest {
protected:
    static StaticMeshPart* triangle(bool pooled = false, int perBlock = 0) {
        auto* part = new StaticMeshPart;
        VertexArray* va;
        IndexArray* ia;
        triangleArrays(0.0f, va, ia);
        part->setVertexArray(va);
        part->setIndexArray(ia);
        part->pooled = pooled;
        part->poolFlags = perBlock;
        return part;
    }
};

TEST_F(Batching, StaticPartsAreBuiltWithinTheFramesBudget) {
    std::vector<std::unique_ptr<StaticMeshPart>> parts;
    for (int i = 0; i < 6; ++i) {
        parts.emplace_back(triangle());
        parts.back()->markForBuild();
        parts.back()->markForBuild();
    }
    EXPECT_EQ(staticPartRegistry().size(), 6u);
    device.beginFrame();
    flushStaticParts();
    // The four that fit this frame, the rest the next.
    EXPECT_EQ(staticPartRegistry().size(), 2u);
    device.beginFrame();
    flushStaticParts();
    EXPECT_EQ(staticPartRegistry().size(), 0u);
    for (auto& p : parts) EXPECT_TRUE(p->drawRecord().vertexBuffer);
    // In the loading mode nothing waits.
    for (int i = 0; i < 6; ++i) {
        parts.emplace_back(triangle());
        parts.back()->markForBuild();
    }
    sceneLoadingMode() = true;
    flushStaticParts();
    sceneLoadingMode() = false;
    EXPECT_EQ(staticPartRegistry().size(), 0u);
    parts.back()->markForBuild();
    parts.pop_back();  // a dying part leaves the registry
    EXPECT_EQ(staticPartRegistry().size(), 0u);
}

class Copy : public PoolInstance {
public:
    explicit Copy(const StaticMeshPart& p) : part(p) {}
    const VertexArray* poolVertices() const override { return part.vertexArray(); }
    const IndexArray* poolIndices() const override { return part.indexArray(); }
    const StaticMeshPart& part;
};

TEST_F(Batching, APoolPacksItsCopiesIntoBlocksOfN) {
    std::unique_ptr<StaticMeshPart> part(triangle(true, 8));
    part->buildDeviceBuffers();
    InstancePool* pool = part->instancePool();
    ASSERT_TRUE(pool);
    std::vector<std::unique_ptr<Copy>> copies;
    for (int i = 0; i < 17; ++i) copies.push_back(std::make_unique<Copy>(*part));
    for (auto& c : copies) pool->queue(c.get());
    flushInstancePools();
    ASSERT_EQ(pool->blocks.size(), 3u);
    for (int i = 0; i < 10; ++i) pool->queue(copies[i].get());
    flushInstancePools();
    EXPECT_EQ(pool->blocks[0].record.vertexCount, 8 * 3);
    EXPECT_EQ(pool->blocks[0].record.triangleCount, 8);
    EXPECT_EQ(pool->blocks[1].record.vertexCount, 2 * 3);
    EXPECT_EQ(pool->blocks[1].record.triangleCount, 2);
    EXPECT_EQ(pool->blocks[2].record.vertexBuffer, nullptr);  // left from the frame before: draws nothing
    // The second copy's indices are offset by the first copy's vertices.
    const auto* ib = static_cast<const MemoryIndexBuffer*>(pool->blocks[0].indexBuffer);
    EXPECT_EQ(ib->data[3], 3);
    EXPECT_EQ(ib->data[5], 5);
    EXPECT_FALSE(copies[0]->changed);
    EXPECT_TRUE(pool->takeForPass(7));
    EXPECT_FALSE(pool->takeForPass(7));
    EXPECT_TRUE(pool->takeForPass(8));
    EXPECT_EQ(instancePoolStats().slots, 24);
    part.reset();
    EXPECT_EQ(instancePoolStats().blocks, 0);
}

}  // namespace

namespace {

void entry(DynamicMeshPart& part, std::uint32_t id, float base) {
    VertexArray* va;
    IndexArray* ia;
    triangleArrays(base, va, ia);
    part.addEntry(id, va, ia);
}

TEST_F(Batching, DynamicPartsFillBothFrameParitiesOverTwoFrames) {
    DynamicMeshPart part(kVertexPosition, 8);
    entry(part, 1, 0);
    entry(part, 2, 10);
    entry(part, 3, 20);
    EXPECT_TRUE(dynamicPartRegistry().contains(&part));
    sceneFrameParity() = 0;
    flushDynamicParts();
    ASSERT_EQ(part.subBufferCount(), 2);  // the third did not fit the first's room
    EXPECT_EQ(part.drawRecord(0).vertexCount, 6);
    EXPECT_EQ(part.drawRecord(0).triangleCount, 2);
    EXPECT_EQ(part.drawRecord(1).vertexCount, 3);
    // The second entry's indices follow the first's vertices.
    const auto* ib = static_cast<const MemoryIndexBuffer*>(part.drawRecord(0).indexBuffer);
    EXPECT_EQ(ib->data[3], 3);
    sceneFrameParity() = 1;
    EXPECT_EQ(part.drawRecord(0).vertexCount, 0);  // not filled yet in this parity
    flushDynamicParts();
    EXPECT_EQ(part.drawRecord(0).vertexCount, 6);
    EXPECT_NE(part.drawRecord(0).vertexBuffer, nullptr);
    part.removeEntry(1);
    for (int frame = 0; frame < 4; ++frame) {
        sceneFrameParity() = frame & 1;
        flushDynamicParts();
    }
    EXPECT_EQ(part.drawRecord(0).vertexCount, 3);
    const auto* vb = static_cast<const MemoryVertexBuffer*>(part.drawRecord(0).vertexBuffer);
    float x;
    std::memcpy(&x, vb->data.data(), 4);
    EXPECT_EQ(x, 10.0f);  // entry 2 now first
    EXPECT_FALSE(dynamicPartRegistry().contains(&part));  // nothing pending: left the registry
    sceneFrameParity() = 0;
}

}  // namespace
