// How much of the animate step a car's look gets, by its size on screen: a car no view draws
// shows no lights; only a near one has its wheel poses refreshed.
#include "vehicles/car/car_effects.h"

#include "vehicles/car/car_instance.h"

#include "objects/definition.h"
#include "physics/body/rigid_body.h"
#include "physics/shape/collision_geometry.h"

namespace {

// Metres: the wheels are posed while a car of this radius would be drawn at all; a bigger car
// must come nearer.
constexpr float kWheelDetailFactor = 2.0f;

}  // namespace

CarDetail carDetail(const CarInstance* car) {
    const ResourceNode* node = car ? car->ref.node() : nullptr;
    // The size the views asked of the car's node this frame; a car they do not reach asks none.
    const float z = node ? node->requestedDetail : 0.0f;
    const float threshold = sceneVisibilityThreshold();
    if (z <= threshold) return CarDetail::kUnseen;
    const RigidBody* chassis = car->chassisBody();
    const CollisionGeometry* g = chassis ? chassis->geometry() : nullptr;
    const float radius = g ? g->boundingRadius : 0.0f;
    return radius > 0.0f && threshold < z / radius * kWheelDetailFactor ? CarDetail::kNear : CarDetail::kFar;
}

void updateWheelPoses(CarInstance* car) {
    if (!car || !(car->drive.flags & (kCarSteeringPoseDirty | kCarWheelPoseDirty))) return;
    CarType::placeWheelBodies(car);
    car->drive.flags &= ~(kCarSteeringPoseDirty | kCarWheelPoseDirty);
}
