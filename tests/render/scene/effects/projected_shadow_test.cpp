// Projected shadows of light sets: a caster's silhouette drawn along the sun into the engine's
// shadow texture and laid onto the merged geometry under it, through llvmpipe; where the caster
// hides the sun the floor darkens, elsewhere it does not; and the detail factor that decides
// whether a set's shadow texture is drawn at all.
#include "render/scene/batches/lights.h"
#include "render/scene/batches/merged_fixture.h"
#include "render/scene/effects/projected_shadows.h"
#include "render/scene/views/view_records.h"

#include <algorithm>
#include <cmath>

namespace {

TEST(ShadowDetail, FactorByTheSetsBoundAndTheCamera) {
    struct Case {
        const char* what;
        BoundVolume bound;
        Vector3 camera;
        float cotHalfFov, lodBias, lodAmp, expected;
    };
    const auto sphere = [](float x, float r) {
        BoundVolume b;
        b.mode = kBoundSphere;
        b.v[0] = x, b.v[3] = b.v[4] = b.v[5] = r;
        return b;
    };
    BoundVolume box;
    box.mode = kBoundBox;
    box.v[3] = 3, box.v[4] = 4, box.v[5] = 0;  // a radius of 5
    const Case cases[] = {
        {"infinite", BoundVolume{}, {1000, 0, 0}, 1, 0, 1, 1.0f},
        {"camera at the centre", sphere(0, 1), {0.005f, 0, 0}, 1, -5, 1, 1.0f},
        {"radius over distance", sphere(0, 1), {4, 0, 0}, 1, 0, 1, 0.25f},
        {"by the view's values", sphere(2, 1), {6, 0, 0}, 2, 0.1f, 0.5f, 0.35f},
        {"box: its half extents' length", box, {0, 0, 50}, 1, 0, 1, 0.1f},
        {"clamped above", sphere(0, 1), {2, 0, 0}, 4, 0, 1, 1.0f},
        {"clamped below", sphere(0, 1), {100, 0, 0}, 1, -1, 1, 0.0f},
    };
    for (const Case& c : cases) {
        LightSet set(1);
        set.bound = c.bound;
        EXPECT_NEAR(shadowDetailFactor(set, c.camera, c.cotHalfFov, c.lodBias, c.lodAmp), c.expected, 1e-5f) << c.what;
    }
}

// The floor is white where the sun reaches it, the plank red, the background the fog colour.
bool isDark(std::uint32_t p) {
    return (p & 0xFFFFFFu) != kFog && redOf(p) < 128 && greenOf(p) < 128 && blueOf(p) < 128;
}

int darkIn(const GpuImage& image, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += isDark(image.at(x, y));
    return n;
}

class ProjectedShadows : public MergedGeometry {
protected:
    void SetUp() override {
        MergedGeometry::SetUp();
        savedSize = engineSettings().shadowSize;
        savedDetail = engineSettings().shadowDetail;
        engineSettings().shadowSize = 128;
        engineSettings().shadowDetail = 0.0f;
        gfx.shadowMode = 2;
        gfx.recreateShadowTextures();
    }
    void TearDown() override {
        engineSettings().shadowSize = savedSize;
        engineSettings().shadowDetail = savedDetail;
        MergedGeometry::TearDown();
    }

    // A flat white mesh of 2 x 1 m, level at height y over x -1..1, z -4..-3 (metres).
    ResourceNode* plankMesh(float y) {
        MeshFileWriter w;
        w.material(litTexturedMaterial(0)).staticPart(0);
        const auto v = [y](float x, float z, float u, float t) {
            MeshFileVertex m = at(x, y, z, u, t);
            m.normal[0] = 0, m.normal[1] = 1, m.normal[2] = 0;
            return m;
        };
        w.vertices(kMeshVertexPosition | kMeshVertexNormal | kMeshVertexDiffuse | kMeshVertexTexSet0,
                   {v(-1, -4, 0, 0), v(1, -4, 1, 0), v(1, -3, 1, 1), v(-1, -3, 0, 1)});
        w.indices({0, 3, 2, 0, 2, 1});
        writeWholeFile("plank.scx", w.build());
        return defined(U_MESH, "sourcefile plank.scx\r\n");
    }

