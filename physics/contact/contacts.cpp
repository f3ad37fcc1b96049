// Contacts: new contacts under the earliest-contact rule, the refresh of established contacts
// with a time-of-impact search, the relaxation of new contacts with their impact events, and the
// touches and collision pairs that send begin and end events.
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/contact/collision_pair.h"
#include "physics/contact/joint.h"
#include "physics/geometry/vclip.h"
#include "physics/geometry/vec.h"
#include "physics/narrow/narrow_local.h"
#include "physics/physics_world.h"
#include "physics/world/face_shape.h"

#include <algorithm>

namespace {

void sendContactEvent(RigidBody* body, int code, Joint* joint) {
    if (!body || !body->owner.node()) return;
    gameWorld().sendEvent(body->owner, ResourceRef(), code, EventParam::ofRecord(joint, kEventRecordJoint), nullptr);
}

// Sends code to body's owner and to its root's owner when that is another object.
void sendToBodyAndRoot(RigidBody* body, RigidBody* root, int code, Joint* joint) {
    const std::uint32_t ownerId = body->owner.id();
    sendContactEvent(body, code, joint);
    if (root && root != body && root->owner.id() != ownerId) sendContactEvent(root, code, joint);
}

void clearPending(RigidBody* b) {
    if (!b) return;
    for (RigidBody* r : {b, b->attachmentRoot(), b->contactRoot()}) {
        r->flags &= ~kBodyPendingContact;
        r->pendingContact = nullptr;
    }
}

bool dynamicRoot(RigidBody* b) {
    RigidBody* r = b->attachmentRoot();
    return (r->flags & kBodyDynamic) && r->canMove();
}

// A contact is relaxed up to this gap (skins off); resting bodies are held at 0.021 to 0.03 m.
constexpr float kRelaxReach = 0.05f;

// Whether the bodies' points close in along the normal (from b toward a) in their next states. A
// resting contact, held above the 0.02 m within which a contact always gets its pass, still needs
// one when gravity draws its bodies together, or the body falls for a step, is thrown back and
// never rests.
bool approaching(const RigidBody* a, const RigidBody* b, const Vector3& pA, const Vector3& pB, const Vector3& n) {
    Vector3 va, vb{};
    a->nextPointVelocity(&pA, va);
    if (b) b->nextPointVelocity(&pB, vb);
    return vec::dot(vec::sub(va, vb), n) < 0.0f;
}

// A mesh triangle holds a body on its front side only. Driven into the triangle (a wheel that
// rolls onto a prop presses it into the ground), a body's closest features may pass to the reverse
// face or to an edge seen from below, and the contact would push the body on down through the
// ground. While the body's centre (in state sa) is in front of the triangle, d, the points and the
// normal are measured from its lowest vertex along the front normal instead; false when it is not
// held so (the measure is left as it was).
bool holdOnFront(const BodyState& sa, const CollisionGeometry& ga, const CollisionGeometry& gb, float& d, Vector3& pA,
                 Vector3& pB, Vector3& n) {
    const Polyhedron& face = gb.polyhedron;
    const Polyhedron& body = ga.polyhedron;
    if (face.featureCount < 2 || body.vertexCount <= 0 || !body.vertices) return false;
    const Vector3 front = face.features[0].direction;
    const Vector3& corner = *face.features[0].point;
    if (vec::dot(n, front) >= 0.0f || vec::dot(vec::sub(sa.position, corner), front) <= 0.0f) return false;
    float lowest = INFINITY;
    Vector3 at{};
    for (int i = 0; i < body.vertexCount; ++i) {
        const Vector3 w = narrow::placed(sa, body.vertices[i]);
        const float s = vec::dot(vec::sub(w, corner), front);
        if (s < lowest) {
            lowest = s;
            pA = body.vertices[i];
            at = w;
        }
    }
    d = lowest;
    pB = vec::madd(at, front, -lowest);
    n = front;
    return true;
}

// An edge and a face, in either order.
bool crossingPair(const PolyFeature* fa, const PolyFeature* fb) {
    return fa && fb &&
           ((fa->kind == kFeatureEdge && fb->kind == kFeatureFace) || (fa->kind == kFeatureFace && fb->kind == kFeatureEdge));
}

void markRootStale(RigidBody* b) {
    RigidBody* r = b->attachmentRoot();
    if ((r->flags & kBodyDynamic) && r->canMove()) r->nextState().flags &= ~kStateUpToDate;
}

}  // namespace

