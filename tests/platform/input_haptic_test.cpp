// The conversion to SDL's haptic effects, checked without hardware: no force-feedback device is
// reachable headless, so what SDL would be sent is checked here field by field.
#include "platform/input/hid_local.h"

#include <gtest/gtest.h>

namespace {

HidEffectParams spring(int axes, int dx, int dy, int offset, int coefficient) {
    HidEffectParams p;
    p.type = kHidSpring;
    p.axes = axes;
    p.direction[0] = dx;
    p.direction[1] = dy;
    p.condition = {offset, coefficient, coefficient, 10000, 10000, 0};
    return p;
}

TEST(InputHapticSdl, ConstantForceIsInfiniteAndScaledToSdlLevels) {
    HidEffectParams p;
    p.type = kHidConstant;
    p.magnitude = -10000;
    SDL_HapticEffect e;
    hidSdlEffect(p, e);
    EXPECT_EQ(e.type, SDL_HAPTIC_CONSTANT);
    EXPECT_EQ(e.constant.length, SDL_HAPTIC_INFINITY);
    EXPECT_EQ(e.constant.level, -32767);
    EXPECT_EQ(e.constant.direction.type, SDL_HAPTIC_CARTESIAN);
    EXPECT_EQ(e.constant.direction.dir[0], 1);  // a zero direction is not one SDL accepts
    p.magnitude = 5000;
    p.gain = 5000;
    hidSdlEffect(p, e);
    EXPECT_EQ(e.constant.level, 8192);
}

TEST(InputHapticSdl, ConditionsAreSplitOntoTheAxesByTheirDirection) {
    struct Case {
        int axes, dx, dy, offset, coefficient;
        Sint16 coeff0, coeff1, centre0, centre1;
        Uint16 sat1;
    } cases[] = {
        // One axis: the whole condition on X, whatever the direction says.
        {1, 0, 0, 5000, 7000, 22937, 0, 16384, 0, 0},
        {1, 0, 7000, -10000, 10000, 32767, 0, -32767, 0, 0},
        // Two axes along X.
        {2, 7000, 0, 2000, 7000, 22937, 0, 6553, 0, 65535},
        // Along (3, 4): X takes 0.6, Y 0.8 of the coefficient and of the centre.
        {2, 3000, 4000, 10000, 10000, 19660, 26214, 19660, 26214, 65535},
        // Out-of-range engine values are held to SDL's range.
        {2, -7000, 0, 20000, 30000, 32767, 0, -32767, 0, 65535},
    };
    for (const Case& c : cases) {
        SDL_HapticEffect e;
        hidSdlEffect(spring(c.axes, c.dx, c.dy, c.offset, c.coefficient), e);
        const SDL_HapticCondition& k = e.condition;
        EXPECT_EQ(k.type, SDL_HAPTIC_SPRING);
        EXPECT_EQ(k.length, SDL_HAPTIC_INFINITY);
        EXPECT_EQ(k.right_coeff[0], c.coeff0) << c.dx << "," << c.dy;
        EXPECT_EQ(k.left_coeff[0], c.coeff0) << c.dx << "," << c.dy;
        EXPECT_EQ(k.right_coeff[1], c.coeff1) << c.dx << "," << c.dy;
        EXPECT_EQ(k.center[0], c.centre0) << c.dx << "," << c.dy;
        EXPECT_EQ(k.center[1], c.centre1) << c.dx << "," << c.dy;
        EXPECT_EQ(k.right_sat[0], 65535);
        EXPECT_EQ(k.left_sat[1], c.sat1);
        EXPECT_EQ(k.deadband[0], 0);
        EXPECT_EQ(k.right_coeff[2], 0);
    }
}

TEST(InputHapticSdl, DamperWithZeroConditionIsAllZero) {
    HidEffectParams p;
    p.type = kHidDamper;
    p.axes = 2;
    SDL_HapticEffect e;
    hidSdlEffect(p, e);
    EXPECT_EQ(e.type, SDL_HAPTIC_DAMPER);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e.condition.right_coeff[i], 0);
        EXPECT_EQ(e.condition.right_sat[i], 0);
        EXPECT_EQ(e.condition.center[i], 0);
    }
}

}  // namespace
