// Canonical scenes run headless for a fixed number of steps at the engine's step (0.02 s), each
// checked against what the physics of the scene gives, within tolerances.
#include "physics/elements/spring.h"
#include "physics/scene_fixture.h"

#include <cmath>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kG = 9.81f;

class ScenarioTest : public SceneTest {
protected:
    // The ground: a static box whose top is the plane y = 0.
    RigidBody* ground() { return s.box("ground", {20, 0.5f, 20}, 0.0f, {0, -0.5f, 0}); }
    void restart() {
        s.stop();
        world.shutdown();
        world.init();
        s.start();
    }
};

TEST_F(ScenarioTest, DroppedBoxComesToRestOnTheGroundAndSleeps) {
    ground();
    RigidBody* box = s.box("crate", {0.5f, 0.5f, 0.5f}, 1.0f, {0, 2.0f, 0});
    float lowest = 10.0f;
    int asleepAt = -1;
    for (int i = 0; i < 250; ++i) {
        scene::Scene::frame();
        lowest = std::fmin(lowest, box->currentState().position.y);
        if (asleepAt < 0 && box->isAsleep()) asleepAt = i;
    }
    // Never more than 1 cm into the ground; resting on the contacts' 0.021 to 0.03 m of air.
    EXPECT_GT(lowest, 0.49f);
    EXPECT_NEAR(box->currentState().position.y, 0.525f, 0.01f);
    EXPECT_TRUE(box->isAsleep());
    EXPECT_GE(asleepAt, 0);
    EXPECT_LT(asleepAt, 150);  // it lands after about 30 steps
}

TEST_F(ScenarioTest, BoxOnASlopeStaysBelowTheFrictionAngleAndSlidesAboveIt) {
    struct Case {
        float degrees;
        bool slides;
    };
    for (const Case& c : {Case{20.0f, false}, Case{40.0f, true}}) {
        SCOPED_TRACE(c.degrees);
        const float angle = c.degrees * kPi / 180.0f;
        const Matrix34 r = rotationOf(0, 0, 1, angle);
        const Vector3 up = vec::column(r, 1), down = vec::neg(vec::column(r, 0));
        s.box("slope", {20, 0.5f, 20}, 0.0f, vec::scale(up, -0.5f), &r);
        RigidBody* box = s.box("crate", {0.5f, 0.5f, 0.5f}, 1.0f, vec::scale(up, 0.525f), &r);
        scene::Scene::run(25);
        const Vector3 p0 = box->currentState().position;
        const float v0 = vec::dot(box->currentState().velocity, down);
        scene::Scene::run(50);
        const float travelled = vec::dot(vec::sub(box->currentState().position, p0), down);
        const float v1 = vec::dot(box->currentState().velocity, down);
        if (c.slides) {
            // Friction 0.6 (the smaller of the two surfaces): a = g (sin a - 0.6 cos a).
            const float expected = kG * (std::sin(angle) - 0.6f * std::cos(angle));
            EXPECT_NEAR(v1 - v0, expected, 0.1f * expected);
            EXPECT_NEAR(travelled, v0 + 0.5f * expected, 0.15f);
        } else {
            EXPECT_LT(std::fabs(travelled), 0.03f);
            EXPECT_TRUE(box->isAsleep());
        }
        restart();
    }
}

