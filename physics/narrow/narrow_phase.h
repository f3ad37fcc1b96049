// The narrow phase's free operations: segment crossings of mesh triangles and the axes of the
// plane a triangle is measured in.
#pragma once

#include "physics/cast/ray_cast.h"
#include "runtime/math/vector.h"

class RigidBody;
struct PhysicsFace;

// The two axes other than the normal's largest component (x dropped when |x| is the largest, else
// y when |y| >= |z|, else z).
void dominantAxes(const Vector3& normal, int& i, int& j);
// The fraction from segment.start toward segment.end at which the segment crosses the triangle
// (start behind or on its plane, end in front), 0 for none. With a body, a crossing is a touch
// (PhysicsWorld::addCollisionPair) of the body and meshBody.
float segmentTriangle(RigidBody* body, const float (*vertices)[3], PhysicsFace* triangle, RigidBody* meshBody,
                      const Segment& segment);