bool PhysicsWorld::contactHolds(const Joint* joint) {
    const RigidBody* a = joint->first();
    for (const Joint* j = a ? a->firstContact : nullptr; j; j = j->nextOfA_)
        if (j != joint && j->second() == joint->second() && j->featureA == joint->featureA && j->featureB == joint->featureB)
            return true;
    return false;
}

void PhysicsWorld::dropContact(Joint* joint) {
    joint->detach();
    joint->unlink(0);
    --contactCount;
    ++contactsDropped;
    delete joint;
}

// dropContact outside the refresh's walk: the joint leaves the walk's order too, when it is there.
void PhysicsWorld::dropOutOfOrder(Joint* joint) {
    const bool inOrder = refreshDropped == contactsDropped;
    auto at = inOrder ? std::find(refreshOrder.begin(), refreshOrder.end(), joint) : refreshOrder.end();
    dropContact(joint);
    if (at == refreshOrder.end()) return;
    refreshOrder.erase(at);
    refreshDropped = contactsDropped;
}

// The walk's order brought up to the list: contacts made since, while none was dropped, are the
// list's last ones; else the order is taken again.
void PhysicsWorld::followContacts() {
    if (refreshMade >= 0 && refreshDropped == contactsDropped && contactsMade >= refreshMade) {
        const std::size_t made = static_cast<std::size_t>(contactsMade - refreshMade);
        ListLink* link = contacts.last();
        for (std::size_t k = 1; k < made && link; ++k) link = link->prev();
        if (made == 0 || link) {
            for (; made && link; link = link->next()) refreshOrder.push_back(static_cast<Joint*>(link));
            refreshMade = contactsMade;
            return;
        }
    }
    refreshOrder.clear();
    for (ListLink* link = contacts.first(); link; link = link->next()) refreshOrder.push_back(static_cast<Joint*>(link));
    refreshMade = contactsMade;
    refreshDropped = contactsDropped;
}

Joint* PhysicsWorld::addContact(RigidBody* bodyA, RigidBody* bodyB, FaceShape* faceShape, PolyFeature* featureA,
                                PolyFeature* featureB, const Vector3& pointA, const Vector3& pointB,
                                const Vector3& normal, float gap, float spare, float timeOfImpact,
                                const Vector3& worldPoint) {
    if (!bodyA) return nullptr;
    RigidBody* roots[2] = {bodyA->contactRoot(), bodyB ? bodyB->contactRoot() : nullptr};
    for (RigidBody* r : roots) {
        if (!r || !(r->flags & kBodyPendingContact)) continue;
        Joint* pending = r->pendingContact;
        if (timeOfImpact > r->pendingTime) return nullptr;
        if (timeOfImpact == r->pendingTime && pending) {
            const Vector3& vA = bodyA->currentState().velocity;
            const Vector3 vB = bodyB ? bodyB->currentState().velocity : Vector3{};
            if (vec::dot(vec::sub(pending->worldPoint, worldPoint), vec::sub(vB, vA)) > 0.0f) return nullptr;
        }
        if (pending) {
            clearPending(pending->first());
            clearPending(pending->second());
            dropOutOfOrder(pending);
        }
        clearPending(r);
    }
    Joint* joint = makeContact(bodyA, bodyB, faceShape, featureA, featureB, pointA, pointB, normal, gap, spare,
                               timeOfImpact, worldPoint);
    if (!joint) return nullptr;
    RigidBody* bodies[2] = {bodyA, bodyB};
    for (int i = 0; i < 2; ++i) {
        RigidBody* r = roots[i];
        if (!r || !r->canMove() || (r->flags & kBodyReportOnly)) continue;
        r->nextState().flags &= ~kStateUpToDate;
        r->flags |= kBodyPendingContact;
        bodies[i]->flags |= kBodyPendingContact;
        r->pendingTime = bodies[i]->pendingTime = timeOfImpact;
        r->pendingContact = bodies[i]->pendingContact = joint;
    }
    return joint;
}

