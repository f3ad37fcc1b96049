// The pedestrian manager of a ground: the walkers on its walkways and the moving objects they keep
// away from. The ground makes one whenever its parameter text names a road network, hands it the
// observed objects as obstacles while walkers exist, updates it each frame from its animate call
// and answers its info query 61 with the manager's handle.
//
// Walkers come with the walkways and the pedestrian types; until then a manager has none, so the
// ground hands it no obstacles and its update only keeps the time.
#pragma once

#include "runtime/core/handle_kinds.h"
#include "runtime/math/vector.h"

#include <cstdint>
#include <vector>

class PedestrianManager {
public:
    static constexpr HandleKind kHandleKind = kHandlePedestrianManager;

    struct Obstacle {
        Vector3 position;
        Vector3 velocity;
        float radius;
    };

    explicit PedestrianManager(float time);
    PedestrianManager(const PedestrianManager&) = delete;
    PedestrianManager& operator=(const PedestrianManager&) = delete;
    ~PedestrianManager();

    int walkerCount() const { return 0; }
    void clearObstacles() { obstacles.clear(); }
    void addObstacle(const Vector3& position, const Vector3& velocity, float radius) {
        obstacles.push_back(Obstacle{position, velocity, radius});
    }
    // The frame at the given time; the flag asks for the walkers' step.
    void update(float time, int step);

    Handle handle() const { return handle_; }

    float now = 0.0f;  // s
    std::vector<Obstacle> obstacles;

private:
    Handle handle_ = 0;
};
