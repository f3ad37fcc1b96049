// What a car answers to information queries beyond what any part answers: where it is and how it
// moves, its seats and driver, its controls, its wheels and box, and its traffic agent.
//
// Records go out only to engine callers: a script's argument is an int or a text and is never
// written (an output query from a script answers as for a null output).
#include "vehicles/car/car_commands.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/gametype.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/body/rigid_body.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "physics/shape/collision_geometry.h"
#include "physics/shape/physics_shape.h"
#include "resources/resource_node.h"
#include "runtime/math/ypr.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/car/car_queries.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/parts/part_local.h"
#include "vehicles/types/car_type.h"

#include <cmath>

namespace {

// Codes that carQuery switches on. Some return their answer, some write a record through the
// argument, and some do both.
enum CarQuery : int {
    kInfoMainBody = 1,
    kInfoGroundPoint = 2,
    kInfoVelocity = 3,
    kInfoHeading = 4,
    kInfoType = 6,
    kInfoKind = 7,
    kInfoWantsControl = 8,
    kInfoWantsDrive = 9,
    kInfoFreeSeats = 10,
    kInfoTeam = 21,
    kInfoDriver = 24,
    kInfoControl = 25,
    kInfoWantsAnimate = 28,
    kInfoCamera = 34,
    kInfoSelf = 46,
    kInfoSlotPose = 47,
    kInfoCameraCount = 48,
    kInfoRotation = 50,
    kInfoAngularVelocity = 51,
    kInfoDriveLayout = 52,
    kInfoWheels = 53,
    kInfoGear = 54,
    kInfoCategory = 55,
    kInfoAgent = 56,
    kInfoColour = 60,
    kInfoOutsideTraffic = 62,
    kInfoWheelbase = 64,
    kInfoBox = 65,
    kInfoAids = 66,
    kInfoNotifies = 69,
    kInfoAxlePlace = 70,
};

// Bits 4 to 8 and bit 19 of the drive flags; kInfoAids returns them in place, not shifted down.
constexpr std::uint32_t kAidBits = 0x801F0;
constexpr float kDegreesPerRadian = 57.2958f;

// Null for a null or script argument, so each query must test the result before writing. The cast
// to T is unchecked: an engine caller has to pass the very record type its query code writes.
template <class T> T* recordOut(void* out) { return out && queryArgumentOf(out) == QueryArgument::Engine ? static_cast<T*>(out) : nullptr; }
// Reads an input argument. Unlike recordOut it accepts a script's int too; a text or a null reads
// as 0.
int intOf(void* out) {
    return out && queryArgumentOf(out) != QueryArgument::ScriptText ? *static_cast<const std::int32_t*>(out) : 0;
}

// The node's id is returned even when nothing can be written, so a script still learns which
// object it is; 0 means there is none.
std::int32_t bindOut(void* out, ResourceNode* node) {
    if (auto* ref = recordOut<ResourceRef>(out)) ref->set(node);
    return node ? parts::asNumber(node->id) : 0;
}

// Velocity, heading, rotation and angular velocity all read this one body, which keeps their
// answers consistent with each other.
const RigidBody* motionBody(const CarInstance* car) { return car->topBody(); }

// Mass times gravity, with the mass held as its inverse: gravity 10 and inverse mass 0.001 give
// 10000. No shape or an inverse mass of 0 gives 0, so a caller must check before dividing by it.
float weightOf(const CarInstance* car) {
    const RigidBody* c = car->chassisBody();
    const PhysicsShape* s = c ? c->getShape() : nullptr;
    return s && s->inverseMass > 0.0f ? vec::length(physicsWorld().gravity) / s->inverseMass : 0.0f;
}

// The main body's origin in the world, lowered to where the wheels would touch the ground with the
// car at rest. It returns 1 even when there is no record to write.
int groundPoint(const CarInstance* car, void* out) {
    auto* p = recordOut<Vector3>(out);
    if (!p) return 1;
    const RigidBody* main = parts::bodyOf(car->mainBody);
    if (!main) main = car->chassisBody();
    Vector3 at{0.0f, 0.0f, 0.0f};
    if (main) main->localToWorld(nullptr, at);
    const int n = car->wheelCount();
    // With fewer than four wheels the body's origin is the answer, unlowered.
    if (n >= 4) {
        const float weight = weightOf(car);
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i) {
            const CarWheel& w = car->wheel(i);
            const WheelDrive& d = car->wheelDrive[static_cast<std::size_t>(i)];
            // Each wheel is taken to carry an equal share of the weight, and its spring gives by
            // share over rate: weight 12000 on 4 wheels at rate 30000 sags 0.1. A rate of 0 counts
            // as no sag, which also avoids the division.
            const float sag = d.springRate > 0.0f ? weight / (static_cast<float>(n) * d.springRate) : 0.0f;
            // Height of the tyre's underside: mount 0.2, rest length 0.4, radius 0.3 and sag 0.1
            // give 0.2 - 0.6 = -0.4.
            sum += w.mount.y - (d.restLength + w.radius - sag);
        }
        at.y += sum / static_cast<float>(n);
    }
    *p = at;
    return 1;
}

