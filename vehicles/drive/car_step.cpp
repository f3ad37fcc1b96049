/*
 * Runs a car's physics step and its control step on top of the drivetrain functions. driveCar
 * copies the suspension elements into views, lets the engine, wheels, clutch and brakes work on
 * those, writes them back and then adds tyre and body forces. controlCar turns driver inputs into
 * the pedal, gear and steering values that driveCar reads, passes them through the enabled aids,
 * and turns the wheels when needed. Both share CarDriveState and the WheelDrive array, whose
 * indexes match the suspension elements.
 */
#include "vehicles/drive/car_step.h"

#include "framework/config_settings.h"
#include "physics/body/rigid_body.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "physics/shape/physics_shape.h"
#include "vehicles/drive/body_forces.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <cmath>

namespace {

// Sizes the view arrays on the stack; wheelsOf cuts the count to it, so wheels past the sixteenth
// take no part.
constexpr int kMaxWheels = 16;

// A null answer stands for a wheel without an element, or a car with no element array.
WheelSuspension* elementOf(const CarBodies& b, int i) { return b.elements ? b.elements[i] : nullptr; }

int wheelsOf(const CarBodies& b) { return b.wheelCount < kMaxWheels ? b.wheelCount : kMaxWheels; }

void gather(const CarBodies& b, SuspensionView* views) {
    // Slots of wheels without an element are filled too, which keeps view and wheel indexes equal.
    for (int i = 0; i < wheelsOf(b); ++i) views[i] = viewOf(elementOf(b, i));
}

void contactVelocities(const CarBodies& b, WheelDrive* wheels) {
    for (int i = 0; i < wheelsOf(b); ++i) {
        if (!elementOf(b, i)) continue;
        wheels[i].tyre.contactVelocity = contactVelocity(elementOf(b, i), wheels[i].tyre.radius, wheels[i].tyre.omega);
    }
}

// Air drag at the drag centre and the driver's assist forces on the root body.
void bodyForces(CarDriveState& car, const Drivetrain& d, const CarStepType& type, RigidBody* root, float dt) {
    // Cleared first, so that each early way out leaves no drag value from the step before.
    car.dragValue = 0.0f;
    const PhysicsShape* shape = root->getShape();
    if (!shape) return;
    const BodyState& s = root->currentState();
    if (!(car.flags & kCarResting) && d.dragCoefficient > 0.0f) {
        Vector3 v;
        root->getPointVelocity(&d.dragCentre, v);
        // The drag centre is given in the body's frame, while dragForce wants the offset in world
        // axes.
        const Vector3 r = vec::rotate(s.rotation, d.dragCentre);
        const Vector3 f = dragForce(v, d.dragCoefficient, r, s.worldInverseInertia, shape->inverseMass, dt);
        car.dragValue = vec::length(f);
        if (car.dragValue > 0.0f) {
            root->addForceAtBodyPoint(f, &d.dragCentre);
            // Drag clears only the up-to-date flag, whereas the assist forces below call
            // markStaleAndWake.
            root->nextState().flags &= ~kStateUpToDate;
        }
    }
    // A body with an inverse mass of 0 counts as mass 0 here, which avoids the division.
    const float mass = shape->inverseMass > 0.0f ? 1.0f / shape->inverseMass : 0.0f;
    if (std::fabs(car.lift) > 0.1f) {
        const Vector3 p{0.0f, 3.0f, 0.0f};
        Vector3 v, f;
        root->getPointVelocity(&p, v);
        if (liftForce(v, mass, physicsWorld().gravity, f)) {
            root->addForceAtBodyPoint(f, &p);
            root->markStaleAndWake();
        }
    }
    if (std::fabs(car.push) > 0.1f) {
        const Vector3 p{0.0f, -0.2f, 2.0f};
        root->addLocalForce(pushForce(mass, car.steerInput, d.maxSteerAngle), &p);
        root->markStaleAndWake();
    }
    Vector3 torque;
    if (type.turn && airSteeringTorque(type.turn, car.pitchInput, car.yawInput, torque)) {
        root->addLocalTorque(torque);
        root->markStaleAndWake();
    }
}

}  // namespace

