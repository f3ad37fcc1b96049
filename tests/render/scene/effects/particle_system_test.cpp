// Running particle systems against closed forms: motion under constant force and drag, emission
// counts over long runs, the samples of each domain by their bounds and means, and the life of a
// system from its first emission to its end.
#include "framework/config_settings.h"
#include "render/scene/effects/particle_actions.h"
#include "render/scene/effects/particle_layouts.h"
#include "render/scene/effects/particle_system.h"
#include "render/scene/instances/render_instance.h"
#include "tools/particle_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using D = ParticleDomainText;

std::unique_ptr<ParticleSystemDef> defOf(const std::string& text) {
    std::string why;
    std::unique_ptr<ParticleSystemDef> def(ParticleSystemDef::parse(text.data(), text.size(), &why));
    EXPECT_TRUE(def) << why;
    return def;
}

std::unique_ptr<ParticleSystem> systemOf(const ParticleSystemDef& def) {
    return std::unique_ptr<ParticleSystem>(ParticleSystem::create(&def, nullptr, nullptr));
}

BillboardParticle* billboards(ParticleSystem& s) {
    BillboardParticle* b = nullptr;
    EXPECT_EQ(s.getBillboards(&b), 1);
    return b;
}

class ParticleSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::srand(7);
        density_ = engineSettings().particleDensity;
        engineSettings().particleDensity = 1.0f;
        renderInstanceClock() = nullptr;
    }
    void TearDown() override { engineSettings().particleDensity = density_; }

private:
    float density_ = 1.0f;
};

// One particle thrown up under gravity with drag: after N updates its velocity and position are the
// sums of the geometric series the per-step arithmetic makes.
TEST_F(ParticleSystemTest, AParticleUnderConstantForceAndDragFollowsTheClosedForm) {
    const float g = -9.8f, k0 = 0.5f, dt = 0.05f;
    for (const std::uint32_t layout : {0u, 1u, 2u}) {
        auto def = defOf(ParticleTextWriter()
                             .state()
                             .key("type", {static_cast<float>(layout)})
                             .key("lifetime", D::point(100, 0, 0))
                             .actions()
                             .action("directsource", "one", {1}, {D::point(1, 2, 3), D::point(4, 20, 0)})
                             .action("gravity", "g", {0, g, 0})
                             .action("damping", "drag", {k0, k0, k0})
                             .action("move", "m", {})
                             .build());
        auto s = systemOf(*def);
        const int n = 40;
        for (int i = 1; i <= n; ++i) s->update(static_cast<float>(i) * dt);
        ASSERT_EQ(s->count, 1);
        // Per step: v = k (v + g dt), then x += dt v; with k = 1 - dt (1 - k0).
        const double k = 1.0 - dt * (1.0 - k0);
        const double kn = std::pow(k, n);
        const double series = k * (1.0 - kn) / (1.0 - k);  // sum of k^i, i = 1..n
        const double vy = kn * 20.0 + g * dt * series;
        const double vx = kn * 4.0;
        const double sumVx = 4.0 * series;
        const double sumVy = 20.0 * series + g * dt * k / (1.0 - k) * (n - series);
        Vector3 position{}, velocity{};
        if (layout == 0) {
            BillboardParticle* b = billboards(*s);
            position = b->position;
        } else if (layout == 1) {
            StreakParticle* p = nullptr;
            ASSERT_EQ(s->getStreaks(&p), 1);
            position = p->position;
            velocity = p->velocity;
            EXPECT_NEAR(velocity.x, vx, 1e-4) << layout;
            EXPECT_NEAR(velocity.y, vy, 1e-3) << layout;
        } else {
            TriangleParticle* p = nullptr;
            ASSERT_EQ(s->getTriangles(&p), 1);
            position = p->position;
        }
        EXPECT_NEAR(position.x, 1.0 + dt * sumVx, 1e-3) << layout;
        EXPECT_NEAR(position.y, 2.0 + dt * sumVy, 2e-3) << layout;
        EXPECT_FLOAT_EQ(position.z, 3.0f) << layout;
    }
}

