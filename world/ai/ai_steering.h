// A bot's steering toward a point of the ground: the shared path planner turns the aim away from
// the obstacles the bot senses, and the resulting demand goes to BotAI::drive.
//
// What the bot senses are avoidance records, one per object inside its sensor, each a set of
// points approximating the object's collision shape: plain circles, and cone points (a circle
// whose tangent cone reaches a farther one, for long shapes, tested only from where the cone is
// seen side-on). Static obstacles keep their points in world coordinates; moving ones in their
// body's frame, placed each step where the body will be closest to the car, grown with the
// closing speed, and left out when they draw away ahead.
#pragma once

#include "runtime/math/matrix.h"
#include "world/ai/ai_driver.h"

#include <vector>

struct AvoidancePoint {
    Vector3 center{0.0f, 0.0f, 0.0f};
    Vector3 apex{0.0f, 0.0f, 0.0f};
    Vector3 farPoint{0.0f, 0.0f, 0.0f};
    Vector3 axis{0.0f, 0.0f, 0.0f};  // horizontal unit, from the far circle toward this one
    float halfAngle = -1.0f;         // -1 a plain point
    float radius = 0.0f;
    float halfHeight = 0.0f;
};

// Where an obstacle's body is now.
struct AvoidanceBody {
    Vector3 position{0.0f, 0.0f, 0.0f};
    Matrix34 rotation;
    Vector3 velocity{0.0f, 0.0f, 0.0f};
};

inline constexpr int kAvoidIgnored = 0;
inline constexpr int kAvoidStatic = 1;
inline constexpr int kAvoidMoving = 2;

struct AvoidanceRecord {
    int kind = kAvoidIgnored;
    std::vector<AvoidancePoint> points;  // newest first
    bool followed = false;  // the object the bot follows (skipped in mode 4)
    bool rival = false;     // the rival car of a race

    // A plain point; static records store it in world coordinates through body.
    void addPoint(const AvoidanceBody& body, const Vector3& center, float radius, float halfHeight);
    // A point for circle a whose cone reaches circle b.
    void addConePoint(const AvoidanceBody& body, const Vector3& a, float ra, float halfHeight, const Vector3& b,
                      float rb, float margin);
};

// One sensed object: its record and its body's state (null once the body is gone).
struct SensedObstacle {
    AvoidanceRecord* record = nullptr;
    const AvoidanceBody* body = nullptr;
};

// The fields the steering keeps besides the driver's.
struct BotSteering {
    float plannedDirX = 0.0f, plannedDirZ = 0.0f;
    bool rivalAhead = false;
    // What the route follower chose last: the lateral target (a share of the usable half width)
    // and the speed limit, m/s.
    float lateralTarget = 0.0f;
    float speedLimit = 0.0f;
};

namespace BotAI {

// Steers toward (targetX, targetZ) past the sensed obstacles and drives at max(speedGoal, 0).
// The approach direction and aim offset are accepted and change nothing. The steering demand.
float driveToPoint(BotDriver& bot, BotSteering& steering, const BotCarState& state, std::vector<SensedObstacle>& sensed,
                   float targetX, float targetZ, float approachX, float approachZ, float aimOffset, float speedGoal);

}  // namespace BotAI
