/*
 * Turns creation text into a massless collision volume and keeps a running count of the contacts
 * reported for it. createInstance parses the text, makes the shape, builds a body on it and
 * subscribes the object to begin and end events, which handleEvent then counts. reCreate moves the
 * volume and can resize a sphere in place. destroyInstance takes the pieces down in reverse, body
 * before shape. The later calls work from the record's shape link and physics reference, which
 * stay empty when no shape could be made.
 */
#include "world/triggers/trigger_type.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "framework/world/replication.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/physics_world.h"
#include "runtime/containers/event_args.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"

#include <cstring>
#include <new>

namespace {

constexpr std::size_t kShapeWordMax = 64;
constexpr float kDefaultRadius = 10.0f;

// The shape word of the creation text: after the sixth comma, up to the next comma or blank.
void shapeWord(const char* params, char (&word)[kShapeWordMax + 1], const char** rest) {
    // Both outputs are cleared first, so a text with fewer than six commas returns an empty word
    // and a null rest, which createInstance turns into a sphere of radius 10.
    word[0] = 0;
    *rest = nullptr;
    const char* p = params;
    for (int commas = 0; commas < 6; ++commas) {
        p = std::strchr(p, ',');
        if (!p) return;
        ++p;
    }
    std::size_t n = 0;
    while (*p == ' ' || *p == '\t') ++p;
    while (*p && *p != ',' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
        // Characters past the limit are dropped while the scan goes on, so the dimensions after an
        // overlong word are still found.
        if (n < kShapeWordMax) word[n++] = *p;
        ++p;
    }
    // The dimensions count only when the comma directly follows the word: "0,0,0,0,0,0,box,1,2,3"
    // gives "box" and "1,2,3", but "box ,1,2,3" stops at the blank and leaves the defaults.
    word[n] = 0;
    *rest = *p == ',' ? p + 1 : nullptr;
}

}  // namespace

TriggerInstance::TriggerInstance() = default;
TriggerInstance::~TriggerInstance() = default;
PhysicsShape* TriggerInstance::shape() const { return shapeLink.owner<PhysicsShape>(); }

void registerTriggerType(bool install) { setGametypeFactory("trigger", install ? TriggerType::create : nullptr); }

Gametype* TriggerType::create(const char*, GameType*) { return new (std::nothrow) TriggerType; }

InstanceData* TriggerType::createInstance(const ResourceRef& owner, const char* params) {
    auto* t = new (std::nothrow) TriggerInstance;
    if (!t) return nullptr;
    ++instanceCount;
    t->ref.set(owner.node());
    const char* text = params ? params : "";
    Vector3 position{0.0f, 0.0f, 0.0f};
    Ypr angles{0.0f, 0.0f, 0.0f};
    scanText(text, "%f,%f,%f,%f,%f,%f", &position.x, &position.y, &position.z, &angles.y, &angles.p, &angles.r);
    char word[kShapeWordMax + 1];
    const char* rest = nullptr;
    shapeWord(text, word, &rest);
    float d[3] = {kDefaultRadius, 0.0f, 0.0f};
    if (rest) scanText(rest, "%f,%f,%f", &d[0], &d[1], &d[2]);

    // A mesh word gets fixed sizes of 1, so d1 to d3 have no effect on it. If no shape comes back,
    // the instance is still returned, without a body.
    PhysicsShape* shape = nullptr;
    if (!word[0] || strCompare(word, "sphere", true) == 0)
        shape = physicsWorld().createShape(0.0f, kGeometrySphere, d[0], 0.0f, 0.0f, nullptr);
    else if (strCompare(word, "box", true) == 0)
        shape = physicsWorld().createShape(0.0f, kGeometryBox, d[0], d[1], d[2], nullptr);
    else if (strCompare(word, "rod", true) == 0)
        shape = physicsWorld().createShape(0.0f, kGeometryRodZ, d[0], d[1], d[2], nullptr);
    else
        shape = physicsWorld().createShape(0.0f, kGeometryConvexMesh, 1.0f, 1.0f, 1.0f, word);
    if (shape) {
        t->shapeLink.moveTo(shape);
        // Massless, but not static: it is moved, and it meets static bodies too.
        shape->flags = (shape->flags | kShapeNoMeshTests) & ~kShapeStatic;
    }
    // load only raises the count, so it stays at 1 from the first instance until destroy resets
    // it.
    if (loadCount == 0) load();
    if (shape) {
        Matrix34 m;
        m.fromYpr(angles);
        PhysicsRef::create(t->physics, t->ref, shape, position, &m, nullptr);
        if (RigidBody* body = PhysicsRef::bodyOf(t->physics)) body->flags = (body->flags & ~kBodyDynamic) | kTriggerBodyFlags;
        // Its bound is its body's: a pack object without a bound of its own would hold every object
        // made beside it.
        GameRef::updateSpatial(t->ref);
    }
    GameRef::setEventMask(t->ref, kEventCollisionBegins | kEventCollisionEnds);
    if (ResourceNode* node = t->ref.node())
        if (auto* payload = dynamic_cast<GameInstancePayload*>(node->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f)))
            payload->payloadFlags |= kPayloadTrigger;
    t->occupants = 0;
    return t;
}