TEST_F(ScenarioTest, SphereBouncesFollowTheRestitution) {
    RigidBody* g = ground();
    RigidBody* ball = s.sphere("ball", 0.5f, 1.0f, {0, 2.5f, 0});
    g->geometry()->collisionCoefficient = 0.8f;
    ball->geometry()->collisionCoefficient = 0.6f;
    const float e = 0.7f;  // the mean of the two
    float previous = 0.0f, in = 0.0f, out = 0.0f, top = 0.0f;
    std::vector<float> ins, outs, peaks;
    for (int i = 0; i < 400 && peaks.size() < 3; ++i) {
        scene::Scene::frame();
        const BodyState& c = ball->currentState();
        in = std::fmin(in, c.velocity.y);
        out = std::fmax(out, c.velocity.y);
        top = std::fmax(top, c.position.y);
        if (previous < 0.0f && c.velocity.y > 0.0f) {
            ins.push_back(-in);
            in = 0.0f;
            top = 0.0f;
        }
        if (previous > 0.0f && c.velocity.y <= 0.0f) {
            outs.push_back(out);
            peaks.push_back(top - 0.5f);
            out = 0.0f;
        }
        previous = c.velocity.y;
    }
    ASSERT_EQ(peaks.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // An impact faster than 0.2 m/s rebounds at e v - 0.2 (1 + e); within the gravity of a
        // step.
        EXPECT_NEAR(outs[k], e * ins[k] - 0.2f * (1.0f + e), 0.2f);
        // The height is that of the rebound speed, plus what the separation pushed the ball out of
        // the ground in the step of the impact (up to a step's fall).
        const float flight = outs[k] * outs[k] / (2.0f * kG);
        EXPECT_GT(peaks[k], flight - 0.03f);
        EXPECT_LT(peaks[k], flight + 0.04f * ins[k]);
    }
}

// The stack settles onto its contacts' air and then stands still: no creeping, and every box
// asleep well within the 10 s.
TEST_F(ScenarioTest, StackOfFiveBoxesStandsStillAndSleeps) {
    std::vector<RigidBody*> boxes = scene::towers(s, 1);
    ASSERT_EQ(boxes.size(), 5u);
    std::vector<Vector3> start;
    for (RigidBody* b : boxes) start.push_back(b->currentState().position);
    std::vector<float> drift(boxes.size(), 0.0f);
    int allAsleepAt = -1;
    for (int i = 0; i < 500; ++i) {
        scene::Scene::frame();
        bool all = true;
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            const Vector3 d = vec::sub(boxes[k]->currentState().position, start[k]);
            drift[k] = std::fmax(drift[k], std::hypot(d.x, d.z));
            all = all && boxes[k]->isAsleep();
        }
        if (!all) allAsleepAt = -1;
        else if (allAsleepAt < 0) allAsleepAt = i;
    }
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        SCOPED_TRACE(k);
        const Vector3 d = vec::sub(boxes[k]->currentState().position, start[k]);
        EXPECT_NEAR(d.y, 0.0f, 0.05f);
        EXPECT_LT(drift[k], 0.1f);
        EXPECT_GT(vec::column(boxes[k]->currentState().rotation, 1).y, 0.99f);  // upright
    }
    EXPECT_GE(allAsleepAt, 0);
    EXPECT_LT(allAsleepAt, 250);
}

// Boxes dropped in a tight column pile up hard on the bottom ones: however hard they are hit,
// none is driven through the ground.
TEST_F(ScenarioTest, BoxesDroppedInATightColumnStayOnTheGround) {
    ground();
    std::vector<RigidBody*> boxes = dropColumns(s, 80, 2, 0.6f);
    scene::Scene::run(500);
    int below = 0;
    for (RigidBody* b : boxes) below += b->currentState().position.y < 0.0f;
    EXPECT_EQ(below, 0);
}