// Returns whole degrees from 1 to 360, which leaves 0 free to mean that there is no body. The
// forward vector goes to the record.
int heading(const CarInstance* car, void* out) {
    const RigidBody* b = motionBody(car);
    if (!b) return 0;
    const Matrix34& r = b->currentState().rotation;
    // The car faces along its negative z axis, hence the negated third column.
    if (auto* f = recordOut<Vector3>(out)) *f = vec::neg(vec::column(r, 2));
    Ypr a;
    a.fromMatrix(r);
    // The remainder keeps the sign of the angle, so it lies between -359 and 359; the next step
    // lifts -90 to 270 and 0 to 360.
    int degrees = static_cast<int>(std::trunc(a.y * kDegreesPerRadian)) % 360;
    if (degrees <= 0) degrees += 360;
    return degrees;
}

// Here the argument is an input, the number of the control asked for; an unknown number answers 0.
int controlInput(const CarInstance* car, int which) {
    const CarDriveState& d = car->drive;
    float v = 0.0f;
    switch (which) {
    case 1: v = d.steerInput; break;
    case 28: v = d.throttle; break;
    case 29: v = d.brake; break;
    case 31: v = d.nitroInput; break;
    case 48: v = d.handbrake; break;
    case 49: v = d.clutch; break;
    default: return 0;
    }
    // An input of 1 becomes 127 and -1 becomes -127; fractions are cut toward zero, so 0.5 gives
    // 63.
    return static_cast<int>(std::trunc(v * 127.0f));
}

// Answers 0 for no driven wheel, 1 for all driven, 2 when every driven wheel steers, 3 when none
// of them does, 4 for a mix. Four wheels with steered fronts give 2 if the fronts drive and 3 if
// the rears do.
int driveLayout(const CarType& type) {
    int driven = 0, steered = 0;
    for (int i = 0; i < type.wheelCount; ++i) {
        if (type.wheels[i].driveShare == 0.0f) continue;
        ++driven;
        if (type.wheels[i].steerShare != 0.0f) ++steered;
    }
    if (driven == 0) return 0;
    // Tested before steering, so a car that drives and steers with all its wheels is 1, not 2.
    if (driven == type.wheelCount) return 1;
    if (steered == driven) return 2;
    if (steered == 0) return 3;
    return 4;
}

int wheels(const CarInstance* car, void* out) {
    auto* r = recordOut<CarWheelInfo>(out);
    // The record has rows for four wheels; further wheels are left out.
    const int n = car->wheelCount() < 4 ? car->wheelCount() : 4;
    if (!r || n == 0) return 0;
    const float weight = weightOf(car);
    r->count = n;
    for (int i = 0; i < n; ++i) {
        const WheelDrive& d = car->wheelDrive[static_cast<std::size_t>(i)];
        const WheelSuspension* e = car->wheel(i).element();
        float* v = r->values[i];
        v[0] = d.tyre.omega;
        v[1] = v[2] = 0.0f;
        // A spring at its full length carries nothing, so load and grip stay 0 for a wheel off the
        // ground.
        if (e && e->length < e->maxLength) {
            // A share of the car's weight: a force of 3000 under a weight of 12000 gives 0.25.
            v[1] = weight > 0.0f ? e->suspensionForce / weight : 0.0f;
            // Without a surface geometry to ask, the tyre's own friction stands unscaled.
            const auto* surface = e->material.owner<CollisionGeometry>();
            v[2] = d.tyre.wornFriction * (surface ? surface->friction : 1.0f);
        }
        v[3] = d.tyre.contactVelocity.x;
        v[4] = d.tyre.contactVelocity.y;
        v[5] = d.tyre.contactVelocity.z;
    }
    return 1;
}

