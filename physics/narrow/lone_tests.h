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
// Asks the cache for the "already tested" mark of the pair (a, b) that testLone reads, for a walk
// that has the test some tests ahead.
void prefetchPairMark(const RigidBody* a, const RigidBody* b);

}  // namespace narrow