    // A merged floor 1.5 m down from 2 to 12 m ahead, 4 m to either side, and a sun that falls
    // down and away from the camera, seen by the camera; the test's objects come first.
    void showScene() {
        const float floor[4][3] = {{-4, -1.5f, -12}, {4, -1.5f, -12}, {4, -1.5f, -2}, {-4, -1.5f, -2}};
        polygons(quadRecord(0, floor, {0, 1, 0}), 1);
        instanceOf(refOf(defined(U_TRLIGHT, "type directional\r\ndirection 0 -1 -1\r\ndiffuse 1 1 1 1\r\nambient 1 0.3 0.3 0.3\r\n")),
                   0, 0, 0, "sun");
        showCamera();
    }

    int savedSize = 0;
    float savedDetail = 0.0f;
};

// The camera at the origin looks along -z at a merged floor 1.5 m down; a red plank 0.6 m above
// it casts a shadow (render object flag 0x8) along a sun that falls down and away from the
// camera, so its shadow lies 0.6 m behind it on the floor: 1.5 m down at 3.6 to 4.6 m, rows
// 64 to 68, and 1 m to either side of the middle.
TEST_F(ProjectedShadows, ACasterDarkensTheMergedFloorWhereItHidesTheSun) {
    ResourceNode* red = plainTexture("red.dds", 0xFFFF0000u);
    const ResourceRef plank = renderObject(plankMesh(-0.9f), red, 0x8);
    instanceOf(plank, 0, 0, 0, "plank");
    showScene();

    const GpuImage shown = frames(8);
    // The floor, a trapezoid from row 54 to 84, is lit but for the shadow.
    EXPECT_GT(darkIn(shown, 56, 64, 72, 67), 40) << "the shadow behind the plank";
    EXPECT_EQ(darkIn(shown, 20, 62, 44, 69), 0) << "beside it the floor is lit";
    EXPECT_EQ(darkIn(shown, 84, 62, 108, 69), 0);
    EXPECT_EQ(darkIn(shown, 0, 70, kWidth, 82), 0) << "nearer, between the camera and the shadow";
    EXPECT_EQ(redOf(shown.at(64, 60)), 255) << "the plank itself";

    // The set's bound (a box around the plank's sphere about its instance, 4.2 m) seen from 0 m:
    // the camera at its centre shows full detail; a detail setting above 1 hides it.
    engineSettings().shadowDetail = 1.5f;
    EXPECT_EQ(darkIn(frames(2), 0, 62, kWidth, 82), 0) << "below the detail setting: no shadow texture";
    engineSettings().shadowDetail = 0.0f;
    gfx.shadowMode = 0;
    EXPECT_EQ(darkIn(frames(2), 0, 62, kWidth, 82), 0) << "shadows off";
    gfx.shadowMode = 2;
    EXPECT_GT(darkIn(frames(2), 56, 64, 72, 67), 40) << "and back";
}

// A member's own shadow texture along its pole: a post 1 m tall standing on the floor 4 m ahead
// (its mesh out of sight above) lays the white stripe of its shadow texture on the floor at its
// foot, about row 66 in the middle, and nowhere else.
TEST_F(ProjectedShadows, AMembersPoleTextureLiesOnTheMergedFloorFromItsFoot) {
    const ResourceRef post = renderObject(plankMesh(5.0f), plainTexture("red.dds", 0xFFFF0000u), 0x60000);
    auto& payload = static_cast<RenderObjectNode*>(post.node())->payload;
    // White in its middle columns, black at its sides.
    TextureImage stripe{16, 16, std::vector<std::uint32_t>(256, 0xFF000000u)};
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 4; x < 12; ++x) stripe.pixels[y * 16 + x] = 0xFFFFFFFFu;
    writeWholeFile("stripe.dds", ddsOf(stripe, "DXT1", 1, 1));
    payload.shadowTexture.set(defined(U_TEXTURE, "sourcefile stripe.dds\r\n"));
    const float base[3] = {0, -15, -40}, up[3] = {0, 1, 0};
    std::copy(base, base + 3, payload.shadow.base);
    std::copy(up, up + 3, payload.shadow.up);
    payload.shadow.upLength = 10;
    payload.shadow.radius = 20;
    instanceOf(post, 0, 0, 0, "post");
    showScene();

    const GpuImage shown = frames(8);
    EXPECT_GE(darkIn(shown, 56, 64, 72, 69), 8) << "the post's shadow at its foot";
    EXPECT_EQ(darkIn(shown, 0, 54, 56, 84) + darkIn(shown, 72, 54, kWidth, 84), 0) << "beside it the floor is lit";
    EXPECT_EQ(darkIn(shown, 56, 54, 72, 64) + darkIn(shown, 56, 69, 72, 84), 0) << "and before and behind it";
}

}  // namespace
