// Lights through light sets, as a player sees them: lit squares drawn through llvmpipe under a dim
// sun, and a point light whose light set reaches only the square beside it.
#include "render/scene/batches/lights.h"
#include "render/scene/views/scene_world_fixture.h"

namespace {

class LightSetImages : public SceneWorldTest {
protected:
    // A white lit square of side 2 m about its origin.
    ResourceRef litSquare(const char* file) {
        return renderObject(squareMesh(file, litTexturedMaterial(0), 0, 0, 0), plainTexture("white.dds", 0xFFFFFFFFu));
    }
    ResourceRef light(const std::string& text) { return refOf(defined(U_TRLIGHT, text)); }

    // The mean red of the middle of a square centred at pixel column x.
    static int brightness(const GpuImage& image, int x) {
        int sum = 0;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) sum += redOf(image.at(x + dx, 48 + dy));
        return sum / 81;
    }
};

// The sun shines along -z (onto the squares' faces) at a quarter of full light; the point light,
// 1 m in front of one square, reaches 2.5 m. Neither gives ambient light (a light's colours are
// white unless its definition says otherwise).
constexpr const char* kSun = "type directional\r\ndirection 0 0 -1\r\ndiffuse 1 0.25 0.25 0.25\r\nambient 0 0 0 0\r\n";
constexpr const char* kLamp = "type point\r\nrange 25\r\ndiffuse 1 1 1 1\r\nambient 0 0 0 0\r\nattenuation 1 0 0\r\n";

TEST_F(LightSetImages, APointLightLightsOnlyTheInstancesOfTheLightSetsItReaches) {
    const ResourceRef square = litSquare("square.scx");
    ResourceRef left = instanceOf(square, -2.5f, 0, -4, "left");
    ResourceRef right = instanceOf(square, 2.5f, 0, -4, "right");
    ResourceRef sun = instanceOf(light(kSun), 0, 0, 0, "sun");
    ResourceRef lamp = instanceOf(light(kLamp), -2.5f, 0, -3, "lamp");
    showCamera();
    const GpuImage lit = frames(10);
    ASSERT_EQ(view()->lights.count(), 2);
    const int l = brightness(lit, 34), r = brightness(lit, 94);
    EXPECT_NEAR(r, 64, 8) << "the sun alone: a quarter of the white";
    EXPECT_GT(l, 200) << "the lamp and the sun";

    // The lamp moved before the other square: that one is lit, the first only by the sun.
    auto* node = static_cast<RenderInstanceNode*>(lamp.node());
    node->payload.findBoneById(node->payload.getBoneId("bone00"))->world.at(3, 0) = 25.0f;
    const GpuImage moved = frames(3);
    EXPECT_NEAR(brightness(moved, 34), 64, 8);
    EXPECT_GT(brightness(moved, 94), 200);

    // Without the sun a light set selects no light at all: both squares go dark.
    delete sun.node();
    const GpuImage dark = frames(3);
    EXPECT_LT(brightness(dark, 34), 8);
    EXPECT_LT(brightness(dark, 94), 8);
}

}  // namespace

namespace {

// A lamp of a standing object (one that no longer moves, so that nothing else about it changes)
// is switched by its hidden flag alone: the next frame shows the change, on and off.
TEST_F(LightSetImages, ALampsHiddenFlagTakesEffectAtOnceOnAStillObject) {
    const ResourceRef square = litSquare("square.scx");
    ResourceRef object = refOf(createRuntimeNode(world, U_IGAME, RIF_INSTANCE, "parked", nullptr, 0));
    object.node()->setLoaded(1);
    ResourceRef left = instanceOf(square, -2.5f, 0, -4, "left");
    ResourceRef sun = instanceOf(light(kSun), 0, 0, 0, "sun");
    ResourceRef lamp = instanceOf(light(kLamp), -2.5f, 0, -3, "lamp", &object);
    lamp.setFlags(RIF_INVISIBLE);
    showCamera();
    EXPECT_NEAR(brightness(frames(10), 34), 64, 8) << "hidden from the start: the sun alone";
    lamp.clearFlags(RIF_INVISIBLE);
    EXPECT_GT(brightness(frames(2), 34), 200) << "shown";
    lamp.setFlags(RIF_INVISIBLE);
    EXPECT_NEAR(brightness(frames(2), 34), 64, 8) << "hidden again";
}

}  // namespace