void driveCar(CarDriveState& car, const Drivetrain& d, WheelDrive* wheels, const CarBodies& bodies,
              const CarStepType& type, TorqueModulator* modulators, int modulatorCount, const DriveContext& ctx,
              DriveEvents& events) {
    if (ctx.dt < 0.0001f || !bodies.chassis) return;
    const int count = wheelsOf(bodies);
    // The chassis may hang on another body, so sleep is tested and body forces are applied at the
    // root of the attachment.
    RigidBody* root = bodies.chassis->attachmentRoot();
    if (!(car.flags & kCarResting)) {
        if (root->isAsleep()) {
            // The car has just come to rest: the steering and gear of this moment are recorded,
            // and the slips are zeroed so that no old slip lingers while it rests.
            car.appliedSteer = car.steerInput;
            car.restGear = car.gear;
            car.flags |= kCarResting;
            for (int i = 0; i < count; ++i) {
                if (!elementOf(bodies, i)) continue;
                TyreState& t = wheels[i].tyre;
                t.contactVelocity = contactVelocity(elementOf(bodies, i), t.radius, t.omega);
                t.slipRatio = t.slipAngle = t.combinedSlip = 0.0f;
            }
        } else {
            car.flags &= ~kCarWoken;
        }
    } else if (std::fabs(car.throttle) > 0.01f && root->isAsleep()) {
        root->wake();
    }

    SuspensionView views[kMaxWheels];
    gather(bodies, views);
    // The torque found here is held until driveClutch, which runs after the wheels have been
    // driven.
    const float torque = driveEngine(car, d, modulators, modulatorCount, ctx, events);
    driveWheels(car, d, wheels, views, count, ctx, events);
    // Skipped at rest, since the values were stored when the car came to rest.
    if (!(car.flags & kCarResting)) contactVelocities(bodies, wheels);
    if (car.flags & kCarStopped) {
        for (int i = 0; i < count; ++i) {
            if (WheelSuspension* e = elementOf(bodies, i)) {
                const Vector3 zero{};
                e->setForce(&zero);
                e->addForce(&zero);
            }
        }
    }
    driveClutch(car, d, wheels, views, count, torque, ctx, events);
    driveBrakes(car, d, wheels, views, count, ctx, events);
    driveWobble(car, wheels, views, count, ctx.dt);
    // Written back only after all drive functions have worked on the views, and before applyTyre
    // uses the elements.
    for (int i = 0; i < count; ++i) applyView(elementOf(bodies, i), views[i]);
    for (int i = 0; i < count; ++i) {
        const ContactPatch patch = type.patches ? type.patches[i] : ContactPatch{};
        applyTyre(elementOf(bodies, i), wheels[i], patch, ctx.dt);
    }
    bodyForces(car, d, type, root, ctx.dt);
    const BodyState& s = root->currentState();
    // The two state buffers give the acceleration: their velocity difference over their time
    // difference.
    const BodyState& o = root->nextState();
    events.partsWear =
        updateMotion(car, s.velocity, o.velocity, s.time - o.time, s.angularVelocity, ctx.internalDamage, ctx.dt);
}

ChassisMotion chassisMotion(const RigidBody* chassis) {
    ChassisMotion m;
    if (!chassis) return m;
    const BodyState& s = chassis->currentState();
    // The velocity is negated before being turned into the body's frame, since the car drives
    // along -z: a body velocity of (0, 0, -20) gives forward 20.
    const Vector3 v = vec::rotateT(s.rotation, vec::neg(s.velocity));
    const Vector3 w = vec::rotateT(s.rotation, s.angularVelocity);
    m.lateral = v.x;
    m.forward = v.z;
    m.speed = vec::length(s.velocity);
    m.yawRate = w.y;
    const Vector3 z = vec::column(s.rotation, 2);
    // Heading of the body's z axis in the horizontal plane, 0 for an unrotated body.
    m.yaw = std::atan2(z.x, z.z);
    return m;
}

void applySteering(CarDriveState& car, const Drivetrain& d, WheelDrive* wheels, const CarBodies& bodies) {
    for (int i = 0; i < wheelsOf(bodies); ++i) {
        WheelSuspension* e = elementOf(bodies, i);
        if (!e) continue;
        WheelDrive& w = wheels[i];
        w.steerAngle = steerAngle(d.maxSteerAngle, d.ackermannBase, car.steerInput, w.steerShare, w.position.x);
        Matrix34 turn;
        turn.identity();
        turn.fromAxisAngle(0.0f, 1.0f, 0.0f, w.steerAngle);
        Matrix34 mount;
        // The steering turn about y is combined with the wheel's own rotation, which stays
        // unchanged, so successive calls do not add up.
        mount.setProduct(turn, w.rotation);
        w.mountAxis = vec::column(mount, 0);
        e->setMount(nullptr, &mount);
    }
    car.flags |= kCarSteeringPoseDirty;
}

