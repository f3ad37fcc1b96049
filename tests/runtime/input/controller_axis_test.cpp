/*
 * Feeds simulated keys, mouse motion and a virtual joystick to a Controller and checks how its
 * axes follow. Events take effect at the next frame(), which stands for 20 ms unless told
 * otherwise. An axis is then evaluated when axisValue asks for it, at most once per frame, or by
 * the frame itself if the controller is in Input's update list. For that reason tests of ramps
 * call axisValue after each frame, while tests of resting values and forces call registerUpdate
 * first. That list is shared state, which Input::init empties.
 */
#include "runtime/input/controller.h"

#include "platform/input/hid_recorder.h"
#include "runtime/input/input_test_fixture.h"

#include <cmath>
#include <memory>

namespace {

constexpr int kKeyboard = 0, kMouse = 1;
constexpr int kUp = 200, kDown = 208;

class ControllerAxis : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        // Runs after the base SetUp and empties the update list, so no controller of an earlier
        // test is still linked.
        Input::init();
        frame();
    }
    Controller c;
};

TEST_F(ControllerAxis, StartsAndResetsToTheDefaults) {
    auto expectDefaults = [](const VirtualAxis& a) {
        EXPECT_EQ(a.value, 0.0f);
        EXPECT_EQ(a.analog, 0);
        EXPECT_FLOAT_EQ(a.deadZone, 0.1f);
        EXPECT_EQ(a.releaseRate, 1.0f);
        EXPECT_EQ(a.reverseRate, 1.0f);
        EXPECT_EQ(a.forwardRate, 1.0f);
        EXPECT_EQ(a.speed, 1.0f);
        EXPECT_EQ(a.exponent, 1.0f);
        EXPECT_EQ(a.restValue, 0.0f);
        EXPECT_EQ(a.restRate, 0.0f);
        EXPECT_EQ(a.inertia, 0.0f);
    };
    expectDefaults(c.axis(5));
    EXPECT_EQ(c.mappingCount(), 0);
    // The arguments after the axis are the dead zone, then the release, reverse and forward rates,
    // then the exponent.
    c.setAxisSmooth(5, 0.2f, 0.3f, 0.4f, 0.5f, 2.0f);
    c.setAxisForce(5, 0.1f, 0.7f);
    c.setAxisSpeed(5, 0.002f);
    c.addMapping(5, kMouse, 7, -1, 1, -1, 1);
    EXPECT_EQ(c.axis(5).deadZone, 0.2f);
    EXPECT_EQ(c.axis(5).exponent, 2.0f);
    EXPECT_EQ(c.axis(5).restRate, 0.7f);
    EXPECT_EQ(c.axis(5).speed, 0.002f);
    EXPECT_EQ(c.axis(5).analog, 1);
    c.reset();
    expectDefaults(c.axis(5));
    EXPECT_EQ(c.mappingCount(), 0);
    // Axis 0 marks the slot as free again.
    EXPECT_EQ(c.mapping(1).axis, 0);
}

// Slots count from 1. A bad axis, device or control gives -1, while a full table gives 0, so
// callers can tell the two apart.
TEST_F(ControllerAxis, MappingSlotsAreNumberedAndRefusedWhenBadOrFull) {
    EXPECT_EQ(c.addMapping(1, kKeyboard, -1, 0, 1, 0, 1), -1);
    EXPECT_EQ(c.addMapping(1, -1, 57, 0, 1, 0, 1), -1);
    EXPECT_EQ(c.addMapping(0, kKeyboard, 57, 0, 1, 0, 1), -1);   // axis 0 marks a free slot
    EXPECT_EQ(c.addMapping(76, kKeyboard, 57, 0, 1, 0, 1), -1);  // past the last axis
    // Slot n gets key n on axis 1 + n % 75, which keeps the axis within 1 to 75 and lets the
    // removal below name slot 5 exactly.
    for (int slot = 1; slot <= kControllerMappings; ++slot)
        ASSERT_EQ(c.addMapping(1 + slot % 75, kKeyboard, slot, 0, 1, 0, 1), slot);
    EXPECT_EQ(c.addMapping(1, kKeyboard, 57, 0, 1, 0, 1), 0);
    EXPECT_EQ(c.mappingCount(), kControllerMappings);
    // Removing frees the first exact match, which the next mapping takes.
    c.removeMapping(1 + 5 % 75, kKeyboard, 5);
    c.removeMapping(1 + 6 % 75, kKeyboard, 999);  // no match: nothing
    EXPECT_EQ(c.mappingCount(), kControllerMappings - 1);
    EXPECT_EQ(c.addMapping(3, kMouse, 7, -1, 1, -1, 1), 5);
    EXPECT_EQ(c.mapping(5).axis, 3);
    EXPECT_EQ(c.mapping(5).device, kMouse);
}