// The z sums of the front and the rear axle; false for a type with fewer than four wheels.
bool axles(const CarType& type, float& front, float& rear) {
    if (type.wheelCount < 4) return false;
    front = type.wheels[0].position.z + type.wheels[1].position.z;
    rear = type.wheels[2].position.z + type.wheels[3].position.z;
    return true;
}

// The axle values are sums of two wheels, so half their difference is the wheelbase, while in the
// ratio the halves cancel. Fronts at z -1.2 and rears at 1.4 give sums -2.4 and 2.8: wheelbase
// 2.6, axle place 2.8 / 5.2, about 0.54.
int axleQuery(const CarType& type, int code, void* out) {
    auto* f = recordOut<float>(out);
    float front = 0.0f, rear = 0.0f;
    // Too few wheels or axles at the same z would leave nothing to divide by; the record then gets
    // 2 and the answer is 0.
    if (!axles(type, front, rear) || rear == front) {
        if (f) *f = 2.0f;
        return 0;
    }
    if (!f) return 0;
    *f = code == kInfoWheelbase ? (rear - front) * 0.5f : rear / (rear - front);
    return 1;
}

// The main body's geometry comes first; the chassis body's is used when there is no main body or
// it has no geometry.
const CollisionGeometry* chassisGeometry(const CarInstance* car) {
    const RigidBody* main = parts::bodyOf(car->mainBody);
    const CollisionGeometry* g = main ? main->geometry() : nullptr;
    if (!g && car->chassisBody()) g = car->chassisBody()->geometry();
    return g;
}

int box(const CarType& type, const CarInstance* car, void* out) {
    auto* r = recordOut<float[6]>(out);
    if (!r) return 0;
    carBox(type, car, *r);
    return 1;
}


// A value of 0 only asks for the present colour. Any other is stored, applied to the car and
// handed on to each installed part.
int colour(CarType& type, CarInstance* car, void* out) {
    const int wanted = intOf(out);
    if (wanted != 0) {
        car->createParam = wanted;
        type.applyColours(car);
        for (ListLink* l = car->installedParts.first(); l; l = l->next()) {
            const ResourceRef& part = static_cast<ObjectRefNode*>(l)->ref;
            // A fresh copy for each part, because getInfo takes a writable pointer and the next
            // part must still get the wanted colour.
            std::int32_t value = wanted;
            if (part.node()) gameWorld().getInfo(part, kInfoColour, &value);
        }
    }
    return car->createParam;
}

}  // namespace

void carExtent(const CarInstance* car, Vector3& lo, Vector3& hi) {
    lo = hi = Vector3{0.0f, 0.0f, 0.0f};
    const CollisionGeometry* g = car ? chassisGeometry(car) : nullptr;
    if (!g) return;
    // The count below is chosen by the same test, so it always belongs to the array being read.
    const Vector3* v = g->polyhedron.vertices ? g->polyhedron.vertices : g->vertices;
    const int n = g->polyhedron.vertices ? g->polyhedron.vertexCount : g->vertexCount;
    if (!v || n <= 0) {
        // A primitive without its corners made: its bounding box stands for them.
        lo = vec::neg(g->halfExtents);
        hi = g->halfExtents;
        return;
    }
    for (int i = 0; i < n; ++i) {
        // Both corners start at zero, so vertices with x from 0.5 to 2 give an extent of 0 to 2.
        lo = Vector3{std::fmin(lo.x, v[i].x), std::fmin(lo.y, v[i].y), std::fmin(lo.z, v[i].z)};
        hi = Vector3{std::fmax(hi.x, v[i].x), std::fmax(hi.y, v[i].y), std::fmax(hi.z, v[i].z)};
    }
}

// Shifts the extent by the centre of mass relative to the main body's position. With no car or no
// geometry the box shrinks to that one point.
void carBox(const CarType& type, const CarInstance* car, float box[6]) {
    const Vector3 c = vec::sub(type.centreOfMass, type.mainBodyPosition);
    Vector3 lo, hi;
    carExtent(car, lo, hi);
    box[0] = c.x + lo.x;
    box[1] = c.y + lo.y;
    box[2] = c.z + lo.z;
    box[3] = c.x + hi.x;
    box[4] = c.y + hi.y;
    box[5] = c.z + hi.z;
}

