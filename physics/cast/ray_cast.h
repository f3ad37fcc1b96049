// Segment casts through the scene-node tree below a root node: whether anything is hit, or the
// nearest hit with its point, normal, game object, body, triangle and surface material. The cast
// tests the collision meshes of game objects and the bodies of physics instances; it changes
// nothing in the world.
//
// A segment runs from start (the far end) to end (the near end, the eye of a pick), and fractions
// are measured from end toward start: a hit at fraction f lies at end + f (start - end). A triangle
// counts only when start is behind or on its plane and end in front of it.
#pragma once

#include "resources/resource_ref.h"
#include "resources/resource_types.h"
#include "runtime/containers/counted_list.h"
#include "runtime/math/vector.h"

#include <cstdint>

class RigidBody;

struct Segment {
    Vector3 start;
    Vector3 end;
};

// The one cast record; the result is read from it after PhysicsWorld::rayCast.
struct RayCast {
    Vector3 start{};
    Vector3 end{};
    Vector3 direction{};  // unit, start to end
    float length = 0.0f;
    BoundVolume bound;    // box around the segment while a cast runs
    std::int32_t nearest = 0;
    float fraction = 1.0f;
    Vector3 point{};
    Vector3 normal{};
    std::int32_t triangle = -1;
    std::int32_t material = -1;
    CountedLink body;
    ResourceRef object;

    RigidBody* hitBody() const { return body.owner<RigidBody>(); }
};

RayCast& rayCastRecord();

// The fraction from end toward start at which the segment crosses a face of a body's mesh (body
// frame), 0 for none; limit is the best fraction so far.
float segmentMeshFace(const Vector3* vertices, const Vector3& normal, const std::int32_t* indices, const Segment& segment,
                      float limit);