TEST_F(ControllerAxis, KeyRampsUpAtSpeedAndFallsAtTheReleaseRate) {
    c.addMapping(2, kKeyboard, kUp, 0, 1, 0, 1);
    c.setAxisSpeed(2, 0.001f);
    c.setAxisSmooth(2, 0.1f, 0.5f, 1.0f, 1.0f, 1.0f);
    key(SDL_SCANCODE_UP, SDLK_UP, true);
    for (int i = 1; i <= 5; ++i) {
        frame(20.0f);
        // Speed is per millisecond: 0.001 x 20 ms gives 0.02 a frame, so 0.10 after five. On
        // release the rate of 0.5 halves the step to 0.01.
        EXPECT_NEAR(c.axisValue(2), 0.02f * i, 1e-6) << i;
    }
    key(SDL_SCANCODE_UP, SDLK_UP, false);
    frame(20.0f);
    EXPECT_NEAR(c.axisValue(2), 0.10f - 0.01f, 1e-6);
    frame(20.0f);
    EXPECT_NEAR(c.axisValue(2), 0.08f, 1e-6);
}

TEST_F(ControllerAxis, ReverseRateAppliesAgainstTheValue) {
    c.addMapping(1, kKeyboard, kUp, 0, 1, 0, 1);
    // The last two numbers are the output range, so holding this key pulls the axis towards -1.
    // The targets of several mappings add up: with both keys held, 1 and -1 give 0.
    c.addMapping(1, kKeyboard, kDown, 0, 1, 0, -1);
    c.setAxisSpeed(1, 0.001f);
    c.setAxisSmooth(1, 0.1f, 1.0f, 3.0f, 1.0f, 1.0f);
    key(SDL_SCANCODE_UP, SDLK_UP, true);
    frame();
    EXPECT_NEAR(c.axisValue(1), 0.02f, 1e-6);
    key(SDL_SCANCODE_DOWN, SDLK_DOWN, true);  // both held: the target is 0
    frame();
    EXPECT_NEAR(c.axisValue(1), 0.0f, 1e-6);
    key(SDL_SCANCODE_UP, SDLK_UP, false);
    frame();
    EXPECT_NEAR(c.axisValue(1), -0.02f, 1e-6);  // from 0: the forward rate
    key(SDL_SCANCODE_DOWN, SDLK_DOWN, false);
    key(SDL_SCANCODE_UP, SDLK_UP, true);
    frame();
    // The reverse step is 0.001 x 20 x 3 = 0.06 and carries on through zero, from -0.02 to 0.04 in
    // one frame.
    EXPECT_NEAR(c.axisValue(1), -0.02f + 0.06f, 1e-6);  // against the value: three times as fast
}

TEST_F(ControllerAxis, AxisIsEvaluatedOncePerInputFrame) {
    c.addMapping(2, kKeyboard, kUp, 0, 1, 0, 1);
    c.setAxisSpeed(2, 0.001f);
    key(SDL_SCANCODE_UP, SDLK_UP, true);
    frame();
    float first = c.axisValue(2);
    // A second evaluation in the same frame would have ramped on to twice the value.
    EXPECT_EQ(c.axisValue(2), first);
    EXPECT_EQ(c.axisValue(2), first);
    frame();
    EXPECT_NEAR(c.axisValue(2), 2 * first, 1e-6);
}

