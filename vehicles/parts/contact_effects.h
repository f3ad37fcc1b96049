// The effects a blow leaves that the scene draws: a burst of sparks at the contact and a dent in a
// mesh. Both go through the scene's services and do nothing where those are missing (no ground,
// no particle instance or emitter, no mesh that can be loaded).
#pragma once

#include "resources/resource_ref.h"
#include "runtime/math/vector.h"

// count "pscoll" sparks on the object's ground, from a sphere of radius about at (world), flying at
// velocity with a spread of 0.5 speed (radius) and 0.1 speed (its inner radius); one burst only.
void contactBurst(const ResourceRef& object, const Vector3& at, const Vector3& velocity, float speed, float radius,
                  int count);
// The mesh's vertices about centre (metres, the mesh's frame) pushed against direction with a
// falloff over radius; the number moved.
int dentMesh(const ResourceRef& mesh, const Vector3& centre, float radius, const Vector3& direction);
