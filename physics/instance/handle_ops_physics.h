// Handle operations on physics instances and their bodies: making a free body with its instance
// node, finding the body of a handle, and placing a body by hand. The physics instance node is the
// physics subsystem's; what its payload holds is reached through PhysicsHandleHooks, which
// physics_instance.cpp installs (and tests replace with stand-ins).
#pragma once

#include "resources/resource_ref.h"
#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"
#include "runtime/math/ypr.h"

class NodePayload;
class PhysicsShape;
class RigidBody;

struct PhysicsHandleHooks {
    // createPhysicsInstanceNode: a run-time physics instance of body named name under owner, or
    // null.
    ResourceNode* (*createInstance)(const ResourceRef& owner, RigidBody* body, const char* name) = nullptr;
    // The body of a physics instance's payload, or null.
    RigidBody* (*bodyOf)(NodePayload* instance) = nullptr;
};
PhysicsHandleHooks& physicsHandleHooks();

namespace PhysicsRef {
// A new free body of shape at the pose, with a run-time physics instance named name under owner
// bound to the handle; the body's scene node is that instance and its owner the object. 1.
int create(ResourceRef& ref, const ResourceRef& owner, PhysicsShape* shape, const Vector3& position,
           const Matrix34* rotation, const char* name);
// The physics-instance payload when it has a body; without one its node is queued for destruction
// and null is given.
NodePayload* getInstance(const ResourceRef& ref);
// The body of the handle's instance, or null.
RigidBody* bodyOf(const ResourceRef& ref);
}  // namespace PhysicsRef

namespace GameRef {
// Places the body of a physics instance at position (null: the origin) with rotation (null: the
// identity); an attached body's pose is carried up to the free body it hangs from. 0 when neither
// changed (both state buffers left alone), else 1.
int setBodyTransform(const ResourceRef& instance, const Vector3* position, const Matrix34* rotation);
}  // namespace GameRef

namespace CameraRef {
// An internal camera on the body of the physics instance parent: a camera render type (made from
// the default camera with the ratio 0.75, angleOfView, "camera_int_clipplane",
// "camera_int_viewrange" and occlusion) and a render instance of it named "cam" under the body's
// node, bound to ref and placed at its entry "bone00". 1; 0 when the parent has no body.
int createInternal(ResourceRef& ref, const ResourceRef& parent, const Vector3& position, const Ypr& orientation,
                   float angleOfView, int occlusion);
}  // namespace CameraRef
