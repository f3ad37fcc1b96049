// The car keywords: the first 28 entries are the part keywords (part_keywords.cpp) with a render
// line of the car's own and "flap", then the car's own vocabulary. Each handler gets the cut line
// and the type (as its part type); values the line leaves out take the default shown, else keep
// the field's value. Nothing runs while the type is loaded but the lines that build bodies.
#include "vehicles/keywords/part_keywords.h"
#include "vehicles/types/car_type.h"

#include "physics/physics_world.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"

#include <cmath>
#include <vector>

namespace {

constexpr int kTorquePointsMax = 64;  // more pairs than a 255-character line can hold
constexpr float kDragScale = 1.116f;
constexpr float kCentimetres = 0.01f;

// The context arrives as a PartType pointer behind void*, so it is cast back to PartType first and
// then down to CarType. A direct cast from void* to CarType* would be valid only if both types
// began at the same address.
CarType* carOf(void* context) { return static_cast<CarType*>(static_cast<PartType*>(context)); }

// The car, while it is not loaded.
CarType* firstParseCar(void* context) {
    // Null once the type is loaded, so a handler that starts here leaves the values alone when its
    // lines are read again. The handlers that build bodies use carOf instead, because they have to
    // run each time.
    CarType* c = carOf(context);
    return c->firstParse() ? c : nullptr;
}

// The current wheel, while the car is not loaded.
CarWheelDef* wheelOf(void* context) {
    CarType* c = firstParseCar(context);
    return c ? c->currentWheel() : nullptr;
}


// A wheel record as "type" begins it: every value at its default, no shapes.
void resetWheel(CarWheelDef& w) {
    // The record may still hold shapes from earlier use. They are deleted before onType moves a
    // new one into wheelShape, so this must run before that move and not after it.
    deleteLinkedShape(w.wheelShape);
    deleteLinkedShape(w.boneShape);
    w.position = w.angles = {0.0f, 0.0f, 0.0f};
    w.steerShare = w.driveShare = w.brakeShare = w.handbrakeShare = 0.0f;
    // onWheel repeats the defaults for the split, bearing friction, bone position, deform factor,
    // arm length, afterArm, hub length and instant centres. A default changed here must be changed
    // there too, or it lasts only until the "wheel" line.
    w.driveSplit = 1.0f;
    w.bearingFriction = 27.0f;
    w.friction[0] = w.friction[1] = 1.0f;
    w.suspensionLength = w.staticCompression = w.dampingRatio = w.radius = 0.0f;
    w.bonePosition = {0.0f, 0.4f, 0.0f};
    w.deformFactor = 1.0f;
    w.armLength = -1.0f;
    w.armAxis = w.armPivot = {0.0f, 0.0f, 0.0f};
    w.afterArm = -1;
    w.hubLength = -1.0f;
    w.hubVectors[0] = w.hubVectors[1] = w.hubPoint = {0.0f, 0.0f, 0.0f};
    w.instantCentres[0] = {0.0f, 0.0f, 10000.0f};
    w.instantCentres[1] = {10000.0f, 0.0f, 0.0f};
}

Vector3 plus(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// ---- Bodies ----

void onCarRender(char* keyword, void* context) {
    CarType* c = carOf(context);
    // onPartRender may refuse its line, so the count before and after tells whether a body was
    // made. If it grew, the new body is the last in the array.
    const int before = c->bodyCount;
    onPartRender(keyword, context);
    if (c->bodyCount == before) return;
    PartBodyDef& b = c->bodies[c->bodyCount - 1];
    const std::int32_t selector = c->bodySelector;
    // A selector without the wheel bit is a body index, and one with it carries a wheel index. The
    // sign is tested first because -1 has all its bits set and would otherwise pass for a wheel
    // selector.
    if (selector >= 0 && !(selector & kSelectorWheel) && selector == c->steeringBody) {
        b.flags |= (static_cast<std::uint32_t>(c->steeringBody) << kPartBodyIndexShift) | kPartBodyOnSteering;
    } else if (selector >= 0 && (selector & kSelectorWheel)) {
        // For the third wheel the selector is 2 | kSelectorWheel; masking gives 2, which matches
        // while wheelCount is 3. A selector left over from an earlier wheel fails the test once
        // another "type" line has added a wheel, and the body then gets no wheel flag.
        const std::int32_t wheel = selector & ~kSelectorWheel;
        if (wheel == c->wheelCount - 1)
            b.flags |= (static_cast<std::uint32_t>(wheel) << kPartBodyIndexShift) | kPartBodyOnWheel;
    }
}

void onSteering(char* keyword, void* context) {
    CarType* c = carOf(context);
    const int before = c->bodyCount;
    // The line has the form of a "body" line, so the part handler builds the body. Its table entry
    // is used without a null check: the part keywords must keep "body".
    partKeyword("body")->handler(keyword, context);
    if (c->bodyCount == before) return;
    // onCarRender compares the body selector with this index, so render lines for the steering
    // wheel must follow the "steering" line. A later "steering" line that makes a body takes over
    // the role.
    c->steeringBody = c->bodyCount - 1;
    c->steeringWheelAngles.fromMatrix(c->bodies[c->steeringBody].orientation);
}

void onFlap(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    // A flap belongs to the slot defined last; with no slot yet the line does nothing.
    PartSlot* slot = c ? c->lastSlot() : nullptr;
    if (!slot) return;
    auto flap = std::make_unique<FlapDef>();
    // Fifteen numbers in order: hinge point, hinge axis, closed direction and six parameters.
    // Those the line leaves out keep what FlapDef starts with.
    scanText(cfgArguments(keyword), "%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", &flap->hingePoint.x,
             &flap->hingePoint.y, &flap->hingePoint.z, &flap->hingeAxis.x, &flap->hingeAxis.y, &flap->hingeAxis.z,
             &flap->closedDirection.x, &flap->closedDirection.y, &flap->closedDirection.z, &flap->params[0],
             &flap->params[1], &flap->params[2], &flap->params[3], &flap->params[4], &flap->params[5]);
    // The axis and the direction may be written at any length, since only their direction is kept:
    // 0 0 2 becomes 0 0 1.
    flap->hingeAxis.normalize();
    flap->closedDirection.normalize();
    // The finished flap replaces an earlier one of the same slot, which the unique_ptr frees.
    slot->flap = std::move(flap);
}

// ---- Cameras and the driver ----

void onCamera(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    Drivetrain& d = *c->drivetrain;
    if (d.cameraCount >= Drivetrain::kCameras) return;
    CameraDef cam;
    cam.fieldOfView = 100.0f;
    scanText(cfgArguments(keyword), "%f %f %f %f %f %f %f", &cam.position.x, &cam.position.y, &cam.position.z,
             &cam.angles.x, &cam.angles.y, &cam.angles.z, &cam.fieldOfView);
    // The factor applies to the default as well: with a factor of 0.5, a line without a field of
    // view gives 50.
    cam.fieldOfView *= c->cameraFovFactor;
    // The first camera also places the driver: seat, pedals and shifter get defaults here. "seat",
    // "pedals" and "shifter" lines must therefore follow the first "camera" line, or their values
    // are overwritten.
    if (d.cameraCount == 0) {
        PoseTarget& seat = d.poseTargets[kPoseSeat];
        // A first camera at (0, 1, 0) puts the seat at (0, 0.45, -0.2) and the pedals at y 0.35, z
        // -0.8, with x at -0.1, 0 and 0.1.
        seat.position = {cam.position.x, cam.position.y - 0.55f, cam.position.z - 0.2f};
        seat.angles = {0.0f, 0.3f, 0.0f};
        for (int i = 0; i < 3; ++i) {
            PoseTarget& pedal = d.poseTargets[kPoseFirstPedal + i];
            pedal.position = {seat.position.x + 0.1f * static_cast<float>(i - 1), seat.position.y - 0.1f,
                              seat.position.z - 0.6f};
            pedal.angles = {0.0f, 0.0f, 0.0f};
        }
        // Unlike the seat and pedals, the shifter's default does not depend on where the camera
        // is.
        d.poseTargets[kPoseShifter].position = {0.0f, -0.1f, -0.1f};
        d.poseTargets[kPoseShifter].angles = {0.0f, 0.0f, 0.0f};
    }
    d.cameras[d.cameraCount++] = cam;
}

void onDriver(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c || c->seatCount >= kCarSeats) return;
    // -1 stays in the places the line leaves out, so they cannot be mistaken for camera 0.
    int cameras[kSeatCameras] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int n = scanText(cfgArguments(keyword), "%d %d %d %d %d %d %d %d", &cameras[0], &cameras[1], &cameras[2],
                     &cameras[3], &cameras[4], &cameras[5], &cameras[6], &cameras[7]);
    // The numbers are checked before seatCount is raised, so a refused line adds no seat and a
    // later "ext_camera" still goes to the seat before it. Negative numbers pass.
    for (int i = 0; i < n; ++i) {
        if (cameras[i] >= Drivetrain::kCameras) {
            c->source.refuse("\"%s\": camera %d; cameras are numbered 0 to %d", keyword, cameras[i], Drivetrain::kCameras - 1);
            return;
        }
    }
    const int index = c->seatCount++;
    DriverSeat& seat = c->seats[index];
    seat = DriverSeat{};
    seat.intsRead = n;
    for (int i = 0; i < kSeatCameras; ++i) seat.cameras[i] = cameras[i];
    // The default view is built from the car's camera values as they stand when this line is read.
    // With cameraGoAbove and cameraGoBehind at 0 the offset is (0, -1, -10).
    seat.lookAt = {0.0f, 0.0f, -c->cameraLookAhead};
    seat.cameraOffset = {0.0f, -(c->cameraGoAbove + 1.0f), -(c->cameraGoBehind + 10.0f)};
    seat.cameraDistance = c->cameraDistance;
    seat.fieldOfView = 100.0f;
    // The first seat becomes the driver's even if its keyword is "controller". For the lines
    // "controller", "driver", "controller" driverSeat goes to 0, then to 1, and stays there.
    if (index == 0) c->driverSeat = 0;
    // "driver" makes the seat it defines the driver's.
    if (strCompare(keyword, "driver", true) == 0) c->driverSeat = index;
}

void onExternalCamera(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c || c->seatCount == 0) return;
    // The line changes the seat made last, so it must follow the "driver" or "controller" line it
    // belongs to. Without a seat it is ignored.
    DriverSeat& s = c->seats[c->seatCount - 1];
    scanText(cfgArguments(keyword), "%f %f,%f,%f %f,%f,%f %f,%f,%f %f", &s.fieldOfView, &s.externalVector.x,
             &s.externalVector.y, &s.externalVector.z, &s.lookAt.x, &s.lookAt.y, &s.lookAt.z, &s.cameraOffset.x,
             &s.cameraOffset.y, &s.cameraOffset.z, &s.cameraDistance);
    s.cameraDistance *= c->cameraDistance;
    s.fieldOfView *= c->cameraFovFactor;
}

