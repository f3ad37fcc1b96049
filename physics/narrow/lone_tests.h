// The pair tests of a mover whose walk meets partners that each hold one body (the flat broad
// phase's plain objects): what collideNodeBodies reads of the mover is read once a walk.
#pragma once

#include "physics/body/body_state.h"
#include "physics/body/rigid_body.h"

#include <cstdint>

class PhysicsWorld;
class ResourceNode;

namespace narrow {

// The one physics instance among a mover's children (whatever its flags), else null.
ResourceNode* onlyBodyNode(ResourceNode* mover);
// Whether collideNodeBodies goes past its checks of the body of the node it is given (b, as
// physicsBodyOf gives it).
inline bool mayTestBody(const RigidBody* b) {
    return b && !(b->flags & (kBodyAttached | kBodyNoCollision)) && !(b->nextState().flags & kStatePairsTested);
}
// collideNodeBodies from there for a mover whose children hold one physics instance, own (a its
// body), at a body node (b its body, which mayTestBody passed), with outside and routed the
// counts of outside calls and routed events: the result added to result; whether a body test was
// made (else nothing ran).
bool testLone(PhysicsWorld& world, ResourceNode* mover, ResourceNode* own, RigidBody* a, ResourceNode* body,
              RigidBody* b, std::uint64_t outside, std::uint64_t routed, int& result);
// Asks the cache for what testLone of a and b at body will read, for a walk that has it some
// tests ahead: stage 0 what the pointers name (the pair's mark, the node, the body), stage 1 what
// those hold pointers to (bound, shape, next state), stage 2 the geometry. Each stage loads only
// what the one before asked for; it reads nothing that the test would not.
void prefetchLone(const RigidBody* a, const RigidBody* b, const ResourceNode* body, int stage);

}  // namespace narrow