TEST_F(ControllerAxis, ExponentShapesTheReturnedValueInQuarterSteps) {
    // 64 pixels give 0.5. The exponent is rounded to quarters and kept within 1 to 5: 1.1 acts as
    // 1 and leaves 0.5, 9 acts as 5 and gives 0.5^5 = 0.03125, and 0.5 acts as 1. The sign is
    // kept, so -0.5 squared gives -0.25.
    struct Case {
        int pixels;  // mouse X movement: value = pixels x 0.5 / 64
        float exponent, result;
    } cases[] = {
        {64, 2.0f, 0.25f},    {-64, 2.0f, -0.25f},   {64, 1.5f, std::pow(0.5f, 1.5f)},
        {64, 1.1f, 0.5f},     {64, 5.0f, 0.03125f},  {64, 9.0f, 0.03125f},
        {64, 1.0f, 0.5f},     {64, 0.5f, 0.5f},      {0, 2.0f, 0.0f},
    };
    c.addMapping(42, kMouse, 7, -1, 1, -1, 1);
    for (const Case& k : cases) {
        // Without this the motion of one case would add to that of the next.
        Input::controlValue(kMouse, -101);  // clears the position; sensitivity 0.5
        pushMouseMotion(k.pixels, 0);
        frame();
        // Set after the frame and still in time, because this controller is not in the update list
        // and is evaluated only by axisValue below.
        c.setAxisSmooth(42, 0.1f, 1, 1, 1, k.exponent);
        EXPECT_NEAR(c.axisValue(42), k.result, 1e-6) << k.pixels << " ^" << k.exponent;
    }
}

TEST_F(ControllerAxis, RestValueHoldsAReleasedDigitalAxis) {
    c.addMapping(6, kKeyboard, kUp, 0, 1, 0, 1);
    // Nothing here calls axisValue, so the axis moves only because the update evaluates it in each
    // frame.
    c.registerUpdate();
    c.setAxisForce(6, 0.2f, 10000.0f);  // 0.3 of the way per 20 ms frame
    float before = 0;
    for (int i = 0; i < 60; ++i) {
        frame();
        float v = c.axis(6).value;
        EXPECT_GE(v, before);
        EXPECT_LE(v, 0.2f);
        before = v;
    }
    // Each frame leaves 0.7 of the gap, so after 60 frames almost nothing of the 0.2 remains.
    EXPECT_NEAR(before, 0.2f, 1e-4);
    // A rate that would carry it past lands it on the rest value.
    c.setAxisForce(6, -0.5f, 1e9f);
    frame();
    EXPECT_EQ(c.axis(6).value, -0.5f);
}

TEST_F(ControllerAxis, MouseAxisTakesItsTargetAtOnce) {
    c.addMapping(43, kMouse, 8, -1, 1, -1, 1);
    EXPECT_EQ(c.axis(43).analog, 1);
    pushMouseMotion(0, 96);
    frame();
    // 96 pixels x 0.5 / 64 = 0.75, reached in one frame.
    EXPECT_FLOAT_EQ(c.axisValue(43), 0.75f);
}

TEST_F(ControllerAxis, DestroyedControllerLeavesTheUpdateList) {
    auto gone = std::make_unique<Controller>();
    gone->registerUpdate();
    c.registerUpdate();
    auto kept = std::make_unique<Controller>();
    kept->registerUpdate();
    kept->registerUpdate();  // twice is once
    ASSERT_TRUE(Input::isLinked(gone.get()));
    // Dangles after the reset, so it serves only as a value to look for in the list.
    Controller* address = gone.get();
    gone.reset();
    EXPECT_FALSE(Input::isLinked(address));
    EXPECT_TRUE(Input::isLinked(&c));
    EXPECT_TRUE(Input::isLinked(kept.get()));
    // The update walks the rest of the list, each controller once.
    kept->setAxisForce(6, 1.0f, 10000.0f);
    frame();
    // One step covers 0.3 of the way from 0 to 1; a second step would have given 0.51. The axis
    // has no mapping, yet its rest value still moves it.
    EXPECT_NEAR(kept->axis(6).value, 0.3f, 1e-6);
    kept.reset();
    frame();
    EXPECT_TRUE(Input::isLinked(&c));
}

TEST_F(ControllerAxis, InitStartsAnEmptyUpdateList) {
    c.registerUpdate();
    Input::init();
    EXPECT_FALSE(Input::isLinked(&c));
}

