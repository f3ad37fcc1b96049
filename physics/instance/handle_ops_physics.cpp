/*
 * Works on bodies through resource handles: it makes a body with its instance node, resolves a
 * handle to a body, sets a pose by hand and hangs a camera on a body. Payload contents are reached
 * through function pointers in one static table, and until those are installed lookups give null.
 * A handle resolves to a payload and that to a body; posing and camera creation both return 0 when
 * no body comes out.
 */
#include "physics/instance/handle_ops_physics.h"

#include "framework/config_settings.h"
#include "framework/handles/handle_ops.h"
#include "framework/world/game_world.h"
#include "resources/handle_ops.h"

#include "physics/body/rigid_body.h"
#include "physics/physics_world.h"
#include "physics/shape/physics_shape.h"
#include "resources/resource_engine.h"

PhysicsHandleHooks& physicsHandleHooks() {
    static PhysicsHandleHooks hooks;
    return hooks;
}

namespace {

NodePayload* instancePayload(const ResourceRef& ref) { return ref.fetch(0xA0000000u, 0.0f, 0.0f, 0.0f); }

RigidBody* bodyOfPayload(NodePayload* payload) {
    return payload && physicsHandleHooks().bodyOf ? physicsHandleHooks().bodyOf(payload) : nullptr;
}

}  // namespace

int PhysicsRef::create(ResourceRef& ref, const ResourceRef& owner, PhysicsShape* shape, const Vector3& position,
                       const Matrix34* rotation, const char* name) {
    RigidBody* body = physicsWorld().createBody(shape, position, rotation);
    ResourceNode* node =
        physicsHandleHooks().createInstance ? physicsHandleHooks().createInstance(owner, body, name) : nullptr;
    ref.set(node);
    if (body) {
        body->node.set(node);
        body->owner.set(owner.node());
    }
    if (node && (node->flags & RIF_UPDATEABLE)) resourceEngine().requestUpdate(node, 0.1f, 0.0f, 0.0f);
    return 1;
}

NodePayload* PhysicsRef::getInstance(const ResourceRef& ref) {
    NodePayload* payload = instancePayload(ref);
    if (!payload) return nullptr;
    // A payload without a body gets its node destroyed, while a handle that yields no payload is
    // left alone.
    if (bodyOfPayload(payload)) return payload;
    ref.destroy();
    return nullptr;
}

RigidBody* PhysicsRef::bodyOf(const ResourceRef& ref) { return bodyOfPayload(instancePayload(ref)); }

int GameRef::setBodyTransform(const ResourceRef& instance, const Vector3* position, const Matrix34* rotation) {
    RigidBody* body = PhysicsRef::bodyOf(instance);
    if (!body) return 0;
    Vector3 p{0.0f, 0.0f, 0.0f};
    if (position) p = *position;
    Matrix34 r;
    if (rotation) r = *rotation;
    else r.identity();

    // The pose of the body is that of its parent composed with the attachment: the parent's
    // rotation is R Mᵀ and its position p - (R Mᵀ) offset.
    while (body->attachment && body->parent && (body->flags & kBodyAttached)) {
        const BodyAttachment& a = *body->attachment;
        Matrix34 mt;
        mt.setTranspose(a.matrix);
        Matrix34 up;
        up.setProduct(r, mt);
        // With identity matrices, an offset of (0, 1, 0) and p at (0, 5, 0), the parent lands at
        // (0, 4, 0). That pose is the input of the next pass, so a chain of attachments is climbed
        // one body at a time.
        Vector3 shift;
        shift.rotate(up, a.offset);
        p.sub(p, shift);
        r = up;
        body = body->parent;
    }

    BodyState& c = body->currentState();
    // Both limits are squared distances: a move counts beyond 0.001, so a shift of 0.0005 (2.5e-7
    // squared) is ignored.
    bool turned = r.distanceSquared(c.rotation) > 1e-8f;
    bool moved = p.distanceSquared(c.position) > 1e-6f;
    if (turned) {
        c.rotation = r;
        c.orientation.fromMatrix(r);
    }
    if (moved) c.position = p;
    if (!turned && !moved) return 0;

    // The next state takes the same pose, so interpolating between the two does not sweep from the
    // old place. World inertia depends on rotation, hence its update after the pose is written and
    // before the copy.
    BodyState& n = body->nextState();
    n.position = c.position;
    n.rotation = c.rotation;
    n.orientation = c.orientation;
    body->updateWorldInertia();
    n.worldInverseInertia = c.worldInverseInertia;
    body->placeAttachedBoth();
    return 1;
}

int CameraRef::createInternal(ResourceRef& ref, const ResourceRef& parent, const Vector3& position, const Ypr& orientation,
                              float angleOfView, int occlusion) {
    RigidBody* body = PhysicsRef::bodyOf(parent);
    if (!body) return 0;
    ResourceRef type;
    if (resourceRefHooks().createRenderCamera)
        type.set(resourceRefHooks().createRenderCamera(gameWorld().defaultCamera(), 0.75f, angleOfView,
                                                       GetConfigDataFloat("camera_int_clipplane"),
                                                       GetConfigDataFloat("camera_int_viewrange"), 0.0f, 1.0f, occlusion));
    ref.create(body->node, type, "cam");
    // The bone is looked up through ref, so the instance has to be created first.
    RenderRef::setMatrix(ref, RenderRef::getBoneId(ref, "bone00"), nullptr, &orientation, &position);
    return 1;
}
