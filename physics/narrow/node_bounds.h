// Boxes of scene nodes as the broad and narrow phases read them: a box bound is its centre and half
// extents, a sphere bound its centre and radius on every axis; an infinite bound (or none) is no
// box, and overlaps everything.
#pragma once

#include "resources/resource_node.h"
#include "runtime/math/vector.h"

inline constexpr float kUnboundedCoordinate = 1.0e30f;

// false for an infinite bound or a node without one.
bool boundBox(const BoundVolume& b, Vector3& centre, Vector3& half);
bool nodeBox(const ResourceNode* node, Vector3& centre, Vector3& half);
// Whether two bounds' boxes overlap on every axis (an infinite one overlaps everything).
bool boundsOverlap(const BoundVolume& a, const BoundVolume& b);
bool boundsApart(const BoundVolume& a, const BoundVolume& b);
// The same against a box given as {centre x, y, z, half x, y, z}.
bool boundOverlapsBox(const BoundVolume& a, const float box[6]);
// Whether node is a road object (its game type is the road type's).
bool isRoadObject(const ResourceNode* node);