Joint* PhysicsWorld::makeContact(RigidBody* bodyA, RigidBody* bodyB, FaceShape* faceShape, PolyFeature* featureA,
                                 PolyFeature* featureB, const Vector3& pointA, const Vector3& pointB,
                                 const Vector3& normal, float gap, float spare, float timeOfImpact,
                                 const Vector3& worldPoint) {
    for (Joint* j = bodyA->firstContact; j; j = j->nextOfA_)
        if (j->second() == bodyB && j->featureA == featureA && j->featureB == featureB) return nullptr;
    auto* joint = new Joint;
    joint->init(bodyA, bodyB, faceShape, featureA, featureB, pointA, pointB, normal, gap, spare);
    joint->timeOfImpact = timeOfImpact;
    joint->worldPoint = worldPoint;
    const bool inOrder = refreshMade == contactsMade && refreshDropped == contactsDropped;
    contacts.append(joint);
    ++contactCount;
    ++contactsMade;
    if (inOrder) {
        refreshOrder.push_back(joint);
        refreshMade = contactsMade;
    }
    joint->linkToFirst(bodyA);
    // A new contact reopens its bodies' islands.
    ++bodyA->contactRoot()->relaxVersion;
    if (bodyB) ++bodyB->contactRoot()->relaxVersion;
    return joint;
}

// A body that already holds its new contact of the step may still meet the static world in it: a
// box at the bottom of a pile is struck from above in step after step, and if each blow's contact
// kept the ground from being tested, the box would be driven through the ground. Such a contact
// takes no part in the earliest-contact rule; it starts as an established one, which pushes the
// body out and takes up its approach in the passes that follow.
Joint* PhysicsWorld::addHeldContact(RigidBody* bodyA, RigidBody* bodyB, FaceShape* faceShape, PolyFeature* featureA,
                                    PolyFeature* featureB, const Vector3& pointA, const Vector3& pointB,
                                    const Vector3& normal, float gap, float timeOfImpact, const Vector3& worldPoint) {
    Joint* joint = makeContact(bodyA, bodyB, faceShape, featureA, featureB, pointA, pointB, normal, gap, 0.0f,
                               timeOfImpact, worldPoint);
    if (!joint) return nullptr;
    joint->type = kElementContact;
    markRootStale(bodyA);
    if (bodyB) markRootStale(bodyB);
    done = 0;
    return joint;
}

