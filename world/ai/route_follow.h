// The closed forms of a bot's route following: how far along its route the car can see between
// the road's edges, the aim point there slid on along the line of sight while it stays on the
// road, and the highest speed the road ahead allows through its curves, over its crests and under
// its limits.
//
// A bot's route counts toward the goal: the goal lies at its small end and the car drives toward
// decreasing distance, so "ahead" means smaller distances. s is the car's distance on the route.
#pragma once

#include "world/ai/ai_driver.h"
#include "world/ai/ai_steering.h"
#include "world/roads/road_path.h"

#include <vector>

class TrafficManager;

// The rival of a race as the follower sees it: its car's position, velocity and forward.
struct RivalView {
    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 velocity{0.0f, 0.0f, 0.0f};
    Vector3 forward{0.0f, 0.0f, 1.0f};
};

namespace BotAI {

// The farthest distance (not below carrot, nor below the goal) at which the aim may lie with the
// car still seeing it between the road edges; m is the lateral target, a share of the usable half
// width, positive toward the route's normal.
float visibleAimDistance(const BotDriver& bot, const BotCarState& state, const RoadPath& route, float s, float m);
// The aim point at distance da and lateral target m, slid straight on along the line from the car
// while that stays on the road and short of the goal; its distance along the route in along.
Vector3 aimPoint(const BotDriver& bot, const BotCarState& state, const RoadPath& route, float da, float m,
                 float* along = nullptr);
// The speed goal v lowered to what the road ahead of s allows within braking reach: the curves by
// the grip (the turn over each 2 m is the curve's radius), the crests by the wheelbase, and in
// mode 3 the route's speed limits. maxHalfWidth is the widest road's half width, or 0 without a
// traffic manager. Raises bestGrip to the wheels' mean grip.
float roadSpeedLimit(BotDriver& bot, const BotCarState& state, const RoadPath& route, float s, float v,
                     float maxHalfWidth);

// One step along the route: the lateral target from the curves ahead, the traffic (with a traffic
// manager, by night values below 0) and the rival (null: none), the visible aim, the speed the
// road allows, then driveToPoint. Writes the state's nitroFill, routeMark and markedOffset, and
// the steering's lateral target and speed limit. lookahead is the mode's aim distance, already
// turned into carrot.
void followRoute(BotDriver& bot, BotSteering& steering, BotCarState& state, std::vector<SensedObstacle>& sensed,
                 const RoadPath& route, const TrafficManager* tm, const RivalView* rival, float lookahead,
                 float speedGoal);

}  // namespace BotAI
