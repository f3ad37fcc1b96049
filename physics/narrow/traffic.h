// What the narrow phase asks of the traffic system, which installs these hooks when it exists:
// moving objects that take part in the traffic pass register as obstacles on the traffic elements
// of the road objects near them, and hear of it through event 0x400000.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/math/vector.h"

#include <cstdint>

class GameInstancePayload;

// The record kind of the obstacle record sent with event 0x400000 (the traffic code's).
inline constexpr std::uint16_t kEventRecordObstacle = 0x0502;
inline constexpr int kObstacleRecordBytes = 52;

struct TrafficHooks {
    // Whether the traffic manager exists.
    bool (*managerExists)() = nullptr;
    // The traffic element a road object's payload carries, or null.
    void* (*elementOf)(GameInstancePayload* payload) = nullptr;
    // TrafficManager::registerObstacle: fills out (kObstacleRecordBytes at most).
    void (*registerObstacle)(void* element, const ResourceRef& mover, const Vector3& position, const Vector3& velocity,
                             float size, void* out) = nullptr;
    // TrafficManager::unregisterObstacle.
    void (*unregisterObstacle)(const ResourceRef& mover) = nullptr;
    // The id of the road type's game type (-1 until it loads).
    const std::int32_t* roadTypeId = nullptr;
};
TrafficHooks& trafficHooks();
