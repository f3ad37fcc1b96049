// Scenes of cars driven by the vehicles' drive and control steps on the real physics (shared by
// the vehicle tests and the benchmarks): each car a 1,000 kg body on four wheel suspensions with
// the default drivetrain, its struts' ground touches handed to its wheels by its game type's
// event handler, its drive step run by the world step's drive pass, its control step by the
// scene's frame before the physics.
#pragma once

#include "framework/config_settings.h"
#include "physics/contact/joint.h"
#include "physics/elements/wheel_suspension.h"
#include "tools/physics_scenes.h"
#include "vehicles/drive/car_step.h"
#include "vehicles/drive/damage.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <map>

namespace scene {

class DriveCarType : public Gametype {
public:
    static constexpr float kMass = 1000.0f;
    static constexpr float kRadius = 0.3f;
    static constexpr float kStrut = 0.59f;  // radius + travel 0.22 + static compression 0.07
    static constexpr float kRide = 0.25f + kStrut - 0.07f;  // the body's height standing on its springs

    struct Car {
        RigidBody* body = nullptr;
        WheelSuspension* elements[4] = {};
        WheelDrive wheels[4];
        CarDriveState state;
        DriverInputs inputs;
        int upshifts = 0;
        int wrecks = 0;
        CarBodies bodies() const { return CarBodies{body, elements, 4}; }
    };

    int handleEvent(InstanceData* record, const ResourceRef&, int code, const EventParam& param) override {
        const auto* j = static_cast<const Joint*>(param.record(kEventRecordJoint));
        const auto it = cars.find(record->ref.id());
        if (!j || it == cars.end()) return 1;
        Car& car = it->second;
        if (code == kEventCollisionBegins) {
            for (WheelSuspension* w : car.elements)
                if (w && w->onContact(j)) break;
        } else if (code == kEventContact) {
            // A blow: the joint's impulse sets its strength.
            if (damageHealth(car.state.health, 1.0f, damageResistance, j->normalImpulse * 0.0001f, car.body)) ++car.wrecks;
        }
        return 1;
    }
    void drive(InstanceData* record, float dt) override {
        const auto it = cars.find(record->ref.id());
        if (it == cars.end()) return;
        Car& car = it->second;
        DriveContext ctx;
        ctx.dt = dt;
        ctx.now = now;
        ctx.chassisSpeed = vec::length(car.body->currentState().velocity);
        DriveEvents events;
        driveCar(car.state, drivetrain, car.wheels, car.bodies(), CarStepType{}, nullptr, 0, ctx, events);
    }
    // Every car's control step with its inputs.
    void controlAll(float dt) {
        for (auto& [id, car] : cars) {
            const ControlResult r =
                controlCar(car.state, drivetrain, car.wheels, car.bodies(), CarStepType{}, &car.inputs, settings, now, dt);
            car.upshifts += r.shifts.up;
        }
    }
    // One frame: control, then one world step.
    void frame(float dt = kStep) {
        controlAll(dt);
        Scene::frame(dt);
        now += dt;
    }

    Drivetrain drivetrain;
    EngineSettings settings;
    float damageResistance = 10.0f;  // a car's default
    std::map<std::uint32_t, Car> cars;
    float now = 0.0f;
};

// A car standing level at (x, z) with its engine on, automatic gearbox and clutch, no wear.
inline DriveCarType::Car& driveCar(Scene& s, DriveCarType& native, GameType* type, float x, float z) {
    using T = DriveCarType;
    GameInstanceNode* o = s.object("car", nullptr, refTo(type));
    o->payload.eventMask = 0xFFFFFFFFu;
    gameWorld().addToList(refTo(o), kWantsDrive);
    PhysicsWorld& world = physicsWorld();
    T::Car car;
    // The body's box reaches down to the wheels (a body with parts meets the ground through its
    // parts once its own shape is near); the chassis is a part of it.
    car.body = Scene::body(o, world.createShape(T::kMass, kGeometryBox, 0.8f, 0.7f, 2.0f, nullptr), {x, T::kRide, z});
    world.createAttachedBody(car.body, world.createShape(1.0f, kGeometryBox, 0.8f, 0.25f, 2.0f, nullptr),
                             {x, T::kRide, z}, nullptr)
        ->owner.set(o);
    const float k = T::kMass * 9.81f / 4.0f / 0.07f;
    const float xs[4] = {0.72f, -0.72f, 0.72f, -0.72f}, zs[4] = {1.25f, 1.25f, -1.2f, -1.2f};
    const float tyre[TyreRecord::kValues] = {1.4f, 0.0f, 1.0f, 0.0f, 15.2f, 0.0f, 0.0f, 0.0f, -1.0f,
                                             0.0f, 0.0f, 8000.0f, 1.0f, 0.015f, 0.4f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        auto* e = new WheelSuspension;
        e->create(refTo(o), car.body, {xs[i], -0.25f, zs[i]}, nullptr, T::kStrut, 0.0f);
        e->setSuspension(k, 3000.0f, T::kStrut, T::kStrut + 0.03f, 0.0f, 2100.0f, T::kRadius);
        car.elements[i] = e;
        WheelDrive& w = car.wheels[i];
        w.position = {xs[i], -0.25f, zs[i]};
        w.steerShare = zs[i] > 0.0f ? 1.0f : 0.0f;
        w.driveValue = w.driveWeight = zs[i] > 0.0f ? 1.0f : 0.0f;
        w.brakeShare = w.brakeWorn = 1.0f;
        w.handbrakeShare = w.handbrakeWorn = zs[i] > 0.0f ? 0.0f : 1.0f;
        w.springRate = k;
        w.damping = 3000.0f;
        w.reboundDamping = 2100.0f;
        w.restLength = T::kStrut - T::kRadius;
        w.upperLimit = T::kStrut + 0.03f - T::kRadius;
        w.tyre.radius = T::kRadius;
        for (int v = 0; v < TyreRecord::kValues; ++v) w.record.values[v] = tyre[v];
    }
    car.state.flags = kCarEngineRunning | kCarAutomatic | kCarAutoClutch | kCarNoWear;
    car.state.torqueScale1 = native.drivetrain.torqueScale1;
    car.state.torqueScale2 = native.drivetrain.torqueScale2;
    native.drivetrain.clutchStrength = 2500.0f;
    return native.cars[o->id] = car;
}

}  // namespace scene
