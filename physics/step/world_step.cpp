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

// A contact of a pass's relaxation: its roots that move in contacts (dynamic, with mass) as they
// were when it was filed, whether it is within reach, and its island (a slot, -1 for none).
struct OpenContact {
    Joint* joint;
    RigidBody* roots[2];
    std::int32_t island;
    bool inReach;
};

// The contacts of a pass's relaxation, those within reach and their islands (kept between steps,
// so that the step does not allocate once it has grown to the world's contacts).
std::vector<OpenContact> open;
std::vector<InReach> inReach;
std::vector<std::int32_t> inReachIsland;
ContactSweeps packed;

// Islands: the moving roots joined by the contacts within reach of a pass, as a union-find over
// slots given out in the pass (a root's islandSlot is valid while its islandPass is the pass's).
// The top of an island sums its relax results and counts the sweeps its contacts ran, before the
// pass (the most of its bodies) and in it.
struct Island {
    std::int32_t up;
    std::int32_t changes, spent, sweeps, sweepMark;
};
std::vector<Island> islands;
std::size_t islandCount = 0;
std::uint32_t islandPass = 0;
int sweepNumber = 0;

int spentBy(const RigidBody* b, int stepNo) { return b->sweepStep == stepNo ? b->sweepsSpent : 0; }

[[gnu::noinline]] void moreIslands() {
    islands.resize(2 * islands.size() + 64);
}

inline std::int32_t slotOf(RigidBody* b, int stepNo) {
    if (b->islandPass != islandPass) {
        if (islandCount == islands.size()) moreIslands();
        b->islandPass = islandPass;
        const auto s = static_cast<std::int32_t>(islandCount++);
        b->islandSlot = s;
        islands[s] = {s, 0, spentBy(b, stepNo), 0, -1};
    }
    return b->islandSlot;
}

std::int32_t topOf(std::int32_t s) {
    while (islands[s].up != s) {
        islands[s].up = islands[islands[s].up].up;
        s = islands[s].up;
    }
    return s;
}

void join(std::int32_t a, std::int32_t b) {
    a = topOf(a);
    b = topOf(b);
    if (a == b) return;
    islands[b].up = a;
    islands[a].spent = std::max(islands[a].spent, islands[b].spent);
}

// The root if it moves in contacts, asleep or not (dynamic, with mass), or null.
RigidBody* movable(RigidBody* r) { return (r->flags & kBodyDynamic) && r->canMove() ? r : nullptr; }

RigidBody* awake(RigidBody* r) { return r && !r->isAsleep() ? r : nullptr; }

// Files the pass's contacts that are not quiet into islands, in list order, and gives each its
// island's top.
void gatherOpen(List& contacts, int stepNo) {
    ++islandPass;
    islandCount = 0;
    open.clear();
    for (ListLink* l = contacts.first(); l; l = l->next()) {
        auto* joint = static_cast<Joint*>(l);
        RigidBody* a = joint->first();
        RigidBody* b = joint->second();
        if (!a || !b) {
            open.push_back({joint, {nullptr, nullptr}, -1, false});
            continue;
        }
        RigidBody* ca = a->contactRoot();
        RigidBody* cb = b->contactRoot();
        if (ca->quietIn(stepNo) && cb->quietIn(stepNo)) continue;
        RigidBody* ma = movable(ca);
        RigidBody* mb = movable(cb);
        RigidBody* ra = awake(ma);
        RigidBody* rb = awake(mb);
        const bool near = joint->gap <= 0.05f;
        std::int32_t island = -1;
        if (ra && rb && near) {
            island = slotOf(ra, stepNo);
            join(island, slotOf(rb, stepNo));
        } else if (ra || rb) {
            island = slotOf(ra ? ra : rb, stepNo);
        }
        OpenContact& c = open.emplace_back();
        c.joint = joint;
        c.roots[0] = ma;
        c.roots[1] = mb;
        c.island = island;
        c.inReach = near;
    }
    for (OpenContact& c : open)
        if (c.island >= 0) c.island = topOf(c.island);
}