void PhysicsWorld::collide() {
    if (refreshMade != contactsMade || refreshDropped != contactsDropped) followContacts();
    // The poses the searches place a dynamic side at; the others are read where they are.
    BodyState placedA, placedB;
    const std::size_t count = refreshOrder.size();
    std::size_t kept = 0;
    refreshDue.clear();
    // Most contacts are passed by after a look at their bodies' roots: the joints' links and flags
    // are fetched well ahead. (Fetching the bodies ahead as well moved the wait rather than cut it.)
    constexpr std::size_t kJointsAhead = 16;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kJointsAhead < count) {
            const Joint* ahead = refreshOrder[i + kJointsAhead];
            __builtin_prefetch(&ahead->bodyA);
            __builtin_prefetch(&ahead->flags);
        }
        Joint* joint = refreshOrder[i];
        // Not through the vtable: the joint's first line would be fetched for it alone.
        if (!joint->Joint::isValid()) {
            dropContact(joint);
            continue;
        }
        // Nothing moved either body since their island settled in this step.
        if (!joint->quietIn(stepCounter)) refreshDue.push_back(kept);
        refreshOrder[kept++] = joint;
    }
    refreshOrder.resize(kept);
    // The contacts due, in order, each measured with its bodies' states, its features, their
    // Voronoi planes and points fetched ahead: nothing in a refresh changes whether a later contact
    // is quiet.
    constexpr std::size_t kJointsDueAhead = 4, kFeaturesAhead = 2;
    bool droppedDue = false;
    const std::size_t due = refreshDue.size();
    for (std::size_t k = 0; k < due; ++k) {
        if (k + kJointsDueAhead < due) {
            const Joint* ahead = refreshOrder[refreshDue[k + kJointsDueAhead]];
            __builtin_prefetch(&ahead->bodyA);
            __builtin_prefetch(&ahead->featureA);
        }
        if (k + kFeaturesAhead < due) {
            const Joint* ahead = refreshOrder[refreshDue[k + kFeaturesAhead]];
            __builtin_prefetch(ahead->featureA);
            __builtin_prefetch(ahead->featureB);
            for (const RigidBody* body : {ahead->first(), ahead->second()}) {
                const BodyState& next = body->nextState();
                __builtin_prefetch(&next.position);
                __builtin_prefetch(&next.rotation.m[8]);
            }
        }
        if (k + 1 < due) {
            const Joint* ahead = refreshOrder[refreshDue[k + 1]];
            for (const PolyFeature* f : {ahead->featureA, ahead->featureB}) {
                if (!f) continue;
                __builtin_prefetch(f->planes);
                __builtin_prefetch(f->planes + 2);
                __builtin_prefetch(f->point);
            }
        }
        const std::size_t at = refreshDue[k];
        Joint* joint = refreshOrder[at];
        RigidBody* a = joint->first();
        RigidBody* b = joint->second();
        CollisionGeometry* ga = a->geometry();
        CollisionGeometry* gb = joint->secondGeometry();
        if (!ga || !gb) {
            refreshOrder[at] = nullptr;
            droppedDue = true;
            dropContact(joint);
            continue;
        }
        const bool dynA = dynamicRoot(a), dynB = dynamicRoot(b);
        if (!dynA && !dynB) continue;
        // Between bodies that sleep or stand nothing moves, and no relaxation reads the contact
        // until one of them wakes, whose next refresh measures it again.
        if ((!dynA || a->attachmentRoot()->isAsleep()) && (!dynB || b->attachmentRoot()->isAsleep())) continue;
        const bool onFace = (joint->flags & kJointOnFace) != 0;
        const float S = ga->skin + gb->skin;

        // The state each side is measured in: the next one, or a pose placed by the search (only
        // poses are read).
        const BodyState& na = a->nextState();
        const BodyState& nb = onFace ? narrow::facePose() : b->nextState();
        const BodyState* sa = &na;
        const BodyState* sb = &nb;
        Vector3 pA, pB, n;
        bool closest = false;
        float d = VClip::distance(*sa, *sb, ga, gb, &joint->featureA, &joint->featureB, &pA, &pB, &n, &closest);
        ++refreshQueries;
        // A pair that is no longer the closest ends the joint; one that touches (0) stays.
        if (!closest && joint->featureA && joint->featureB) {
            // The pair has moved on to neighbouring features (a corner slid over an edge): the
            // contact follows them, unless another contact of the two bodies holds them already.
            d = VClip::closestFeatures(*sa, *sb, ga, gb, &joint->featureA, &joint->featureB, &pA, &pB, &n);
            ++refreshQueries;
            closest = d != kVClipNoAnswer && !contactHolds(joint);
        }
        if (onFace && closest && holdOnFront(*sa, *ga, *gb, d, pA, pB, n)) joint->featureB = &gb->polyhedron.features[0];
        // A body's contact with a static body that it has left within the step's passes is kept
        // until the step's first refresh: a blow later in the same step may drive it back.
        const bool keptApart = passCount > 1 && !onFace && !(dynA && dynB);
        if (!closest || (d > S + 0.05f && !keptApart)) {
            refreshOrder[at] = nullptr;
            droppedDue = true;
            dropContact(joint);
            continue;
        }
        if (!narrow::deeplyInterpenetrating(d, *ga, *gb, !onFace && (!dynA || !dynB)) || joint->gap >= S) {
            if (d < S + 0.02f || (d < S + kRelaxReach && approaching(a, onFace ? nullptr : b, pA, pB, n))) {
                markRootStale(a);
                if (!onFace) markRootStale(b);
                done = 0;
            }
            if (d <= S) {
                float t = 0.5f, step = 0.25f;
                // One check of the joint's features at sa and sb, taken while they are still the
                // closest.
                auto measure = [&](bool& still) {
                    Vector3 qA, qB, m;
                    float e = VClip::distance(*sa, *sb, ga, gb, &joint->featureA, &joint->featureB, &qA, &qB, &m, &still);
                    ++refreshQueries;
                    if (still) {
                        if (onFace) holdOnFront(*sa, *ga, *gb, e, qA, qB, m);
                        d = e;
                        pA = qA;
                        pB = qB;
                        n = m;
                    }
                    return e;
                };
                SlerpArc arcA{}, arcB{};
                auto placeAt = [&](float at) {
                    if (dynA) {
                        RigidBody::interpolate(na, a->currentState(), placedA, at, arcA);
                        sa = &placedA;
                    }
                    if (dynB && !onFace) {
                        RigidBody::interpolate(nb, b->currentState(), placedB, at, arcB);
                        sb = &placedB;
                    }
                };
                auto turns = [&] {
                    if (dynA) arcA = SlerpArc::between(a->currentState().orientation, na.orientation);
                    if (dynB && !onFace) arcB = SlerpArc::between(b->currentState().orientation, nb.orientation);
                };
                // An edge and a face are the closest pair only while the edge passes through the
                // face, where their distance is below zero: every look of the search finds the
                // skins overlapping and steps back, down to the current states. The looks only
                // matter when the pair is no longer the closest there: then the last look that
                // found it so stands, and is looked for from the last back.
                const bool crossing = !onFace && crossingPair(joint->featureA, joint->featureB);
                if (crossing) {
                    sa = &a->currentState();
                    sb = &b->currentState();
                    bool still = false;
                    measure(still);
                    if (!still) {
                        turns();
                        float at[10];
                        for (int i = 0; i < 10; ++i, step *= 0.5f) {
                            at[i] = t;
                            t -= step;
                        }
                        sa = &na;
                        sb = &nb;
                        for (int i = 9; i >= 0 && !still; --i) {
                            placeAt(at[i]);
                            measure(still);
                        }
                        sa = &a->currentState();
                        sb = &b->currentState();
                    }
                } else {
                    turns();
                }
                for (int i = 0; i < 10 && !crossing; ++i) {
                    placeAt(t);
                    bool still = false;
                    const float e = measure(still);
                    if (still && e > S) {
                        const Vector3 wA = vec::add(vec::rotate(na.rotation, pA), na.position);
                        const Vector3 wB = vec::add(vec::rotate(nb.rotation, pB), nb.position);
                        if (e < S + 0.02f && vec::dot(vec::sub(wA, wB), n) < 0.0f) break;
                        t += step;
                    } else {
                        t -= step;
                    }
                    step *= 0.5f;
                }
                if (!crossing && d <= S) {
                    sa = &a->currentState();
                    sb = onFace ? &narrow::facePose() : &b->currentState();
                    bool still = false;
                    measure(still);
                }
            }
            narrow::moveOutOfSkins(*sa, *sb, ga->skin, gb->skin, n, pA, pB);
            d -= S;
            joint->gap = d;
            joint->worldPoint = vec::add(vec::rotate(sa->rotation, pA), sa->position);
        } else {
            narrow::moveOutOfSkins(*sa, *sb, ga->skin, gb->skin, n, pA, pB);
            joint->gap = d - S;
        }
        joint->pointA = pA;
        joint->pointB = pB;
        joint->normal = n;
        joint->forgetLevers();
    }
    if (droppedDue) refreshOrder.erase(std::remove(refreshOrder.begin(), refreshOrder.end(), nullptr), refreshOrder.end());
    refreshDropped = contactsDropped;
}

