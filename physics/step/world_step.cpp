// The world step (see physics_world.h): forces, elements, the objects' drive calls, integration,
// then up to ten solver passes of contact refresh and relaxation, the broad and narrow phases and
// re-integration of the bodies that changed; then the pair expiry, the sleep test and the swap of
// every body's state buffers.
#include "framework/world/game_world.h"
#include "physics/contact/contact_sweeps.h"
#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "physics/tree/world_tree.h"
#include "runtime/core/timer.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kMaxPasses = 10;
// Contacts that share a body fight over it when each is relaxed once (one corner's friction
// undoes the next one's): the list is relaxed again, up to this many times, until it settles.
constexpr int kRelaxSweeps = 8;
// The sweeps an island's contacts may run in one step, over its passes: past them it is left to
// the next step (its contacts keep what they hold).
constexpr int kIslandSweeps = 16;
constexpr int kWholeStepWatch = 4;
constexpr int kPartWatch = 2;
// The smoothed force of a swinging body crosses zero in mid-swing, so the force test alone would
// freeze it on its way: a body must be nearly still as well (squared m/s and rad/s).
constexpr float kSleepSpeed2 = 0.02f * 0.02f;
constexpr float kSleepTurn2 = 0.02f * 0.02f;

using InReach = ContactSweeps::InReach;

// The contacts of a pass's relaxation, and those within reach (kept between steps, so that the
// step does not allocate once it has grown to the world's contacts).
std::vector<Joint*> open;
std::vector<InReach> inReach;
ContactSweeps packed;

// Islands: the moving roots joined by the contacts within reach of a pass, as a union-find whose
// entries are valid for one pass (islandPass). The root of an island sums its relax results and
// counts the sweeps its contacts ran, before the pass (the most of its bodies) and in it.
std::uint32_t islandPass = 0;
int sweepNumber = 0;

int spentBy(const RigidBody* b, int stepNo) { return b->sweepStep == stepNo ? b->sweepsSpent : 0; }

RigidBody* islandOf(RigidBody* b, int stepNo) {
    if (b->islandPass != islandPass) {
        b->islandPass = islandPass;
        b->island = b;
        b->islandChanges = b->islandSweeps = 0;
        b->islandSweepMark = -1;
        b->islandSpent = spentBy(b, stepNo);
        return b;
    }
    while (b->island != b) {
        b->island = b->island->island;
        b = b->island;
    }
    return b;
}

void join(RigidBody* a, RigidBody* b, int stepNo) {
    a = islandOf(a, stepNo);
    b = islandOf(b, stepNo);
    if (a == b) return;
    b->island = a;
    a->islandSpent = std::max(a->islandSpent, b->islandSpent);
}

// The root of a body that moves (dynamic, with mass, awake), or null.
RigidBody* movingRootOf(RigidBody* r) { return r->movesInContacts() ? r : nullptr; }

RigidBody* movingRoot(RigidBody* body) { return body ? movingRootOf(body->contactRoot()) : nullptr; }

// Whether a moving root takes no part in the pass (Joint::quietIn).
bool quietRoot(const RigidBody* r, int stepNo) { return !r || r->settledIn(stepNo); }

// Files the pass's contacts that are not quiet into islands, in list order.
void gatherOpen(List& contacts, int stepNo) {
    ++islandPass;
    open.clear();
    for (ListLink* l = contacts.first(); l; l = l->next()) {
        auto* joint = static_cast<Joint*>(l);
        RigidBody* a = joint->first();
        RigidBody* b = joint->second();
        if (!a || !b) {
            open.push_back(joint);
            joint->islandRoot = nullptr;
            continue;
        }
        RigidBody* ra = movingRootOf(a->contactRoot());
        RigidBody* rb = movingRootOf(b->contactRoot());
        if (quietRoot(ra, stepNo) && quietRoot(rb, stepNo)) continue;
        joint->islandRoot = ra ? ra : rb;
        if (ra && rb && joint->gap <= 0.05f) join(ra, rb, stepNo);
        else if (joint->islandRoot) islandOf(joint->islandRoot, stepNo);
        open.push_back(joint);
    }
}

// Counts a relaxation's result r in its island.
void countIn(RigidBody* island, int r) {
    if (!island) return;
    island->islandChanges += r;
    if (island->islandSweepMark != sweepNumber) {
        island->islandSweepMark = sweepNumber;
        ++island->islandSweeps;
    }
}