// The water weighs 300 kg/m^3 (the buoyancy factor): a 1 m cube floats with m / 300 of it under the
// surface, and each metre off that depth pushes it back with 300 g N. The sleep test leaves a force
// of 0.1 m N, 0.1 m / (300 g) off the depth; its smoothed force lags the bob, which at the turn of a
// bob up to doubles that.
TEST_F(ScenarioTest, FloatingBoxSleepsOnlyAtTheDepthItsMassGives) {
    const Vector3 up{0, 1, 0}, surface{0, 0, 0}, still{0, 0, 0};
    world.setWater(300.0f, 550.0f, &up, &surface, &still);
    world.waterOn = 1;
    // With only the shape's own drag the box bobs on a few centimetres at this step: the step's
    // held force feeds the bob as fast as the water's drag, which goes with the square of the
    // speed, takes it out at that size. A strong linear drag brings it to rest.
    for (const bool damped : {false, true}) {
        float previous = 1.0f;
        for (const float mass : {90.0f, 150.0f, 240.0f}) {
            SCOPED_TRACE(testing::Message() << (damped ? "damped " : "") << mass << " kg");
            PhysicsShape* shape = world.createShape(mass, kGeometryBox, 0.5f, 0.5f, 0.5f, nullptr);
            shape->flags |= kShapeFeelsWater;
            if (damped) shape->linearDrag = -2.0f * mass;
            RigidBody* box = world.createBody(shape, {0, 1.0f, 0}, nullptr);
            for (int i = 0; i < 1500 && !box->isAsleep(); ++i) world.step(0.02f);
            const float y = box->currentState().position.y, depth = 0.5f - mass / 300.0f;
            EXPECT_NEAR(y, depth, 0.07f);
            EXPECT_LT(y, previous);
            if (damped) {
                EXPECT_TRUE(box->isAsleep());
            }
            if (box->isAsleep()) {
                EXPECT_NEAR(y, depth, 2.0f * 0.1f * mass / (300.0f * kG));
            }
            previous = y;
            world.deleteBody(box);
        }
    }
}

// A spring's pull is below the sleep test's 0.1 m N within 0.1 m / k of its rest length; as in the
// water, the lagging smoothed force lets a body fall asleep up to twice as far out at the turn of
// its swing, but not on its way through.
TEST_F(ScenarioTest, BodyOnASpringSleepsOnlyNearTheRestLength) {
    world.gravityOn = 0;
    const float m = 100.0f;
    struct Case {
        float k, c;
    };
    for (const Case& e : {Case{100, 100}, Case{400, 100}, Case{1000, 50}, Case{2000, 100}}) {
        SCOPED_TRACE(testing::Message() << "k " << e.k << ", c " << e.c);
        RigidBody* anchor = body(world.createShape(0.0f, kGeometrySphere, 0.1f, 0, 0, nullptr), {0, 10, 0});
        RigidBody* ball = world.createBody(world.createShape(m, kGeometrySphere, 0.1f, 0, 0, nullptr), {2.0f, 0, 0}, nullptr);
        auto* spring = new Spring;
        spring->connect(ball, {}, anchor, {0, -10, 0}, e.k, e.c, 0.0f);
        for (int i = 0; i < 3000 && !ball->isAsleep(); ++i) world.step(0.02f);
        ASSERT_TRUE(ball->isAsleep());
        EXPECT_LT(std::fabs(ball->currentState().position.x), 2.0f * 0.1f * m / e.k);
        world.deleteBody(ball);
    }
}

TEST_F(ScenarioTest, SpringOscillatesWithItsPeriodAndDamping) {
    world.gravityOn = 0;
    const float k = 400.0f, c = 20.0f, m = 100.0f;
    RigidBody* anchor = body(world.createShape(0.0f, kGeometrySphere, 0.1f, 0, 0, nullptr), {0, 10, 0});
    RigidBody* ball = world.createBody(world.createShape(m, kGeometrySphere, 0.1f, 0, 0, nullptr), {2.0f, 0, 0}, nullptr);
    auto* spring = new Spring;
    spring->connect(ball, {}, anchor, {0, -10, 0}, k, c, 0.0f);
    // The shape's own linear drag (0.005 m) adds to the damping.
    const float damping = c + 0.005f * m, w0 = std::sqrt(k / m), zeta = damping / (2.0f * std::sqrt(k * m));
    const float wd = w0 * std::sqrt(1.0f - zeta * zeta);
    Swing swing(ball->currentState().position.x);
    for (int i = 0; i < 600; ++i) {
        world.step(0.02f);
        swing.add(ball->currentState().position.x, 0.02f);
    }
    const std::vector<float>& crossings = swing.crossings;
    const std::vector<float>& peaks = swing.peaks;
    ASSERT_GE(crossings.size(), 6u);
    const float half = (crossings[5] - crossings[1]) / 4.0f;
    EXPECT_NEAR(half, kPi / wd, 0.02f);
    // Each period the amplitude falls by exp(-zeta w0 2 pi / wd); the step, which holds the force
    // of the step's start, gains (w0 h)^2 / 2 of the energy per step, 7 % of the amplitude a
    // period here.
    EXPECT_NEAR(peaks[5] / peaks[3], std::exp(-zeta * w0 * 2.0f * kPi / wd), 0.05f);
}