void onNoDriver(char*, void* context) {
    // The seats themselves stay. A later "driver" line that makes a seat names a driver again,
    // while "controller" does so only when it makes the first seat.
    if (CarType* c = firstParseCar(context)) c->driverSeat = -1;
}

void readPoseTarget(const char* args, PoseTarget& t) {
    scanText(args, "%f %f %f %f %f %f", &t.position.x, &t.position.y, &t.position.z, &t.angles.x, &t.angles.y, &t.angles.z);
}

void onSeat(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context)) readPoseTarget(cfgArguments(keyword), c->drivetrain->poseTargets[kPoseSeat]);
}

void onPedals(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    PoseTarget* pedals = &c->drivetrain->poseTargets[kPoseFirstPedal];
    // The line describes the middle pedal, and what it leaves out comes from the present middle
    // pedal. The other two are placed 0.1 to each side with the same angles: x 0.3 gives 0.2, 0.3
    // and 0.4.
    PoseTarget read = pedals[1];
    readPoseTarget(cfgArguments(keyword), read);
    for (int i = 0; i < 3; ++i) {
        pedals[i] = read;
        pedals[i].position.x += 0.1f * static_cast<float>(i - 1);
    }
}

void onShifter(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context)) readPoseTarget(cfgArguments(keyword), c->drivetrain->poseTargets[kPoseShifter]);
}