RigidBody* islandOfContact(const Joint* joint, int stepNo) {
    return joint->islandRoot ? islandOf(joint->islandRoot, stepNo) : nullptr;
}

int relaxOpen(Joint* joint, int stepNo) {
    const int r = joint->relax();
    countIn(islandOfContact(joint, stepNo), r);
    return r;
}

// One sweep of the contacts within reach, on the copies (onCopies) or on the joints; with
// skipSettled not those whose bodies nothing changed since they were relaxed in the round (it
// would change nothing). The sum of the results.
int sweepInReach(bool onCopies, bool skipSettled, int stepNo) {
    int changed = 0;
    if (onCopies) {
        // A contact whose relaxation may wake a sleeper runs on its joint, the rest here.
        for (std::size_t i = packed.sweep(0, skipSettled, changed); i < inReach.size();
             i = packed.sweep(i + 1, skipSettled, changed))
            changed += packed.relaxOnJoint(i, inReach[i].joint);
        for (std::size_t k = 0; k < inReach.size(); ++k)
            if (packed.resultOf(k) != ContactSweeps::kPassedBy) countIn(inReach[k].island, packed.resultOf(k));
        return changed;
    }
    for (std::size_t i = 0; i < inReach.size(); ++i) {
        InReach& c = inReach[i];
        if (skipSettled && c.seen.settled()) continue;
        changed += relaxOpen(c.joint, stepNo);
        c.seen = c.joint->seenInRound();
    }
    return changed;
}

void closeIsland(RigidBody* r, const RigidBody* island, int stepNo) {
    if (!r) return;
    r->sweepStep = stepNo;
    r->sweepsSpent = island->islandSpent + island->islandSweeps;
    if (island->islandChanges == 0 || r->sweepsSpent >= kIslandSweeps) {
        r->quietStep = stepNo;
        r->quietVersion = r->relaxVersion;
    }
}

// An island whose relaxation changed nothing in the pass is settled, and one that ran its sweeps
// of the step is done with them: its bodies stay out of the step's later passes until something
// changes one of them.
void closeIslands(int stepNo) {
    for (Joint* joint : open) {
        if (!joint->islandRoot) continue;
        const RigidBody* island = islandOf(joint->islandRoot, stepNo);
        closeIsland(movingRoot(joint->first()), island, stepNo);
        closeIsland(movingRoot(joint->second()), island, stepNo);
    }
}

void smooth(float& x, float value) { x += 0.1f * (value - x); }

template <class F> void forEachChild(RigidBody* root, F&& f) {
    for (RigidBody* c = root ? root->firstChild : nullptr; c;) {
        RigidBody* next = c->nextSibling;
        f(c);
        c = next;
    }
}

}  // namespace

void PhysicsWorld::markNewFrame() { newFrame = 1; }

