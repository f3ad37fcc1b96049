// Contact damage numerics: dent strength, the decal's alpha and projection, a bent wheel and the
// health step that wrecks a car once.
#include "vehicles/drive/damage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Damage, DentStrengthGrowsWithTheBlowUpToItsCaps) {
    const Vector3 n{0.0f, 0.0f, -1.0f};
    struct Case {
        float e, deformation, factor, k1, k2;
    } cases[] = {
        {1.0f, 1.0f, 1.0f, 1.0f, 0.65f}, {0.5f, 1.0f, 1.0f, 0.5f, 0.35f}, {3.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {0.5f, 1.0f, 2.0f, 1.0f, 0.7f},  {1.0f, 0.0f, 1.0f, 0.0f, 0.0f},  // no "deformation": no dent
    };
    for (const Case& c : cases) {
        const DentStrength d = dentStrength(c.e, c.deformation, c.factor, n);
        EXPECT_FLOAT_EQ(d.k1, c.k1) << c.e;
        EXPECT_FLOAT_EQ(d.k2, c.k2) << c.e;
        EXPECT_FLOAT_EQ(d.dent.z, -c.k1) << c.e;
    }
}

TEST(Damage, DecalAlphaAndProjection) {
    struct Case {
        float k1;
        int alpha;
    } cases[] = {{0.006f, -1}, {0.0063f, 4}, {0.1f, 63}, {0.4f, 255}, {1.0f, 255}};
    for (const Case& c : cases) EXPECT_EQ(decalAlpha(c.k1), c.alpha) << c.k1;

    // A dent along -z at p: the decal's square of side 3 k2 is centred on p, c = (0,1,0) x d.
    const Vector3 p{0.3f, 0.5f, 1.9f};
    const float k2 = 0.2f, r = 0.6f;
    const Matrix44 m = decalProjection(p, {0.0f, 0.0f, -0.4f}, k2);
    auto map = [&m](const Vector3& q) {  // a render-unit point through the row-vector matrix
        const float x = 10.0f * q.x, y = 10.0f * q.y, z = 10.0f * q.z;
        return Vector3{x * m.m[0] + y * m.m[4] + z * m.m[8] + m.m[12], x * m.m[1] + y * m.m[5] + z * m.m[9] + m.m[13],
                       0.0f};
    };
    const Vector3 centre = map(p);
    EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
    // c = (0,1,0) x (0,0,-1) = (-1, 0, 0): half a side along -x is the square's edge.
    const Vector3 edge = map({p.x - r / 2.0f, p.y, p.z});
    EXPECT_NEAR(edge.x, 1.0f, 1e-5f);
    EXPECT_NEAR(edge.y, 0.5f, 1e-5f);
    // A dent straight down has no c: the projection stays finite.
    const Matrix44 down = decalProjection(p, {0.0f, -1.0f, 0.0f}, k2);
    for (float v : down.m) EXPECT_TRUE(std::isfinite(v));
}

TEST(Damage, AFullBlowBendsAWheelAllTheWay) {
    WheelBend w;
    w.steerShare = 1.0f;
    bendWheel(w, 1.0f, 27.0f);
    EXPECT_FLOAT_EQ(w.bent, 1.0f);
    EXPECT_FLOAT_EQ(w.bearingFriction, 427.0f);
    EXPECT_FLOAT_EQ(w.steerShare, 0.0f);
    EXPECT_FLOAT_EQ(w.wobbleAmplitude, 0.05f);
    WheelBend light;
    light.steerShare = 1.0f;
    bendWheel(light, 0.25f, 27.0f);
    EXPECT_FLOAT_EQ(light.bent, 0.25f);
    EXPECT_FLOAT_EQ(light.bearingFriction, 0.5f * 200.0f + 27.0f);
    EXPECT_FLOAT_EQ(light.steerShare, 0.75f * 0.9f);
    bendWheel(light, 0.0f, 27.0f);
    EXPECT_FLOAT_EQ(light.bent, 0.25f) << "no weight, no change";
}

TEST(Damage, HealthFallsByScaleOverResistanceAndWrecksOnce) {
    float health = 1.0f;
    EXPECT_FALSE(healthStep(health, 1.0f, 10.0f, 1.0f));
    EXPECT_FLOAT_EQ(health, 0.9f);
    health = 0.25f;
    EXPECT_TRUE(healthStep(health, 1.0f, 10.0f, 2.5f)) << "exactly 0 wrecks";
    EXPECT_EQ(health, 0.0f);
    EXPECT_FALSE(healthStep(health, 1.0f, 10.0f, 5.0f)) << "once";
    EXPECT_EQ(health, 0.0f);
    float brittle = 0.5f;
    EXPECT_TRUE(healthStep(brittle, 1.0f, 0.0f, 0.01f));
}

}  // namespace
