// The tyre model: the magic formula against values worked out by hand, the slip's relaxed and
// direct forms, and the tyre step's load limit, feedback into the wheel, overshoot guard and frame.
#include "vehicles/drive/tyre_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The default coefficients with friction 1: C 1.4, p2 1, p4 15.2, p8 -1.
const float kDefault[11] = {1.4f, 0.0f, 1.0f, 0.0f, 15.2f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f};

TyreRecord defaultTyre() {
    const float v[TyreRecord::kValues] = {1.4f, 0.0f, 1.49f, 0.0f, 15.2f, 0.0f, 0.0f, 0.0f, -1.0f,
                                          0.0f, 0.0f, 8000.0f, 1.0f, 0.015f, 0.0f, 0.0f, 0.0f};
    TyreRecord t;
    for (int i = 0; i < TyreRecord::kValues; ++i) t.values[i] = v[i];
    return t;
}

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

TEST(MagicFormula, GivesTheHandWorkedForces) {
    const float shifted[11] = {1.4f, 0.0f, 0.8f, 0.0f, 15.2f, 0.0f, 0.0f, 0.0f, -1.0f, 0.01f, 0.0f};
    const float every[11] = {1.2f, 1e-5f, 0.9f, 2e-4f, 12.0f, 1e-4f, 0.0f, 1e-5f, -0.5f, 0.0f, 0.002f};
    struct Case {
        const float* record;
        float slip, load, expected;
    } cases[] = {
        {kDefault, 0.0f, 4000.0f, 0.0f},          {kDefault, 0.02f, 4000.0f, 1196.546f},
        {kDefault, 0.05f, 4000.0f, 2710.580f},    {kDefault, 0.1f, 4000.0f, 3858.523f},
        {kDefault, 0.3f, 4000.0f, 3737.373f},     {kDefault, 1.0f, 4000.0f, 3390.743f},
        {shifted, 0.05f, 3000.0f, 1944.064f},     {every, 0.08f, 2000.0f, 1337.733f},
        {kAligningRecord, 0.05f, 4000.0f, 2907.874f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(pacejkaForce(c.record, c.slip, c.load), c.expected, 0.01f) << c.slip << " at " << c.load;
}

TEST(MagicFormula, PeaksAtTheLoadTimesTheFriction) {
    float peak = 0.0f;
    for (int i = 0; i <= 1000; ++i) peak = std::fmax(peak, pacejkaForceClamped(kDefault, i * 0.001f, 4000.0f));
    EXPECT_NEAR(peak, 4000.0f, 1.0f);
    float previous = 0.0f;
    for (int i = 1; i <= 60; ++i) {  // rising up to the peak near slip 0.15
        const float f = pacejkaForceClamped(kDefault, i * 0.002f, 4000.0f);
        EXPECT_GT(f, previous) << i;
        previous = f;
    }
}

TEST(MagicFormula, ClampedFormHoldsAtZeroAndAZeroShapeGivesNothing) {
    EXPECT_LT(pacejkaForce(kDefault, -0.05f, 4000.0f), -2700.0f);
    EXPECT_EQ(pacejkaForceClamped(kDefault, -0.05f, 4000.0f), 0.0f);
    EXPECT_EQ(pacejkaForceClamped(kDefault, std::numeric_limits<float>::quiet_NaN(), 4000.0f), 0.0f);
    float noShape[11];
    for (int i = 0; i < 11; ++i) noShape[i] = kDefault[i];
    noShape[0] = 0.0f;
    EXPECT_EQ(pacejkaForce(noShape, 0.1f, 4000.0f), 0.0f);
    noShape[0] = 1.4f;
    noShape[2] = 0.0f;  // no friction: C (p1 Fz + p2) is 0
    EXPECT_EQ(pacejkaForce(noShape, 0.1f, 4000.0f), 0.0f);
}

TEST(WheelSlip, BlendsTheRelaxedAndTheDirectFormsByGroundSpeed) {
    struct Case {
        float rim, ground, lateral, ratio0, angle0, ratio, angle;
    } cases[] = {
        // At rest only the relaxed form: ((a - b) d + 0.3 s0) / ((0.1 x 50 d + 1) x 0.3).
        {-1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.0606061f, 0.0f},
        {0.0f, 0.05f, 0.5f, 0.2f, 0.1f, 0.1787879f, 0.1f},
        // Never beyond magnitude 1.
        {-100.0f, 0.0f, 40.0f, 0.0f, 0.0f, -1.0f, 1.0f},
        // From 10.1 m/s on, the direct form alone.
        {-9.0f, -10.1f, 1.0f, 0.7f, 0.7f, 0.1089109f, 0.0986799f},
        {0.0f, -30.0f, -3.0f, 0.0f, 0.0f, 1.0f, -0.0996687f},
        // Half way: 5.1 m/s weighs both the same.
        {-5.1f, -5.1f, 0.0f, 0.3f, 0.0f, 0.1363636f, 0.0f},
    };
    for (const Case& c : cases) {
        float ratio = c.ratio0, angle = c.angle0;
        wheelSlip(c.rim, c.ground, c.lateral, 0.02f, ratio, angle);
        EXPECT_NEAR(ratio, c.ratio, 1e-5f) << c.rim << " on " << c.ground;
        EXPECT_NEAR(angle, c.angle, 1e-5f) << c.rim << " on " << c.ground;
    }
}

TEST(WheelSlip, AtRestCreepsToItsSteadyValue) {
    // Fixed point of the relaxed ratio: 0.33 s = -0.02 + 0.3 s, s = -2/3.
    float ratio = 0.0f, angle = 0.0f;
    float previous = 0.0f;
    for (int i = 0; i < 400; ++i) {
        wheelSlip(-1.0f, 0.0f, 0.0f, 0.02f, ratio, angle);
        EXPECT_LE(ratio, previous);
        previous = ratio;
    }
    EXPECT_NEAR(ratio, -2.0f / 3.0f, 1e-4f);
}

// A wheel of radius 0.3 m on flat ground, moving forward at the ground speed given.
struct TyreFixture {
    TyreRecord tyre = defaultTyre();
    TyreState wheel;
    TyreContact contact;
    TyreFixture(float speed, float omega, float load) {
        wheel.radius = 0.3f;
        wheel.omega = omega;
        wheel.inverseInertia = 0.1f / 50.0f;
        wheel.wornFriction = 1.0f;
        wheel.rollingResistance = 0.015f;
        contact.load = load;
        contact.groundSpeed = -speed;
        wheel.contactVelocity = {0.0f, 0.0f, -speed + wheel.radius * omega};
    }
    TyreForce step() { return tyreForceStep(contact, tyre, wheel, 0.02f); }
};

TEST(TyreStep, ALockedWheelSlidesAtFullSlipAgainstTheMotion) {
    TyreFixture f(20.0f, 0.0f, 4000.0f);
    const TyreForce t = f.step();
    ASSERT_TRUE(t.acts);
    EXPECT_FLOAT_EQ(f.wheel.slipRatio, 1.0f);
    EXPECT_LT(t.longitudinal, -3000.0f);
    EXPECT_LT(t.force.z, -3000.0f);  // backwards: the car moves along +z
    EXPECT_NEAR(t.lateral, 0.0f, 1e-3f);
    EXPECT_GT(f.wheel.omega, 0.0f);  // the ground spins it up
    EXPECT_NEAR(f.wheel.contactVelocity.z, -20.0f + f.wheel.omega * 0.3f, 1e-3f);
}

TEST(TyreStep, AFreelyRollingWheelMakesNoForce) {
    TyreFixture f(20.0f, 20.0f / 0.3f, 4000.0f);
    f.wheel.aligning = 5.0f;
    const TyreForce t = f.step();
    EXPECT_FALSE(t.acts);
    EXPECT_NEAR(f.wheel.slipRatio, 0.0f, 1e-5f);
    EXPECT_EQ(f.wheel.aligning, 0.0f);
    EXPECT_FLOAT_EQ(f.wheel.omega, 20.0f / 0.3f);
}

TEST(TyreStep, WithoutLoadNothingChanges) {
    for (float load : {0.0f, -100.0f}) {
        TyreFixture f(20.0f, 0.0f, load);
        f.wheel.slipRatio = 0.4f;
        const TyreForce t = f.step();
        EXPECT_FALSE(t.acts);
        EXPECT_EQ(f.wheel.slipRatio, 0.4f);
        EXPECT_EQ(f.wheel.omega, 0.0f);
    }
}

TEST(TyreStep, OffTheGroundTheSlipsAndAligningForceGo) {
    TyreState w;
    w.slipRatio = 0.3f;
    w.slipAngle = 0.2f;
    w.aligning = 10.0f;
    w.combinedSlip = 0.5f;
    tyreOffGround(w);
    EXPECT_EQ(w.slipRatio, 0.0f);
    EXPECT_EQ(w.slipAngle, 0.0f);
    EXPECT_EQ(w.aligning, 0.0f);
    EXPECT_EQ(w.combinedSlip, 0.5f);  // kept for the displays
}

TEST(TyreStep, RefreshesFrictionAndRollingResistanceFromSurfaceAndTyre) {
    TyreFixture f(20.0f, 0.0f, 4000.0f);
    f.contact.surfaceFriction = 0.5f;
    f.contact.surfaceRollingResistance = 0.01f;
    f.wheel.wornFriction = 0.9f;
    f.step();
    EXPECT_FLOAT_EQ(f.tyre.values[TyreRecord::kPeak], 0.45f);
    EXPECT_FLOAT_EQ(f.tyre.values[TyreRecord::kRollingResistance], 0.025f);
}

TEST(TyreLoad, IsLimitedHardOrSmoothlyAndTiltedTowardHalf) {
    const Vector3 up{0.0f, 1.0f, 0.0f}, side{1.0f, 0.0f, 0.0f};
    struct Case {
        float load;
        Vector3 normal;
        float maxLoad, smoothing, expected;
    } cases[] = {
        {3000.0f, up, 8000.0f, 0.0f, 3000.0f},
        {20000.0f, up, 8000.0f, 0.0f, 8000.0f},  // exactly the maximum
        {4000.0f, up, 8000.0f, 1.0f, 3390.758f},  // atan(pi/4) x 2/pi x 8000
        {20000.0f, side, 8000.0f, 0.0f, 4000.0f},  // a normal along the lateral axis halves it
        {20000.0f, up, 0.0f, 0.0f, 0.0f},          // no maximum load carries nothing
        {20000.0f, up, 0.0f, 1.0f, 0.0f},
        {20000.0f, up, -5.0f, 0.5f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(effectiveTyreLoad(c.load, c.normal, c.maxLoad, c.smoothing), c.expected, 0.01f)
            << c.load << " with max " << c.maxLoad << ", smoothing " << c.smoothing;
    // The arctangent limit approaches the maximum from below.
    const float near = effectiveTyreLoad(8.0e6f, up, 8000.0f, 1.0f);
    EXPECT_LT(near, 8000.0f);
    EXPECT_GT(near, 7990.0f);
}

TEST(TyreStep, AZeroMaximumLoadGivesNoForceAndNoNonNumber) {
    TyreFixture f(20.0f, 0.0f, 4000.0f);
    f.tyre.values[TyreRecord::kMaxLoad] = 0.0f;
    f.tyre.values[TyreRecord::kLoadSmoothing] = 1.0f;
    const TyreForce t = f.step();
    EXPECT_TRUE(finite(t.force));
    EXPECT_EQ(t.force.z, 0.0f);
    EXPECT_TRUE(std::isfinite(f.wheel.omega));
    EXPECT_TRUE(std::isfinite(f.wheel.aligning));
}

TEST(TyreStep, LoadSensitivityScalesTheStiffnessForOneStepOnly) {
    TyreFixture plain(20.0f, 60.0f, 4000.0f);
    TyreFixture sensitive(20.0f, 60.0f, 4000.0f);
    sensitive.tyre.values[TyreRecord::kLoadReference] = 2000.0f;
    sensitive.tyre.values[TyreRecord::kLoadSensitivity] = 1000.0f;  // stiffness x 3000 / 5000
    const TyreForce a = plain.step();
    const TyreForce b = sensitive.step();
    EXPECT_EQ(sensitive.tyre.values[TyreRecord::kStiffness], 15.2f);
    EXPECT_LT(std::fabs(b.longitudinal), std::fabs(a.longitudinal));
    // Same as the plain formula on 0.6 x the stiffness.
    TyreFixture scaled(20.0f, 60.0f, 4000.0f);
    scaled.tyre.values[TyreRecord::kStiffness] = 15.2f * 0.6f;
    EXPECT_NEAR(scaled.step().longitudinal, b.longitudinal, 0.05f);
}

TEST(TyreStep, ADriveStrongEnoughToFlipTheSlipEndsItAtZero) {
    // Wheel slower than the ground, so the ground spins it up; a light wheel would overshoot.
    TyreFixture f(20.0f, 60.0f, 4000.0f);
    f.wheel.inverseInertia = 0.1f / 0.05f;
    f.step();
    EXPECT_GT(f.wheel.slipRatio, 0.0f);
    float ratio = f.wheel.slipRatio, angle = 0.0f;
    wheelSlip(-f.wheel.omega * f.wheel.radius, f.contact.groundSpeed, 0.0f, 0.02f, ratio, angle);
    EXPECT_NEAR(ratio, 0.0f, 1e-5f);
    EXPECT_NEAR(f.wheel.omega * f.wheel.radius, 20.0f, 1e-3f);
}

TEST(TyreStep, SideSlipPushesAgainstTheSlideAndAligns) {
    TyreFixture f(20.0f, 20.0f / 0.3f, 4000.0f);
    f.wheel.contactVelocity.x = -2.0f;  // the wheel slides toward +x
    const TyreForce t = f.step();
    ASSERT_TRUE(t.acts);
    EXPECT_LT(f.wheel.slipAngle, 0.0f);
    EXPECT_LT(t.force.x, -1000.0f);
    EXPECT_NE(f.wheel.aligning, 0.0f);
}

TEST(TyreFrame, AxesStayDefinedForEveryNormal) {
    struct Case {
        Vector3 normal, lateral, forward;
    } cases[] = {
        {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},  // along the forward axis
        {{0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        Vector3 l, f;
        tyreContactAxes(c.normal, l, f);
        EXPECT_NEAR(l.x, c.lateral.x, 1e-6f);
        EXPECT_NEAR(l.y, c.lateral.y, 1e-6f);
        EXPECT_NEAR(f.y, c.forward.y, 1e-6f);
        EXPECT_NEAR(f.z, c.forward.z, 1e-6f);
    }
    TyreFixture f(20.0f, 0.0f, 4000.0f);
    f.contact.normal = {0.0f, 0.0f, 1.0f};
    EXPECT_TRUE(finite(f.step().force));
}

TEST(TyreFrame, ContactPatchShiftAndJacking) {
    struct Shift {
        float nx, a, b, c, expected;
    } shifts[] = {
        {0.1f, 0.05f, 0.2f, 0.01f, 0.01f - 0.5f * 0.05f},
        {-0.5f, 0.05f, 0.2f, 0.0f, 0.05f},  // beyond b: the sign alone
        {0.5f, 0.05f, 0.0f, 0.02f, 0.0f},   // no patch
    };
    for (const Shift& s : shifts) EXPECT_FLOAT_EQ(tyreContactShift(s.nx, s.a, s.b, s.c), s.expected) << s.nx;

    const Vector3 f{100.0f, 1000.0f, 200.0f}, p{0.8f, 0.0f, 1.2f};
    const Vector3 off1{0.0f, 0.0f, 10000.0f}, off2{10000.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(jackingForce(f, p, off1, off2).y, 1000.0f);
    // First centre 0.5 m inside and 0.2 m up: + 0.2 x 100 / -0.5.
    EXPECT_FLOAT_EQ(jackingForce(f, p, {0.3f, 0.2f, 0.0f}, off2).y, 1000.0f - 40.0f);
    // Second centre 2 m ahead and 0.1 m up: + 0.1 x 200 / 2.
    EXPECT_FLOAT_EQ(jackingForce(f, p, off1, {0.0f, 0.1f, 3.2f}).y, 1010.0f);
    // Within 0.1 m of the contact a centre does nothing.
    EXPECT_FLOAT_EQ(jackingForce(f, p, {0.85f, 0.2f, 0.0f}, off2).y, 1000.0f);
}

}  // namespace