// An analog axis with a key on it too: whichever input really moves takes the axis.
class ControllerJoystickAxis : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        ASSERT_TRUE(stick.ok());
        log.deviceName = "Test Wheel";
        log.actuators = 1;
        // The opener and the force feedback switch are set before Input::init, and the virtual
        // stick already exists as a member, so init finds a wheel whose force calls go to the log.
        hidSetHapticOpener(hidRecordingOpener, &log);
        Input::ffbEnabled = 1;
        Input::init();
        device = deviceNamed("Test Wheel");
        // Devices 0 and 1 are the keyboard and the mouse.
        ASSERT_GE(device, 2);
        frame();
    }
    VirtualStick stick{"Test Wheel", 2, 2, 0};
    HidForceLog log;
    int device = -1;
    Controller c;
};

TEST_F(ControllerJoystickAxis, StickIsFollowedByAJumpThenThirtyPercentSteps) {
    c.addMapping(1, device, 0, -1, 1, -1, 1);
    EXPECT_EQ(c.axis(1).analog, 1);
    // Pushing the stick to negative raw values gives a positive axis value.
    stick.axis(0, -26214);  // about 0.8
    const float target = 26214.0f / 32768.0f;
    frame();
    float v = c.axisValue(1);
    // The first frame lands 0.02 short of the target. Each later one covers 0.3 of what is left,
    // so the gap shrinks to 0.014 and then 0.0098.
    EXPECT_NEAR(v, target - 0.02f, 1e-6);
    for (int i = 0; i < 3; ++i) {
        frame();
        float next = c.axisValue(1);
        EXPECT_NEAR(next, v + 0.3f * (target - v), 1e-6);
        v = next;
    }
}

TEST_F(ControllerJoystickAxis, InputOfTheOtherKindTakesOverOnlyWhenItMoves) {
    c.addMapping(1, kKeyboard, kUp, 0, 1, 0, 1);
    c.addMapping(1, device, 0, -1, 1, -1, 1);  // the latest mapping is analog
    ASSERT_EQ(c.axis(1).analog, 1);
    stick.axis(0, -16384);  // 0.5
    frame();
    EXPECT_NEAR(c.axisValue(1), 0.48f, 1e-6);  // the key, at rest, is not counted
    key(SDL_SCANCODE_UP, SDLK_UP, true);
    frame();
    // Called for its effect: the evaluation is what decides which kind of input holds the axis.
    c.axisValue(1);
    EXPECT_EQ(c.axis(1).analog, 0);  // the key moved by more than a tenth of its range
    // Now the stick is the other kind, and is left out until it moves.
    EXPECT_EQ(c.axis(1).value, 1.0f);
    stick.axis(0, 16384);  // -0.5: a move of 1.0, a quarter of its range of 2
    frame();
    c.axisValue(1);
    EXPECT_EQ(c.axis(1).analog, 1);
}

TEST_F(ControllerJoystickAxis, UpdateSteersTheSpringFromTheFirstAxisForce) {
    c.addMapping(1, device, 0, -1, 1, -1, 1);
    c.setAxisForce(1, -0.25f, 0.6f);
    c.registerUpdate();
    // Drops the calls made during setup, so only those of the next frame are counted.
    log.calls.clear();
    frame();
    std::vector<HidForceCall> updates = log.callsOf(HidForceCall::kUpdate);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].params.condition.positiveCoefficient, 4200);  // 7000 x 0.6
    EXPECT_EQ(updates[0].params.condition.offset, 2500);               // the rest value negated
    // Only the first control of a joystick steers.
    c.reset();
    // Control 1 of the joystick and control 0 of the keyboard: neither is control 0 of a joystick,
    // so both axes have a force set and still no update goes out.
    c.addMapping(1, device, 1, -1, 1, -1, 1);
    c.addMapping(2, kKeyboard, 0, 0, 1, 0, 1);
    c.setAxisForce(1, 0.5f, 0.5f);
    c.setAxisForce(2, 0.5f, 0.5f);
    log.calls.clear();
    now() += 100;
    frame();
    EXPECT_TRUE(log.callsOf(HidForceCall::kUpdate).empty());
}

}  // namespace
