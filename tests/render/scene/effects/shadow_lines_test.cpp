// Blob shadow quads on their ground plane and the frame's debug lines.
#include "render/scene/effects/blob_shadows.h"
#include "render/scene/effects/debug_lines.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Matrix44 identity() {
    Matrix44 m;
    m.setIdentity();
    return m;
}

void expectNear(const Vector3& a, const Vector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4) << what;
}

TEST(BlobShadows, AFlatBlobIsProjectedAlongTheLightOntoItsPlane) {
    ShadowBlock s;
    s.center = {0, 20, 0};
    s.uv[0] = 0.1f, s.uv[1] = 0.2f, s.uv[2] = 0.9f, s.uv[3] = 0.8f;
    Matrix44 w = identity();
    w.at(3, 2) = 5;  // the member 0.5 m along z
    SpriteQuad q;
    const Vector3 light{0.6f, -0.8f, 0};
    ASSERT_TRUE(buildBlobQuad(w, s, true, light, GroundPlane{}, &q));
    // The centre (0, 20, 5) slides along the light down to y = 0.5 (the plane lifted by 0.5).
    const Vector3 c{0.6f * 19.5f / 0.8f, 0.5f, 5};
    expectNear(q.corners[0], {c.x + 10, 0.5f, 15}, "+u+v");
    expectNear(q.corners[1], {c.x + 10, 0.5f, -5}, "+u-v");
    expectNear(q.corners[2], {c.x - 10, 0.5f, -5}, "-u-v");
    expectNear(q.corners[3], {c.x - 10, 0.5f, 15}, "-u+v");
    EXPECT_EQ(q.colour, kBlobColour);
    EXPECT_FLOAT_EQ(q.s1, 0.9f);
    EXPECT_FLOAT_EQ(q.t1, 0.8f);
    EXPECT_FALSE(buildBlobQuad(w, s, true, {1, 0, 0}, GroundPlane{}, &q));  // light along the plane
}

// A pole standing on the ground casts a strip from its shadowed base along the light; one whose
// base is below the ground starts where it comes through, shortened with its texture.
TEST(BlobShadows, APoleCastsAStripThatIsCutWhereItsBaseIsBelowTheGround) {
    ShadowBlock s;
    s.vup = {0, 1, 0};
    s.vupLength = 20;
    s.radius = 2;
    s.uv[1] = 0.0f, s.uv[3] = 1.0f;
    const Vector3 light{0.6f, -0.8f, 0};
    SpriteQuad q;
    s.vbase = {0, 10, 0};
    ASSERT_TRUE(buildBlobQuad(identity(), s, false, light, GroundPlane{}, &q));
    // Base (0, 10, 0) shadowed at x = 0.6 x 9.5 / 0.8; up (0, 1, 0) projects to (0.75, 0, 0) x 20.
    const float sx = 0.6f * 9.5f / 0.8f;
    // side = unit(unit(h) x n) x radius = (0, 0, 2).
    expectNear(q.corners[1], {sx, 0.5f, 2}, "start + side");
    expectNear(q.corners[0], {sx + 15, 0.5f, 2}, "start + side + h");
    expectNear(q.corners[3], {sx + 15, 0.5f, -2}, "start - side + h");
    EXPECT_FLOAT_EQ(q.t1, 1.0f);

    s.vbase = {0, -9.5f, 0};  // 10 below the lifted plane: the pole comes through at (0, 0.5, 0)
    ASSERT_TRUE(buildBlobQuad(identity(), s, false, light, GroundPlane{}, &q));
    // S = (-7.5, 0.5, 0), S + H = (7.5, 0.5, 0): the strip from the foot is half as long.
    expectNear(q.corners[1], {0, 0.5f, 2}, "foot + side");
    expectNear(q.corners[0], {7.5f, 0.5f, 2}, "foot + side + h");
    EXPECT_NEAR(q.t1, 0.5f, 1e-5);
}

TEST(BlobShadows, MembersOfOneTextureShareAnEntry) {
    clearBlobQuads();
    Texture* a = reinterpret_cast<Texture*>(std::uintptr_t{0x1000});
    Texture* b = reinterpret_cast<Texture*>(std::uintptr_t{0x2000});
    SpriteQuad q{};
    addBlobQuad(a, q);
    addBlobQuad(b, q);
    addBlobQuad(a, q);
    ASSERT_EQ(blobQuadLists().size(), 2u);
    EXPECT_EQ(blobQuadLists()[0].quads.size(), 2u);
    EXPECT_EQ(blobQuadLists()[0].material.flags, 0u);
    EXPECT_EQ(blobQuadLists()[1].material.texture, b);
    clearBlobQuads();
    EXPECT_TRUE(blobQuadLists().empty());
}

TEST(DebugLines, LinesAreKeptInRenderUnitsWithTheirPackedColourUntilDrawn) {
    DebugLine::clear();
    const struct {
        float r, g, b;
        std::uint32_t colour;
    } cases[] = {{0, 1, 0, 0x0000FF00u}, {1, 1, 1, 0x00FFFFFFu}, {0.5f, 0, 0.25f, 0x007F003Fu}, {2, -1, 0, 0x00FF0000u}};
    for (const auto& c : cases) DebugLine::add({1, 2, 3}, {-1, 0, 0.5f}, c.r, c.g, c.b);
    ASSERT_EQ(DebugLine::count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(DebugLine::at(i).colour, cases[i].colour) << i;
    expectNear(DebugLine::at(0).from, {10, 20, 30}, "from");
    expectNear(DebugLine::at(0).to, {-10, 0, 5}, "to");
    for (int i = 0; i < 2000; ++i) DebugLine::add({static_cast<float>(i), 0, 0}, {0, 0, 0}, 1, 0, 0);
    EXPECT_EQ(DebugLine::count(), 2004);
    EXPECT_FLOAT_EQ(DebugLine::at(2003).from.x, 19990.0f);
    DebugLine::drawAll();
    EXPECT_EQ(DebugLine::count(), 0);
}

}  // namespace