int PhysicsWorld::resolveNewContacts() {
    int sum = 0;
    for (ListLink* link = contacts.first(); link;) {
        ListLink* after = link->next();
        auto* joint = static_cast<Joint*>(link);
        link = after;
        if (joint->type != kElementNewContact) continue;
        RigidBody* bodies[2] = {joint->first(), joint->second()};
        const bool slept[2] = {bodies[0] && bodies[0]->isAsleep(), bodies[1] && bodies[1]->isAsleep()};
        sum += joint->relax();
        joint->type = kElementContact;
        // The bodies are read again: an event's handler may delete them.
        for (int i = 0; i < 2; ++i) {
            RigidBody* body = i == 0 ? joint->first() : joint->second();
            if (!body) continue;
            clearPending(body);
            if (body->impactThreshold < joint->normalImpulse || slept[i])
                sendToBodyAndRoot(body, body->attachmentRoot(), kEventContact, joint);
        }
    }
    return sum;
}

// ---- Touches and collision pairs ----

namespace {

// The payloads of touch events; each is filled, sent and released at once.
Joint& touchJoint(int which) {
    static Joint joints[3];
    return joints[which];
}

}  // namespace

int PhysicsWorld::addCollisionPair(RigidBody* a, RigidBody* b, PhysicsFace* face, const Vector3& pointA,
                                   const Vector3& pointB, const Vector3& normal, float gap) {
    if (!a) return 0;
    if (!(a->flags & kBodyTracksPairs)) {
        Joint& j = touchJoint(0);
        j.init(a, b, nullptr, nullptr, nullptr, pointA, pointB, normal, gap, 0.0f);
        j.face = face;
        sendContactEvent(a, kEventCollisionBegins, &j);
        j.detach();
        j.face = nullptr;
        return 0;
    }
    RigidBody* rb = b ? b->attachmentRoot() : nullptr;
    const std::uint32_t rbOwner = rb ? rb->owner.id() : 0;
    for (ListLink* link = collisionPairs.last(); link; link = link->prev()) {
        auto* pair = static_cast<CollisionPair*>(link);
        if (pair->a.owner() == a && pair->b.owner() == rb && pair->bOwner.id() == rbOwner) {
            pair->lastTouch = time;
            return 0;
        }
    }
    auto* pair = new CollisionPair;
    pair->a.moveTo(a);
    pair->b.moveTo(rb);
    pair->lastTouch = time;
    pair->aOwner.set(a->owner.node());
    if (rb) pair->bOwner.set(rb->owner.node());
    collisionPairs.append(pair);
    ++pairCount;
    Joint& j = touchJoint(1);
    j.init(a, rb, nullptr, nullptr, nullptr, pointA, pointB, normal, gap, 0.0f);
    j.face = face;
    sendContactEvent(a, kEventCollisionBegins, &j);
    if (rb && rb->owner.node()) sendContactEvent(rb, kEventCollisionBegins, &j);
    j.detach();
    j.face = nullptr;
    return 0;
}