// A continuous source emits int(accumulator x rate) once that reaches 1 and drops the fraction, so
// over a long run its count per second is floor(m R dt) / (m dt), m the steps it takes to reach one.
TEST_F(ParticleSystemTest, ASourceEmitsItsCountPerSecondOverALongRun) {
    const struct {
        float rate, dt, frequency, density, perSecond;
    } cases[] = {
        {10, 1.0f / 16, 1, 1, 8},    // 0.625 a step: one every two steps
        {24, 1.0f / 16, 1, 1, 16},   // 1.5 a step: one a step, the half dropped
        {40, 1.0f / 16, 1, 1, 32},   // 2.5: two a step
        {4, 1.0f / 8, 1, 1, 4},      // 0.5: one every two steps
        {16, 1.0f / 16, 1, 1, 16},   // exactly one a step
        {48, 1.0f / 16, 0.5f, 1, 16},  // the frequency scales the rate
        {48, 1.0f / 16, 1, 0.5f, 16},  // and so does the particle density
    };
    for (const auto& c : cases) {
        engineSettings().particleDensity = c.density;
        auto def = defOf(ParticleTextWriter()
                             .state()
                             .key("lifetime", D::point(1000, 0, 0))
                             .actions()
                             .action("source", "s", {c.rate}, {D::point(0, 0, 0), D::point(0, 1, 0)})
                             .build());
        def->capacity = 5000;
        auto s = systemOf(*def);
        s->frequency = c.frequency;
        const int steps = static_cast<int>(100.0f / c.dt);
        for (int i = 1; i <= steps; ++i) s->update(static_cast<float>(i) * c.dt);
        EXPECT_EQ(s->count, static_cast<int>(c.perSecond * 100)) << c.rate << " at " << c.dt;
        EXPECT_FALSE(s->stopped());
    }
}

TEST_F(ParticleSystemTest, EmissionStepsAndBursts) {
    const auto text = [](const char* kind, float rate) {
        return ParticleTextWriter()
            .state()
            .key("lifetime", D::point(1000, 0, 0))
            .actions()
            .action(kind, "e", {rate}, {D::point(0, 0, 0), D::point(0, 1, 0)})
            .build();
    };
    {
        // Rate 10 at 0.05 s a step: nothing in the first, one in the second, then the count starts over.
        auto def = defOf(text("source", 10));
        auto s = systemOf(*def);
        s->update(0.05f);
        EXPECT_EQ(s->count, 0);
        EXPECT_FALSE(s->stopped());
        s->update(0.1f);
        EXPECT_EQ(s->count, 1);
        EXPECT_FLOAT_EQ(static_cast<SourceAction&>(*s->actions[0]).accumulator, 0.0f);
        s->update(0.15f);
        EXPECT_EQ(s->count, 1);
    }
    {
        // A burst of 50 into 980 particles gives 20, and the burst is gone after the next step.
        auto def = defOf(text("directsource", 50));
        auto s = systemOf(*def);
        s->count = 980;
        s->update(0.1f);
        EXPECT_EQ(s->count, 1000);
        EXPECT_EQ(s->actions.size(), 1u);
        s->update(0.2f);
        EXPECT_TRUE(s->actions.empty());
        EXPECT_TRUE(s->stopped());
    }
    {
        engineSettings().particleDensity = 0.5f;
        auto def = defOf(text("directsource", 50));
        auto s = systemOf(*def);
        s->update(0.1f);
        EXPECT_EQ(s->count, 25);
        engineSettings().particleDensity = 1.0f;
    }
    {
        // A full system's source keeps it running without emitting.
        auto def = defOf(text("source", 100));
        def->capacity = 3;
        auto s = systemOf(*def);
        for (int i = 1; i <= 20; ++i) s->update(static_cast<float>(i) * 0.1f);
        EXPECT_EQ(s->count, 3);
        EXPECT_FALSE(s->stopped());
    }
}