// ---- Wheels ----

void onType(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c || c->wheelCount >= kCarWheels) return;
    float mass = 0.0f;
    // The buffer is as long as the longest line plus the terminator, so no word of the line can
    // overflow it.
    char word[kCfgLineMax + 1] = "";
    float d[3] = {0.0f, 0.0f, 0.0f};
    scanText(cfgArguments(keyword), "%f %s %f %f %f", &mass, word, &d[0], &d[1], &d[2]);
    // The shape is made before a wheel record is taken. If that fails, wheelCount is unchanged,
    // and the wheel lines that follow still act on the previous wheel.
    PhysicsShape* shape = definitionShape(c->source, "type", mass, word, d[0], d[1], d[2], c->pack, ShapeWords::Wheel);
    if (!shape) return;
    CarWheelDef& w = c->wheels[c->wheelCount++];
    resetWheel(w);
    w.wheelShape.moveTo(shape);
    // The first dimension of the shape doubles as the wheel's radius.
    w.radius = d[0];
}

void onWheelFriction(char* keyword, void* context) {
    if (CarWheelDef* w = wheelOf(context)) scanText(cfgArguments(keyword), "%f %f", &w->friction[0], &w->friction[1]);
}

void onSpring(char* keyword, void* context) {
    if (CarWheelDef* w = wheelOf(context))
        scanText(cfgArguments(keyword), "%f %f %f", &w->suspensionLength, &w->staticCompression, &w->dampingRatio);
}

void onWheel(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    CarWheelDef* w = c ? c->currentWheel() : nullptr;
    if (!w) return;
    Vector3 p{0, 0, 0}, a{0, 0, 0};
    // -1 marks the two brake shares as left out, because their defaults are not 0 and one of them
    // depends on the steering share read from the same line.
    float steer = 0.0f, drive = 0.0f, brake = -1.0f, handbrake = -1.0f;
    scanText(cfgArguments(keyword), "%f %f %f %f %f %f %f %f %f %f", &p.x, &p.y, &p.z, &a.x, &a.y, &a.z, &steer, &drive,
             &brake, &handbrake);
    w->position = p;
    w->angles = a;
    w->steerShare = steer;
    w->driveShare = drive;
    w->brakeShare = brake < 0.0f ? 1.0f : brake;
    // Left out, the handbrake share is 1 on a wheel that does not steer and 0 on one that does. So
    // a steer share of 1 gives 0, and a steer share of 0 gives 1. A negative number on the line
    // counts as left out.
    w->handbrakeShare = handbrake < 0.0f ? (steer == 0.0f ? 1.0f : 0.0f) : handbrake;
    // From here the values that "wheeldeform", "arm", "hub", "instant_center" and "bonepos" set go
    // back to their defaults, so those lines must come after "wheel". Friction, spring values,
    // radius and shapes are not touched, so "friction" and "spring" may stand on either side of
    // it.
    w->driveSplit = 1.0f;
    w->bearingFriction = 27.0f;
    w->deformFactor = 1.0f;
    w->armLength = -1.0f;
    w->hubLength = -1.0f;
    w->afterArm = -1;
    w->instantCentres[0] = {0.0f, 0.0f, 10000.0f};
    w->instantCentres[1] = {10000.0f, 0.0f, 0.0f};
    w->bonePosition = {0.0f, 0.4f, 0.0f};
    // Selects this wheel for the bodies to come: onCarRender reads the index back and ties a new
    // body to the wheel while it is still the latest.
    c->bodySelector = (c->wheelCount - 1) | kSelectorWheel;
}

