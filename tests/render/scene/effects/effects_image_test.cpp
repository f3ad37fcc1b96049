// The effects as a player sees them: particle systems of each layout, a trail and a welded seam on
// render instances of effect render objects, drawn by their batches from the view's effect lists
// through llvmpipe and read back from the screen.
#include "render/scene/batches/effect_batches.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/effects/debug_lines.h"
#include "render/scene/effects/particle_system.h"
#include "render/scene/effects/trail.h"
#include "render/scene/effects/welding.h"
#include "render/scene/views/render_queue.h"
#include "render/scene/views/scene_world_fixture.h"
#include "render/scene/views/view_records.h"
#include "tools/particle_writer.h"
#include "tools/scene_content.h"

#include <algorithm>
#include <cstring>

namespace {

using D = ParticleDomainText;

float gNow = 0.0f;
float clockNow() { return gNow; }

// Where pixels of one colour lie on the screen.
struct Spot {
    int count = 0;
    float x = 0, y = 0;  // their mean
};

template <class F> Spot spotOf(const GpuImage& image, F&& is) {
    Spot s;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (is(image.at(x, y))) ++s.count, s.x += static_cast<float>(x), s.y += static_cast<float>(y);
    if (s.count) s.x /= static_cast<float>(s.count), s.y /= static_cast<float>(s.count);
    return s;
}

bool isRed(std::uint32_t p) { return redOf(p) > 150 && greenOf(p) < 100 && blueOf(p) < 120; }
bool isGreen(std::uint32_t p) { return greenOf(p) > 150 && redOf(p) < 100 && blueOf(p) < 120; }
bool isBlue(std::uint32_t p) { return blueOf(p) > 180 && redOf(p) < 100 && greenOf(p) < 100; }

class EffectImages : public SceneWorldTest {
protected:
    void SetUp() override {
        SceneWorldTest::SetUp();
        gNow = 0.0f;
        renderInstanceClock() = clockNow;
        white = plainTexture("white.dds", 0xFFFFFFFFu);
        // Sprites take the sun's light: a white one.
        sun = instanceOf(refOf(defined(U_TRLIGHT, "type directional\r\ndirection 0 -1 0\r\ndiffuse 1 1 1 1\r\nambient 0 0 0 0\r\n")),
                         0, 0, 0, "sun");
    }
    void TearDown() override {
        renderInstanceClock() = nullptr;
        SceneWorldTest::TearDown();
    }

    // A render object of the particle technique whose definition is the text.
    ResourceRef particleObject(const std::string& text) {
        ResourceRef type = renderObject(nullptr, white, 0x100);
        auto& payload = static_cast<RenderObjectNode*>(type.node())->payload;
        payload.particleDef = ParticleSystemDef::parse(text.data(), text.size(), nullptr);
        EXPECT_NE(payload.particleDef, nullptr);
        return type;
    }

    RenderInstance& payloadOf(const ResourceRef& instance) { return static_cast<RenderInstanceNode*>(instance.node())->payload; }

    // A red trail of nine points from x = -2 to 2, 5 m in front of the camera, facing it.
    ResourceRef redTrail() {
        const ResourceRef type = renderObject(nullptr, white, 0x2000);
        auto& payload = static_cast<RenderObjectNode*>(type.node())->payload;
        const std::string text = "maxcount 50\nwidth 0.4 0.4\nheight 0.25\nuv_normal 0 0 1 1\nuv_end 0 0 1 1\n";
        payload.trailDef = TrailDef::parse(text.data(), text.size(), nullptr);
        const ResourceRef line = instanceOf(type, 0, 0, 0, "trail");
        if (!payload.trailDef) return line;
        Trail* trail = payloadOf(line).setTrail(payload.trailDef, nullptr, nullptr);
        for (int i = 0; i <= 8; ++i)
            trail->addPoint({-2.0f + 0.5f * static_cast<float>(i), 0, -5}, {0, 0, 1}, 0xFFFF0000u, 0.4f);
        return line;
    }

