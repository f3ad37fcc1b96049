// The effects as a player sees them: particle systems of each layout, a trail and a welded seam on
// render instances of effect render objects, drawn by their batches from the view's effect lists
// through llvmpipe and read back from the screen.
#include "render/scene/batches/effect_batches.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/effects/particle_system.h"
#include "render/scene/effects/trail.h"
#include "render/scene/effects/welding.h"
#include "render/scene/views/render_queue.h"
#include "render/scene/views/scene_world_fixture.h"
#include "render/scene/views/view_records.h"
#include "tools/particle_writer.h"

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

}  // namespace