void onWheelBones(char*, void* context) {
    CarWheelDef* w = wheelOf(context);
    if (!w) return;
    // A repeated line replaces the bone instead of leaving the old shape behind.
    deleteLinkedShape(w->boneShape);
    PhysicsShape* bone = physicsWorld().createShape(1.0f, kGeometrySphere, 0.1f, 0.0f, 0.0f, nullptr);
    // The bone takes no part in collisions. The delete-with-body flag is cleared because the wheel
    // record owns the shape and resetWheel deletes it; a body that went first would otherwise take
    // it along.
    bone->flags = (bone->flags | kShapeNoCollision) & ~kShapeDeletedWithBody;
    w->boneShape.moveTo(bone);
}

void onBonePosition(char* keyword, void* context) {
    if (CarWheelDef* w = wheelOf(context))
        scanText(cfgArguments(keyword), "%f %f %f", &w->bonePosition.x, &w->bonePosition.y, &w->bonePosition.z);
}

void onWheelParameters(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    // The nine numbers do not go to neighbouring places: the fourth on the line lands in
    // values[11], and the places skipped keep what they hold. They change the car's default tyre
    // and not the current wheel, so the line needs no wheel.
    float* t = c->defaultTyre.values;
    scanText(cfgArguments(keyword), "%f %f %f %f %f %f %f %f %f", &t[0], &t[2], &t[4], &t[11], &t[12], &t[13], &t[14],
             &t[15], &t[16]);
}

void onSkid(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    float* s = c->drivetrain->skidValues;
    // The defaults are put back first, so a second line does not build on the first: "skid 12"
    // gives 12, 5 and 0.5 whatever was there. skidValues[1] is not written.
    s[0] = 10.0f, s[2] = 5.0f, s[3] = 0.5f;
    scanText(cfgArguments(keyword), "%f %f %f", &s[0], &s[2], &s[3]);
}

void onWheelDeform(char* keyword, void* context) {
    if (CarWheelDef* w = wheelOf(context)) scanText(cfgArguments(keyword), "%f", &w->deformFactor);
}

void onArm(char* keyword, void* context) {
    CarWheelDef* w = wheelOf(context);
    if (!w) return;
    float length = 0.0f;
    Vector3 pivot{0, 0, 0}, axis{0, 0, 0};
    scanText(cfgArguments(keyword), "%f %f %f %f %f %f %f", &length, &pivot.x, &pivot.y, &pivot.z, &axis.x, &axis.y, &axis.z);
    w->armLength = length;
    // The pivot is given relative to the wheel and stored with the wheel's position added: a wheel
    // at (0.7, 0, 1.2) with pivot (-0.3, 0, 0) gives (0.4, 0, 1.2). The axis is a direction, so
    // nothing is added to it.
    w->armPivot = plus(w->position, pivot);
    w->armAxis = axis;
}

void onHub(char* keyword, void* context) {
    CarWheelDef* w = wheelOf(context);
    if (!w) return;
    float length = 0.0f;
    Vector3 v0{0, 0, 0}, v1{0, 0, 0}, point{0, 0, 0};
    scanText(cfgArguments(keyword), "%f %f %f %f %f %f %f %f %f %f", &length, &v0.x, &v0.y, &v0.z, &v1.x, &v1.y, &v1.z,
             &point.x, &point.y, &point.z);
    w->hubLength = length;
    w->hubVectors[0] = v0;
    w->hubVectors[1] = v1;
    // As with the arm, the point is an offset from the wheel's position, while the two vectors are
    // stored as written.
    w->hubPoint = plus(w->position, point);
}

void onInstantCentre(char* keyword, void* context) {
    CarWheelDef* w = wheelOf(context);
    if (!w) return;
    Vector3 a{0, 0, 0}, b{0, 0, 0};
    scanText(cfgArguments(keyword), "%f %f %f %f %f %f", &a.x, &a.y, &a.z, &b.x, &b.y, &b.z);
    // Both centres are offsets from the wheel. Numbers left out count as 0, so an empty line puts
    // both centres at the wheel itself and not at the far defaults.
    w->instantCentres[0] = plus(w->position, a);
    w->instantCentres[1] = plus(w->position, b);
}

// ---- Steering, engine and gearbox ----

void onSteeringRadius(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    Drivetrain& d = *c->drivetrain;
    scanText(cfgArguments(keyword), "%f %f", &d.steeringWheelRadius, &d.steeringWheelSecond);
    // The line gives centimetres: 18 is stored as 0.18.
    d.steeringWheelRadius *= kCentimetres;
    d.steeringWheelSecond *= kCentimetres;
}

void onMaxSteer(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context))
        scanText(cfgArguments(keyword), "%f %f", &c->drivetrain->maxSteerAngle, &c->drivetrain->ackermannBase);
}

void onIdleRpm(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    // A line without a number sets 800 and does not keep the earlier value. The drivetrain stores
    // radians per second, so 800 rpm becomes about 83.8.
    float rpm = 800.0f;
    scanText(cfgArguments(keyword), "%f", &rpm);
    c->drivetrain->idleSpeed = rpm * Drivetrain::kRpmToRadPerSecond;
}

void onDrag(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    float coefficient = 0.3f;
    Vector3 centre{0, 0, 0};
    scanText(cfgArguments(keyword), "%f %f %f %f", &coefficient, &centre.x, &centre.y, &centre.z);
    // The coefficient is stored already scaled: the default 0.3 becomes 0.3348. Code that reads
    // dragCoefficient must not apply kDragScale again.
    c->drivetrain->dragCoefficient = coefficient * kDragScale;
    c->drivetrain->dragCentre = centre;
}