// Rate 0, frequency 0 and a system without a source all stop at their first step and finish once
// their particles have died; a stopped system's source deletes itself and the callback stops.
TEST_F(ParticleSystemTest, ASystemWithoutAnActiveSourceStopsAndFinishesWhenEmpty) {
    const struct {
        const char* what;
        float rate, frequency;
        bool withSource;
    } cases[] = {{"rate 0", 0, 1, true}, {"frequency 0", 10, 0, true}, {"no source", 10, 1, false}};
    for (const auto& c : cases) {
        ParticleTextWriter w;
        w.state().key("lifetime", D::point(0.25f, 0, 0)).actions().action("move", "m", {});
        if (c.withSource) w.action("source", "s", {c.rate}, {D::point(0, 0, 0), D::point(0, 1, 0)});
        auto def = defOf(w.build());
        int calls = 0;
        std::unique_ptr<ParticleSystem> s(ParticleSystem::create(
            def.get(), [](ParticleSystem*, void* context, float) { ++*static_cast<int*>(context); }, &calls));
        s->frequency = c.frequency;
        s->count = 0;
        EXPECT_EQ(s->update(0.1f), 0) << c.what;
        EXPECT_TRUE(s->stopped()) << c.what;
        EXPECT_EQ(calls, 1) << c.what;
        EXPECT_EQ(s->update(0.2f), 1) << c.what;
        EXPECT_EQ(calls, 1) << c.what;
    }
    // Particles outlive a script's stop, and a burst added after it still bursts; the continuous
    // source deletes itself, and the system ends when the last particle has died.
    auto def = defOf(ParticleTextWriter()
                         .state()
                         .key("lifetime", D::point(0.25f, 0, 0))
                         .actions()
                         .action("source", "s", {100}, {D::point(0, 0, 0), D::point(0, 1, 0)})
                         .action("move", "m", {})
                         .build());
    auto s = systemOf(*def);
    EXPECT_EQ(s->update(0.1f), 0);
    EXPECT_EQ(s->count, 10);
    s->stop();
    s->actions.emplace_back(new DirectSourceAction("b", 5, new PointDomain({0, 0, 0}), new PointDomain({0, 1, 0})));
    EXPECT_EQ(s->update(0.2f), 0);
    EXPECT_EQ(s->count, 15);
    EXPECT_EQ(s->actions[0]->deleteFlag, 1);
    int end = 0;
    for (int i = 3; i < 12 && !end; ++i) end = s->update(static_cast<float>(i) * 0.1f);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(s->count, 0);
    ASSERT_EQ(s->actions.size(), 1u);
    EXPECT_STREQ(s->actions[0]->name, "m");
}

// Lifetime 1 at 0.4 s a step: moved at ages 0.4, 0.8 and 1.2 (t = 1.2), removed at the step after;
// its looks follow t, colours clamped and sizes not.
TEST_F(ParticleSystemTest, AParticleMovesPastItsLifetimeOnceAndDiesAtTheNextStep) {
    auto def = defOf(ParticleTextWriter()
                         .state()
                         .key("lifetime", D::point(1, 0, 0))
                         .key("source_size", D::point(1, 0, 0))
                         .key("dest_size", D::point(3, 0, 0))
                         .key("source_alpha", D::point(1, 0, 0))
                         .key("dest_alpha", D::point(0, 0, 0))
                         .key("source_color", D::point(1, 0, 0))
                         .key("dest_color", D::point(0, 0, 1))
                         .key("source_angle", D::point(0, 0, 0))
                         .key("dest_angle", D::point(0.5f, 0, 0))
                         .actions()
                         .action("directsource", "b", {1}, {D::point(0, 0, 0), D::point(0, 0, 0)})
                         .action("move", "m", {1, 1})
                         .build());
    auto s = systemOf(*def);
    auto& sim = static_cast<LayoutParticleSystem<BillboardLayout>&>(*s).sim;
    for (int i = 1; i <= 3; ++i) {
        const float t = 0.4f * static_cast<float>(i);
        s->update(t);
        ASSERT_EQ(s->count, 1) << i;
        EXPECT_NEAR(sim[0].c.t, t, 1e-6) << i;
        BillboardParticle* b = billboards(*s);
        EXPECT_NEAR(b->size, 1.0f + 2.0f * t, 1e-5) << i;
        EXPECT_NEAR(b->angle, 180.0f * t, 1e-3) << i;
        const float channels[4] = {1.0f - t, 1.0f - t, 0.0f, t};  // alpha, red, green, blue
        for (int k = 0; k < 4; ++k) {
            const int byte = static_cast<int>((b->colour >> (24 - 8 * k)) & 0xFF);
            EXPECT_NEAR(byte, std::fmin(std::fmax(channels[k], 0.0f), 1.0f) * 255.0f, 1.0) << i << " channel " << k;
        }
    }
    s->update(1.6f);
    EXPECT_EQ(s->count, 0);
}

