// A car joining and leaving a traffic agent, and the queries the traffic asks of a car.
#include "vehicles/car/car_traffic.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/gametype.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/body/rigid_body.h"
#include "physics/geometry/vec.h"
#include "physics/shape/collision_geometry.h"
#include "physics/shape/physics_shape.h"
#include "resources/resource_node.h"
#include "resources/resource_types.h"
#include "runtime/core/strings.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/types/car_type.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kQueryAgent = 56;
constexpr int kQueryOutOfTraffic = 62;
constexpr int kQueryWheelbase = 64;
constexpr int kQueryBox = 65;
constexpr int kQueryNotify = 69;
constexpr int kQueryAxleRatio = 70;

// Set by installCarTrafficSide and null until then. enterTraffic, leaveTraffic and handOver use it
// without a check, because agentQuery, their sole caller, returns early when it is null.
CarTrafficSide* gSide = nullptr;

// The first four wheel definitions' z: front axle and rear axle sums.
bool axleSums(const CarType* type, float* front, float* rear) {
    // The sums read indices 0 to 3, so a type with fewer wheels is refused before the first
    // access, and front and rear stay as the caller set them.
    if (type->wheelCount < 4) return false;
    *front = type->wheels[0].position.z + type->wheels[1].position.z;
    *rear = type->wheels[2].position.z + type->wheels[3].position.z;
    return true;
}

// Runs when a car without an agent gets one. The top body is put to sleep and given the lane
// speed, and the car leaves the two lists that leaveTraffic puts it back on.
void enterTraffic(CarInstance* car, TrafficAgent* agent) {
    if (RigidBody* top = car->topBody()) {
        if (!top->isAsleep()) top->sleep();
        if (const RigidBody* chassis = car->chassisBody()) {
            Vector3 back;
            chassis->currentState().rotation.getColumn(2, back);
            // Column 2 of the chassis rotation points backwards, so the speed is negated: at 15
            // m/s the velocity is -15 times that column. It goes into every stored state, so they
            // all agree on the motion.
            const Vector3 v = vec::scale(back, -gSide->speedOf(agent));
            for (BodyState& st : top->states) {
                st.velocity = v;
                st.setAngularVelocity(Vector3{0.0f, 0.0f, 0.0f});
            }
        }
    }
    // With this flag the resource engine updates the node, which is when the car asks its agent
    // for a pose; leaveTraffic clears it.
    if (ResourceNode* n = car->ref.node()) n->flags |= RIF_UPDATEABLE;
    car->drive.hornState = 0;
    if (car->drivetrain) car->drive.engineSpeed = car->drivetrain->idleSpeed;
    gameWorld().removeFromList(car->ref, kWantsControl);
    gameWorld().removeFromList(car->ref, kWantsDrive);
}

void leaveTraffic(CarInstance* car, TrafficAgent* agent) {
    if (ResourceNode* n = car->ref.node()) n->flags &= ~RIF_UPDATEABLE;
    ResourceRef ground;
    // A car with no ground under it sends nothing. The text needs at most 19 characters, 8 for the
    // word and blank and 11 for an int, so it fits the buffer.
    if (GameRef::getGround(car->ref, &ground) && ground.node()) {
        char text[64];
        std::snprintf(text, sizeof text, "obs_add %d", static_cast<int>(car->ref.id()));
        gameWorld().sendEvent(ground, ResourceRef(), kEventText, EventParam::ofText(text), nullptr);
    }
    // The car keeps the agent's type and variant, and handOver gives them to the next agent. A
    // null from either call leaves the car's value as it was.
    if (ResourceRef* type = gSide->carTypeOf(agent)) car->autopilotType.set(type->node());
    if (const std::int32_t* v = gSide->variantOf(agent)) car->createParam = *v;
    if (car->drivetrain) car->drive.engineSpeed = car->drivetrain->idleSpeed;
    gameWorld().addToList(car->ref, kWantsControl);
    gameWorld().addToList(car->ref, kWantsDrive);
}

// The agent takes the car's game type and colour when the traffic made the car.
void handOver(CarInstance* car, TrafficAgent* agent) {
    // With no type to pass on, the agent keeps its own type and its own variant too.
    if (!car->autopilotType.node()) return;
    if (ResourceRef* type = gSide->carTypeOf(agent)) type->set(car->autopilotType.node());
    if (std::int32_t* v = gSide->variantOf(agent)) *v = car->createParam;
}

// Reads or changes the car's agent and returns the handle of the one it ends with. A null out or
// an unknown argument kind only reads. An engine argument holds an agent pointer, a script
// argument a handle; null or 0 in it takes the car out of traffic.
int agentQuery(CarInstance* car, void* out) {
    if (!gSide || !out) return static_cast<int>(gSide ? gSide->handleOf(car->trafficAgent) : 0);
    TrafficAgent* next = nullptr;
    if (queryArgumentOf(out) == QueryArgument::Engine) next = *static_cast<TrafficAgent**>(out);
    else if (queryArgumentOf(out) == QueryArgument::ScriptInt) next = gSide->agentOf(*static_cast<const std::uint32_t*>(out));
    else return static_cast<int>(gSide->handleOf(car->trafficAgent));
    TrafficAgent* had = car->trafficAgent;
    if (next == had) return static_cast<int>(gSide->handleOf(had));
    // had cannot be null here, since equal pointers returned above. A move from one agent straight
    // to another runs neither step, as the car is already off the control and drive lists; only
    // handOver is needed.
    if (!next) leaveTraffic(car, had);
    else if (!had) enterTraffic(car, next);
    if (next) handOver(car, next);
    car->trafficAgent = next;
    return static_cast<int>(gSide->handleOf(next));
}

// The chassis's box in the chassis frame, about the centre of mass.
int boxQuery(const CarType* type, const CarInstance* car, void* out) {
    auto* box = static_cast<float*>(out);
    const Vector3 c = vec::sub(type->centreOfMass, type->mainBodyPosition);
    // The corners start at zero rather than at the first vertex, so vertices with x from 0.5 to 2
    // give 0 to 2. Without a chassis or geometry both corners fall on c.
    Vector3 lo{0.0f, 0.0f, 0.0f}, hi{0.0f, 0.0f, 0.0f};
    const RigidBody* chassis = car->chassisBody();
    if (const CollisionGeometry* g = chassis ? chassis->geometry() : nullptr)
        for (int i = 0; i < g->vertexCount; ++i) {
            lo = vec::min(lo, g->vertices[i]);
            hi = vec::max(hi, g->vertices[i]);
        }
    const Vector3 a = vec::add(c, lo), b = vec::add(c, hi);
    const float values[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
    std::copy(values, values + 6, box);
    return 1;
}

}  // namespace

CarTrafficSide* carTrafficSide() { return gSide; }

void installCarTrafficSide(CarTrafficSide* side) { gSide = side; }

std::uint32_t carAgentHandle(const CarInstance* car) {
    return car && car->trafficAgent && gSide ? gSide->handleOf(car->trafficAgent) : 0;
}

// Works in two passes: the codes that need only the type are answered first, even with a null car,
// and the rest come after the null check. result is written only for a code that is handled.
bool carTrafficQuery(CarType* type, CarInstance* car, int code, void* out, int* result) {
    const bool engineOut = out && queryArgumentOf(out) == QueryArgument::Engine;
    switch (code) {
    case kQueryWheelbase:
    case kQueryAxleRatio: {
        float front = 0.0f, rear = 0.0f;
        if (!axleSums(type, &front, &rear)) {
            if (engineOut) *static_cast<float*>(out) = 2.0f;
            *result = 0;
            return true;
        }
        const float span = rear - front;
        // Each sum holds two wheels, so half the span is the distance between the axles. Front
        // wheels at z -1.2 and rear ones at 1.4 give sums of -2.4 and 2.8 and a span of 5.2:
        // wheelbase 2.6, ratio 2.8 / 5.2 = 0.54. A zero span cannot be divided by and gives 0.5.
        const float value = code == kQueryWheelbase ? span * 0.5f : (span != 0.0f ? rear / span : 0.5f);
        if (engineOut) *static_cast<float*>(out) = value;
        *result = engineOut ? 1 : 0;
        return true;
    }
    case kQueryNotify:
        *result = (type->carFlags & kCarNotify) ? 1 : 0;
        return true;
    default:
        break;
    }
    if (!car) return false;
    switch (code) {
    case kQueryAgent:
        *result = agentQuery(car, out);
        return true;
    case kQueryOutOfTraffic:
        *result = car->trafficAgent ? 0 : 1;
        return true;
    // boxQuery writes six floats through out, so only an engine argument is let through.
    case kQueryBox:
        *result = engineOut ? boxQuery(type, car, out) : 0;
        return true;
    default:
        return false;
    }
}
