// Mesh projection on the recording back end: which triangles reach the projected texture and face
// the projector, where the paint puts a vertex, the fins of each painted triangle, the cache of
// depth surfaces by size, geometry read with bounds, and the overlay's kinds, mask and matrix.
#include "drawer_fixture.h"

#include "render/device/materials/material.h"

namespace {
struct MeshVertex {
    float x, y, z, u, v;
};
constexpr std::uint32_t kMeshFormat = 0x1 | 1u << 4 | 1u << 16;  // position, one set of two floats

class MeshProjection : public DrawerTest {
protected:
    void SetUp() override {
        DrawerTest::SetUp();
        projector.setIdentity();  // s = x, t = y
    }
    void TearDown() override {
        for (CMaterial* m : materials) m->Delete(1);
        DrawerTest::TearDown();
    }
    MeshVertexData data() {
        return MeshVertexData{vertices.data(), kMeshFormat, static_cast<std::uint16_t>(vertices.size()), indices.data(),
                              static_cast<std::uint16_t>(indices.size() / 3)};
    }
    // A material of the kind whose base texture is a render texture of that size.
    CMaterial* paintable(std::uint32_t width, std::uint32_t height, std::int32_t kind = 0) {
        CMaterial* m = low->CreateMaterial(kind, nullptr, 0, 0);
        materials.push_back(m);
        m->SetParamInt(MP_TEX_BASE, keep(low->CreateRenderTexture(width, height))->handle());
        return m;
    }
    std::vector<ProjectionVertex> painted(int count) {
        return DrawerTest::vertices<ProjectionVertex>(low->ProjectionBuffer(), 0, count);
    }

    Matrix44 projector;
    std::vector<MeshVertex> vertices;
    std::vector<std::int16_t> indices;
    std::vector<CMaterial*> materials;
};
}  // namespace

TEST_F(MeshProjection, AcceptsSaysYesForEveryRadius) {
    for (float radius : {0.0f, -1.0f, 1e30f}) EXPECT_TRUE(low->ProjectionAccepts(0, 0, 0, radius, projector));
}

// One triangle per case, tested with both facing flags. Its projected winding is counter-clockwise
// (positive area) unless the case turns it.
TEST_F(MeshProjection, ATriangleCountsWhenItReachesTheTextureAndFacesTheProjector) {
    const struct {
        const char* what;
        MeshVertex a, b, c;
        bool front, back;
    } cases[] = {
        {"inside", {0.1f, 0.1f, 0, 0, 0}, {0.9f, 0.1f, 0, 0, 0}, {0.1f, 0.9f, 0, 0, 0}, true, false},
        {"turned", {0.1f, 0.1f, 0, 0, 0}, {0.1f, 0.9f, 0, 0, 0}, {0.9f, 0.1f, 0, 0, 0}, false, true},
        {"all s above 1", {1.1f, 0.1f, 0, 0, 0}, {1.9f, 0.1f, 0, 0, 0}, {1.1f, 0.9f, 0, 0, 0}, false, false},
        {"one s at 1", {1.0f, 0.1f, 0, 0, 0}, {1.9f, 0.1f, 0, 0, 0}, {1.1f, 0.9f, 0, 0, 0}, true, false},
        {"all t below 0", {0.1f, -0.1f, 0, 0, 0}, {0.9f, -0.1f, 0, 0, 0}, {0.1f, -0.9f, 0, 0, 0}, false, false},
        {"over the square", {-5.0f, -5.0f, 0, 0, 0}, {5.0f, -5.0f, 0, 0, 0}, {-5.0f, 5.0f, 0, 0, 0}, true, false},
        {"degenerate", {0.1f, 0.1f, 0, 0, 0}, {0.5f, 0.5f, 0, 0, 0}, {0.9f, 0.9f, 0, 0, 0}, false, false},
    };
    for (const auto& c : cases) {
        vertices = {c.a, c.b, c.c};
        indices = {0, 1, 2};
        EXPECT_EQ(low->ProjectionTestVertices(data(), projector, 1), c.front) << c.what;
        EXPECT_EQ(low->ProjectionTestVertices(data(), projector, 0x100), c.back) << c.what << ": the low byte counts";
    }
    // Geometry without triangles or vertices counts as reached; indices outside the vertices do not.
    indices.clear();
    EXPECT_TRUE(low->ProjectionTestVertices(data(), projector, 1));
    indices = {0, 1, 7, -1, 1, 2};
    EXPECT_FALSE(low->ProjectionTestVertices(data(), projector, 1));
}