void PhysicsWorld::expireCollisions() {
    // The newest pairs are at the end of the list; the walk runs from them.
    for (ListLink* link = collisionPairs.last(); link;) {
        ListLink* after = link->prev();
        auto* pair = static_cast<CollisionPair*>(link);
        link = after;
        RigidBody* a = pair->a.owner<RigidBody>();
        RigidBody* b = pair->b.owner<RigidBody>();
        bool ends = !a || !b;
        if (!ends && pair->lastTouch < time - 2.0f * stepLength) {
            const CollisionGeometry* ga = a->geometry();
            const CollisionGeometry* gb = b->geometry();
            const float reach = (ga ? ga->boundingRadius : 0.0f) + (gb ? gb->boundingRadius : 0.0f) + 0.05f;
            ends = vec::length(vec::sub(a->nextState().position, b->nextState().position)) >= reach;
        }
        if (ends) endCollision(pair);
    }
}

void PhysicsWorld::endCollision(CollisionPair* pair) {
    RigidBody* a = pair->a.owner<RigidBody>();
    RigidBody* b = pair->b.owner<RigidBody>();
    if (a) {
        Joint& j = touchJoint(2);
        j.init(a, b, nullptr, nullptr, nullptr, Vector3{}, Vector3{}, Vector3{}, 0.0f, 0.0f);
        sendContactEvent(a, kEventCollisionEnds, &j);
        b = pair->b.owner<RigidBody>();
        if (b && b->owner.node()) {
            const std::uint32_t bOwner = b->owner.id();
            sendContactEvent(b, kEventCollisionEnds, &j);
            RigidBody* rb = b->attachmentRoot();
            if (rb != b && rb->owner.id() != bOwner) sendContactEvent(rb, kEventCollisionEnds, &j);
        }
        j.detach();
    }
    pair->unlink(0);
    --pairCount;
    pair->aOwner.release();
    pair->bOwner.release();
    delete pair;
}
