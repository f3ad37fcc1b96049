// What the narrow phase's files share (not for use outside physics/).
#pragma once

#include "physics/body/body_state.h"
#include "physics/broad/child_walk.h"
#include "physics/geometry/vec.h"
#include "physics/shape/collision_geometry.h"
#include "resources/instance_node.h"

#include <cmath>
#include <cstdint>

class CollisionGeometry;
class GameInstancePayload;
class NodePayload;
class PhysicsWorld;
class RigidBody;
struct ProximityRecord;

namespace narrow {

// A game object's payload, or null: the pair update asks this of every game object it passes, so
// the exact class is told apart without the cast's walk of the class tree.
GameInstancePayload* gamePayload(NodePayload* payload);

// The pose of a mesh triangle's face shape: the triangles' vertices are world positions.
const BodyState& facePose();
// Moves the witness points out of the skins: pointA by -skinA along the normal (in a's frame),
// pointB by +skinB (in b's frame).
inline void moveOutOfSkins(const BodyState& a, const BodyState& b, float skinA, float skinB, const Vector3& normal,
                           Vector3& pointA, Vector3& pointB) {
    if (skinA != 0.0f) pointA = vec::madd(pointA, vec::rotateT(a.rotation, normal), -skinA);
    if (skinB != 0.0f) pointB = vec::madd(pointB, vec::rotateT(b.rotation, normal), skinB);
}
// Whether shapes at distance d (before the skins of sum S are taken off; negative in penetration)
// are so far into each other that no contact should try to part them: by more than the skins and
// half the smaller of the two shapes (at least the margin of the bounds). Shapes without a skin
// (boxes) that a blow drives some way into each other still make and keep contacts that push them
// apart.
// Against a static body (the ground) the whole of the smaller shape counts: a box struck half into
// the ground is still pushed out rather than let fall through it.
inline float deepPenetration(const CollisionGeometry& a, const CollisionGeometry& b, bool againstStatic = false) {
    const float smaller = a.boundingRadius < b.boundingRadius ? a.boundingRadius : b.boundingRadius;
    const float half = (againstStatic ? 1.0f : 0.5f) * (smaller - kGeometryMargin);
    return a.skin + b.skin + (half > kGeometryMargin ? half : kGeometryMargin);
}
inline bool deeplyInterpenetrating(float d, const CollisionGeometry& a, const CollisionGeometry& b,
                                   bool againstStatic = false) {
    return d <= -deepPenetration(a, b, againstStatic);
}
// A body's motion over the step as a search interpolates it again and again: the arc of its turn
// is worked out when first needed.
struct Motion {
    const RigidBody* body;
    SlerpArc arc{};
    bool arcReady = false;
};
// A body's pose (position, orientation, rotation, time) at step fraction t: interpolated between
// its current (0) and next (1) state when it moves, else its next state's. The other fields of out
// are left as they are (a search starts out from a copy of the next state).
void stateAt(Motion& motion, float t, BodyState& out);
// Whether PhysicsWorld::collideBodies(a, b) ends at its first checks (a body that does not collide,
// bounds that do not meet), what it does there done (the record of a pair far apart dropped).
// False for a body swept as a point, whose bounds are its sweep's: the full test looks.
bool apartAtBounds(RigidBody* a, RigidBody* b);
// The world position of body point p in a state.
inline Vector3 placed(const BodyState& s, const Vector3& p) { return vec::add(vec::rotate(s.rotation, p), s.position); }

// Counts the calls of the broad and narrow phase out of the physics (loads, native updates, world
// queries, the traffic system): what was read of the world tree before one may no longer hold.
inline std::uint64_t outsideCalls = 0;
inline void callingOutside() { ++outsideCalls; }
// Counts the mesh tests the walks asked for: the body that stands for a mesh may differ from one
// walk of it to the next.
inline std::uint64_t meshWalks = 0;

// A mover reaches a node through its link to it and again through the walk of a partner above it
// (the world root, a container). A walk of the node's mesh and children made in full in this pair
// update, with nothing outside the physics called, no event routed and no mesh tested since it
// began, tested every body pair it met: walked again, it would find nothing. Such a walk is kept
// for the mover, and the next one is passed by, its diagnostic counts added as it would make them.
struct WalkStart {
    std::uint64_t outside, routed, meshes;
    std::int32_t update, visits, overlaps;
};
WalkStart walkStart(const PhysicsWorld& world);
// The mover's walk of node's mesh and children from start is over, in full.
void walkedInFull(const PhysicsWorld& world, const ResourceNode* mover, const ResourceNode* node, const WalkStart& start);
// Whether that walk was made and still holds (its counts are then added to the world's).
bool walkedAlready(PhysicsWorld& world, const ResourceNode* mover, const ResourceNode* node);

// The one physics instance below a loaded game object whose walk would test only that instance
// (no mesh, no polygons, no game objects below it, no native update, no collision owner), else null.
ResourceNode* loneBody(ResourceNode* object);
// collideNodeTree at a child with a lone body that meets the mover, without what does nothing
// there: the node's walk is that one body's test. Walked again in this update it would find the
// pairs tested already, so whether it was walked is not asked. The walk is kept on the child's
// record (the mover's link to it reads it there first), else among the walks made in full.
int collideLone(PhysicsWorld& world, ResourceNode* mover, ResourceNode* child, ResourceNode* body,
                ProximityRecord* record);
// Whether every game object below node (with an instance record, as the near-load requests take
// them) is loaded and used in this frame: the requests then have nothing left to ask.
bool allUsedThisFrame(ResourceNode* node);
// Whether the walks of this pair update still owe the frame its near-load requests.
bool nearLoadsDue();

// The mover against the children of a partner node pn, in order: game objects other than the mover
// through PhysicsWorld::collideNodeTree (depth 0), physics instances through collideNodeBodies;
// children with RIF_NOCOLLISION are skipped; the walk ends when partner (pn's reference) dies. walk
// keeps what was read of the children for the next mover; pair, when given, the mover's candidates
// among them for its next walk (read and renewed before the walk calls out of the physics, which
// may move it). The sum of the results.
int collideChildren(PhysicsWorld& world, ResourceNode* mover, ResourceNode* pn, const ResourceRef& partner,
                    RigidBody* meshBody, const float reach[6], ChildWalk& walk, PairWalk* pair = nullptr);

// The rest of such a walk in the live tree, from child c on, while partner lives.
int walkChildrenFrom(PhysicsWorld& world, ResourceNode* mover, ResourceNode* c, const ResourceRef& partner,
                     RigidBody* meshBody, const float reach[6]);

// Bound tests as node_bounds.h gives them, read straight from the bound's words: the walks of the
// broad and narrow phase make millions of them. A bound that is neither a box nor a sphere (or a
// missing one) overlaps everything.
inline bool isBoxBound(const BoundVolume& b) { return b.mode == kBoundBox || b.mode == kBoundSphere; }
// A sphere keeps its radius in the first extent word.
inline float boundHalf(const BoundVolume& b, int axis) { return b.v[b.mode == kBoundSphere ? 3 : 3 + axis]; }
inline bool overlapOn(const BoundVolume& a, const BoundVolume& b, int axis) {
    return std::fabs(a.v[axis] - b.v[axis]) <= boundHalf(a, axis) + boundHalf(b, axis);
}
inline bool boundsMeet(const BoundVolume& a, const BoundVolume& b) {
    if (!isBoxBound(a) || !isBoxBound(b)) return true;
    return overlapOn(a, b, 0) && overlapOn(a, b, 1) && overlapOn(a, b, 2);
}
inline bool instancesOverlapOn(const InstanceNode* a, const InstanceNode* b, int axis) {
    return !a || !b || !isBoxBound(a->bound) || !isBoxBound(b->bound) || overlapOn(a->bound, b->bound, axis);
}
// Against a box given as {centre x, y, z, half x, y, z}.
inline bool boundMeetsBox(const BoundVolume& a, const float box[6]) {
    if (!isBoxBound(a)) return true;
    for (int axis = 0; axis < 3; ++axis)
        if (!(std::fabs(a.v[axis] - box[axis]) <= boundHalf(a, axis) + box[3 + axis])) return false;
    return true;
}

}  // namespace narrow
