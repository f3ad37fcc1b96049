// The bot path planner: which way on the ground the car should head to reach toward its aim point
// without running into the obstacles it senses. One planner serves every bot, one use at a time:
// setTarget, any number of addObstacle, then plan.
//
// Obstacles are circles on the ground (x, z), each inflated by the margin and by 5 %. Angles are
// measured from the aim direction, positive toward aim.x * u.z - aim.z * u.x > 0. Obstacles whose
// circles touch, or nearly touch as seen from the origin (far away, a gap seen edge-on closes up
// to three times the radii's sum), form a cluster with one interval of bearings that it shadows.
// plan sweeps the clusters from the nearest gap to the farthest and keeps, on each side of the
// aim, the smallest turn that leads past the clusters met so far; the smaller of the two sides
// wins, the positive one on a tie.
//
// The arrays grow by 1024 entries and keep their capacity, so that a planner in use allocates
// nothing once they have grown.
#pragma once

#include "runtime/math/bounds.h"

#include <cstdint>
#include <vector>

struct PlannerObstacle {
    std::int32_t next = -1;  // the next obstacle of its cluster
    float x = 0.0f, z = 0.0f;
    float extra1 = 0.0f, extra2 = 0.0f;
    float radius = 0.0f;    // inflated
    float distance = 0.0f;  // from the origin
    float bearing = 0.0f;   // rad from the aim direction
};

struct PlannerCluster {
    std::int32_t first = -1;
    AngleRange interval;  // rad, lo <= hi
    float nearestGap = 0.0f;
    BoundCircle bound;
};

class BotPathPlanner {
public:
    void setTarget(float originX, float originZ, float aimX, float aimZ, float margin, float minRange, int flag);
    void addObstacle(float x, float z, float extra1, float extra2, float radius);
    // The planned vector, as long as the aim; the previous direction does not change it.
    void plan(float previousX, float previousZ, float* outX, float* outZ);

    const std::vector<PlannerObstacle>& obstacles() const { return obstacles_; }
    const std::vector<PlannerCluster>& clusters() const { return clusters_; }
    float range() const { return range_; }

private:
    // Whether the new obstacle touches member j as the origin sees them.
    bool touches(const PlannerObstacle& added, const PlannerObstacle& member) const;

    std::vector<PlannerObstacle> obstacles_;
    std::vector<PlannerCluster> clusters_;
    float originX_ = 0.0f, originZ_ = 0.0f;
    float aimX_ = 0.0f, aimZ_ = 0.0f;
    float margin_ = 0.0f;
    float aimDistance_ = 0.0f;
    float range_ = 0.0f;
};

// The planner the bots share, made on first use.
BotPathPlanner& botPathPlanner();