// A slot on a wheel (ids 101..400 on a body other than the main one) is placed as its wheel is
// on the main body, measured from the centre of mass to the wheel's bone.
int slotPose(CarType& type, CarInstance* car, void* out) {
    auto* q = recordOut<SlotBodyQuery>(out);
    if (!q) return 0;
    const SlotState* s = type.findSlotInstance(car, q->slotId);
    // The slot must exist both on this car and in its type.
    if (!s || !type.findSlotDef(q->slotId)) return 0;
    q->body.set(s->body.node());
    const int code = q->slotId & 0xFFFF;
    // Each hundred of ids numbers the wheels afresh from 1: 101 is wheel 0 and 203 is wheel 2.
    const int wheel = (code - 1) % 100;
    // For other slots just the body is filled in; carBody, position and rotation keep what the
    // caller put there.
    if (s->body.node() != car->mainBody.node() && code >= 101 && code <= 400 && wheel < car->wheelCount()) {
        const CarWheel& w = car->wheel(wheel);
        q->carBody.set(car->mainBody.node());
        q->position = vec::add(vec::sub(w.mount, type.centreOfMass), w.bonePosition);
        q->rotation = w.rotation;
    }
    return parts::asNumber(q->body.id());
}

// An empty result means the car has no answer of its own to this code. The first switch needs
// nothing but the type, so those queries work with a null car; everything after the check on car
// reads the instance.
std::optional<int> carQuery(CarType& type, CarInstance* car, int code, void* out) {
    switch (code) {
    case kInfoKind:
        return kKindCar;
    case kInfoWantsAnimate:
        return 1;
    case kInfoCameraCount:
        return type.drivetrain ? type.drivetrain->cameraCount : 0;
    case kInfoWheelbase:
    case kInfoAxlePlace:
        return axleQuery(type, code, out);
    case kInfoNotifies:
        return (type.carFlags & kCarNotify) ? 1 : 0;
    case kInfoType:
    case kInfoCategory:
    case kInfoWantsControl:
    case kInfoWantsDrive:
        return std::nullopt;
    default:
        break;
    }
    if (!car) return std::nullopt;
    switch (code) {
    case kInfoMainBody:
        return bindOut(out, car->mainBody.node());
    case kInfoGroundPoint:
        return groundPoint(car, out);
    case kInfoVelocity:
        if (auto* v = recordOut<Vector3>(out)) {
            const RigidBody* b = motionBody(car);
            *v = b ? b->currentState().velocity : Vector3{0.0f, 0.0f, 0.0f};
        }
        return 1;
    case kInfoHeading:
        return heading(car, out);
    case kInfoFreeSeats: {
        // A car with no condition left offers no seats. Written as a negation so that a NaN
        // condition counts as none too.
        if (!(car->condition > 0.0f)) return 0;
        int free = 0;
        // Bounded by both the type's seat count and the car's own seat limit; a seat on autopilot
        // counts as taken.
        for (int i = 0; i < type.seatCount && i < kCarSeats; ++i)
            if (!car->seats[i].occupant.node() && !car->seats[i].autopilot) ++free;
        return free;
    }
    case kInfoTeam:
        return car->team;
    case kInfoDriver:
        return bindOut(out, car->seatReference.node());
    case kInfoControl:
        return controlInput(car, intOf(out));
    case kInfoCamera:
        if (!type.drivetrain || type.drivetrain->cameraCount <= 0) return 0;
        return bindOut(out, car->cameras[0].node());
    case kInfoSelf:
        return bindOut(out, car->ref.node());
    case kInfoSlotPose:
        return slotPose(type, car, out);
    case kInfoRotation:
        if (auto* m = recordOut<Matrix34>(out)) {
            const RigidBody* b = motionBody(car);
            // With no body the caller's matrix is left as it was, whereas the velocity queries
            // write zeros.
            if (b) *m = b->currentState().rotation;
        }
        return 1;
    case kInfoAngularVelocity:
        if (auto* w = recordOut<Vector3>(out)) {
            const RigidBody* b = motionBody(car);
            *w = Vector3{0.0f, 0.0f, 0.0f};
            // Turned from world axes into the body's own.
            if (b) w->rotateInverse(b->currentState().rotation, b->currentState().angularVelocity);
        }
        return 1;
    case kInfoDriveLayout:
        return driveLayout(type);
    case kInfoWheels:
        return wheels(car, out);
    case kInfoGear:
        // The ratio needs a record, but the gear number is returned to scripts as well.
        if (auto* f = recordOut<float>(out)) *f = car->drive.gearRatio;
        return car->drive.gear;
    case kInfoColour:
        return colour(type, car, out);
    case kInfoBox:
        return box(type, car, out);
    case kInfoAids:
        return static_cast<int>(car->drive.flags & kAidBits);
    default:
        return std::nullopt;
    }
}