int TriggerType::destroyInstance(InstanceData* record, int) {
    auto* t = static_cast<TriggerInstance*>(record);
    if (!t) return 1;
    t->physics.destroy();
    t->physics.release();
    // The pointer is fetched before the unlink because shape() reads it through that same link.
    // The body built on the shape is already gone by then.
    if (PhysicsShape* shape = t->shape()) {
        t->shapeLink.unlink();
        physicsWorld().deleteShape(shape);
    }
    unlinkNetRecord(t);
    delete t;
    --instanceCount;
    return 1;
}

void TriggerType::reCreate(InstanceData* record, EventArgs* args) {
    auto* t = static_cast<TriggerInstance*>(record);
    if (!t || !args) return;
    Vector3 p{0.0f, 0.0f, 0.0f};
    Ypr a{0.0f, 0.0f, 0.0f};
    // Stays 0 when the text of the move carries no seventh value, and then the sphere keeps its
    // size.
    float radius = 0.0f;
    unpackEventArgs(*args, "fffffff", &p.x, &p.y, &p.z, &a.y, &a.p, &a.r, &radius);
    RigidBody* body = PhysicsRef::bodyOf(t->physics);
    PhysicsShape* shape = t->shape();
    CollisionGeometry* g = shape ? shape->getGeometry() : nullptr;
    const bool resized = radius > 0.0f && g && g->kind == kGeometrySphere;
    if (resized) {
        // The geometry is edited in place, so each size derived from the radius has to change with
        // it: radius 5 gives dimension1 and skin 5, and a bounding radius and half-extents of 5
        // plus the margin.
        g->dimension1 = g->skin = radius;
        g->boundingRadius = radius + kGeometryMargin;
        g->halfExtents = Vector3{radius + kGeometryMargin, radius + kGeometryMargin, radius + kGeometryMargin};
    }
    Matrix34 m;
    m.fromYpr(a);
    GameRef::setBodyTransform(t->physics, &p, &m);
    if (!body) return;
    // After the move, which refits the bound as a box: the sphere's own bound where it now is.
    if (resized)
        if (auto* node = dynamic_cast<InstanceNode*>(t->physics.node())) {
            const Vector3& c = body->currentState().position;
            node->bound.mode = kBoundSphere;
            node->bound.v[0] = c.x;
            node->bound.v[1] = c.y;
            node->bound.v[2] = c.z;
            node->bound.v[3] = radius + kGeometryMargin;
        }
    BodyState& now = body->currentState();
    now.velocity = Vector3{0.0f, 0.0f, 0.0f};
    now.setAngularVelocity(Vector3{0.0f, 0.0f, 0.0f});
    // Cleared in all the body's states, not just the current one, so that no state still marks its
    // pairs as tested at the old place.
    for (BodyState& s : body->states) s.flags &= ~kStatePairsTested;
}

int TriggerType::handleEvent(InstanceData* record, const ResourceRef&, int code, const EventParam&) {
    auto* t = static_cast<TriggerInstance*>(record);
    if (!t || !t->physics.node()) return 1;
    // Only the kind bits are compared, so other bits in the code don't matter. The count holds no
    // record of which body is inside; it relies on begins and ends arriving in pairs.
    if ((code & kEventKindMask) == kEventCollisionBegins) ++t->occupants;
    else if ((code & kEventKindMask) == kEventCollisionEnds) --t->occupants;
    return 1;
}