// The first of three dies: the third takes its slot and is advanced in the next pass, the second in
// this one.
TEST_F(ParticleSystemTest, ADeadParticleIsReplacedByTheLastWhichWaitsForTheNextPass) {
    auto def = defOf(ParticleTextWriter()
                         .state()
                         .key("lifetime", D::point(10, 0, 0))
                         .actions()
                         .action("directsource", "b", {3}, {D::point(0, 0, 0), D::point(1, 0, 0)})
                         .action("move", "m", {})
                         .build());
    auto s = systemOf(*def);
    auto& sim = static_cast<LayoutParticleSystem<BillboardLayout>&>(*s).sim;
    s->update(1.0f);
    ASSERT_EQ(s->count, 3);
    BillboardParticle* b = billboards(*s);
    sim[0].c.age = 11.0f;
    b[1].position.x = 20.0f;
    b[2].position.x = 30.0f;
    s->update(2.0f);
    ASSERT_EQ(s->count, 2);
    EXPECT_FLOAT_EQ(b[0].position.x, 30.0f);
    EXPECT_FLOAT_EQ(b[1].position.x, 21.0f);
    s->update(3.0f);
    EXPECT_FLOAT_EQ(b[0].position.x, 31.0f);
    EXPECT_FLOAT_EQ(b[1].position.x, 22.0f);
}

