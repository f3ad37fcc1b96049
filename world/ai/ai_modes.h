// A bot's driving modes: the steps that race along a searched route, follow a spline or another
// car, drive into the traffic or to a point, and the reset every mode change goes through. The
// records are plain: a BotBrain holds the driver's and the steering's fields and what the modes
// keep; what the modes ask of the world (the followed car, the rival, the traffic) goes through
// the driver's BotCarLink.
//
// Two tables are shared by every bot: eight race-progress slots (each racing bot's remaining
// route distance, -1 free), by which a leader eases off, and the budget of bots that may still
// join the traffic.
#pragma once

#include "world/ai/route_follow.h"

#include <memory>
#include <vector>

inline constexpr int kModeStop = 0;
inline constexpr int kModeSuspend = 1;
inline constexpr int kModeRace = 2;
inline constexpr int kModeSpline = 3;
inline constexpr int kModeFollow = 4;
inline constexpr int kModeTrafficSlow = 5;
inline constexpr int kModeTraffic = 6;
inline constexpr int kModeTarget = 7;
inline constexpr int kModeBeginRace = 8;

inline constexpr int kRaceSlots = 8;
inline constexpr int kTrafficBotBudget = 3;

struct BotBrain {
    BotBrain() { driver.axis(kAxisBrake) = 127.0f; }

    BotDriver driver;
    BotSteering steering;
    std::unique_ptr<RoadPath> route;  // the race's route or the spline
    Vector3 racePoint{0.0f, 0.0f, 0.0f};
    bool startInCrossing = false;
    bool goalInCrossing = false;
    bool hasRival = false;
    bool following = false;  // a follow target is bound
    bool leaveOnJoin = false;
    std::int32_t raceSlot = -1;
    float raceStartTime = 0.0f;
    float lookaheadMax = 55.0f;
    float lookaheadPerSpeed = 10.0f;
    float lookaheadBase = 20.0f;
    float paramDecel = 6.0f;
    float paramGrip = 0.4f;
    float smoothing = 510.0f;  // the steering axis's largest change a second
    float launchRevChance = 0.0f;
    float targetX = 0.0f, targetZ = 0.0f;
    float plannedDirX = 0.0f, plannedDirZ = 0.0f;
    // Debug display only: the spline distance driven and its split times.
    float splineDriven = 0.0f;
    std::int32_t splineSegment = -1;
    float splits[5] = {};
};

namespace BotAI {

// The progress slots and the traffic budget, shared by every bot.
float* raceProgress();
int& trafficBotBudget();
// Back to the state at start (all slots free, the budget full).
void resetSharedTables();

// min(lookaheadMax, lookaheadPerSpeed |speed| + lookaheadBase).
float aimDistance(const BotBrain& brain, float speed);

void resetMode(BotBrain& brain);
// carPosition null: the car's position cannot be read.
void startRace(BotBrain& brain, const TrafficManager* tm, const Vector3* carPosition, const Vector3& point,
               bool rival);
// The spline from the point file's text (null: no file); width + roadMargin is the default half
// width. False when no segment came of it (the mode stays 3 without a route).
bool loadSpline(BotBrain& brain, float width, const char* text, bool rival);

void raceStep(BotBrain& brain, BotCarState& state, const TrafficManager* tm, std::vector<SensedObstacle>& sensed);
void splineStep(BotBrain& brain, BotCarState& state, const TrafficManager* tm, std::vector<SensedObstacle>& sensed);
void followStep(BotBrain& brain, BotCarState& state, const TrafficManager* tm, std::vector<SensedObstacle>& sensed);
void enterTraffic(BotBrain& brain, BotCarState& state, const TrafficManager* tm, std::vector<SensedObstacle>& sensed);
// The start wait of mode 8; random draws a number 0..0x7FFF.
void startWait(BotBrain& brain, const BotCarState& state, int (*random)());

// The current mode's step, then the steering axis held to smoothing x dt of its value before.
void modeStep(BotBrain& brain, BotCarState& state, const TrafficManager* tm, std::vector<SensedObstacle>& sensed,
              int (*random)());

}  // namespace BotAI