    // Frames with the simulated clock 0.05 s on for each; the last one is on the screen.
    GpuImage run(int count) {
        for (int i = 1; i < count; ++i) {
            gNow += 0.05f;
            ++frameCounter;
            resourceEngine().processUpdateQueue();
            gfx.renderFrame();
        }
        gNow += 0.05f;
        return frames(1);
    }

    ResourceNode* white = nullptr;
    ResourceRef sun;
};

// One burst each of red billboards, green streaks and blue triangles, 2 m apart in front of the
// camera: each layout draws its colour at its place through the particle list.
TEST_F(EffectImages, ParticleSystemsOfEachLayoutDrawTheirParticles) {
    const struct {
        float type, x;
        D colour;
    } systems[] = {{0, -2, D::point(1, 0, 0)}, {1, 0, D::point(0, 1, 0)}, {2, 2, D::point(0, 0, 1)}};
    std::vector<ResourceRef> instances;
    for (const auto& s : systems) {
        const ResourceRef type = particleObject(ParticleTextWriter()
                                                    .state()
                                                    .key("type", {s.type})
                                                    .key("source_color", s.colour)
                                                    .key("source_size", D::point(0.6f, 0, 0))
                                                    .key("lifetime", D::point(100, 0, 0))
                                                    .actions()
                                                    .action("directsource", "burst", {1}, {D::point(s.x, 0, -5), D::point(0, 8, 0)})
                                                    .build());
        instances.push_back(instanceOf(type, 0, 0, 0, "sparks"));
        payloadOf(instances.back()).setParticleSystem(static_cast<RenderObjectNode*>(type.node())->payload.particleDef, nullptr,
                                                      nullptr, 0);
    }
    showCamera();
    const GpuImage shown = run(10);
    EXPECT_EQ(view()->queues().particles.items().size(), 3u);
    const Spot red = spotOf(shown, isRed), green = spotOf(shown, isGreen), blue = spotOf(shown, isBlue);
    ASSERT_GT(red.count, 20);
    ASSERT_GT(green.count, 20);
    ASSERT_GT(blue.count, 10);
    EXPECT_LT(red.x, green.x - 15);
    EXPECT_LT(green.x, blue.x - 15);
    EXPECT_NEAR(red.y, kHeight / 2.0f, 8.0f);
    // The angle of view is vertical: 48 pixels a unit of x / z at this height.
    EXPECT_NEAR(red.x, kWidth / 2.0f - 2.0f / 5.0f * kHeight / 2.0f, 3.0f);
    // An invisible instance draws nothing; the others go on.
    instances[0].node()->flags |= RIF_INVISIBLE;
    const GpuImage hidden = run(2);
    EXPECT_EQ(spotOf(hidden, isRed).count, 0);
    EXPECT_GT(spotOf(hidden, isGreen).count, 20);
}

// A source that keeps emitting particles which rise and die: the system stays on screen while it
// runs, and once stopped its last particles die and the instance drops it.
TEST_F(EffectImages, AStoppedSystemEmptiesAndLeavesItsInstance) {
    const ResourceRef type = particleObject(ParticleTextWriter()
                                                .state()
                                                .key("source_color", D::point(1, 0, 0))
                                                .key("source_size", D::point(0.3f, 0, 0))
                                                .key("lifetime", D::point(0.3f, 0, 0))
                                                .actions()
                                                .action("source", "smoke", {60}, {D::point(0, -1, -5), D::point(0, 2, 0)})
                                                .action("move", "age", {})
                                                .build());
    const ResourceRef smoke = instanceOf(type, 0, 0, 0, "chimney");
    payloadOf(smoke).setParticleSystem(static_cast<RenderObjectNode*>(type.node())->payload.particleDef, nullptr, nullptr, 0);
    showCamera();
    const GpuImage running = run(10);
    EXPECT_GT(spotOf(running, isRed).count, 20);
    payloadOf(smoke).particleSystem()->stop();
    const GpuImage ended = run(12);
    EXPECT_EQ(payloadOf(smoke).particleSystem(), nullptr);
    EXPECT_EQ(spotOf(ended, isRed).count, 0);
}

bool isWhite(std::uint32_t p) { return redOf(p) > 200 && greenOf(p) > 200 && blueOf(p) > 200; }

// A red trail laid left to right across the view, facing the camera: its ribbon shows between its
// first and last points, and the node's bound follows the trail a frame later.
TEST_F(EffectImages, ATrailDrawsItsRibbonBetweenItsPoints) {
    const ResourceRef line = redTrail();
    ASSERT_NE(payloadOf(line).trail(), nullptr);
    showCamera();
    const GpuImage shown = run(10);
    EXPECT_EQ(view()->queues().skidmarks.items().size(), 1u);
    const Spot red = spotOf(shown, isRed);
    ASSERT_GT(red.count, 100);
    EXPECT_NEAR(red.x, kWidth / 2.0f, 2.0f);
    EXPECT_NEAR(red.y, kHeight / 2.0f, 2.0f);
    // It spans x from -2 to 2 at 5 m (about 19 pixels each side) and 0.4 m in height.
    int left = kWidth, right = 0, top = kHeight, bottom = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (isRed(shown.at(x, y))) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_NEAR(left, 64 - 19, 2);
    EXPECT_NEAR(right, 64 + 19, 2);
    EXPECT_NEAR(bottom - top, 4, 2);
    const BoundVolume& bound = static_cast<InstanceNode*>(line.node())->bound;
    EXPECT_EQ(bound.mode, kBoundBox);
    EXPECT_FLOAT_EQ(bound.v[3], 2.0f);
}

// A trail over the point budget fades out over 2 s and its instance drops it: the ribbon leaves
// the screen and the batch that drew it lets it go with it (it read the freed trail).
TEST_F(EffectImages, AFinishedTrailFadesOutAndItsBatchLetsItGo) {
    const ResourceRef line = redTrail();
    ASSERT_NE(payloadOf(line).trail(), nullptr);
    showCamera();
    EXPECT_GT(spotOf(run(10), isRed).count, 100);
    engineSettings().skidmarkMax = 4;
    const GpuImage faded = run(60);
    EXPECT_EQ(payloadOf(line).trail(), nullptr);
    EXPECT_EQ(spotOf(faded, isRed).count, 0);
}

// A welded seam across the view: white flames along it, drawn in the
// second pass through the dynamic batch and the weld material.
TEST_F(EffectImages, AWeldSeamDrawsItsFlamesAlongItsPoints) {
    const ResourceRef type = renderObject(nullptr, white, 0x100000);
    auto& payload = static_cast<RenderObjectNode*>(type.node())->payload;
    payload.weldingDef = new FlameAnim;
    const char* flame = "[frames]\n0 1\n0 1\n0 1\n0 1\n[anims]\n4 2 0.1\n";
    ASSERT_TRUE(payload.weldingDef->parse(flame, std::strlen(flame), nullptr));
    const ResourceRef part = instanceOf(type, 0, 0, 0, "part");
    WeldSeam* seam = payloadOf(part).setWeldSeam(payload.weldingDef);
    Welder::clearPoints();
    for (int i = 0; i <= 4; ++i) Welder::addPoint({-0.6f + 0.3f * static_cast<float>(i), 0, -1.5f}, {0, 0, 1});
    Welder::buildSeam(*seam, gNow);
    ASSERT_EQ(seam->segments.size(), 4u);
    showCamera();
    const GpuImage shown = run(10);
    EXPECT_EQ(view()->queues().welding.items().size(), 1u);
    const Spot flames = spotOf(shown, isWhite);
    ASSERT_GT(flames.count, 60);
    EXPECT_NEAR(flames.x, kWidth / 2.0f, 2.0f);
    EXPECT_NEAR(flames.y, kHeight / 2.0f, 2.0f);
    Welder::clearPoints();
}

// A lamp with a lens-flare block shows its glow where it stands, in the colour its definition
// names; a debug line queued during the frame is drawn once, in its colour, and then gone.
TEST_F(EffectImages, ALampsGlowAndADebugLineShowForTheirFrame) {
    const ResourceRef lamp = refOf(defined(U_TRLIGHT,
                                           "type point\r\nposition 0 0 0\r\nrange 5\r\ndiffuse 1 1 1 1\r\n"
                                           "lf_glow_minsize 8\r\nlf_glow_maxsize 8\r\nlf_glow_colortype 1\r\n"
                                           "lf_glow_color 1 0 0 1\r\nlf_texturemode 0\r\n"));
    static_cast<RenderLightNode*>(lamp.node())->payload.flareTexture.set(white);
    instanceOf(lamp, 2, 1, -5, "lamp");
    showCamera();
    run(9);
    DebugLine::add({-3, -1.5f, -5}, {3, -1.5f, -5}, 0, 1, 0);
    // The screen read back shows the frame before the last.
    const GpuImage shown = run(2);
    const Spot glow = spotOf(shown, [](std::uint32_t p) { return blueOf(p) > 200 && redOf(p) < 120; });
    ASSERT_GT(glow.count, 4);
    EXPECT_NEAR(glow.x, kWidth / 2.0f + 2.0f / 5.0f * kHeight / 2.0f, 3.0f);
    EXPECT_NEAR(glow.y, kHeight / 2.0f - 1.0f / 5.0f * kHeight / 2.0f, 3.0f);
    const Spot line = spotOf(shown, isGreen);
    EXPECT_GT(line.count, 20);
    EXPECT_NEAR(line.y, kHeight / 2.0f + 1.5f / 5.0f * kHeight / 2.0f, 2.0f);
    EXPECT_EQ(DebugLine::count(), 0);
    EXPECT_EQ(spotOf(run(2), isGreen).count, 0);
}

// A member with a blob shadow lays its shadow texture on its ground plane under it, along the
// sun's direction, in the shadow pass; without shadows (mode 0) there is none.
TEST_F(EffectImages, ABlobShadowLiesOnTheGroundUnderItsMember) {
    ResourceNode* grey = plainTexture("grey.dds", 0xFF808080u);
    ResourceNode* red = plainTexture("red.dds", 0xFFFF0000u);
    const ResourceRef type = renderObject(squareMesh("box.scx", litTexturedMaterial(0), 0, 1, -6, 0.3f), grey, 0x30000);
    auto& payload = static_cast<RenderObjectNode*>(type.node())->payload;
    payload.shadowTexture.set(red);
    // A blob of 0.6 by 0.6 m under the square, in render units.
    const float centre[3] = {0, 10, -60}, u[3] = {6, 0, 0}, v[3] = {0, 0, 6}, uv[4] = {0, 0, 1, 1};
    std::copy(centre, centre + 3, payload.shadow.centre);
    std::copy(u, u + 3, payload.shadow.dirU);
    std::copy(v, v + 3, payload.shadow.dirV);
    std::copy(uv, uv + 4, payload.shadow.uv);
    const ResourceRef box = instanceOf(type, 0, 0, 0, "box");
    float* plane = payloadOf(box).receivingPlane;
    plane[0] = 0, plane[1] = 1, plane[2] = 0, plane[3] = -15;  // the ground 1.5 m down
    showCamera();
    const int mode = gfx.shadowMode;
    gfx.shadowMode = 2;  // shadows on (blobs need no shadow texture)
    const GpuImage shown = run(10);
    gfx.shadowMode = 0;
    const GpuImage none = run(3);
    gfx.shadowMode = mode;
    // Blob quads take the tint of the lights enabled at the shadow pass, none here: a dark patch
    // (looked for below the square, which the sun, straight down, leaves dark too).
    const auto dark = [](std::uint32_t p) { return redOf(p) < 16 && greenOf(p) < 16 && blueOf(p) < 16; };
    GpuImage below = shown, belowNone = none;
    for (int y = 0; y < kHeight / 2 + 4; ++y)
        for (int x = 0; x < kWidth; ++x) below.at(x, y) = belowNone.at(x, y) = 0xFFFFFFFFu;
    const Spot shadow = spotOf(below, dark);
    EXPECT_EQ(spotOf(belowNone, dark).count, 0);
    ASSERT_GT(shadow.count, 8);
    EXPECT_NEAR(shadow.x, kWidth / 2.0f, 3.0f);
    // The ground lies 1.45 m below the camera, 6 m ahead: about 11 pixels under the middle.
    EXPECT_NEAR(shadow.y, kHeight / 2.0f + 1.45f / 6.0f * kHeight / 2.0f, 3.0f);
}

}  // namespace
