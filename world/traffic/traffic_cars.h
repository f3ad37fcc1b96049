// The traffic's side of its cars' game objects: what the traffic manager and its agents ask of a
// car and tell it. The default (world/traffic/traffic_cars.cpp) reaches any car type through the
// game world's object calls (info queries, reCreate, reparent, creation from a game type); a test
// installs a stand-in with installTrafficCars.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/math/vector.h"
#include "runtime/math/ypr.h"

struct TrafficAgent;

// The dimensions a car gives its agent.
struct TrafficCarBox {
    float wheelbase = 0.0f;
    float axleRatio = 0.5f;
    Vector3 min{0.0f, 0.0f, 0.0f};  // the car's box; its local z points to its rear
    Vector3 max{0.0f, 0.0f, 0.0f};
};

// What a driven car gets each frame.
struct TrafficCarPose {
    Vector3 position{0.0f, 0.0f, 0.0f};
    Ypr orientation{0.0f, 0.0f, 0.0f};
    Vector3 velocity{0.0f, 0.0f, 0.0f};
    float steering = 0.0f;
    float rolled = 0.0f;  // m, negative forward
    float pitch = 0.0f;
    int indicator = 0;
};

class TrafficCars {
public:
    virtual ~TrafficCars() = default;

    // A new "traffic_car" of the type under parent, from its parameter text; false when none came.
    virtual bool create(const ResourceRef& carType, const ResourceRef& parent, const char* params, ResourceRef* out) = 0;
    // Deferred.
    virtual void destroy(const ResourceRef& car) = 0;
    virtual void moveUnder(const ResourceRef& car, const ResourceRef& parent) = 0;
    // Tells the car the agent that drives it; null: none.
    virtual void tellAgent(const ResourceRef& car, TrafficAgent* agent) = 0;
    virtual void giveVariant(const ResourceRef& car, int variant) = 0;
    // What the car is worth keeping; below 90 it is not parked.
    virtual int worth(const ResourceRef& car) = 0;
    // False when the car does not answer all of them.
    virtual bool dimensions(const ResourceRef& car, TrafficCarBox* out) = 0;
    // Puts the car there at rest.
    virtual void place(const ResourceRef& car, const Vector3& position, const Ypr& orientation) = 0;
    // Moves it out of the way, every value zero but its height.
    virtual void stow(const ResourceRef& car, const Vector3& position) = 0;
    virtual void drive(const ResourceRef& car, const TrafficCarPose& pose) = 0;
    // An impact ahead that the agent could not avoid.
    virtual void impact(const ResourceRef& car) = 0;
};

// The installed one (the default while none is installed).
TrafficCars& trafficCars();
// null: back to the default.
void installTrafficCars(TrafficCars* cars);