void onCarWing(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c || c->wingCount >= kCarWings) return;
    WingDef w;
    readWingLine(cfgArguments(keyword), w);
    c->wings[c->wingCount++] = w;
}

void onCentre(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    Vector3 v{0, 0, 0};
    scanText(cfgArguments(keyword), "%f %f %f", &v.x, &v.y, &v.z);
    c->centreOfMass = v;
}

void onCarRollBar(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    Drivetrain& d = *c->drivetrain;
    if (d.rollBarCount >= Drivetrain::kRollBars) return;
    // The line is read straight into the first free record, and the count rises only on success.
    // After a failure the next "rollbar" line reuses the same record.
    if (readRollBarLine(c, cfgArguments(keyword), d.rollBars[d.rollBarCount])) ++d.rollBarCount;
}

// An item of a sound table: sound, reference engine speed (its inverse is the pitch factor), range
// and volumes; withTopVolume reads the volume at the top of the range too.
void addSoundItem(CarType* c, const char* keyword, SfxTable& table, bool withTopVolume) {
    if (table.count >= SfxTable::kItems) return;
    int sound = 0;
    float reference = 1000.0f, low = 1.0f, high = 1000000.0f, volumeLow = 1.0f, volumeHigh = 1.0f;
    // The shorter format has no place for the volume at the top of the range, so volumeHigh then
    // stays 1.
    scanText(cfgArguments(keyword), withTopVolume ? "%d %f %f %f %f %f" : "%d %f %f %f %f", &sound, &reference, &low,
             &high, &volumeLow, &volumeHigh);
    // Written as a negated comparison so that NaN is refused along with 0 and negative numbers. It
    // must come before the count is raised and before the division below.
    if (!(reference > 0.0f)) {
        c->source.refuse("\"%s\": a reference engine speed above 0 is needed", keyword);
        return;
    }
    SfxItem& item = table.items[table.count++];
    bindPackNumber(item.sound, c->pack, sound, U_SOUND);
    // The default reference of 1000 gives 0.001, so an engine speed of 3000 times this factor is a
    // pitch of 3.
    item.pitch = 1.0f / reference;
    item.rangeMin = low;
    item.rangeMax = high;
    item.volumeAtMin = volumeLow;
    item.volumeAtMax = volumeHigh;
}

void onEngineUpSound(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context)) addSoundItem(c, keyword, c->drivetrain->engineUpSounds, false);
}
void onEngineDownSound(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context)) addSoundItem(c, keyword, c->drivetrain->engineDownSounds, true);
}
void onExhaustSound(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context)) addSoundItem(c, keyword, c->drivetrain->exhaustSounds, true);
}

void readSoundAndRpm(CarType* c, const char* args, ResourceRef& sound, float& rpm) {
    int id = 0;
    // The engine speed starts again at 1000 for each line; the earlier value of the field is not
    // kept when the line leaves it out.
    rpm = 1000.0f;
    scanText(args, "%d %f", &id, &rpm);
    bindPackNumber(sound, c->pack, id, U_SOUND);
}

void onGearboxForward(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context))
        readSoundAndRpm(c, cfgArguments(keyword), c->drivetrain->transmissionForwardSound,
                        c->drivetrain->transmissionForwardRpm);
}

void onGearboxReverse(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context))
        readSoundAndRpm(c, cfgArguments(keyword), c->drivetrain->transmissionReverseSound,
                        c->drivetrain->transmissionReverseRpm);
}

void onWreckSound(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    int id = 0;
    scanText(cfgArguments(keyword), "%d", &id);
    bindPackNumber(c->drivetrain->wreckSound, c->pack, id, U_SOUND);
}

void onHorn(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    int id = 0, number = 1;
    float volume = 1.0f;
    scanText(cfgArguments(keyword), "%d %f %d", &id, &volume, &number);
    // The remainder of a negative number is zero or negative in C++, so it could index in front of
    // the arrays.
    if (number < 0) return;
    Drivetrain& d = *c->drivetrain;
    // Numbers wrap round: kHorns itself goes to horn 0. The sound and its volume must use the same
    // index.
    bindPackNumber(d.hornSounds[number % Drivetrain::kHorns], c->pack, id, U_SOUND);
    d.hornVolumes[number % Drivetrain::kHorns] = volume;
}

void onGearChangeSounds(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    int a = 0, b = 0;
    scanText(cfgArguments(keyword), "%d %d", &a, &b);
    bindPackNumber(c->drivetrain->gearChangeSounds[0], c->pack, a, U_SOUND);
    bindPackNumber(c->drivetrain->gearChangeSounds[1], c->pack, b, U_SOUND);
}

void onEnginePower(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    Drivetrain& d = *c->drivetrain;
    // One number on the line feeds two fields, so it is read into a local first. If it is left
    // out, torqueScale1 keeps its value and torqueScale2 is made equal to it.
    float scale = d.torqueScale1;
    scanText(cfgArguments(keyword), "%f %f %f %f %f %f", &scale, &d.engineInertia, &d.frictionForward, &d.frictionReverse,
             &d.drivelineInertia, &d.wheelInertia);
    d.torqueScale1 = d.torqueScale2 = scale;
}

