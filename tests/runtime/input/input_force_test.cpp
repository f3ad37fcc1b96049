// Force feedback is checked through a recording haptic device: SDL's virtual joysticks have no
// haptics, and no real force-feedback device is reachable headless.
#include "runtime/input/input.h"

#include "platform/input/hid_recorder.h"
#include "runtime/input/input_test_fixture.h"
#include "support/files.h"

#include <cmath>
#include <string>

namespace {

// Sets up one virtual wheel whose haptic side is a recorder: the effect calls the input layer
// makes land in log, and the tests read them back by kind and order.
class InputForce : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        ASSERT_TRUE(wheel.ok());
        log.deviceName = "Test Wheel";
        // The opener must be in place before Input::init opens the devices. It keeps a pointer to
        // log, which outlives the use because TearDown shuts the layer down before the members are
        // destroyed.
        hidSetHapticOpener(hidRecordingOpener, &log);
        // The base SetUp switches force feedback off, so this has to come after it.
        Input::ffbEnabled = 1;
    }
    // Opens the layer with the given number of actuators, then empties the log, so a test that
    // calls it counts only the calls it causes itself. Settings that matter during init must be
    // made before this call.
    int open(int actuators = 1) {
        log.actuators = actuators;
        Input::init();
        device = deviceNamed("Test Wheel");
        EXPECT_GE(device, 2);
        if (Input::ffbEnabled) {
            EXPECT_FALSE(log.calls.empty());
        }
        log.calls.clear();
        return device;
    }
    // Takes the parameters of the latest update. With none recorded it fails the test without
    // stopping it and returns empty parameters, so back() is not called on an empty list.
    HidEffectParams lastSpring() {
        std::vector<HidForceCall> updates = log.callsOf(HidForceCall::kUpdate);
        if (updates.empty()) {
            ADD_FAILURE() << "no spring update";
            return {};
        }
        return updates.back().params;
    }
    size_t updates() const { return log.callsOf(HidForceCall::kUpdate).size(); }
    VirtualStick wheel{"Test Wheel", 3, 4, 0};
    HidForceLog log;
    int device = -1;
};

TEST_F(InputForce, ForceFeedbackControllerGetsThreeRunningEffects) {
    log.actuators = 2;
    Input::ffbSpringGain = 6500;
    // Init is called directly because open() would clear the very calls checked here: one
    // auto-centre call, then a create and a start for three effects, 1 + 3 x 2 = 7.
    Input::init();
    ASSERT_EQ(log.calls.size(), 7u);
    EXPECT_EQ(log.calls[0].op, HidForceCall::kAutoCenter);
    EXPECT_FALSE(log.calls[0].on);
    const HidEffectType types[] = {kHidConstant, kHidSpring, kHidDamper};
    for (int e = 0; e < 3; ++e) {
        // Creates stand at 1, 3 and 5, with their starts right behind them. That is why the spring
        // is read from call 3 and the damper from call 5 below.
        const HidForceCall& create = log.calls[1 + 2 * e];
        const HidForceCall& start = log.calls[2 + 2 * e];
        ASSERT_EQ(create.op, HidForceCall::kCreate);
        EXPECT_EQ(create.params.type, types[e]);
        EXPECT_EQ(create.params.axes, 2);
        EXPECT_EQ(create.params.gain, 10000);
        EXPECT_EQ(create.params.magnitude, 0);
        EXPECT_EQ(start.op, HidForceCall::kStart);
        EXPECT_EQ(start.effect, create.effect);
    }
    const HidCondition& spring = log.calls[3].params.condition;
    EXPECT_EQ(spring.offset, 0);
    EXPECT_EQ(spring.positiveCoefficient, 6500);
    EXPECT_EQ(spring.negativeCoefficient, 6500);
    EXPECT_EQ(spring.positiveSaturation, 10000);
    EXPECT_EQ(spring.negativeSaturation, 10000);
    EXPECT_EQ(spring.deadBand, 0);
    const HidCondition& damper = log.calls[5].params.condition;
    EXPECT_EQ(damper.positiveCoefficient, 0);
    EXPECT_EQ(damper.positiveSaturation, 0);
}