// What emission writes into each layout's drawn records: the grid cell from the texture offset, the
// streak length from the velocity scale, a triangle's corners and orientation, and the angle.
TEST_F(ParticleSystemTest, EmissionFillsEachLayoutsDrawnRecord) {
    const auto def = [](float type, float offset, const char* kind) {
        return defOf(ParticleTextWriter()
                         .state()
                         .key("type", {type})
                         .key("dimension", {2, 4})
                         .key("velscale", {0.5f})
                         .key("texture_offset", D::point(offset, 0, 0))
                         .key("source_angle", D::point(0.25f, 0, 0))
                         .key("source_color", D::point(1, 0.5f, 2))
                         .key("source_alpha", D::point(0.6f, 0.8f, 0))
                         .key("source_size", D::point(0.3f, 0.4f, 0))
                         .actions()
                         .action(kind, "e", {20}, {D::point(1, 2, 3), D::point(0, 0, 2)})
                         .build());
    };
    {
        // 8 cells; offset 0.5 is frame int(7 x 0.5) = 3, the fourth of the first row.
        auto d = def(0, 0.5f, "source");
        EXPECT_EQ(d->material.flags, kSpriteOwnSize | kSpriteOwnColour | kSpriteRotate);
        auto s = systemOf(*d);
        s->update(0.1f);
        ASSERT_EQ(s->count, 2);
        BillboardParticle* b = billboards(*s);
        EXPECT_FLOAT_EQ(b->ds, 0.75f);
        EXPECT_FLOAT_EQ(b->dt, 0.0f);
        EXPECT_FLOAT_EQ(b->size, 0.5f);
        EXPECT_FLOAT_EQ(b->angle, 90.0f);
        EXPECT_EQ(b->colour, 0xFFFF7FFFu);  // alpha 1 (length 1.0), red 1, green 0.5, blue clamped
        EXPECT_FLOAT_EQ(b->position.z, 3.0f);
        StreakParticle* none = nullptr;
        EXPECT_EQ(s->getStreaks(&none), 0);
        EXPECT_EQ(none, nullptr);
    }
    {
        auto d = def(0, 1.0f, "directsource");
        auto s = systemOf(*d);
        s->update(0.1f);
        BillboardParticle* b = billboards(*s);
        EXPECT_FLOAT_EQ(b->ds, 0.75f);  // the last cell
        EXPECT_FLOAT_EQ(b->dt, 0.5f);
        EXPECT_FLOAT_EQ(b->angle, 0.0f);  // a burst writes no angle
    }
    {
        auto d = def(1, 0, "directsource");
        auto s = systemOf(*d);
        s->update(0.2f);
        StreakParticle* p = nullptr;
        ASSERT_EQ(s->getStreaks(&p), 1);
        EXPECT_EQ(s->count, 20);
        EXPECT_FLOAT_EQ(p->lengthFactor, 0.1f);
        EXPECT_FLOAT_EQ(p->velocity.z, 2.0f);
    }
    // Triangles: 16 images, two a cell. Offset 0.45 is frame 6 (even), 0.5 frame 7 (odd), both cell 3.
    const struct {
        float offset;
        float st[6];
    } triangles[] = {{0.45f, {0.75f, 0, 1, 0, 0.75f, 0.5f}}, {0.5f, {1, 0.5f, 0.75f, 0.5f, 1, 0}}};
    for (const auto& c : triangles) {
        auto d = def(2, c.offset, "directsource");
        auto s = systemOf(*d);
        s->update(0.1f);
        TriangleParticle* t = nullptr;
        ASSERT_EQ(s->getTriangles(&t), 1);
        const float got[6] = {t->s0, t->t0, t->s1, t->t1, t->s2, t->t2};
        for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(got[k], c.st[k]) << c.offset << " " << k;
        const float len = std::sqrt(4.0f + 0.09f);
        EXPECT_FLOAT_EQ(t->orientation.z, 2.0f / len);
        EXPECT_FLOAT_EQ(t->orientation.w, 0.3f / len);
    }
}

// An emitter on a bone emits from the bone's world matrix (render units): positions go through it
// as points at ten times their metres, velocities through its rotation; an unknown bone is ignored.
TEST_F(ParticleSystemTest, AnEmitterOnABoneEmitsFromItsWorldMatrix) {
    RenderInstance owner;
    const int nozzle = owner.getBoneId("nozzle");
    Matrix44& m = owner.findBoneById(nozzle)->world;
    m.setIdentity();
    // A quarter turn about y (x to -z in row vectors) at (50, 0, 0) render units.
    m.at(0, 0) = 0, m.at(0, 2) = -1, m.at(2, 0) = 1, m.at(2, 2) = 0;
    m.at(3, 0) = 50;
    for (const int bone : {nozzle, nozzle + 1000}) {
        auto def = defOf(ParticleTextWriter().state().actions().build());
        auto s = systemOf(*def);
        s->instance = &owner;
        s->actions.emplace_back(new DirectSourceAction("b", 1, new PointDomain({1, 2, 0}), new PointDomain({3, 0, 0}), bone));
        s->update(0.1f);
        ASSERT_EQ(s->count, 1);
        BillboardParticle* b = billboards(*s);
        const auto& sim = static_cast<LayoutParticleSystem<BillboardLayout>&>(*s).sim[0];
        if (bone == nozzle) {
            EXPECT_FLOAT_EQ(b->position.x, 5.0f);
            EXPECT_FLOAT_EQ(b->position.y, 2.0f);
            EXPECT_FLOAT_EQ(b->position.z, -1.0f);
            EXPECT_FLOAT_EQ(sim.velocity.x, 0.0f);
            EXPECT_FLOAT_EQ(sim.velocity.z, -3.0f);
        } else {
            EXPECT_FLOAT_EQ(b->position.x, 1.0f);
            EXPECT_FLOAT_EQ(sim.velocity.x, 3.0f);
        }
    }
}