void onRatios(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    Drivetrain& d = *c->drivetrain;
    int gears = d.gearCount;
    float r[7];
    // The ratios go through a copy so that a refused gear count changes nothing. The line's first
    // ratio is ratios[1]; ratios[0] cannot be set here.
    for (int i = 0; i < 7; ++i) r[i] = d.ratios[i + 1];
    scanText(cfgArguments(keyword), "%d %f %f %f %f %f %f %f", &gears, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6]);
    if (gears < 0 || gears >= Drivetrain::kRatios) {
        c->source.refuse("\"ratios\": %d forward gears; at most %d", gears, Drivetrain::kRatios - 1);
        return;
    }
    d.gearCount = gears;
    // All seven are written back whatever the gear count is. "ratios 5 3.2 2.1" sets gearCount to
    // 5, ratios[1] to 3.2 and ratios[2] to 2.1, and the rest keep their values.
    for (int i = 0; i < 7; ++i) d.ratios[i + 1] = r[i];
}

void onTorque(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    const char* p = cfgArguments(keyword);
    int count = 0;
    // With "%#" a full match returns the number of characters used, which moves p on to the first
    // pair.
    int used = scanText(p, "%#%d", &count);
    if (used <= 0) {
        c->source.refuse("\"torque\": no count");
        return;
    }
    if (count < 0 || count > kTorquePointsMax) {
        c->source.refuse("\"torque\": a count of %d; at most %d", count, kTorquePointsMax);
        return;
    }
    p += used;
    std::vector<TorquePoint> curve;
    for (int i = 0; i < count; ++i) {
        TorquePoint point;
        // A whole pair is at least three characters; a broken one gives its conversions (1 or 0).
        int n = scanText(p, "%#%f:%f", &point.rpm, &point.value);
        // The shortest pair, "0:0", uses three characters, so a result below 3 can only be a
        // failed match. The loop stops there and the size check below refuses the line.
        if (n < 3) break;
        p += n;
        curve.push_back(point);
    }
    // Too few points refuse the whole line and the old curve stays. Pairs beyond the count are
    // ignored: "torque 2 1000:150 5000:200 6000:180" stores the first two. A count of 0 empties
    // the curve.
    if (static_cast<int>(curve.size()) < count) {
        c->source.refuse("\"torque\": %d points for a count of %d", static_cast<int>(curve.size()), count);
        return;
    }
    c->drivetrain->torqueCurve = std::move(curve);
}

void readOneFloat(void* context, const char* keyword, float Drivetrain::*field) {
    // The field is chosen by a member pointer. get() is needed because the smart pointer has no
    // ->* operator of its own.
    if (CarType* c = firstParseCar(context)) scanText(cfgArguments(keyword), "%f", &(c->drivetrain.get()->*field));
}

void onRearEndRatio(char* keyword, void* context) { readOneFloat(context, keyword, &Drivetrain::finalDriveRatio); }
void onClutch(char* keyword, void* context) { readOneFloat(context, keyword, &Drivetrain::clutchStrength); }

void onBrakePower(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context))
        scanText(cfgArguments(keyword), "%f %f", &c->drivetrain->brakePower, &c->drivetrain->handbrakePower);
}

// ---- Gauges ----

GaugeIndex gaugeOf(const char* keyword) {
    // Several keywords share one handler, which finds its gauge here. A new gauge keyword needs a
    // row here as well as in kCarOwn; without one it would write to the generic gauge.
    static const struct {
        const char* keyword;
        GaugeIndex gauge;
    } kGauges[] = {
        {"cockpit_rpm", kGaugeCockpitRpm},     {"cockpit_speed", kGaugeCockpitSpeed}, {"osd_gauge", kGaugeGeneric},
        {"osd_rpmpin", kGaugeScreenRpm},       {"osd_spdpin", kGaugeScreenSpeed},     {"osd_nospin", kGaugeScreenNitro},
        {"osd_damage", kGaugeDamage},          {"osd_gear", kGaugeGearLetter},        {"osd_speed", kGaugeSpeedNumber},
        {"osd_rpm", kGaugeRpmNumber},          {"osd_nos", kGaugeNitroNumber},        {"osd_turbo", kGaugeTurboNumber},
        {"osd_mileage", kGaugeMileageNumber},  {"osd_abs", kGaugeAbsLamp},            {"osd_asr", kGaugeAsrLamp},
        {"osd_hbrake", kGaugeHandbrakeLamp},   {"osd_emergency", kGaugeEmergencyLamp},
    };
    for (const auto& g : kGauges)
        if (strCompare(g.keyword, keyword, true) == 0) return g.gauge;
    return kGaugeGeneric;
}

void onCockpitNeedle(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    const bool rpm = gaugeOf(keyword) == kGaugeCockpitRpm;
    OsdGauge& g = c->gauges[gaugeOf(keyword)];
    Vector3 p{0, 0, 0}, a{0, 0, 0};
    int object = 0;
    // The line replaces the whole needle: values it leaves out take these defaults, not the
    // gauge's earlier ones. The default scale depends on the keyword, 0.0005 for engine speed and
    // 0.02 for speed.
    float offset = 2.2f, scale = rpm ? 0.0005f : 0.02f, low = -2.2f, high = 2.2f;
    scanText(cfgArguments(keyword), "%f %f %f %f %f %f %d %f %f %f %f", &p.x, &p.y, &p.z, &a.x, &a.y, &a.z, &object,
             &offset, &scale, &low, &high);
    g.position = p;
    g.angles = a;
    bindPackNumber(g.renderType, c->pack, object, U_TROBJECT);
    g.offset = offset;
    g.scale = scale;
    g.minValue = low;
    g.maxValue = high;
}