int PhysicsWorld::step(float dt) {
    pending += dt;
    if (pending < kWorldMinStep) return 0;
    if (newFrame) {
        for (ListLink* l = contacts.first(); l; l = l->next()) {
            auto* j = static_cast<Joint*>(l);
            j->normalImpulse = j->normalForce = j->frictionForce = 0.0f;
        }
        newFrame = 0;
    }
    const float h = pending;
    pending = 0.0f;
    stepLength = h;
    ++stepCounter;
    passCount = relaxCount = integrations = 0;
    stopwatchStart(kWholeStepWatch);

    stopwatchStart(kPartWatch);
    forEachChild(activeRoot, [this](RigidBody* b) { applyForces(b); });
    smooth(forceTime, static_cast<float>(stopwatchSeconds(kPartWatch)));

    stopwatchStart(kPartWatch);
    for (ListLink* l = elements.first(); l;) {
        ListLink* next = l->next();
        auto* e = static_cast<WorldElement*>(l);
        if (e->update() < 0) {
            e->unlink(0);
            --elementCount;
            delete e;
        }
        l = next;
    }
    smooth(elementTime, static_cast<float>(stopwatchSeconds(kPartWatch)));

    stopwatchStart(kPartWatch);
    gameWorld().driveAll(h);
    smooth(driveTime, static_cast<float>(stopwatchSeconds(kPartWatch)));

    forEachChild(activeRoot, [this, h](RigidBody* b) { integrate(b, h); });

    for (ListLink* l = constraints.first(); l;) {
        ListLink* next = l->next();
        auto* e = static_cast<WorldElement*>(l);
        if (!e->isValid()) {
            e->unlink(0);
            --constraintCount;
            delete e;
        }
        l = next;
    }

    float nodeQueueSum = 0.0f, pairSum = 0.0f;
    for (;;) {
        ++passCount;
        done = 1;
        solveConstraints();
        if (done == 1) {
            collide();
            if (!done) {
                // The first sweep relaxes every contact and keeps those within reach, in order,
                // for the later sweeps (the rest would change nothing in them); both run on packed
                // copies of the contacts within reach and their roots.
                Joint::beginRelaxRound();
                gatherOpen(contacts, stepCounter);
                inReach.clear();
                for (Joint* joint : open)
                    if (joint->withinReach()) inReach.push_back({joint, {}, islandOfContact(joint, stepCounter)});
                bool onCopies = ContactSweeps::enabled && packed.load(inReach, stepCounter, h);
                ++sweepNumber;
                // Those out of reach change nothing; they only count in their islands.
                int changed = sweepInReach(onCopies, false, stepCounter);
                for (Joint* joint : open)
                    if (!joint->withinReach()) relaxOpen(joint, stepCounter);
                int sum = changed;
                // A contact that was not established kept the first sweep on the joints.
                if (!onCopies && changed) onCopies = ContactSweeps::enabled && packed.load(inReach, stepCounter, h);
                for (int sweep = 1; sweep < kRelaxSweeps && changed; ++sweep) {
                    ++sweepNumber;
                    changed = sweepInReach(onCopies, true, stepCounter);
                    sum += changed;
                }
                if (onCopies) packed.store(inReach);
                if (contacts.isEmpty() || sum == 0) done = 1;
                else closeIslands(stepCounter);
            }
        }
        if (done == 1 || passCount == 9) {
            stopwatchStart(kPartWatch);
            processNodeQueue();
            nodeQueueSum += static_cast<float>(stopwatchSeconds(kPartWatch));
            stopwatchStart(kPartWatch);
            const int found = updatePairs();
            pairSum += static_cast<float>(stopwatchSeconds(kPartWatch));
            if (found && resolveNewContacts()) done = 0;
        }
        forEachChild(activeRoot, [this, h](RigidBody* b) { integrate(b, h); });
        if (done == 1 || passCount >= kMaxPasses) break;
    }
    smooth(pairTime, pairSum);
    smooth(nodeQueueTime, nodeQueueSum);

    expireCollisions();
    forEachChild(activeRoot, [this](RigidBody* b) { postStep(b); });
    time += h;
    smooth(stepTime, static_cast<float>(stopwatchSeconds(kWholeStepWatch)));
    smooth(passAverage, static_cast<float>(passCount));
    return 1;
}

void PhysicsWorld::integrate(RigidBody* body, float h) {
    if (!(body->flags & kBodyDynamic) || (body->flags & kBodyAsleep)) return;
    BodyState& n = body->nextState();
    PhysicsShape* shape = body->getShape();
    const bool attached = (body->flags & kBodyAttached) && body->attachment && body->parent;
    const bool group = (body->flags & kBodyGroup) && !attached;
    if (!attached && !group) {
        if (!shape || shape->isStatic() || (n.flags & kStateUpToDate) || shape->inverseMass == 0.0f) return;
        body->integrateState(body->currentState(), n, h);
        ++integrations;
    } else if (attached) {
        const BodyAttachment& a = *body->attachment;
        const BodyState& pn = body->parent->nextState();
        n.position = vec::add(vec::rotate(pn.rotation, a.offset), pn.position);
        n.orientation = vec::qmul(pn.orientation, a.rotation);
        n.rotation = vec::qmatrix(n.orientation);
        n.time = pn.time;
        body->parent->nextPointVelocity(&a.offset, n.velocity);
        n.angularVelocity = pn.angularVelocity;
    }
    n.flags = (n.flags & ~kStatePairsTested) | kStateUpToDate;

    for (RigidBody* c = body->firstChild; c;) {
        RigidBody* next = c->nextSibling;
        integrate(c, h);
        c = next;
    }

    if (group) {
        float weight = 0.0f;
        Vector3 sum{};
        for (RigidBody* c = body->firstChild; c; c = c->nextSibling) {
            const CollisionGeometry* g = c->geometry();
            const float r = g ? g->boundingRadius : 0.0f;
            const float w = 3.14f * r * r;
            sum = vec::madd(sum, c->nextState().position, w);
            weight += w;
        }
        if (weight > 0.0f) n.position = vec::scale(sum, 1.0f / weight);
        float radius = 0.0f;
        for (RigidBody* c = body->firstChild; c; c = c->nextSibling) {
            const CollisionGeometry* g = c->geometry();
            const float reach = vec::length(vec::sub(c->nextState().position, n.position)) + (g ? g->boundingRadius : 0.0f);
            radius = std::max(radius, reach);
        }
        if (CollisionGeometry* g = body->geometry()) g->boundingRadius = radius;
    }

    if (body->node.id()) RigidBody::updateNodeBounds(body);
    RigidBody* root = body->attachmentRoot();
    if (root->owner.node()) queueNodeRefresh(root->owner);
}