// Forces on a particle at a known place: an explosion pushes along the offset by the normal
// density of the front, a bounce reflects a particle at the floor and leaves one above it alone.
TEST_F(ParticleSystemTest, ExplosionsAndBouncesChangeVelocitiesByTheirFormulas) {
    auto def = defOf(ParticleTextWriter()
                         .state()
                         .key("lifetime", D::point(100, 0, 0))
                         .actions()
                         .action("directsource", "b", {2}, {D::point(0, 0, 0), D::point(0, 0, 0)})
                         .build());
    auto s = systemOf(*def);
    s->update(0.1f);
    ASSERT_EQ(s->count, 2);
    BillboardParticle* b = billboards(*s);
    auto& sim = static_cast<LayoutParticleSystem<BillboardLayout>&>(*s).sim;
    b[0].position = {3, 0, 0};
    b[1].position = {0, 0, 0};  // at the centre: no direction, no push
    auto* boom = new ExplosionAction("x", {0, 0, 0}, 10, 100, 0.5f, 0.000001f, 0.2f);
    s->actions.emplace_back(boom);
    s->update(0.2f);
    // R = 10 x 0.2 = 2, M = 100 x 0.1; g = exp(-0.5 ((2 - 3) / 0.5)^2) 0.398942 / 0.5.
    const double g = std::exp(-2.0) * 0.398942 / 0.5;
    EXPECT_NEAR(sim[0].velocity.x, 3.0 * 10.0 * g / (3.0 * (9.0 + 0.000001)), 1e-5);
    EXPECT_FLOAT_EQ(sim[1].velocity.x, 0.0f);
    EXPECT_FALSE(std::isnan(sim[1].velocity.y));
    EXPECT_NEAR(boom->age, 0.3f, 1e-6);
    s->actions.clear();
    // Friction 0.5 above the cutoff halves the sliding part; resilience 0.8 reverses 80% of the fall.
    b[0].position = {0, -0.01f, 0};
    sim[0].velocity = {2, -5, 0};
    b[1].position = {0, 3, 0};
    sim[1].velocity = {2, -5, 0};
    s->actions.emplace_back(new BounceAction("floor", 0.5f, 0.8f, 0.1f, new PlaneDomain({0, 0, 0}, {0, 1, 0})));
    s->update(0.3f);
    EXPECT_FLOAT_EQ(sim[0].velocity.x, 1.0f);
    EXPECT_FLOAT_EQ(sim[0].velocity.y, 4.0f);
    EXPECT_FLOAT_EQ(sim[1].velocity.x, 2.0f);
    EXPECT_FLOAT_EQ(sim[1].velocity.y, -5.0f);
}

// A running system has its own copies: changing or ending it leaves the definition as it was.
TEST_F(ParticleSystemTest, ASystemClonesItsDefinitionsDomainsAndActions) {
    auto def = defOf(ParticleTextWriter()
                         .state()
                         .key("lifetime", D::point(3, 0, 0))
                         .actions()
                         .action("source", "s", {10}, {D::point(0, 0, 0), D::point(0, 1, 0)})
                         .build());
    float clock = 7.5f;
    static float* now = nullptr;
    now = &clock;
    renderInstanceClock() = [] { return *now; };
    auto s = systemOf(*def);
    renderInstanceClock() = nullptr;
    EXPECT_FLOAT_EQ(s->lastTime, 7.5f);
    EXPECT_FLOAT_EQ(s->startTime, 7.5f);
    ASSERT_EQ(s->actions.size(), 1u);
    EXPECT_NE(s->actions[0].get(), def->actions[0].get());
    EXPECT_NE(s->state.domains[kLifetime].get(), def->state.domains[kLifetime].get());
    s->update(8.0f);
    EXPECT_EQ(s->count, 5);
    s->deleteActions("s");
    s->update(8.5f);
    EXPECT_TRUE(s->actions.empty());
    EXPECT_EQ(def->actions.size(), 1u);
    EXPECT_FLOAT_EQ(static_cast<SourceAction&>(*def->actions[0]).accumulator, 0.0f);
    EXPECT_FALSE(def->stopped());
}

}  // namespace