void onScreenGauge(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    OsdGauge& g = c->gauges[gaugeOf(keyword)];
    int object = 0;
    // The position is read straight into the gauge, so coordinates left out keep their values. The
    // object number starts at 0 and is bound either way.
    scanText(cfgArguments(keyword), "%d %f %f %f", &object, &g.position.x, &g.position.y, &g.position.z);
    bindPackNumber(g.renderType, c->pack, object, U_TROBJECT);
}

void onScreenNeedle(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    OsdGauge& g = c->gauges[gaugeOf(keyword)];
    int object = 0;
    scanText(cfgArguments(keyword), "%d %f %f %f %f %f %f %f", &object, &g.position.x, &g.position.y, &g.position.z,
             &g.offset, &g.scale, &g.minValue, &g.maxValue);
    bindPackNumber(g.renderType, c->pack, object, U_TROBJECT);
}

void onGearGauge(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    OsdGauge& g = c->gauges[kGaugeGearLetter];
    int object = 0;
    // "%8s" can write eight characters and a terminator, so this buffer needs kRatios to be at
    // least 8.
    char letters[Drivetrain::kRatios + 1] = "";
    int n = scanText(cfgArguments(keyword), "%d %f %f %f %d %8s", &object, &g.position.x, &g.position.y, &g.position.z,
                     &g.textParam, letters);
    // The object is bound only if a coordinate follows it, and the letters are replaced only if
    // the line has all six values. A shorter line keeps the old letters.
    if (n >= 2) bindPackNumber(g.renderType, c->pack, object, U_TROBJECT);
    if (n >= 6) strCopy(c->gearLetters, letters);
}

// A number text or a lamp: object, position, colour, then for numbers the format and for some the
// scale values.
void readNumberGauge(CarType* c, const char* keyword, int values) {
    OsdGauge& g = c->gauges[gaugeOf(keyword)];
    int object = 0;
    char format[OsdGauge::kFormatSize];
    // Starts from the gauge's present format, so a line that stops before it puts the same text
    // back.
    strCopy(format, g.format);
    // The caller's count decides which places get a destination: 5 for lamps, which take no
    // format, 6 for plain numbers, and 10 for numbers with offset, scale and limits. scanBuffer
    // passes the size of the format buffer along with it.
    int n = scanText(cfgArguments(keyword), "%d %f %f %f %d %8s %f %f %f %f", &object, &g.position.x, &g.position.y,
                     &g.position.z, &g.textParam, values > 5 ? scanBuffer(format, sizeof format) : ScanArg(),
                     values > 6 ? &g.offset : nullptr,
                     values > 6 ? &g.scale : nullptr, values > 6 ? &g.minValue : nullptr,
                     values > 6 ? &g.maxValue : nullptr);
    if (n >= 1) bindPackNumber(g.renderType, c->pack, object, U_TROBJECT);
    if (values > 5) strCopy(g.format, format);
}

void onNumberGauge(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context)) readNumberGauge(c, keyword, 6);
}
void onScaledNumberGauge(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context)) readNumberGauge(c, keyword, 10);
}
void onLamp(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context)) readNumberGauge(c, keyword, 5);
}

// ---- Materials, damage and the values only stored ----

void onCarMaterial(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c || c->materialCount >= kCarMaterials) return;
    MaterialDef& m = c->materials[c->materialCount++];
    // The record is initialised before the line is read, so what the line leaves out does not come
    // from the slot's earlier contents.
    m.init();
    readMaterialLine(c, cfgArguments(keyword), m, false);
}

template <int N> void readFloats(const char* args, float (&out)[N]) {
    static_assert(N >= 2 && N <= 6);
    // One format serves arrays of two to six floats, with null for the places past the end. The "%
    // N" changes no index that is used, since 2 % 3 is 2, and keeps the index in the branch not
    // taken inside the array: 2 % 2 is 0.
    scanText(args, "%f %f %f %f %f %f", &out[0], &out[1], N > 2 ? &out[2 % N] : nullptr, N > 3 ? &out[3 % N] : nullptr,
             N > 4 ? &out[4 % N] : nullptr, N > 5 ? &out[5 % N] : nullptr);
}

void onVelocityFactor(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context)) readFloats(cfgArguments(keyword), c->velocityFactors);
}
void onRoll(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context)) readFloats(cfgArguments(keyword), c->rollValues);
}
void onPitch(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context)) readFloats(cfgArguments(keyword), c->pitchValues);
}
void onSteerHelp(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context)) readFloats(cfgArguments(keyword), c->steerHelp);
}
void onCheatControl(char* keyword, void* context) {
    if (CarType* c = firstParseCar(context)) readFloats(cfgArguments(keyword), c->cheatControl);
}

void onTurn(char* keyword, void* context) {
    CarType* c = firstParseCar(context);
    if (!c) return;
    // The values are stored with their signs turned. The copy is turned too, so a number left out
    // comes back unchanged: a stored -3 is read as 3 and stored as -3 again, just as if the line
    // had said 3.
    float t[3] = {-c->turn[0], -c->turn[1], -c->turn[2]};
    readFloats(cfgArguments(keyword), t);
    for (int i = 0; i < 3; ++i) c->turn[i] = -t[i];
}