TEST_F(ScenarioTest, SegmentCastHitsTheNearestFace) {
    s.floor(0.0f, 5.0f, 3);
    s.floor(2.0f, 5.0f, 7);
    s.floor(4.0f, 0.5f, 9);  // beside the segment
    ResourceRef root = scene::refTo(s.world);
    float fraction = 0.0f;
    // From the far end (below) to the near one (the eye, above); fractions from the eye.
    const Segment seg{{1.0f, -1.0f, 2.0f}, {1.0f, 9.0f, 2.0f}};
    ASSERT_EQ(world.rayCast(seg, root, &fraction), 1);
    const RayCast& hit = rayCastRecord();
    EXPECT_NEAR(fraction, 0.7f, 1e-5f);
    EXPECT_VEC_NEAR(hit.point, 1.0f, 2.0f, 2.0f, 1e-4f);
    EXPECT_VEC_NEAR(hit.normal, 0.0f, 1.0f, 0.0f, 1e-5f);
    EXPECT_EQ(hit.material, 7);
    EXPECT_EQ(hit.hitBody(), nullptr);
    // Given the other way round it passes through the backs of the faces.
    EXPECT_EQ(world.rayCast({seg.end, seg.start}, root, &fraction), 0);
    EXPECT_EQ(rayCastRecord().material, -1);
    EXPECT_EQ(rayCastRecord().fraction, 1.0f);
}

TEST_F(ScenarioTest, SegmentCastHitsBodiesInTheirFrame) {
    ground();
    RigidBody* ball = s.sphere("ball", 0.5f, 1.0f, {3, 5, 0});
    RigidBody* box = s.box("crate", {0.5f, 0.5f, 0.5f}, 1.0f, {0, 5, 0});
    ResourceRef root = scene::refTo(s.world);
    float fraction = 0.0f;
    ASSERT_EQ(world.rayCast({{0.2f, 0.0f, 0.1f}, {0.2f, 10.0f, 0.1f}}, root, &fraction), 1);
    EXPECT_EQ(rayCastRecord().hitBody(), box);
    EXPECT_NEAR(fraction, 0.45f, 1e-4f);
    EXPECT_VEC_NEAR(rayCastRecord().point, 0.2f, 0.5f, 0.1f, 1e-4f);  // box frame
    ASSERT_EQ(world.rayCast({{3.0f, 0.0f, 0.0f}, {3.0f, 10.0f, 0.0f}}, root, &fraction), 1);
    EXPECT_EQ(rayCastRecord().hitBody(), ball);
    EXPECT_VEC_NEAR(rayCastRecord().normal, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(rayCastRecord().material, 0);
    // Invisible to casts, it still stands in the world.
    ball->flags |= kBodyNoRayCast;
    EXPECT_EQ(world.rayCast({{3.0f, 3.0f, 0.0f}, {3.0f, 10.0f, 0.0f}}, root, nullptr), 0);
}

TEST_F(ScenarioTest, SameSceneEndsInTheSameStateTwice) {
    std::uint64_t hashes[2] = {};
    for (std::uint64_t& h : hashes) {
        std::vector<RigidBody*> boxes = scene::pile(s, 60);
        std::vector<RigidBody*> towers = scene::towers(s, 2);
        boxes.insert(boxes.end(), towers.begin(), towers.end());
        scene::Scene::run(150);
        h = scene::stateHash(boxes);
        restart();
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace
