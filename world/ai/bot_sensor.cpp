// A bot's sensor: a trigger sphere ahead of its car whose begin and end events become the
// avoidance records its steering plans round. Each record keeps its body's physics node, so a
// body that goes leaves its record without a body rather than a dangling one.
#include "world/ai/bot_type.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/body/rigid_body.h"
#include "physics/contact/joint.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/shape/collision_geometry.h"
#include "physics/shape/physics_shape.h"
#include "physics/tree/world_tree.h"
#include "resources/runtime_nodes.h"
#include "runtime/containers/event_args.h"
#include "runtime/core/format.h"
#include "runtime/core/memory.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Slot of the sensor's game type in system.rpk, tried by sensorType() before it builds a type of
// its own.
constexpr std::uint32_t kSensorLocal = 52;
// Inverse masses, so smaller means heavier: below 0.00001 is more than 100,000 kg and counts as
// static, and from there up to 0.01 (100 kg) counts as moving. Lighter bodies are ignored.
constexpr float kStaticBody = 0.00001f;  // 1/kg
constexpr float kHeavyBody = 0.01f;
constexpr std::uint32_t kIgnoredObject = 0x8000;  // a game object's flag: not an obstacle
constexpr float kSensorBase = 10.0f;              // m
// Full steering, 127 axis units, gives about 0.75 rad, the same figure placeSensor() caps the
// angle at.
constexpr float kSteerRadians = 0.0059055f;       // per axis unit

// A missing body or shape gives 0, the value of an infinitely heavy body, so sensed() files it as
// static rather than ignoring it.
float inverseMassOf(const RigidBody* root) {
    const PhysicsShape* shape = root ? root->getShape() : nullptr;
    return shape ? shape->inverseMass : 0.0f;
}

}  // namespace

// The game type of the sensors: the system pack's, or a run-time trigger type of our own.
bool BotType::sensorType(ResourceRef* out) {
    // The node is kept in sensorType_, so the pack lookup and the fallback run only while nothing
    // is bound. The fallback's size counts the text's closing zero.
    if (!sensorType_.node() && !bindPackResource(sensorType_, "system.rpk", kSensorLocal, U_TGAME)) {
        static const char kText[] = "native trigger\n";
        void* data = memAlloc(static_cast<std::ptrdiff_t>(sizeof kText));
        std::memcpy(data, kText, sizeof kText);
        sensorType_.set(
            createRuntimeNode(gameWorld().rootGameType(), U_TGAME, RIF_PARENTCOMPATIBLE, "bot_trigger", data, sizeof kText));
    }
    out->set(sensorType_.node());
    return out->node() != nullptr;
}

namespace {

// Null when nothing is controlled, the index is out of range or the slot's node is gone. The
// result points into the bot's controlled array, so use it before that array changes.
const ResourceRef* drivenCar(const BotInstance* b) {
    if (b->controlledCount <= 0 || b->currentIndex < 0 || b->currentIndex >= b->controlledCount) return nullptr;
    const ResourceRef& r = b->controlled[b->currentIndex];
    return r.node() ? &r : nullptr;
}

}  // namespace

void addShapePoints(AvoidanceRecord& r, const AvoidanceBody& body, const CollisionGeometry* g, float margin) {
    if (!g) return;
    if (g->kind == kGeometrySphere) {
        r.addPoint(body, Vector3{0.0f, 0.0f, 0.0f}, g->boundingRadius, g->boundingRadius);
        return;
    }
    if (g->kind != kGeometryBox && g->kind != kGeometryConvexMesh) return;
    const float hx = g->halfExtents.x, hy = g->halfExtents.y, hz = g->halfExtents.z;
    // Half extents less than 0.5 m apart count as square: 1.0 by 1.3 gives one circle of radius
    // 1.3 at the centre.
    if (std::fabs(hx - hz) < 0.5f) {
        r.addPoint(body, Vector3{0.0f, 0.0f, 0.0f}, std::max(hx, hz), hy);
        return;
    }
    const bool alongX = hx > hz;
    const float L = alongX ? hx : hz, S = alongX ? hz : hx;
    auto on = [&](float t) { return alongX ? Vector3{t, 0.0f, 0.0f} : Vector3{0.0f, 0.0f, t}; };
    // The centres sit one radius in from the ends, so the circles finish flush with the box. With
    // hx 0.9 and hz 2.2 they lie at z 1.3 and -1.3, each of radius 0.9.
    const Vector3 a = on(L - S), b = on(S - L);
    r.addPoint(body, a, S, hy);
    r.addPoint(body, b, S, hy);
    if (S > 0.5f) {
        for (float sx : {-1.0f, 1.0f})
            for (float sz : {-1.0f, 1.0f}) {
                const Vector3 corner{sx * hx, 0.0f, sz * hz};
                const float side = alongX ? sx : sz;
                // Each corner is paired with the circle at its own end: a lies on the positive
                // side of the long axis, b on the negative.
                r.addConePoint(body, corner, 0.1f, hy, side > 0.0f ? a : b, S, margin);
            }
    }
    // Between the end circles go as many as fit at a spacing of 2(S + margin). L 6, S 1 and margin
    // 0.5 give 10 / 3, so three circles, at 2.5, 0 and -2.5. L 2.2 and S 0.9 give 2.6 / 2.8, so
    // none.
    const int u = static_cast<int>(std::floor((2.0f * L - 2.0f * S) / (2.0f * (S + margin))));
    for (int i = 1; i <= u; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(u + 1);
        r.addPoint(body, on((L - S) - t * 2.0f * (L - S)), S, hy);
    }
}

// Does nothing when a sensor exists, so it can be called repeatedly. Without a car or a type it
// leaves the handle empty, and a later call tries again. The sphere starts at the car's position,
// under the car's parent node.
void BotType::makeSensor(BotInstance* b) {
    if (b->sensor.node()) return;
    const ResourceRef* car = drivenCar(b);
    ResourceRef type;
    if (!car || !sensorType(&type)) return;
    ResourceNode* parent = car->node()->parent();
    ResourceRef under;
    under.set(parent);
    Vector3 p{0.0f, 0.0f, 0.0f};
    GameRef::getPos(*car, &p);
    char params[160];
    formatText(params, "%f,%f,%f,0,0,0,sphere,%f", p.x, p.y, p.z, kSensorBase);
    GameInstanceNode* node = createGameInstanceNode(under, type, params, "bot_trigger");
    if (!node) return;
    b->sensor.set(node);
    GameRef::addNotification(b->sensor, b->ref, kEventCollisionBegins | kEventCollisionEnds, 0, EventParam(), nullptr);
    // createInstance() leaves the bot's mask at text events, so the two collision kinds are set
    // here as well as being requested from the sensor.
    GameRef::setEventMask(b->ref, kEventCollisionBegins | kEventCollisionEnds);
}

void BotType::dropSensor(BotInstance* b) {
    if (b->sensor.node()) {
        GameRef::remNotification(b->sensor, b->ref, kEventCollisionBegins | kEventCollisionEnds);
        gameWorld().queueDestroy(b->sensor);
    }
    b->sensor.release();
    // The entries of sensed are raw pointers into the records avoid owns, so the two lists are
    // emptied together, even when there was no sensor.
    b->avoid.clear();
    b->sensed.clear();
}

void BotType::placeSensor(BotInstance* b, const BotCarState& state) {
    if (!b->sensor.node()) return;
    const int mode = b->brain.driver.aiMode;
    const float reach = mode == kModeRace || mode == kModeFollow ? 55.0f : kSensorBase;
    // In race and follow modes the radius grows with speed: 35 at speed 10, and the full 55 from
    // 18 up. In other modes both limits are 10, so it stays at 10.
    const float radius = std::clamp(kSensorBase + 2.5f * state.speed, kSensorBase, reach);
    const float a = std::min(b->brain.driver.axis(kAxisSteer) * kSteerRadians, 0.75f);
    // The centre moves ahead by just what the radius gained, so the sphere's far side stays 10 m
    // behind the car at any speed.
    const float d = radius - kSensorBase;
    const Vector3& f = state.forward;
    // Turns the forward vector by the steering angle in the horizontal plane, so the sphere leans
    // into the bend. With forward (0, 0, -1) a positive angle moves the centre towards -x.
    const Vector3 c{state.position.x + d * std::cos(a) * f.x + d * std::sin(a) * f.z, state.position.y,
                    state.position.z + d * std::cos(a) * f.z - d * std::sin(a) * f.x};
    EventArgs args;
    if (args.pack("fffffff", c.x, c.y, c.z, 0.0f, 0.0f, 0.0f, radius)) GameRef::reCreate(b->sensor, &args);
    // A trigger is not integrated: moved by hand, its node has to ask for the pair tests itself.
    if (b->sensorRefresh > 0) --b->sensorRefresh;
    else queueNodeRefresh(b->sensor);
}

void BotType::sensed(BotInstance* b, int kind, const EventParam& param) {
    const auto* j = static_cast<const Joint*>(param.record(kEventRecordJoint));
    if (!j) return;
    RigidBody* first = j->first();
    RigidBody* second = j->second();
    // The sensor may be either body of the joint, so the other one is picked by comparing owners.
    RigidBody* other = first && first->owner.node() == b->sensor.node() ? second : first;
    if (kind == kEventCollisionEnds) {
        const ResourceNode* gone = other ? other->node.node() : nullptr;
        // An end event also sweeps out records whose body node has gone. When the event names no
        // body, gone is null and only those are removed.
        std::erase_if(b->avoid, [&](const std::unique_ptr<BotAvoidance>& e) {
            return !e->bodyNode.node() || e->bodyNode.node() == gone;
        });
        return;
    }
    if (!other) return;
    RigidBody* root = other->attachmentRoot();
    const ResourceRef* car = drivenCar(b);
    const CarInstance* driven = car ? carOf(*car) : nullptr;
    // Comparing attachment roots also skips parts attached to the bot's own car.
    if (driven && root == driven->topBody()) return;  // the bot's own car
    auto e = std::make_unique<BotAvoidance>();
    const float im = inverseMassOf(root);
    // The root's mass decides, not that of the part touched: a 1500 kg car (0.00067) is moving, a
    // 50 kg object (0.02) is ignored.
    e->record.kind = im < kStaticBody ? kAvoidStatic : im < kHeavyBody ? kAvoidMoving : kAvoidIgnored;
    if (const GameInstanceNode* o = dynamic_cast<const GameInstanceNode*>(root ? root->owner.node() : nullptr);
        o && (o->flags & kIgnoredObject))
        e->record.kind = kAvoidIgnored;
    e->record.rival = root && b->rival.node() && root->owner.node() == b->rival.node();
    e->record.followed = root && b->followTarget.node() && root->owner.node() == b->followTarget.node();
    // The node is that of the touched body, not its root, because refreshSensed() reads this same
    // body's state and the shape points are in its frame.
    e->bodyNode.set(other->node.node());
    const BodyState& st = other->currentState();
    e->body.position = st.position;
    e->body.rotation = st.rotation;
    e->body.velocity = st.velocity;
    addShapePoints(e->record, e->body, other->geometry(), b->brain.driver.roadMargin);
    b->avoid.push_back(std::move(e));
}

// Run each step before the AI reads sensed. A record whose body has gone is still passed on, with
// a null body. Ignored ones stay in avoid, so their end event can find them, but are not passed
// on.
void BotType::refreshSensed(BotInstance* b) {
    b->sensed.clear();
    for (const std::unique_ptr<BotAvoidance>& e : b->avoid) {
        const RigidBody* body = e->bodyNode.node() ? PhysicsRef::bodyOf(e->bodyNode) : nullptr;
        if (body) {
            const BodyState& st = body->currentState();
            e->body.position = st.position;
            e->body.rotation = st.rotation;
            e->body.velocity = st.velocity;
        }
        if (e->record.kind != kAvoidIgnored) b->sensed.push_back(SensedObstacle{&e->record, body ? &e->body : nullptr});
    }
}