// Counts a relaxation's result r in its island.
void countIn(std::int32_t island, int r) {
    if (island < 0) return;
    Island& i = islands[island];
    i.changes += r;
    if (i.sweepMark != sweepNumber) {
        i.sweepMark = sweepNumber;
        ++i.sweeps;
    }
}

int relaxOpen(const OpenContact& c) {
    const int r = c.joint->relax();
    countIn(c.island, r);
    return r;
}

// One sweep of the contacts within reach, on the copies (onCopies) or on the joints; with
// skipSettled not those whose bodies nothing changed since they were relaxed in the round (it
// would change nothing). The sum of the results.
int sweepInReach(bool onCopies, bool skipSettled) {
    int changed = 0;
    if (onCopies) {
        // A contact whose relaxation may wake a sleeper runs on its joint, the rest here.
        for (std::size_t i = packed.sweep(0, skipSettled, changed); i < inReach.size();
             i = packed.sweep(i + 1, skipSettled, changed))
            changed += packed.relaxOnJoint(i, inReach[i].joint);
        for (std::size_t k = 0; k < inReach.size(); ++k)
            if (packed.resultOf(k) != ContactSweeps::kPassedBy) countIn(inReachIsland[k], packed.resultOf(k));
        return changed;
    }
    for (std::size_t i = 0; i < inReach.size(); ++i) {
        InReach& c = inReach[i];
        if (skipSettled && c.seen.settled()) continue;
        const int r = c.joint->relax();
        countIn(inReachIsland[i], r);
        changed += r;
        c.seen = c.joint->seenInRound();
    }
    return changed;
}

void closeIsland(RigidBody* r, const Island& island, int stepNo) {
    if (!r) return;
    r->sweepStep = stepNo;
    r->sweepsSpent = island.spent + island.sweeps;
    if (island.changes == 0 || r->sweepsSpent >= kIslandSweeps) {
        r->quietStep = stepNo;
        r->quietVersion = r->relaxVersion;
    }
}

// An island whose relaxation changed nothing in the pass is settled, and one that ran its sweeps
// of the step is done with them: its bodies stay out of the step's later passes until something
// changes one of them. A root woken in the sweeps is closed with the island of its contact too.
void closeIslands(int stepNo) {
    for (const OpenContact& c : open) {
        if (c.island < 0) continue;
        const Island& island = islands[c.island];
        closeIsland(awake(c.roots[0]), island, stepNo);
        closeIsland(awake(c.roots[1]), island, stepNo);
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
        Joint::clearFrameSums();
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
                inReachIsland.clear();
                for (const OpenContact& c : open)
                    if (c.inReach) {
                        // The copies' sums are written back to the joint.
                        c.joint->noteFrameSums();
                        // Filled in place: a whole element built aside and copied stalls on its
                        // own stores.
                        InReach& e = inReach.emplace_back();
                        e.joint = c.joint;
                        inReachIsland.push_back(c.island);
                    }
                bool onCopies = ContactSweeps::enabled && packed.load(inReach, stepCounter, h);
                ++sweepNumber;
                // Those out of reach change nothing; they only count in their islands.
                int changed = sweepInReach(onCopies, false);
                for (const OpenContact& c : open)
                    if (!c.inReach) relaxOpen(c);
                int sum = changed;
                // A contact that was not established kept the first sweep on the joints.
                if (!onCopies && changed) onCopies = ContactSweeps::enabled && packed.load(inReach, stepCounter, h);
                for (int sweep = 1; sweep < kRelaxSweeps && changed; ++sweep) {
                    ++sweepNumber;
                    changed = sweepInReach(onCopies, true);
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
        // Most bodies a pass leaves up to date: a free one is passed by without the call.
        forEachChild(activeRoot, [this, h](RigidBody* b) {
            if ((b->flags & (kBodyAttached | kBodyGroup)) || !(b->nextState().flags & kStateUpToDate)) integrate(b, h);
        });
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
