/*
 * Implements the "camera" type: a small sphere in the physics world, moved by forces and torques,
 * with a render camera hung on it. Text events reach command, which sets targets, offsets and
 * gains. control turns the controller's axes into an input force and torque and eases the angle of
 * view; drive turns targets and input into forces for one physics step and writes the view values
 * to the render camera. animate adds steps for the camera's body alone while the world runs slow.
 * Settings read by the constructor are the defaults for new cameras and for several commands.
 */
#include "world/player/camera_type.h"

#include "framework/config_settings.h"
#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/script_api/engine_values.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/body/rigid_body.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/physics_world.h"
#include "physics/shape/collision_geometry.h"
#include "physics/shape/physics_shape.h"
#include "render/scene/instances/runtime_creators.h"
#include "resources/typed/physics_body_node.h"
#include "resources/typed/render_type_nodes.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"
#include "runtime/math/ypr.h"
#include "vehicles/drive/driver_inputs.h"

#include <cmath>
#include <new>

namespace {

constexpr float kMass = 0.05f;
constexpr float kRadius = 0.15f;
constexpr float kPi = 3.14159265f;
constexpr int kWordSize = 32;
constexpr int kInfoBody = 1;
constexpr int kInfoPosition = 2;
constexpr int kInfoFlag = 10;
constexpr int kInfoView = 34;
constexpr int kInfoCallsMore = 48;
// What a command's missing numbers read as.
constexpr Vector3 kLookOffset{0.0f, 0.0f, -5.0f};
constexpr Vector3 kMoveOffset{0.0f, 1.0f, 3.0f};
constexpr float kMinDistance = 2.5f;
constexpr float kMaxDistance = 10.0f;
constexpr float kSmooth = 0.5f;
constexpr float kZoomRate = 3.0f;
constexpr float kPitch = -0.3f;
constexpr float kMaxPitch = 1.3f;

Vector3 operator+(Vector3 a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 operator-(Vector3 a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 operator*(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float lengthSquared(const Vector3& v) { return v.dot(v); }
Vector3 turned(const Matrix34& m, const Vector3& v) {
    Vector3 out;
    out.rotate(m, v);
    return out;
}
Vector3 crossOf(const Vector3& a, const Vector3& b) {
    Vector3 out;
    out.cross(a, b);
    return out;
}

float clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Lets an angle error take the short way round: 3.5 becomes about -2.78.
float wrapped(float a) {
    while (a > kPi) a -= 2.0f * kPi;
    while (a < -kPi) a += 2.0f * kPi;
    return a;
}

float setting(const char* name, float fallback) {
    return hasConfigField(name, "F") == 1 ? GetConfigDataFloat(name) : fallback;
}

RigidBody* bodyOf(const CameraInstance* c) { return PhysicsRef::bodyOf(c->body); }

// The camera's own axis value from its controlling player (query 67).
float axisOf(const CameraInstance* c, int axis) { return driverAxis(c->controller, axis); }

// Also clears the lowest flag of the body's next state, which wakeRoot leaves alone. drive uses
// wakeRoot for roll levelling and the orbit push, and this one for its other forces except the
// pitch limit, which wakes nothing.
void keepAwake(RigidBody* b) {
    b->nextState().flags &= ~1u;
    if (b->isAsleep()) b->attachmentRoot()->wake();
}

void wakeRoot(RigidBody* b) {
    if (b->isAsleep()) b->attachmentRoot()->wake();
}

float yawOf(const Matrix34& m) {
    Ypr a{};
    a.fromMatrix(m);
    return a.y;
}
float pitchOf(const Matrix34& m) {
    Ypr a{};
    a.fromMatrix(m);
    return a.p;
}
float rollOf(const Matrix34& m) {
    Ypr a{};
    a.fromMatrix(m);
    return a.r;
}

// A target's point and velocity, and the orientation of the body it names (identity when none).
struct TargetPoint {
    Vector3 point{0, 0, 0};
    Vector3 velocity{0, 0, 0};
    Matrix34 orientation{};
    bool isInstance = false;
    RigidBody* body = nullptr;
};

// Resolves a target in one of four ways. Without a node the offset itself is the world point; a
// game object gives its position plus the offset turned by the body it names; a physics body gives
// a point fixed to it; other nodes give their position plus the unturned offset. Only the physics
// body sets isInstance, on which drive bases the target's size and the use of its velocity when
// moving.
TargetPoint targetPoint(const ResourceRef& target, const Vector3& offset, bool yawOnly) {
    TargetPoint t;
    t.orientation.identity();
    ResourceNode* node = target.node();
    if (!node) {
        t.point = offset;
        return t;
    }
    if (node->type == U_IGAME) {
        GameRef::getPos(target, &t.point);
        GameRef::getVel(target, &t.velocity);
        ResourceRef named;
        gameWorld().getInfo(target, kInfoBody, &named);
        Vector3 p{0, 0, 0}, v{0, 0, 0};
        Matrix34 r{};
        if (named.node() && gameWorld().physics().bodyState(named, &p, &v, &r)) t.orientation = r;
        t.point = t.point + turned(t.orientation, offset);
        return t;
    }
    if (RigidBody* b = PhysicsRef::bodyOf(target)) {
        t.isInstance = true;
        t.body = b;
        const Matrix34& r = b->currentState().rotation;
        // Turns the offset by heading alone, so the point does not swing when the body pitches or
        // rolls.
        if (yawOnly) {
            Matrix34 yaw;
            yaw.fromYpr(Ypr{yawOf(r), 0.0f, 0.0f});
            t.point = b->currentState().position + turned(yaw, offset);
        } else {
            b->localToWorld(&offset, t.point);
        }
        b->getPointVelocity(&offset, t.velocity);
        t.orientation = r;
        return t;
    }
    GameRef::getPos(target, &t.point);
    t.point = t.point + offset;
    return t;
}

// The render camera's type payload, where fov, clip and range go.
RenderCameraPayload* renderCamera(const CameraInstance* c) {
    // Null when the view camera has no node or another payload, so callers test the result.
    return c->viewCamera.node() ? dynamic_cast<RenderCameraPayload*>(c->viewCamera.node()->getPayload(1.0f)) : nullptr;
}

}  // namespace

Gametype* CameraType::create(const char*, GameType*) { return new (std::nothrow) CameraType; }

CameraType::CameraType() {
    aov = setting("camera_AOV", 90.0f);
    // A factor on the angle, not a replacement: 90 with a factor of 0.8 gives 72.
    if (hasConfigField("camera_FOV", "F") == 1) aov *= GetConfigDataFloat("camera_FOV");
    torque = setting("camera_torque", 1.0f);
    force = setting("camera_force", 1.0f);
    damping = setting("camera_damping", 1.0f);
    // Negated because drive adds this factor times the sideways velocity, and only a negative
    // factor slows it. The "force" command takes its third number with its sign, so damping given
    // there has to be negative.
    perpDamping = -setting("camera_perpdamping", 1.0f);
    maxForce = setting("camera_max_force", 1.0f);
    // Written so that a NaN also falls back to 1; drive scales forces down to this length.
    if (!(maxForce > 0.0f)) maxForce = 1.0f;
    clipPlane = setting("camera_ext_clipplane", 0.5f);
    viewRange = setting("camera_ext_viewrange", 700.0f);
}

CameraType::~CameraType() { releaseShape(); }

PhysicsShape* CameraType::sharedShape() const { return shape.owner<PhysicsShape>(); }

// Unlinks the reference before the shape is deleted. The count returns to 0 so that the next
// createInstance loads again; a second call finds no shape and deletes nothing.
void CameraType::releaseShape() {
    if (PhysicsShape* s = sharedShape()) {
        shape.unlink();
        physicsWorld().deleteShape(s);
    }
    loadCount = 0;
}

void CameraType::load() {
    // One shape serves all cameras of the type. Without it createInstance still makes a record,
    // but one with no body, for which drive and animate return at once.
    if (loadCount++ > 0 || sharedShape() || !physicsWorld().isInitialized()) return;
    PhysicsShape* made = physicsWorld().createShape(kMass, kGeometrySphere, kRadius, 0.0f, 0.0f, nullptr);
    if (!made) return;
    made->flags &= ~kShapeDeletedWithBody;  // it stays with the type
    shape.moveTo(made);
    PhysicsShape* shape = made;
    shape->linearDrag *= 10.0f;
    shape->angularDrag = -0.2f * kMass;
    // Without friction the sphere slides along what it touches.
    if (CollisionGeometry* g = shape->getGeometry()) g->friction = 0.0f;
}

void CameraType::destroy() { releaseShape(); }

InstanceData* CameraType::createInstance(const ResourceRef& owner, const char* params) {
    Vector3 at{0, 0, 0};
    Ypr turn{0, 0, 0};
    std::int32_t flags = 0;
    float valueA = 1.0f, valueB = 0.0f, clip = clipPlane, range = viewRange;
    // Numbers are taken in order up to the first one missing, and the rest keep the defaults set
    // above.
    scanText(params ? params : "", "%f,%f,%f,%f,%f,%f,%d,%f,%f,%f,%f", &at.x, &at.y, &at.z, &turn.y, &turn.p, &turn.r,
             &flags, &valueA, &valueB, &clip, &range);
    if (loadCount == 0) load();
    auto* c = new (std::nothrow) CameraInstance;
    if (!c) return nullptr;
    ++instanceCount;
    c->ref.set(owner.node());
    c->torque = torque;
    c->springForce = force;
    c->springDamping = damping;
    c->perpDamping = perpDamping;
    c->aov = c->aovTarget = aov;
    c->clipPlane = clip;
    c->viewRange = range;
    c->targetOrientation.identity();
    // The flags combine: 6 makes a listener (2) with autozoom (4).
    c->flagBit0 = flags & 1;
    c->listener = (flags >> 1) & 1;
    if (flags & 4) c->cameraFlags |= kCameraAutozoom;
    if (flags & 8) c->cameraFlags |= kCameraPitchHold;
    if (flags & 16) c->cameraFlags |= kCameraNoCollision;

    if (PhysicsShape* shape = sharedShape(); shape && physicsHandleHooks().createInstance) {
        Matrix34 r;
        r.fromYpr(turn);
        PhysicsRef::create(c->body, owner, shape, at, &r, "camera");
        if (RigidBody* b = bodyOf(c)) {
            // Gravity is off because drive supplies the forces that hold the camera up.
            b->flags |= kBodyNoGravity | kBodyNoRayCast;
            if (c->cameraFlags & kCameraNoCollision) b->flags |= kBodyNoCollision;
        }
    }
    c->viewCamera.set(createRenderCameraNode(ResourceRef(), 0.75f, c->aov, c->clipPlane, c->viewRange, 0.0f, 1.0f, 1));
    if (RenderCameraPayload* rc = renderCamera(c)) {
        rc->lodBias = valueB;
        rc->lodAmplitude = valueA;
    }
    ResourceRef ground;
    GameRef::getGround(owner, &ground);
    c->viewInstance.create(ground.node() ? ground : owner, c->viewCamera, "r_camera");
    // Hangs the view on the body, so the picture follows the physics without copying positions.
    if (c->viewInstance.node() && c->body.node())
        RenderRef::attachChild(c->viewInstance, RenderRef::getBoneId(c->viewInstance, "bone00"), &c->body, nullptr, nullptr);
    if (GameInstancePayload* p = payloadOf(c, kUseLoadNow | kUseNoUpdate)) p->eventMask = kEventImpact | kEventText;
    return c;
}

int CameraType::destroyInstance(InstanceData* record, int) {
    auto* c = static_cast<CameraInstance*>(record);
    if (!c) return 1;
    // Must come before the body is destroyed, as the listener is attached to it.
    if (c->listener && c->body.node()) gameWorld().detachListener(c->body);
    // The view instance goes before the camera node it was made from.
    for (ResourceRef* r : {&c->body, &c->viewInstance, &c->viewCamera})
        if (r->node()) r->destroy();
    delete c;
    --instanceCount;
    return 1;
}

int CameraType::getInfo(InstanceData* record, int code, void* out) {
    auto* c = static_cast<CameraInstance*>(record);
    // These answers hold for the type as a whole and come before the null test, so they also work
    // without a record.
    switch (code) {
    case kWantsControl:
    case kWantsDrive:
    case kWantsAnimate:
    case kInfoCallsMore:
        return 1;
    default:
        break;
    }
    if (!c) return 0;
    // out is written only when it is marked as an engine argument. Otherwise the body and view
    // queries still return their ids, while the position query, which has no other way to answer,
    // returns 0.
    const bool engine = out && queryArgumentOf(out) == QueryArgument::Engine;
    switch (code) {
    case kInfoBody:
        if (engine) static_cast<ResourceRef*>(out)->set(c->body.node());
        return static_cast<int>(c->body.id());
    case kInfoPosition:
        if (!engine) return 0;
        return gameWorld().physics().bodyState(c->body, static_cast<Vector3*>(out), nullptr, nullptr) ? 1 : 0;
    case kInfoFlag:
        return c->flagBit0;
    case kInfoView:
        if (engine) static_cast<ResourceRef*>(out)->set(c->viewInstance.node());
        return static_cast<int>(c->viewInstance.id());
    default:
        return 0;
    }
}

int CameraType::handleEvent(InstanceData* record, const ResourceRef&, int code, const EventParam& param) {
    auto* c = static_cast<CameraInstance*>(record);
    // A camera without a body ignores commands. The result is 1 whether or not the event was used.
    if (!c || !c->body.node() || (code & static_cast<int>(kEventKindMask)) != kEventText || !param.text()) return 1;
    command(c, param.text());
    return 1;
}

// Most branches write defaults first and then scan over them, so a number left out means its
// default and not the earlier value; "%*s" skips the command word. Unknown words change nothing.
// Order matters between commands: look and move end a pitch hold, and height resets the pitch
// limit, so pitch and maxpitch belong after them.
void CameraType::command(CameraInstance* c, const char* text) {
    char word[kWordSize] = "";
    scanText(text, "%s", word);
    auto is = [&](const char* name) { return strCompare(word, name, true) == 0; };
    SceneService& scene = gameWorld().scene();
    // An id of 0 only releases, which is how a command clears a target.
    auto bindAny = [](ResourceRef& ref, std::int32_t id) {
        ref.release();
        if (id) ref.bind(static_cast<std::uint32_t>(id));
    };

    if (is("render")) {
        std::int32_t viewport = 0, unused = 0, order = 0;
        // The second and third numbers are read only to reach the fourth, the order.
        scanText(text, "%*s %d %d %d %d", &viewport, &unused, &unused, &order);
        // Small negative orders become 0 before the cast to unsigned: -5 gives 0, while -70000
        // passes unchanged.
        if (order >= -65535 && order <= -1) order = 0;
        ResourceRef vp;
        if (viewport && vp.bindTyped(static_cast<std::uint32_t>(viewport), U_VIEWPORT)) {
            scene.cameraAttach(vp, c->viewInstance);
            scene.cameraActivate(vp, c->viewInstance, static_cast<std::uint32_t>(order));
            if (c->listener) gameWorld().attachListener(c->body);
        }
        c->viewRange = setting("camera_ext_viewrange", c->viewRange);
        if (RenderCameraPayload* rc = renderCamera(c)) {
            const EngineValues& values = engineValues();
            // The render camera's planes hold ten times the instance's values: a range of 700 is
            // written as 7000. drive writes the same product again.
            rc->farPlane = c->viewRange * 10.0f;
            rc->fogColour = static_cast<std::uint32_t>(values.fogColour);
            rc->fogStart = values.fogNear;
            rc->fogEnd = values.fogFar;
            rc->sceneAtOrigin = 0;
        }
    } else if (is("hide")) {
        std::int32_t viewport = 0;
        scanText(text, "%*s %d", &viewport);
        ResourceRef vp;
        if (viewport == 0) {
            scene.viewportDeactivate(c->viewInstance);
        } else if (vp.bindTyped(static_cast<std::uint32_t>(viewport), U_VIEWPORT)) {
            scene.cameraDeactivate(vp, c->viewInstance);
            scene.cameraDetach(vp, c->viewInstance);
        }
        if (c->listener) gameWorld().detachListener(c->body);
    } else if (is("activate")) {
        std::int32_t id = 0;
        scanText(text, "%*s %d", &id);
        c->controller.release();
        c->controller.bindTyped(static_cast<std::uint32_t>(id), U_IGAME);
        // Puts the camera in free flight: control reads the full set of movement axes, and drive
        // skips the target forces. The targets are released, so after "deactivate" the camera has
        // none until a new look, move or follow.
        c->flags |= kCameraActivated;
        c->moveTarget.release();
        c->lookTarget.release();
        if (c->viewInstance.node())
            RenderRef::attachChild(c->viewInstance, RenderRef::getBoneId(c->viewInstance, "bone00"), &c->body, nullptr, nullptr);
    } else if (is("deactivate")) {
        c->controller.release();
        c->flags &= ~kCameraActivated;
    } else if (is("control")) {
        std::int32_t id = 0;
        scanText(text, "%*s %d", &id);
        // Leaves the activated flag alone. Without it the controller swings the camera about its
        // target instead of flying it.
        c->controller.release();
        c->controller.bindTyped(static_cast<std::uint32_t>(id), U_IGAME);
    } else if (is("look")) {
        std::int32_t id = 0;
        Vector3 direction{0, 0, 0};
        // Starts from the camera's present torque, not the type's, so a missing or non-positive
        // number keeps what is set.
        float torque = c->torque;
        c->lookOffset = kLookOffset;
        scanText(text, "%*s %d %f,%f,%f %f,%f,%f %f", &id, &c->lookOffset.x, &c->lookOffset.y, &c->lookOffset.z,
                 &direction.x, &direction.y, &direction.z, &torque);
        // Has to be tested before the new target is bound. A first target is taken up at once,
        // while a change from one target to another glides over from the smoothed point.
        if (!c->lookTarget.node()) c->cameraFlags |= kCameraLookRestart;
        bindAny(c->lookTarget, id);
        direction.normalize();
        // Without a usable direction the camera looks along its own -Z.
        c->viewDirection = lengthSquared(direction) > 0.0f ? direction : Vector3{0.0f, 0.0f, -1.0f};
        if (torque > 0.0f) c->torque = torque;
        c->orbitGain = 0.0f;
        c->cameraFlags &= ~kCameraPitchHold;
        // 0 makes drive take the bounding radius of the new target as its size, if that is a
        // physics body.
        c->zoomSize = 0.0f;
    } else if (is("move")) {
        std::int32_t id = 0;
        c->moveOffset = kMoveOffset;
        c->distance = 0.0f;
        c->mountPoint = Vector3{0.0f, 0.0f, 0.0f};
        scanText(text, "%*s %d %f,%f,%f %f %f,%f,%f", &id, &c->moveOffset.x, &c->moveOffset.y, &c->moveOffset.z,
                 &c->distance, &c->mountPoint.x, &c->mountPoint.y, &c->mountPoint.z);
        if (!c->moveTarget.node()) c->cameraFlags |= kCameraMoveRestart;
        bindAny(c->moveTarget, id);
        c->orbitGain = 0.0f;
        c->cameraFlags &= ~kCameraPitchHold;
        // Widens the limits to hold the new distance, or the clamp in control would pull the
        // camera away from it: a distance of 12 raises a maximum of 10 to 12.
        if (c->minDistance > c->distance) c->minDistance = c->distance;
        if (c->maxDistance < c->distance) c->maxDistance = c->distance;
    } else if (is("dist")) {
        c->minDistance = kMinDistance;
        c->maxDistance = kMaxDistance;
        scanText(text, "%*s %f %f", &c->minDistance, &c->maxDistance);
    } else if (is("smooth")) {
        c->lookSmooth = c->moveSmooth = kSmooth;
        scanText(text, "%*s %f %f", &c->lookSmooth, &c->moveSmooth);
    } else if (is("torque")) {
        c->torque = torque;
        scanText(text, "%*s %f", &c->torque);
    } else if (is("force")) {
        c->springForce = force;
        c->springDamping = damping;
        c->perpDamping = perpDamping;
        scanText(text, "%*s %f %f %f", &c->springForce, &c->springDamping, &c->perpDamping);
    } else if (is("zoom")) {
        c->aovTarget = aov;
        c->zoomRate = kZoomRate;
        scanText(text, "%*s %f %f", &c->aovTarget, &c->zoomRate);
        c->aovTarget = clamp(c->aovTarget, 5.0f, 120.0f);
    } else if (is("autozoom")) {
        std::int32_t on = 0;
        c->zoomSize = 0.0f;
        c->zoomBlend = 1.0f;
        c->zoomLead = 0.0f;
        scanText(text, "%*s %d %f %f %f", &on, &c->zoomSize, &c->zoomBlend, &c->zoomLead);
        if (on)
            c->cameraFlags |= kCameraAutozoom;
        else
            c->cameraFlags &= ~kCameraAutozoom;
    } else if (is("angle")) {
        c->orbitAngle = 0.0f;
        c->orbitGain = 0.0f;
        c->orbitRate = 0.0f;
        c->orbitStart = -1.0f;
        scanText(text, "%*s %f %f %f %f", &c->orbitAngle, &c->orbitGain, &c->orbitRate, &c->orbitStart);
        // Without a start time one is worked back, so that the orbit sets out from the present
        // bearing instead of jumping. A camera 1 rad ahead at a rate of 0.5 started 2 s ago; when
        // simulating at a time scale of 0.5 that is 1 s, because drive divides the elapsed time by
        // the scale. The bearing and target orientation are those of the last drive.
        if (c->orbitRate != 0.0f && c->orbitStart < 0.0f) {
            float behind = (std::atan2(-c->toMove.x, -c->toMove.z) - yawOf(c->targetOrientation)) / c->orbitRate;
            const float scale = gameWorld().timeScale();
            if ((c->cameraFlags & kCameraSimulate) && scale > 0.00001f) behind *= scale;
            c->orbitStart = physicsWorld().time - behind;
        }
    } else if (is("roll")) {
        c->roll = 0.0f;
        scanText(text, "%*s %f", &c->roll);
    } else if (is("height")) {
        c->height = 0.0f;
        scanText(text, "%*s %f", &c->height);
        // With a held height the camera may tilt much less before drive pushes back.
        c->maxPitch = c->height != 0.0f ? 0.3f : 1.3f;
    } else if (is("pitch")) {
        c->pitch = kPitch;
        scanText(text, "%*s %f", &c->pitch);
        // A value of a quarter turn or more, such as 2, ends the hold; the word alone holds -0.3.
        if (std::fabs(c->pitch) < 1.5708f)
            c->cameraFlags |= kCameraPitchHold;
        else
            c->cameraFlags &= ~kCameraPitchHold;
    } else if (is("maxpitch")) {
        c->maxPitch = kMaxPitch;
        scanText(text, "%*s %f", &c->maxPitch);
    } else if (is("follow")) {
        std::int32_t id = 0;
        scanText(text, "%*s %d", &id);
        // One id serves both targets. The distance and the smoothing state stay as they were.
        bindAny(c->moveTarget, id);
        bindAny(c->lookTarget, id);
        c->moveOffset = Vector3{0, 0, 0};
        c->lookOffset = Vector3{0, 0, 0};
        c->orbitGain = 0.0f;
        c->zoomSize = 0.0f;
    } else if (is("simulate")) {
        std::int32_t on = 0;
        scanText(text, "%*s %d", &on);
        if (on)
            c->cameraFlags |= kCameraSimulate;
        else
            c->cameraFlags &= ~kCameraSimulate;
    }
}

// Rebuilds the input from nothing at each call; drive applies it until the next one.
void CameraType::control(InstanceData* record, float dt) {
    auto* c = static_cast<CameraInstance*>(record);
    if (!c) return;
    c->inputForce = Vector3{0, 0, 0};
    c->inputTorque = Vector3{0, 0, 0};
    if (c->controller.node() && (c->flags & kCameraActivated)) {
        c->inputForce = Vector3{-2.0f * axisOf(c, 4), 2.0f * axisOf(c, 5), -2.0f * axisOf(c, 6) + 1000.0f * axisOf(c, 10)} * 3.0f;
        c->inputTorque = Vector3{0.5f * axisOf(c, 2) - 20.0f * axisOf(c, 8), 0.5f * axisOf(c, 1) - 20.0f * axisOf(c, 7),
                                 0.5f * axisOf(c, 3)};
        // Makes torque times frame time independent of the frame length, so a given axis value
        // turns the camera equally at any frame rate. At dt 0.02 the factor is 0.05.
        if (dt > 0.0f) c->inputTorque = c->inputTorque * (0.001f / dt);
        // One call changes the target angle by a tenth at most.
        c->aovTarget = clamp(c->aovTarget * (1.0f + clamp(0.5f * axisOf(c, 11), -0.1f, 0.1f)), 1.0f, 120.0f);
    } else if (c->controller.node()) {
        const float a7 = axisOf(c, 7), a8 = axisOf(c, 8);
        Vector3 f{-400.0f * a7, 400.0f * a8, 0.0f};
        const float length = f.length();
        // Caps the push at 10 but keeps its direction.
        if (length > 10.0f) f = f * (10.0f / length);
        c->inputForce = f;
        if (c->lookTarget.node()) c->inputTorque = Vector3{-4.0f * c->torque * a8, -4.0f * c->torque * a7, 0.0f};
        // Scales the distance, so far cameras move faster: from 5, an axis value of 0.1 at dt 0.02
        // gives a factor of 1.2 and a distance of 6, if the limits allow it.
        c->distance = clamp(c->distance * (1.0f + 100.0f * axisOf(c, 10) * dt), c->minDistance, c->maxDistance);
    }
    // Closes a share of the gap: at rate 3 and dt 0.02 it is 6 %, so from 90 towards 60 the first
    // call gives 88.2.
    c->aov += (c->aovTarget - c->aov) * c->zoomRate * dt;
    // A narrow view turns more slowly, to keep aiming steady: at 45 degrees the torque is halved.
    c->inputTorque = c->inputTorque * (c->aov / 90.0f);
}

// Adds up independent forces and torques for one step of length h. Most are applied only above a
// small threshold, so a camera that has settled is not kept awake by tiny corrections.
void CameraType::drive(InstanceData* record, float h) {
    auto* c = static_cast<CameraInstance*>(record);
    RigidBody* b = c ? bodyOf(c) : nullptr;
    if (!b) return;
    const BodyState& s = b->currentState();
    const Matrix34& R = s.rotation;
    const Vector3& v = s.velocity;
    const Vector3& w = s.angularVelocity;
    Vector3 axisX, axisZ;
    R.getColumn(0, axisX);
    R.getColumn(2, axisZ);
    PhysicsWorld& world = physicsWorld();
    const float scale = gameWorld().timeScale();
    const bool simulating = (c->cameraFlags & kCameraSimulate) != 0;

    // Roll levelling.
    const Vector3 level{0.0f, 0.0f, -0.3f * ((rollOf(R) - c->roll) + 0.03f * w.dot(axisZ))};
    if (lengthSquared(level) > 0.000001f) {
        b->addLocalTorque(level);
        wakeRoot(b);
    }
    // Input.
    if (lengthSquared(c->inputForce) > 0.000001f || lengthSquared(c->inputTorque) > 1e-10f) {
        b->addLocalForce(c->inputForce, nullptr);
        b->addLocalTorque(c->inputTorque);
        keepAwake(b);
    }
    // Height hold.
    if (c->height != 0.0f) {
        // The height counts from the move target when there is one, otherwise from world zero. A
        // gap of 0.5 at rest gives a lift of 15, and the vertical speed damps it.
        float target = c->height;
        if (c->moveTarget.node()) target += targetPoint(c->moveTarget, Vector3{0, 0, 0}, false).point.y;
        if (std::fabs(target - s.position.y) > 0.001f) {
            b->addForceAtOffset(Vector3{0.0f, 30.0f * (target - s.position.y) - 2.0f * v.y, 0.0f}, nullptr);
            keepAwake(b);
        }
    }
    if (c->flags & kCameraActivated) {
        if (lengthSquared(v) > 0.001f) {
            b->addForceAtOffset(v * -1.0f, nullptr);
            keepAwake(b);
        }
    } else {
        if (c->distance > 0.0f) {
            // While a distance is held, targets that are now on another ground are let go. Losing
            // the move target also sets the distance to 0, and this must happen before the next
            // test so that the drag there brings the camera to rest.
            const std::uint32_t ground = GameRef::getGround(c->ref);
            for (ResourceRef* t : {&c->moveTarget, &c->lookTarget})
                if (t->node() && GameRef::getGround(*t) != ground) t->release();
            if (!c->moveTarget.node()) c->distance = 0.0f;
        }
        if (c->distance <= 0.0f && lengthSquared(v) > 0.001f) {
            b->addForceAtOffset(v * -1.0f, nullptr);
            keepAwake(b);
        }
        if (c->lookTarget.node()) {
            TargetPoint t = targetPoint(c->lookTarget, c->lookOffset, true);
            // The size is taken once and kept until a command sets it to 0 again.
            if (t.isInstance && c->zoomSize <= 0.0f && t.body)
                if (CollisionGeometry* g = t.body->attachmentRoot()->geometry()) c->zoomSize = g->boundingRadius;
            if (c->cameraFlags & kCameraLookRestart) {
                c->smoothedLook = t.point;
                c->cameraFlags &= ~kCameraLookRestart;
            } else {
                // Closes the share lookSmooth of the gap at each call, without regard to h, so the
                // pace depends on the number of steps.
                c->smoothedLook = c->smoothedLook + (t.point - c->smoothedLook) * c->lookSmooth;
            }
            Vector3 eye;
            b->localToWorld(&c->eyePoint, eye);
            const Vector3 d = c->smoothedLook - eye;
            // Time by which to aim ahead of a moving target; the factor is 1/18000, so 10 away at
            // 90 degrees gives 0.05.
            float lead = d.length() * c->aov * 0.0000555556f;
            if (simulating) lead *= scale;
            const Vector3 aim = d + t.velocity * lead;
            // Includes some of the pitch rate, so the limit acts before the body reaches it. Only
            // the excess is pushed back: 1.5 against a limit of 1.3 gives -0.02, and -1.5 gives
            // +0.02.
            const float p = pitchOf(R) + 0.1f * w.dot(axisX);
            if (std::fabs(p) > c->maxPitch)
                b->addLocalTorque(Vector3{-0.1f * (p >= 0.0f ? p - c->maxPitch : p + c->maxPitch), 0.0f, 0.0f});
            c->currentDistance = aim.length();
            if (c->currentDistance > 0.0f) {
                // The torque is held over the step while the body turns on at w: aimed from
                // the axis at the step's end, each step damps the swing instead of feeding it.
                const Vector3 now = turned(R, c->viewDirection);
                const Vector3 a = now + crossOf(w, now) * (h > 0.0f ? h : 0.0f);
                // The cross product gives the axis to turn about and grows with the sine of the
                // error: 30 degrees off gives half the full torque, and none is left once aligned.
                const Vector3 turn = crossOf(a, aim * (1.0f / c->currentDistance)) * c->torque;
                if (lengthSquared(turn) > 1e-8f) {
                    b->addTorque(turn);
                    keepAwake(b);
                }
            }
            if ((c->cameraFlags & kCameraAutozoom) && c->zoomSize > 0.0f) {
                // The factor is 2 * 180 / pi, for the full angle the target fills in degrees: size
                // 1 at distance 10 gives about 11.4. A blend of 1 keeps that and 0 gives 90.
                // control then eases the view there.
                float zoom = std::atan2(t.velocity.length() * c->zoomLead + c->zoomSize, c->currentDistance) * 114.592f;
                zoom += (1.0f - c->zoomBlend) * (90.0f - zoom);
                c->aovTarget = clamp(zoom, 5.0f, 120.0f);
            }
        }
        if (c->moveTarget.node()) {
            TargetPoint t = targetPoint(c->moveTarget, c->moveOffset, false);
            // Leaves only the camera's own speed for the damping below.
            if (!t.isInstance) t.velocity = Vector3{0, 0, 0};
            c->targetOrientation = t.orientation;
            // The camera runs on unslowed time here, in which the target covers less ground.
            if (simulating) t.velocity = t.velocity * scale;
            if (world.waterOn) {
                const float depth = (t.point - world.waterPoint).dot(world.waterNormal);
                // Keeps the wanted point at least 1 above the water plane: at 0.25 it is raised by
                // 0.75.
                if (depth < 1.0f) t.point = t.point + world.waterNormal * (1.0f - depth);
            }
            if (c->cameraFlags & kCameraMoveRestart) {
                c->smoothedMove = t.point;
                c->cameraFlags &= ~kCameraMoveRestart;
            } else {
                c->smoothedMove = c->smoothedMove + (t.point - c->smoothedMove) * c->moveSmooth;
            }
            Vector3 mount, mountVelocity;
            b->localToWorld(&c->mountPoint, mount);
            b->getPointVelocity(&c->mountPoint, mountVelocity);
            c->toMove = c->smoothedMove - mount;
            const Vector3 relative = t.velocity - mountVelocity;
            if (c->orbitGain > 0.0f) {
                if (c->orbitRate != 0.0f) {
                    float elapsed = world.time - c->orbitStart;
                    if (simulating && scale > 0.00001f) elapsed /= scale;
                    c->orbitAngle = wrapped(elapsed * c->orbitRate);
                }
                // Heading from the target to the camera, hence the signs.
                const float bearing = std::atan2(-c->toMove.x, -c->toMove.z);
                const float e = wrapped(yawOf(c->targetOrientation) + c->orbitAngle - bearing);
                Matrix34 yaw;
                yaw.fromYpr(Ypr{bearing, 0.0f, 0.0f});
                // Pushes sideways to the line to the target, so the camera circles it; the
                // distance is left to the spring below.
                const Vector3 push = turned(yaw, Vector3{e * c->orbitGain, 0.0f, 0.0f});
                if (lengthSquared(push) > 0.000001f) {
                    b->addForceAtOffset(push, nullptr);
                    wakeRoot(b);
                }
            }
            if (c->distance >= 0.0f && (c->cameraFlags & kCameraPitchHold)) {
                const float q = c->pitch - pitchOf(R);
                if (std::fabs(q) > 0.01f) {
                    // Pitch is corrected by moving, not turning: wanting -0.3 at -0.1 gives a lift
                    // of 0.2, and from higher up the look torque tilts the view down.
                    b->addForceAtOffset(Vector3{0.0f, -q, 0.0f}, nullptr);
                    keepAwake(b);
                }
            }
            const float reach = c->toMove.length();
            if (c->distance > 0.0f && reach * reach > 0.0001f) {
                const Vector3 n = c->toMove * (1.0f / reach);
                // A spring along the line to the target, pulling when too far and pushing when too
                // near, plus damping by the speed at which the two part. At reach 6, distance 5,
                // spring 1 and equal speeds it pulls with 1.
                Vector3 f = n * ((reach - c->distance) * c->springForce + n.dot(relative) * c->springDamping);
                const float length = f.length();
                if (length > maxForce) f = f * (maxForce / length);
                // Slows movement across that line. It is added after the cap, so maxForce does not
                // limit it.
                f = f + (v - n * n.dot(v)) * c->perpDamping;
                if (lengthSquared(f) > 0.0001f) {
                    b->addForceAtOffset(f, nullptr);
                    keepAwake(b);
                }
            }
        }
    }
    // Done at the end of each drive, with or without targets, so changes from control and command
    // show up here.
    if (RenderCameraPayload* rc = renderCamera(c)) {
        rc->aov = c->aov;
        rc->nearPlane = c->clipPlane * 10.0f;
        rc->farPlane = c->viewRange * 10.0f;
    }
}

// Makes up the time a slowed world leaves out, so the camera keeps answering at normal speed: at
// scale 0.25 and dt 0.04 its body gets 0.03 more. At a scale of 1 or above nothing is added.
void CameraType::animate(InstanceData* record, float dt) {
    auto* c = static_cast<CameraInstance*>(record);
    RigidBody* b = c ? bodyOf(c) : nullptr;
    if (!b || !(c->cameraFlags & kCameraSimulate)) return;
    float left = (1.0f - gameWorld().timeScale()) * dt;
    if (!(left > 0.0f)) return;
    // Bounds the number of extra steps after a long frame.
    if (left > 0.1f) left = 0.1f;
    PhysicsWorld& world = physicsWorld();
    const float step = world.maxStep;
    while (left > 0.0f) {
        float h = left;
        // Avoids a tiny last step: when a full step would leave almost nothing, the rest is
        // halved. With steps of 0.01, 0.025 runs as 0.01, 0.01 and 0.005, while 0.01005 runs as
        // two equal halves.
        if (left >= step) h = left - step > 0.0001f ? step : left / 2.0f;
        if (!world.stepObject(h, b)) break;
        left -= h;
    }
}

void registerCameraType(bool install) { setGametypeFactory("camera", install ? CameraType::create : nullptr); }