ControlResult controlCar(CarDriveState& car, const Drivetrain& d, WheelDrive* wheels, const CarBodies& bodies,
                         const CarStepType& type, const DriverInputs* in, const EngineSettings& settings, float now,
                         float dt) {
    ControlResult out;
    const int count = wheelsOf(bodies);
    // Taken before the inputs overwrite them; smoothPedals and applySteerHelp need the values of
    // the last call.
    const float oldSteer = car.steerInput, oldThrottle = car.throttle, oldBrake = car.brake, oldClutch = car.clutch;
    const ChassisMotion motion = chassisMotion(bodies.chassis);
    SuspensionView views[kMaxWheels];
    gather(bodies, views);
    float shift = 0.0f;
    const bool live = car.health > 0.0f;
    if (!live || !in) {
        car.throttle = car.brake = 0.0f;
        // A living car without a driver keeps its handbrake as it was; only a car with no health
        // left has it released.
        if (!live) car.handbrake = 0.0f;
        car.lift = car.push = 0.0f;
        if (live) {
            car.hornState = 0;
            if (car.flags & kCarBrakeLock) applyBrakeLock(car, shift);
        }
    } else {
        car.steerInput = in->steer;
        car.throttle = in->throttle;
        car.brake = in->brake;
        car.handbrake = in->handbrake;
        car.clutch = in->clutch;
        car.nitroInput = in->nitro;
        shift = in->shift;
        if (car.flags & kCarCruise) applyCruise(car, d.maxSteerAngle, motion);
        if (car.flags & kCarBrakeLock) applyBrakeLock(car, shift);
        advanceHorn(car, in->horn);
        // Worked out before applySteerHelp runs, so the feedback rests on the steering as it stood
        // before that aid.
        out.feedback = steeringFeedback(car, d.maxSteerAngle, wheels, views, count, motion.speed);
        car.feedbackCentre = out.feedback.centre;
        car.feedbackForce = out.feedback.force;
        if (type.steerHelp) applySteerHelp(car, d, type.steerHelp, settings, motion, oldSteer, dt);
        manualShift(car, d, shift, now, out.shifts);
        // The air controls reuse the steering and pedals: throttle 1 with brake 0.25 gives a pitch
        // input of 0.75.
        car.yawInput = car.steerInput;
        car.pitchInput = car.throttle - car.brake;
        car.lift = in->lift;
        car.push = in->push;
        if (car.flags & kCarBrakeLock) applyBrakeLock(car, shift);
    }
    if (car.flags & kCarAutomatic) autoTransmission(car, d, wheels, views, count, now, out.shifts);
    if (car.flags & kCarSemiAutomatic) semiAutoTransmission(car, d, wheels, views, count, now, out.shifts);
    if (car.flags & kCarAutoClutch) autoClutch(car, d, dt);
    updateShiftTimers(car, now, out.shifts);
    // Comes after the gear and clutch aids and before ABS, ASR and ESP, which therefore act on the
    // smoothed pedals.
    smoothPedals(car, oldThrottle, oldBrake, oldClutch, dt);
    if (car.flags & kCarAbs) applyAbs(car, d, wheels, views, count);
    if (car.flags & kCarAsr) applyAsr(car, d, wheels, views, count);
    if (car.flags & kCarEsp) applyEsp(car, d, wheels, count, settings, motion);
    RigidBody* root = bodies.chassis ? bodies.chassis->attachmentRoot() : nullptr;
    // Any positive answer re-aims the wheels below; 2 also wakes a sleeping root and reports it in
    // out.woke.
    const int action = wakeForControl(car, root && !root->isAsleep());
    if (action == 2 && root) {
        if (root->isAsleep()) root->wake();
        out.woke = true;
    }
    if (action > 0) {
        applySteering(car, d, wheels, bodies);
        car.appliedSteer = car.steerInput;
    }
    return out;
}
