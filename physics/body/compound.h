// The collision bound of a compound body from its attached parts (PhysicsWorld::rebuildCompound
// runs it; see compound.cpp).
#pragma once

class RigidBody;
struct Vector3;

// Rebuilds the geometry of body's shape around its attached parts: kinds 0 and 1 give a sphere
// bound, 5 and 6 a box bound (kind 6 without vertices), other kinds are left alone. centre is the
// compound's centre of mass in the body frame (zero for a body that keeps its mass properties);
// for a massless body with a box bound it receives the middle of the box.
void computeCompoundBound(RigidBody* body, int kind, Vector3& centre);