void PhysicsWorld::postStep(RigidBody* body) {
    if (!(body->flags & kBodyDynamic)) return;
    const PhysicsShape* shape = body->getShape();
    const bool attached = (body->flags & kBodyAttached) != 0;
    if (!attached && !(body->flags & kBodyAsleep) &&
        (!(body->nextState().flags & kStateUpToDate) || !shape || shape->isStatic()))
        return;
    if (!attached && !(body->flags & kBodyAsleep)) {
        BodyState& c = body->currentState();
        const BodyState& n = body->nextState();
        body->smoothedForce = vec::add(vec::scale(body->smoothedForce, 0.9f), vec::scale(c.force, 0.1f));
        const float m1 = shape->inverseMass, m2 = m1 * m1;
        if (vec::length2(n.velocity) < kSleepSpeed2 && vec::length2(n.angularVelocity) < kSleepTurn2 &&
            m2 * vec::length2(c.torque) < 0.01f && m2 * vec::length2(body->smoothedForce) < 0.01f) {
            body->sleep();
            return;
        }
    }
    body->current ^= 1;
    if (!attached) {
        BodyState& c = body->currentState();
        c.force = c.correction = c.torque = Vector3{};
        if (!(body->flags & kBodySimple)) body->updateWorldInertia();
    }
    for (RigidBody* c = body->firstChild; c;) {
        RigidBody* next = c->nextSibling;
        postStep(c);
        c = next;
    }
}

int PhysicsWorld::stepObject(float dt, RigidBody* body) {
    if (dt < kWorldMinStep || !body) return 0;
    GameWorld& game = gameWorld();
    game.controlObject(dt, body->owner);
    applyForces(body);
    game.driveObject(dt, body->owner);
    integrate(body, dt);
    if (ResourceNode* owner = body->owner.node()) {
        for (ResourceNode* c = owner->firstChild(); c;) {
            ResourceNode* next = c->nextSibling();
            if (c->type == U_IGAME) SpatialTree::refreshSubtree(c);
            c = next;
        }
        SpatialTree::updateNode(owner);
        SpatialTree::relocateNode(owner);
    }
    postStep(body);
    return 1;
}

void PhysicsWorld::solveConstraints() {
    int total = 0;
    for (ListLink* l = constraints.first(); l; l = l->next()) {
        auto* e = static_cast<WorldElement*>(l);
        if (e->rows <= 0) continue;
        e->computeTarget();
        e->solveRows();
        total += e->rows;
    }
    if (total == 0) return;
    solverTarget.resize(total);
    solverSolution.resize(total);
    solverMatrix.resize(total, total);
    int at = 0;
    for (ListLink* l = constraints.first(); l; l = l->next()) {
        auto* e = static_cast<WorldElement*>(l);
        if (e->rows <= 0) continue;
        solverTarget.copyRange(e->target, 0, e->rows, at);
        solverSolution.copyRange(e->solution, 0, e->rows, at);
        at += e->rows;
    }
    at = 0;
    for (ListLink* l = constraints.first(); l; l = l->next()) {
        auto* e = static_cast<WorldElement*>(l);
        if (e->rows <= 0) continue;
        e->solution.copyRange(solverSolution, at, e->rows, 0);
        at += e->rows;
        e->applySolution();
    }
}
