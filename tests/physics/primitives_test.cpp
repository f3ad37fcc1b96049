// Segment and sphere fractions, bounding-box growth, interpolated poses and response matrices.
#include "physics/geometry/primitives.h"
#include "physics/physics_fixture.h"

namespace {

// These tests compare geometry and motion helpers with values worked out by hand. The segment
// functions return a fraction of the segment's length, 0 when the starting end is already inside
// and -1 for a miss; both count from the end passed as the far one. The motion tests need the
// physics fixture: they blend two body states, and they check the matrices that turn an impulse at
// one point of a body into the movement of another.
struct BoxCase {
    const char* name;
    Vector3 p, q;  // the segment runs from q (0) to p (1)
    float expected;
};

TEST(SegmentBoxFraction, EntersTheBoxAtTheRightFraction) {
    const BoxCase cases[] = {
        {"from outside to inside", {0, 0, 0}, {4, 0, 0}, 0.75f},
        {"q inside", {9, 9, 9}, {0.5f, 0, 0}, 0.0f},
        {"wholly beside", {3, 5, 0}, {-3, 5, 0}, -1.0f},
        {"through on a slant", {-3, -3, 0}, {3, 3, 0}, 1.0f / 3},
        {"misses a corner", {3, 0.5f, 0}, {0.5f, 3, 0}, -1.0f},
        // Along an axis of the box: the other two axes do not move and limit nothing.
        {"parallel to x", {-3, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, 1.0f / 3},
        {"parallel to y outside in z", {0.5f, -3, 2}, {0.5f, 3, 2}, -1.0f},
        {"a point inside", {0.2f, 0.2f, 0.2f}, {0.2f, 0.2f, 0.2f}, 0.0f},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        // In the first case x runs from 4 to 0 and meets the box's side at 1, so the fraction is
        // (4 - 1) / 4 = 0.75. The corner case leaves the x range at 0.2 but enters the y range
        // only at 0.8, so it misses.
        const float f = segmentBoxFraction(c.p, c.q, 1, 1, 1);
        // Segments that do not move along an axis are the ones that could lead to a division by
        // zero.
        EXPECT_TRUE(std::isfinite(f));
        EXPECT_NEAR(f, c.expected, 1e-6f);
    }
}

TEST(IntersectRaySphere, MeasuresFromTheFarEndBackTowardTheOrigin) {
    const Vector3 origin{0, 0, 0}, x{1, 0, 0};
    // The segment runs to (10, 0, 0); a sphere of radius 1 at (5, 0, 0) is entered 4 m from the end.
    EXPECT_NEAR(intersectRaySphere(origin, x, 10, {5, 0, 0}, 1), 0.4f, 1e-6f);
    EXPECT_EQ(intersectRaySphere(origin, x, 10, {9.5f, 0, 0}, 1), 0.0f);  // the far end is inside
    EXPECT_EQ(intersectRaySphere(origin, x, 10, {5, 2, 0}, 1), -1.0f);
    // This sphere spans -4 to -2, behind the origin, and the next spans 11 to 13, past the far
    // end. The segment is not extended either way.
    EXPECT_EQ(intersectRaySphere(origin, x, 10, {-3, 0, 0}, 1), -1.0f);
    EXPECT_EQ(intersectRaySphere(origin, x, 10, {12, 0, 0}, 1), -1.0f);
    // With no length there is nothing to divide by, yet the point lies inside the sphere and must
    // give 0.
    EXPECT_EQ(intersectRaySphere(origin, x, 0, {0.5f, 0, 0}, 1), 0.0f);
}

TEST(GrowBoxBySphere, TakesInTheSphere) {
    Vector3 lo{}, hi{};
    // The box starts as the single point at the origin and must keep it: the sphere's x range is
    // 1.5 to 2.5, so only hi.x moves and lo.x stays 0.
    growBoxBySphere(lo, hi, {2, -1, 0}, 0.5f);
    EXPECT_VEC_NEAR(lo, 0, -1.5f, -0.5f, 0);
    EXPECT_VEC_NEAR(hi, 2.5f, 0, 0.5f, 0);
}

using MotionTest = PhysicsTest;

TEST_F(MotionTest, InterpolationRunsFromTheSecondStateToTheFirst) {
    const Matrix34 ra = rotationOf(0, 1, 0, 1.0f);
    BodyState a = poseAt({2, 0, 0}, &ra), b = poseAt({0, 0, 0}), out = poseAt({});
    a.time = 1.0f;
    out.velocity = {7, 7, 7};
    RigidBody::interpolate(a, b, out, 1.0f);
    EXPECT_VEC_NEAR(out.position, 2, 0, 0, 0);
    EXPECT_LT(out.rotation.distanceSquared(ra), 1e-10f);
    RigidBody::interpolate(a, b, out, 0.0f);
    EXPECT_VEC_NEAR(out.position, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(out.orientation.w, 1.0f);
    RigidBody::interpolate(a, b, out, 0.5f);
    EXPECT_VEC_NEAR(out.position, 1, 0, 0, 0);
    EXPECT_FLOAT_EQ(out.time, 0.5f);
    // Half of a 1 rad turn must be a true 0.5 rad rotation. Averaging the matrix entries would
    // shrink the turned axes by cos 0.5, about 0.88.
    const Matrix34 half = rotationOf(0, 1, 0, 0.5f);
    EXPECT_LT(out.rotation.distanceSquared(half), 1e-10f);
    EXPECT_VEC_NEAR(out.velocity, 7, 7, 7, 0);  // not written
}

TEST_F(MotionTest, TheResponseAtTheCentreIsTheInverseMassTimesTheStep) {
    RigidBody* b = body(world.createShape(4.0f, kGeometryBox, 1, 1, 1, nullptr));
    Matrix34 v, p;
    const Vector3 zero{};
    EXPECT_TRUE(b->velocityResponse(v, zero, zero));
    EXPECT_TRUE(b->positionResponse(p, zero, zero));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // A mass of 4 has the inverse 0.25, which gives 0.005 for velocity. The position
            // factor 0.0002 is half the step squared. With no lever arm, nothing appears off the
            // diagonal.
            EXPECT_FLOAT_EQ(v.at(i, j), i == j ? 0.02f * 0.25f : 0.0f);
            EXPECT_FLOAT_EQ(p.at(i, j), i == j ? 0.0002f * 0.25f : 0.0f);
        }
}

TEST_F(MotionTest, TheResponseOffTheCentreMapsAnImpulseToThePointsVelocityChange) {
    RigidBody* b = body(world.createShape(2.0f, kGeometryBox, 1, 0.5f, 0.3f, nullptr));
    const Matrix34 turn = rotationOf(1, 1, 1, 0.6f);
    BodyState& c = b->currentState();
    c.rotation = turn;
    c.orientation.fromMatrix(turn);
    // The pose was written straight into the state, so the world inertia must be brought up to
    // date before a response is asked for.
    b->updateWorldInertia();
    const Vector3 r{0.5f, 0.2f, -0.1f}, q{-0.3f, 0.4f, 0.2f}, J{1, -2, 0.5f};
    Matrix34 m;
    ASSERT_TRUE(b->velocityResponse(m, r, q));
    // The same change, by applying the impulse to a copy of the state.
    const Vector3 before = vec::add(c.velocity, vec::cross(c.angularVelocity, vec::rotate(c.rotation, r)));
    // The reference c names the body's live state, so the velocities read from it afterwards
    // include this impulse.
    b->addImpulse(J, &q);
    const Vector3 after = vec::add(c.velocity, vec::cross(c.angularVelocity, vec::rotate(c.rotation, r)));
    // The response matrix already contains the step, so the plain velocity change is scaled by
    // 0.02 before comparing.
    const Vector3 want = vec::scale(vec::sub(after, before), 0.02f);
    const Vector3 got = vec::rotate(m, J);
    EXPECT_VEC_NEAR(got, want.x, want.y, want.z, 1e-6f);
    RigidBody shapeless;
    // Without a shape there is no response, so callers have to check the result before using the
    // matrix.
    EXPECT_FALSE(shapeless.velocityResponse(m, r, q));
}

}  // namespace