// A vertex goes onto its own texel of the target (u -0.25 wraps to 0.75); each painted triangle is
// drawn with three fins of two triangles behind it, in one list.
TEST_F(MeshProjection, ThePaintPutsEachVertexOnItsTexelWithFinsBehind) {
    CMaterial* m = paintable(64, 32);
    vertices = {{0.1f, 0.1f, 0, -0.25f, 0.5f}, {0.9f, 0.1f, 0, 0.5f, 0.5f}, {0.1f, 0.9f, 0, -0.25f, 1.25f},
                {1.5f, 1.5f, 0, 0, 0}, {1.6f, 1.5f, 0, 0, 0}, {1.5f, 1.6f, 0, 0, 0}};
    indices = {0, 1, 2, 3, 4, 5};  // the second triangle misses the texture
    low->ProjectionDraw(data(), m, white, projector, 1, 0x80FF0000u);
    ASSERT_EQ(draws().size(), 1u);
    const GpuRecordedDraw& d = draws()[0];
    EXPECT_EQ(d.kind, kGpuDrawPrimitive);
    EXPECT_EQ(d.start, 0u);
    EXPECT_EQ(d.primitiveCount, 7u);
    EXPECT_EQ(d.state.renderTarget != nullptr && d.state.renderTarget != d.state.depthStencil, true);
    EXPECT_EQ(d.state.fvf, kScreenVertexFormat);
    EXPECT_EQ(d.state.textures[0], white->device());
    EXPECT_EQ(d.state.renderStates[kGpuRsZFunc], kGpuCmpLess);
    EXPECT_EQ(d.state.renderStates[kGpuRsTextureFactor], 0x80FF0000u);
    EXPECT_EQ(d.state.stageStates[0][kGpuTssColorArg2], kGpuTaTFactor);
    EXPECT_EQ(d.state.samplerStates[0][kGpuSampAddressU], kGpuTaddressClamp);
    std::vector<ProjectionVertex> v = painted(21);
    EXPECT_FLOAT_EQ(v[0].x, 0.75f * 64.0f - 0.5f);
    EXPECT_FLOAT_EQ(v[0].y, 0.5f * 32.0f - 0.5f);
    EXPECT_FLOAT_EQ(v[2].y, 0.25f * 32.0f - 0.5f);
    EXPECT_FLOAT_EQ(v[1].s, 0.9f);
    EXPECT_FLOAT_EQ(v[1].t, 0.1f);
    EXPECT_EQ(v[0].z, 0.5f);
    EXPECT_EQ(v[0].rhw, 2.0f);
    // The first fin, along the edge from vertex 0 to vertex 1 (pointing -x): a band 3 pixels wide
    // reaching a pixel past both ends, at depth 0.7.
    const ProjectionVertex& a = v[0];
    const ProjectionVertex& b = v[1];
    float ux = a.x > b.x ? 1.0f : -1.0f;
    EXPECT_FLOAT_EQ(v[3].x, a.x + ux);
    EXPECT_FLOAT_EQ(v[3].y, a.y + 1.5f * ux);
    EXPECT_FLOAT_EQ(v[4].x, b.x - ux);
    EXPECT_FLOAT_EQ(v[5].y, b.y - 1.5f * ux);
    EXPECT_EQ(v[3].z, 0.7f);
    EXPECT_FLOAT_EQ(v[3].s, a.s);
    EXPECT_FLOAT_EQ(v[4].s, b.s);
    // Back on the back buffer with the kept states.
    EXPECT_EQ(renderState(kGpuRsZFunc), kGpuCmpLessEqual);
    GpuSurface* target = nullptr;
    device()->GetRenderTarget(0, &target);
    GpuSurface* back = nullptr;
    device()->GetBackBuffer(0, &back);
    EXPECT_EQ(target, back);
    target->Release();
    back->Release();
}

// Coordinates wrap onto the target, but 0 and 1 stay its two edges: a face mapped over the whole
// texture covers the whole target.
TEST_F(MeshProjection, TextureCoordinatesLandOnTheTargetWithOneAtItsFarEdge) {
    CMaterial* m = paintable(64, 32);
    const struct {
        float u;
        float x;
    } cases[] = {{0.0f, -0.5f}, {1.0f, 63.5f}, {0.5f, 31.5f}, {-0.25f, 47.5f}, {1.25f, 15.5f}, {2.0f, -0.5f}};
    for (const auto& c : cases) {
        recorder->clear();
        vertices = {{0.1f, 0.1f, 0, c.u, 1.0f}, {0.9f, 0.1f, 0, 0.5f, 0.5f}, {0.1f, 0.9f, 0, 0.5f, 0.0f}};
        indices = {0, 1, 2};
        low->ProjectionDraw(data(), m, white, projector, 1, 0xFFFFFFFFu);
        ASSERT_EQ(draws().size(), 1u) << c.u;
        const std::vector<ProjectionVertex> v = painted(3);
        EXPECT_FLOAT_EQ(v[0].x, c.x) << c.u;
        EXPECT_FLOAT_EQ(v[0].y, 31.5f) << "v 1 is the bottom row";
        EXPECT_FLOAT_EQ(v[2].y, -0.5f) << "v 0 is the top row";
    }
}

// Edges of no length get no fin; a paint of many triangles goes out in lists of up to 1024.
TEST_F(MeshProjection, DegenerateEdgesAndFullBuffers) {
    CMaterial* m = paintable(16, 16);
    vertices = {{0.1f, 0.1f, 0, 0.5f, 0.5f}, {0.9f, 0.1f, 0, 0.5f, 0.5f}, {0.1f, 0.9f, 0, 0.5f, 0.5f}};
    indices = {0, 1, 2};
    low->ProjectionDraw(data(), m, white, projector, 1, 0xFFFFFFFFu);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].primitiveCount, 1u);

    recorder->clear();
    vertices = {{0.1f, 0.1f, 0, 0, 0}, {0.9f, 0.1f, 0, 0.5f, 0}, {0.1f, 0.9f, 0, 0, 0.5f}};
    indices.clear();
    for (int i = 0; i < 100; ++i) indices.insert(indices.end(), {0, 1, 2});
    low->ProjectionDraw(data(), m, white, projector, 1, 0xFFFFFFFFu);
    std::uint32_t total = 0;
    for (const GpuRecordedDraw& d : draws()) {
        EXPECT_LE(3 * d.primitiveCount, 1024u);
        total += d.primitiveCount;
    }
    EXPECT_EQ(total, 100u * 7u);
}

// Up to four depth surfaces are kept by size; a fifth size replaces the first.
TEST_F(MeshProjection, DepthSurfacesAreCachedBySize) {
    vertices = {{0.1f, 0.1f, 0, 0, 0}, {0.9f, 0.1f, 0, 0.5f, 0}, {0.1f, 0.9f, 0, 0, 0.5f}};
    indices = {0, 1, 2};
    const std::uint32_t sizes[] = {8, 16, 32, 64, 16, 128};
    for (std::uint32_t s : sizes) low->ProjectionDraw(data(), paintable(s, s), white, projector, 1, 0xFFFFFFFFu);
    ASSERT_EQ(low->DepthSurfaceCount(), 4);
    std::vector<std::uint32_t> kept;
    for (int i = 0; i < 4; ++i) {
        GpuSurfaceDesc desc;
        low->DepthSurfaces()[i]->GetDesc(&desc);
        kept.push_back(desc.width);
    }
    EXPECT_EQ(kept, (std::vector<std::uint32_t>{64, 16, 32, 128}));
}

// Nothing is painted without a projected texture that is ready, without geometry, or into a base
// texture that is not a render texture.
TEST_F(MeshProjection, WhatCannotBePaintedIsLeftAlone) {
    vertices = {{0.1f, 0.1f, 0, 0, 0}, {0.9f, 0.1f, 0, 0.5f, 0}, {0.1f, 0.9f, 0, 0, 0.5f}};
    indices = {0, 1, 2};
    CMaterial* m = paintable(16, 16);
    low->ProjectionDraw(data(), m, readyTexture(false), projector, 1, 0xFFFFFFFFu);
    low->ProjectionDraw(data(), m, nullptr, projector, 1, 0xFFFFFFFFu);
    low->ProjectionDraw(data(), nullptr, white, projector, 1, 0xFFFFFFFFu);
    CMaterial* plain = low->CreateMaterial(0, nullptr, 0, 0);
    materials.push_back(plain);
    plain->SetParamInt(MP_TEX_BASE, readyTexture()->handle());
    low->ProjectionDraw(data(), plain, white, projector, 1, 0xFFFFFFFFu);
    MeshVertexData none = data();
    none.indices = nullptr;
    low->ProjectionDraw(none, m, white, projector, 1, 0xFFFFFFFFu);
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(recorder->count(kGpuCallSetRenderTarget), 0u);
}

// The range forms read the buffers from their start; a range whose buffers cannot be read tests
// as reached and paints nothing.
TEST_F(MeshProjection, GeometryRangesAreReadFromTheirBuffers) {
    VertexBuffer* vb = low->CreateVertexBuffer(3, kGpuFvfXyz | gpuFvfTex(1), kBufferWriteOnly);
    IndexBuffer* ib = low->CreateIndexBuffer(1, 0);
    const MeshVertex tri[3] = {{0.1f, 0.1f, 0, 0, 0}, {0.9f, 0.1f, 0, 0.5f, 0}, {0.1f, 0.9f, 0, 0, 0.5f}};
    const std::int16_t index[3] = {0, 1, 2};
    void* p = nullptr;
    ASSERT_TRUE(vb->LockWhole(&p, 0));
    std::memcpy(p, tri, sizeof tri);
    vb->Unlock();
    ASSERT_TRUE(ib->Lock(0, 3, &p, 0));
    std::memcpy(p, index, sizeof index);
    ib->Unlock();
    GeometryRange range;
    range.vertices = vb;
    range.indices = ib;
    range.vertexCount = 3;
    range.primitiveCount = 1;
    EXPECT_TRUE(low->ProjectionTestGeometry(&range, projector, 1));
    EXPECT_FALSE(low->ProjectionTestGeometry(&range, projector, 0));
    low->ProjectionDrawRange(&range, paintable(16, 16), white, projector, 1, 0xFFFFFFFFu);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].primitiveCount, 7u);
    GeometryRange unindexed = range;
    unindexed.indices = nullptr;
    EXPECT_TRUE(low->ProjectionTestGeometry(&unindexed, projector, 0));
    delete ib;
    delete vb;
}

// The overlay draws the range again for the kinds it goes over, with the camera-space position
// taken back to the model and through the projector, and a mask from a second texture.
TEST_F(MeshProjection, TheOverlayDrawsTheRangeAgain) {
    VertexBuffer* vb = low->CreateVertexBuffer(3, kGpuFvfXyz | gpuFvfTex(1), kBufferWriteOnly);
    GeometryRange range;
    range.vertices = vb;
    range.vertexCount = 3;
    range.primitiveCount = 1;
    Matrix44 world;
    world.setIdentity();
    world.at(3, 0) = 5.0f;
    low->SetWorldMatrix(world);
    CMaterial* mixed = low->CreateMaterial(1, nullptr, 0, 0);
    CMaterial* other = low->CreateMaterial(48, nullptr, 0, 0);
    materials = {mixed, other};
    Texture* mask = readyTexture();
    mixed->SetParamInt(MP_TEX_SECOND, mask->handle());

    low->ProjectionOverlay(&range, other, white, projector, 0, 0xFFFFFFFFu);
    EXPECT_TRUE(draws().empty()) << "kind 48 is not overlaid";
    low->ProjectionOverlay(&range, mixed, white, projector, 0, 0xFF00FF00u);
    low->ProjectionOverlay(&range, nullptr, white, projector, 0, 0xFF00FF00u);
    ASSERT_EQ(draws().size(), 2u);
    const GpuStateSnapshot& s = draws()[0].state;
    EXPECT_EQ(s.stageStates[0][kGpuTssTexCoordIndex], kGpuTciCameraSpacePosition);
    EXPECT_EQ(s.stageStates[0][kGpuTssTextureTransformFlags], kGpuTtffCount2);
    EXPECT_EQ(s.stageStates[0][kGpuTssAlphaOp], kGpuTopSelectArg1);
    EXPECT_EQ(s.renderStates[kGpuRsZWriteEnable], 0u);
    EXPECT_EQ(s.renderStates[kGpuRsCullMode], kGpuCullCw);
    EXPECT_EQ(s.textures[1], mask->device());
    EXPECT_EQ(s.stageStates[1][kGpuTssAlphaArg1], kGpuTaTexture | kGpuTaComplement);
    EXPECT_FLOAT_EQ(s.texture[0].m[3][0], -5.0f) << "the inverse of the world moves the camera space back";
    EXPECT_EQ(draws()[1].state.textures[1], nullptr) << "no mask without a material";
    EXPECT_EQ(renderState(kGpuRsAlphaBlendEnable), 0u);
    std::uint32_t value = 0;
    device()->GetTextureStageState(0, kGpuTssTexCoordIndex, &value);
    EXPECT_EQ(value, 0u);
    delete vb;
}