void onNotify(char*, void* context) {
    if (CarType* c = firstParseCar(context)) c->carFlags |= kCarNotify;
}

// The part keywords that open the car table, in its order ("render" is the car's own, "flap" the
// car table's only).
const char* const kPartEntries[] = {"click",      "body",       "bone",      "noclick",     "nocollision", "buoy",
                                    "render",     "deformable", "shadow",    "flags",       "lod",         "lods",
                                    "colors",     "category",   "slot",      "bolt",        "attach",      "compatible",
                                    "slotdmgmode", "slotdeform", "slottype", "slotflags",   "slotmove",    "deform",
                                    "mesh",       "texture",    "logo",      "flap"};

// A null handler here is a request to makeCarTable to look the keyword up among the part keywords.
// If it is not found there, the entry stays in the table with no handler.
const CfgKeyword kCarOwn[] = {
    {"camera", onCamera},
    {"type", onType},
    {"friction", onWheelFriction},
    {"spring", onSpring},
    {"wheel", onWheel},
    {"wheelbones", onWheelBones},
    {"bonepos", onBonePosition},
    {"wheelpars", onWheelParameters},
    {"skid", onSkid},
    {"wheeldeform", onWheelDeform},
    {"arm", onArm},
    {"hub", onHub},
    {"instant_center", onInstantCentre},
    {"steering", onSteering},
    {"sw_radius", onSteeringRadius},
    {"steeringradius", onSteeringRadius},
    {"maxsteer", onMaxSteer},
    {"rpm_idle", onIdleRpm},
    {"drag", onDrag},
    {"wing", onCarWing},
    {"center", onCentre},
    {"rollbar", onCarRollBar},
    {"linked", nullptr},  // the part handler
    {"sfx_engine_up", onEngineUpSound},
    {"sfx_engine_down", onEngineDownSound},
    {"sfx_exhaust", onExhaustSound},
    {"sfx_gearbox_fwd", onGearboxForward},
    {"sfx_gearbox_rev", onGearboxReverse},
    {"sfx_wreck", onWreckSound},
    {"sfx_horn", onHorn},
    {"sfx_gearchange", onGearChangeSounds},
    {"enginepower", onEnginePower},
    {"ratios", onRatios},
    {"torque", onTorque},
    {"rearendratio", onRearEndRatio},
    {"brakepower", onBrakePower},
    {"clutch", onClutch},
    {"driver", onDriver},
    {"controller", onDriver},
    {"ext_camera", onExternalCamera},
    {"nodriver", onNoDriver},
    {"name", nullptr},
    {"seat", onSeat},
    {"pedals", onPedals},
    {"shifter", onShifter},
    {"key", nullptr},        // read and not stored
    {"handbrake", nullptr},  // read and not stored
    {"cockpit_rpm", onCockpitNeedle},
    {"cockpit_speed", onCockpitNeedle},
    {"osd_gauge", onScreenGauge},
    {"osd_rpmpin", onScreenNeedle},
    {"osd_spdpin", onScreenNeedle},
    {"osd_nospin", onScreenNeedle},
    {"osd_damage", onScreenGauge},
    {"osd_gear", onGearGauge},
    {"osd_speed", onNumberGauge},
    {"osd_rpm", onNumberGauge},
    {"osd_nos", onScaledNumberGauge},
    {"osd_turbo", onScaledNumberGauge},
    {"osd_mileage", onScaledNumberGauge},
    {"osd_abs", onLamp},
    {"osd_asr", onLamp},
    {"osd_hbrake", onLamp},
    {"osd_emergency", onLamp},
    {"osd_damage_slot", nullptr},  // reads a character and stores nothing
    {"stockpart", nullptr},        // the part handler
    {"material", onCarMaterial},
    {"damage", nullptr},  // the part handler
    {"damagedef", nullptr},
    {"velfactor", onVelocityFactor},
    {"turn", onTurn},
    {"roll", onRoll},
    {"pitch", onPitch},
    {"steerhelp", onSteerHelp},
    {"cheat_control", onCheatControl},
    {"notify", onNotify},
};

std::vector<CfgKeyword> makeCarTable() {
    std::vector<CfgKeyword> table;
    for (const char* name : kPartEntries) {
        CfgHandler handler = nullptr;
        // "render" is tested before the lookup so that the car's handler wins over the part's. A
        // name that is not found is still added with a null handler, so the entries after it keep
        // their positions.
        if (strCompare(name, "render", true) == 0)
            handler = onCarRender;
        else if (strCompare(name, "flap", true) == 0)
            handler = onFlap;
        else if (const CfgKeyword* k = partKeyword(name))
            handler = k->handler;
        table.push_back({name, handler});
    }
    for (const CfgKeyword& k : kCarOwn) {
        // The part table is asked only where kCarOwn gives no handler, so a car handler is not
        // replaced by the part's handler for the same word.
        const CfgKeyword* part = k.handler ? nullptr : partKeyword(k.keyword);
        table.push_back({k.keyword, part ? part->handler : k.handler});
    }
    // keywords() returns a pointer without a length, so this closing entry must stay last; new
    // keywords go in before it.
    table.push_back({"eof", nullptr});
    return table;
}

}  // namespace

const CfgKeyword* CarType::keywords() {
    // Built on the first call and kept for the life of the program. The vector is const, so its
    // storage does not move and the pointer returned stays valid.
    static const std::vector<CfgKeyword> table = makeCarTable();
    return table.data();
}
