// The AI driver's lowest layer: a steering demand and a speed goal become the control values a
// human's controller would give the bot's car, plus the text commands that set its transmission
// mode and aids.
//
// Every mode step ends in BotAI::drive, which in order: watches for the car lying on its roof
// (all axes off; "ai_info_rolled" once after 5 s), runs the reversing recovery while one is on,
// detects the drive layout once (switching the aids off), drives forward (steering, throttle,
// clutch, brakes, nitro, transmission mode), runs the standing start while it lasts, and watches
// for the car being stuck (3 s under 1 m/s with throttle: recovery). BotAI::shiftGate stands
// before any driving: it pulses the gear lever toward the direction wanted and starts the engine,
// and only when neither is needed lets the step drive.
//
// The functions work on plain records: the car's state for the step (BotCarState, filled by the
// bot from its car's queries) and the bot's AI fields (BotDriver), whose netControls are the axes
// the car reads, in units of 1/127. What goes to the car or the bot's script goes through the
// BotCarLink the bot installs.
//
// Axes: 1 steering, 28 throttle, 29 brake, 31 nitro, 48 second brake (what the front wheels
// cannot take), 49 clutch (127 open), 50 gear lever (127 up, -127 down; the car shifts on a
// pulse, so a request alternates with 0). recoveryState: 0 none, 1..3 asked (wait until the car
// almost stands), 4..6 reversing, 7 done.
#pragma once

#include "runtime/math/vector.h"
#include "runtime/math/ypr.h"
#include "vehicles/drive/driver_inputs.h"

#include <cstdint>

struct BotWheelState {
    float spin = 0.0f;  // rad/s
    float load = 0.0f;  // 0 in the air
    float grip = 0.0f;
    Vector3 contactVelocity{0.0f, 0.0f, 0.0f};  // m/s: lateral, up, forward
};

struct BotCarState {
    std::int32_t gear = 0;  // 0 neutral, 1.. forward, 7 reverse
    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 velocityDir{0.0f, 0.0f, 0.0f};  // horizontal unit
    Vector3 forward{0.0f, 0.0f, 1.0f};      // horizontal unit
    Vector3 angularVelocity{0.0f, 0.0f, 0.0f};  // rad/s; y is the yaw rate
    Ypr orientation{0.0f, 0.0f, 0.0f};
    std::int32_t wheelCount = 4;
    BotWheelState wheels[4];  // 0 and 1 the steered front wheels
    float speed = 0.0f;       // m/s, of the 3-D velocity
    float dt = 0.0f;          // s
    float rpm = 0.0f;
    float maxRpm = 7000.0f;
    float wheelbase = 2.0f;   // m
    float nitroFill = 0.0f;   // 0..1; -1 where the route forbids nitro
    float shiftLever = 0.0f;  // axis 50 before this step
    std::uint8_t routeMark = 0;
    float markedOffset = 0.0f;
};

// What the AI asks of and tells the world.
class BotCarLink {
public:
    virtual ~BotCarLink() = default;
    // A text command to the driven car.
    virtual void sendCar(const char* text) = 0;
    // A text event the bot sends itself, for its script.
    virtual void sendSelf(const char* text) = 0;
    // The car's wheel-drive type: 0 none, 1 all, 2 the steered ones, 3 none steered, 4 mixed.
    virtual std::int32_t wheelDriveType() = 0;
    // A line for the debug message channel.
    virtual void debugMessage(const char* text) = 0;
    // The game clock, s.
    virtual float now() = 0;
    // Makes the bot's sensor when it has none.
    virtual void ensureSensor() {}
    // The followed object's position and velocity; false when it cannot be read.
    virtual bool followedState(Vector3* position, Vector3* velocity) {
        (void)position, (void)velocity;
        return false;
    }
    // The race's rival car; false when there is none.
    virtual bool rivalState(Vector3* position, Vector3* velocity, Vector3* forward) {
        (void)position, (void)velocity, (void)forward;
        return false;
    }
    // Whether the driven car has a traffic agent already.
    virtual bool carInTraffic() { return false; }
    // Asks the traffic to take the car over at q: true when it did (the car is the traffic's),
    // else q may have moved to the lane point the car should drive to.
    virtual bool joinTraffic(Vector3* q, const Vector3& forward, const Vector3& velocity) {
        (void)q, (void)forward, (void)velocity;
        return false;
    }
    // Once the traffic took the car: the sensor and the avoidance records go.
    virtual void leftForTraffic() {}
};

// The axes the car reads (vehicles/drive/driver_inputs.h), by the AI's names where they differ.
inline constexpr int kAxisSecondBrake = kAxisHandbrake;
inline constexpr int kAxisGearLever = kAxisShift;
inline constexpr int kAxisCount = 76;

struct BotDriver {
    float netControls[kAxisCount] = {};
    float aiLevel = 0.5f;  // 0.25..0.75
    std::int32_t aiMode = 0;
    std::int32_t driveLayout = 0;  // 0 not known, 2 front driven, 3 rear driven, 4 all or other
    std::int32_t recoveryState = 0;
    float recoveryStart = -1.0f;
    float rolledTime = 0.0f;
    float stuckSince = -1.0f;
    std::int32_t engineRunning = 0;
    float bestGrip = 0.0f;
    float prevDt = 0.0f;
    float prevSpeedGoal = 0.0f;
    float prevDecel = 0.0f;
    float prevSteerAngle = 0.0f;
    bool launching = false;
    float cheatScale = 1.0f;
    float wheelGripFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Make the next successful shiftGate stamp recoveryStart or stuckSince with the game clock.
    bool recoveryClockPending = false;
    bool stuckClockPending = false;
    // Route following.
    float brakingDecel = 6.0f;  // m/s2
    float gripShare = 0.4f;
    float paramGrip = 0.4f;
    float roadMargin = 1.4f;    // m
    float nightValue = 0.0f;
    float carrot = 0.0f;        // m along the route: the aim reaches no farther
    float routeEnd = -1.0f;     // m along the route: the goal's distance - 0.1, -1 none
    BotCarLink* link = nullptr;

    float& axis(int id) { return netControls[id]; }
};

namespace BotAI {

// The common step; steerDemand in radians from the car's forward (positive when
// forward.x * wanted.z - forward.z * wanted.x > 0), speedGoal in m/s (0 stop).
void drive(BotDriver& bot, const BotCarState& state, float steerDemand, float speedGoal);
// True when the car may be driven forward or backward this step; v > 0 forward, < 0 backward.
bool shiftGate(BotDriver& bot, const BotCarState& state, float v);
void driveForward(BotDriver& bot, const BotCarState& state, float steerDemand, float speedGoal);
// The standing start.
void launch(BotDriver& bot, const BotCarState& state);
// One step of the reversing recovery.
void reverseOut(BotDriver& bot, const BotCarState& state, float steerDemand);
void sendCheat(BotDriver& bot);

}  // namespace BotAI
