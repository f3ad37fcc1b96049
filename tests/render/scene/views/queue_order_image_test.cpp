// The order in which a view draws its queues, as a player sees it: the sky first (it is drawn
// without depth, so anything drawn before it would be lost), the opaque meshes by material, and
// the blended ones from the farthest to the nearest, whose mixed colours show their order.
#include "render/device/materials/material_format.h"
#include "render/scene/views/render_queue.h"
#include "render/scene/views/scene_world_fixture.h"

#include <cmath>

namespace {

constexpr const char* kSun = "type directional\r\ndirection 0 0 -1\r\ndiffuse 1 1 1 1\r\nambient 0 0 0 0\r\n";

class QueueOrder : public SceneWorldTest {
protected:
    ResourceRef square(const char* file, const std::string& material, std::uint32_t colour, float half,
                       std::uint32_t flags = 0) {
        const std::string texture = std::string(file) + ".dds";
        TextureImage image{16, 16, std::vector<std::uint32_t>(256, colour)};
        writeWholeFile(texture.c_str(), ddsOf(image, "DXT3", 1, 1));
        return renderObject(squareMesh(file, material, 0, 0, 0, half), defined(U_TEXTURE, "sourcefile " + texture + "\r\n"),
                            flags);
    }
};

// Each channel of over drawn at alpha a over under.
std::uint32_t over(std::uint32_t top, float a, std::uint32_t under) {
    auto mix = [a](int t, int u) { return static_cast<std::uint32_t>(std::lround(t * a + u * (1.0f - a))); };
    return 0xFF000000u | mix(redOf(top), redOf(under)) << 16 | mix(greenOf(top), greenOf(under)) << 8 |
           mix(blueOf(top), blueOf(under));
}

void expectNear(std::uint32_t got, std::uint32_t want, const char* what) {
    EXPECT_NEAR(redOf(got), redOf(want), 6) << what;
    EXPECT_NEAR(greenOf(got), greenOf(want), 6) << what;
    EXPECT_NEAR(blueOf(got), blueOf(want), 6) << what;
}

TEST_F(QueueOrder, SkyThenOpaqueByMaterialThenBlendedFromTheFarthest) {
    // Colours of full and empty channels, which the textures' compression keeps exactly.
    const std::uint32_t sky = 0xFF0000FFu, wood = 0xFFFFFF00u, stone = 0xFF00FFFFu;
    // Half transparent: 8 of 15 in the four bits of DXT3 alpha.
    const std::uint32_t red = 0x88FF0000u, green = 0x8800FF00u;
    const float a = 136.0f / 255.0f;
    const std::uint32_t blended = MCF_ALPHA_BLEND | MCF_PRELIT;
    // The sky is drawn last of all in the world's child order, yet comes out behind everything.
    instanceOf(square("far.scx", texturedMaterial(0, blended), red, 1.5f), 2.0f, 0, -10, "far");
    instanceOf(square("near.scx", texturedMaterial(0, blended), green, 1.0f), 2.6f, 0, -6, "near");
    instanceOf(square("wood.scx", litTexturedMaterial(0), wood, 1.0f), -3.0f, 0, -6, "wood");
    instanceOf(square("stone.scx", litTexturedMaterial(0), stone, 1.0f), -3.0f, 2.4f, -6, "stone");
    instanceOf(square("sky.scx", litTexturedMaterial(0), sky, 100.0f, 0x1), 0, 0, -50, "sky");
    instanceOf(refOf(defined(U_TRLIGHT, kSun)), 0, 0, 0, "sun");
    showCamera();
    const GpuImage shown = frames(10);

    ViewQueues& q = view()->queues();
    EXPECT_EQ(q.sky.bucketCount(), 1);
    EXPECT_EQ(q.opaque.bucketCount(), 2) << "one bucket for each material";
    EXPECT_TRUE(q.unlitSorted.items().size() == 2u);

    expectNear(shown.at(10, 10), sky, "the sky behind everything");
    expectNear(shown.at(40, 48), wood, "an opaque square over the sky");
    expectNear(shown.at(40, 29), stone, "the other material");
    const std::uint32_t farOverSky = over(red, a, sky);
    expectNear(shown.at(70, 48), farOverSky, "the far square alone");
    expectNear(shown.at(88, 48), over(green, a, sky), "the near square alone");
    expectNear(shown.at(79, 48), over(green, a, farOverSky), "the near square over the far one");
}

}  // namespace