TEST_F(InputForce, SwitchedOffMeansNoEffectsAndNoUpdates) {
    Input::ffbEnabled = 0;
    open();
    EXPECT_TRUE(log.calls.empty());
    // A valid device without effects is not an error: the calls return 0 and send nothing.
    EXPECT_EQ(Input::forceDevice(device, 0.5f, 0.1f), 0);
    EXPECT_EQ(Input::setForce(device, 0.5f, 0.0f, 0.1f), 0);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(InputForce, SpringUpdatesArePacedTo20Ms) {
    open();
    Input::setForce(device, 0.5f, 0, 0);
    EXPECT_EQ(updates(), 1u);
    // Only the clock moves here, without a frame, so the pacing depends on the time between calls
    // and not on polls. At 10 ms the new strength is dropped but 0 is still returned; at 20 ms it
    // goes out.
    now() += 10;
    EXPECT_EQ(Input::setForce(device, 0.8f, 0, 0), 0);
    EXPECT_EQ(updates(), 1u);
    now() += 10;
    Input::setForce(device, 0.8f, 0, 0);
    EXPECT_EQ(updates(), 2u);
    // A device without effects neither updates nor holds up the others.
    now() += 20;
    EXPECT_EQ(Input::setForce(0, 0.8f, 0, 0), 0);
    Input::setForce(device, 0.1f, 0, 0);
    EXPECT_EQ(updates(), 3u);
}

TEST_F(InputForce, OneActuatorSpringTakesStrengthAndCentre) {
    open(1);
    // With one actuator, x is held to [-1, 1] and multiplied by the gain of 7000, and z is held
    // likewise and multiplied by 10000: 0.5 gives 3500 and -0.3 gives -3000. NaN counts as 0 and
    // infinity as 1.
    struct Case {
        float x, y, z;
        int coefficient, offset;
    } cases[] = {
        {0.5f, 0.0f, -0.3f, 3500, -3000}, {1.0f, 0.0f, 1.0f, 7000, 10000}, {3.0f, 9.0f, -2.0f, 7000, -10000},
        {-4.0f, 0.0f, 0.25f, -7000, 2500}, {NAN, 0.0f, INFINITY, 0, 10000},
    };
    for (const Case& c : cases) {
        // Without this step the pacing would drop the update, and lastSpring would return the
        // previous case's values.
        now() += 20;
        Input::setForce(device, c.x, c.y, c.z);
        HidEffectParams p = lastSpring();
        EXPECT_EQ(p.type, kHidSpring);
        EXPECT_EQ(p.condition.positiveCoefficient, c.coefficient) << c.x;
        EXPECT_EQ(p.condition.negativeCoefficient, c.coefficient) << c.x;
        EXPECT_EQ(p.condition.offset, c.offset) << c.z;
        EXPECT_EQ(p.condition.positiveSaturation, 10000);
        EXPECT_EQ(p.condition.deadBand, 0);
        EXPECT_EQ(p.direction[0], 0);  // one actuator: the direction stays
    }
}

TEST_F(InputForce, TwoActuatorSpringAimsAlongXAndY) {
    open(2);
    // The vector (0.6, 0.8) has length 1, so the strength is the full 7000 and the direction is
    // each part times 10000. The root of rounded floats may miss by one unit, hence the tolerance.
    Input::setForce(device, 0.6f, 0.8f, 0.5f);
    HidEffectParams p = lastSpring();
    EXPECT_EQ(p.direction[0], 6000);
    EXPECT_EQ(p.direction[1], 8000);
    EXPECT_NEAR(p.condition.positiveCoefficient, 7000, 1);
    EXPECT_EQ(p.condition.offset, 5000);
}

TEST_F(InputForce, ForceDeviceChecksTheDeviceAndSendsStrengthAndOffset) {
    open();
    // An index out of range gives -1, unlike a valid device without effects, and nothing is sent.
    EXPECT_EQ(Input::forceDevice(kInputMaxDevices, 0.5f, 0.1f), -1);
    EXPECT_EQ(Input::forceDevice(-1, 0.5f, 0.1f), -1);
    EXPECT_EQ(updates(), 0u);
    EXPECT_EQ(Input::forceDevice(device, 0.5f, 0.2f), 0);
    EXPECT_EQ(lastSpring().condition.positiveCoefficient, 3500);
    EXPECT_EQ(lastSpring().condition.offset, 2000);
}

TEST_F(InputForce, EffectsRestartWhenTheControllerIsAcquiredAgain) {
    open();
    hidBindWindow(4);
    pushFocus(4, false);
    frame();
    // open() emptied the log, so the starts made during init do not count. Losing focus starts
    // nothing; regaining it starts the three effects again.
    EXPECT_TRUE(log.callsOf(HidForceCall::kStart).empty());
    pushFocus(4, true);
    frame();
    EXPECT_EQ(log.callsOf(HidForceCall::kStart).size(), 3u);
    hidBindWindow(0);
}

TEST_F(InputForce, FailedEffectLeavesTheSpringAloneAndIsLogged) {
    // The failure must be set before open(), since the effects are created during init.
    log.failCreateType = kHidSpring;
    open();
    EXPECT_NE(readWholeFile("diag.log").find("Input: no force feedback on \"Test Wheel\""), std::string::npos);
    EXPECT_EQ(Input::setForce(device, 0.5f, 0, 0), 0);
    EXPECT_EQ(updates(), 0u);
}

TEST_F(InputForce, ShutdownReleasesTheEffectsAndTheDevice) {
    open();
    // The log is a member of the fixture, so it can still be read after shutdown, when the three
    // destroys and the closing of the device have been recorded.
    Input::shutdown();
    EXPECT_EQ(log.callsOf(HidForceCall::kDestroy).size(), 3u);
    EXPECT_EQ(log.closed, log.opened);
}

}  // namespace
