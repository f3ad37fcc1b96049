// Bodies against bodies: bound tests, compounds, wheel struts, and the time-of-impact search that
// finds the earliest touch of two convex shapes in the step.
#include "physics/geometry/vclip.h"
#include "physics/narrow/narrow_local.h"
#include "physics/physics_world.h"
#include "physics/world/face_shape.h"

#include <cmath>
#include <optional>

namespace narrow {

const BodyState& facePose() {
    static const BodyState pose = [] {
        BodyState s;
        s.reset();
        s.flags = kStateUpToDate;
        return s;
    }();
    return pose;
}

void stateAt(Motion& motion, float t, BodyState& out) {
    const RigidBody* body = motion.body;
    const BodyState& next = body->nextState();
    if (t >= 1.0f || !body->canMove()) {
        out.position = next.position;
        out.orientation = next.orientation;
        out.rotation = next.rotation;
        out.time = next.time;
        return;
    }
    if (!motion.arcReady) {
        motion.arc = SlerpArc::between(body->currentState().orientation, body->nextState().orientation);
        motion.arcReady = true;
    }
    RigidBody::interpolate(body->nextState(), body->currentState(), out, t, motion.arc);
}

}  // namespace narrow

namespace {

constexpr float kBoundSlack = 0.05f;  // m
constexpr float kTouchWindow = 0.02f;  // m

bool collides(const RigidBody* b) {
    if (b->flags & kBodyNoCollision) return false;
    const CollisionGeometry* g = b->geometry();
    return g && g->kind != kGeometryNone && g->kind != kGeometryTriangleMesh;
}

// The swept segment of a body, from its current to its next position, in its next frame.
CollisionGeometry& sweptGeometry(int side, const RigidBody* body) {
    static CollisionGeometry geometry[2];
    CollisionGeometry& g = geometry[side];
    const BodyState& c = body->currentState();
    const BodyState& n = body->nextState();
    const Vector3 from = vec::rotateT(n.rotation, vec::sub(c.position, n.position));
    g.kind = kGeometryRodX;
    const CollisionGeometry* own = body->geometry();
    g.skin = own ? own->skin : 0.0f;
    g.boundingRadius = vec::length(from) + g.skin + kGeometryMargin;
    g.halfExtents = vec::make(g.boundingRadius, g.boundingRadius, g.boundingRadius);
    g.friction = own ? own->friction : 0.6f;
    g.collisionCoefficient = own ? own->collisionCoefficient : 0.2f;
    if (vec::length2(from) > 1e-12f)
        g.polyhedron.buildSegment(from, Vector3{});
    else
        g.polyhedron.buildPoint();
    return g;
}

// Whether the boxes of a and b (half extents along their next rotations) can touch.
[[gnu::always_inline]] inline bool boundsMeet(const BodyState& sa, const BodyState& sb, const CollisionGeometry& ga,
                                              const CollisionGeometry& gb) {
    const Vector3 d = vec::sub(sa.position, sb.position);
    const float ra = ga.boundingRadius, rb = gb.boundingRadius;
    if (vec::length2(d) > (ra + rb + kBoundSlack) * (ra + rb + kBoundSlack)) return false;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(vec::dot(d, vec::column(sa.rotation, i))) - vec::component(ga.halfExtents, i) > rb) return false;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(vec::dot(d, vec::column(sb.rotation, i))) - vec::component(gb.halfExtents, i) > ra) return false;
    return true;
}

// A box in a body's frame that holds a geometry's polyhedron: the box of its vertices (a box's
// own, about the origin).
bool vertexBox(const CollisionGeometry& g, Vector3& centre, Vector3& half) {
    const Polyhedron& p = g.polyhedron;
    if (p.vertexCount <= 0 || !p.vertices) return false;
    if (g.kind == kGeometryBox && p.vertexCount == 8) {
        centre = Vector3{};
        half = vec::make(g.dimension1, g.dimension2, g.dimension3);
        return true;
    }
    float lo[3] = {p.vertices[0].x, p.vertices[0].y, p.vertices[0].z}, hi[3] = {lo[0], lo[1], lo[2]};
    for (int i = 1; i < p.vertexCount; ++i) {
        const float v[3] = {p.vertices[i].x, p.vertices[i].y, p.vertices[i].z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = v[k] < lo[k] ? v[k] : lo[k];
            hi[k] = v[k] > hi[k] ? v[k] : hi[k];
        }
    }
    centre = vec::make(0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2]));
    half = vec::make(0.5f * (hi[0] - lo[0]), 0.5f * (hi[1] - lo[1]), 0.5f * (hi[2] - lo[2]));
    return true;
}

// Whether an axis parts the boxes that hold the two polyhedra in states sa and sb by more than
// reach: then their closest features are farther apart than reach too. The axes are the boxes'
// separating axes (their own and the crossings of their edges, worked out in a's frame) and the
// line of their centres. A few tenths of a millimetre are allowed for rounding, more far from the
// origin.
bool partedBeyond(const BodyState& sa, const BodyState& sb, const CollisionGeometry& ga, const CollisionGeometry& gb,
                  float reach) {
    Vector3 ma, ea, mb, eb;
    if (!vertexBox(ga, ma, ea) || !vertexBox(gb, mb, eb)) return false;
    const Vector3 ca = narrow::placed(sa, ma), cb = narrow::placed(sb, mb);
    const Vector3 d = vec::sub(cb, ca);
    const float far = std::fabs(ca.x) + std::fabs(ca.y) + std::fabs(ca.z) + std::fabs(cb.x) + std::fabs(cb.y) +
                      std::fabs(cb.z) + vec::length(ea) + vec::length(eb);
    const float beyond = reach + 1e-4f + 4e-6f * far;
    const float eA[3] = {ea.x, ea.y, ea.z}, eB[3] = {eb.x, eb.y, eb.z};
    // b's axes (c[i][j] = a's axis i . b's axis j) and the centres' offset in a's frame.
    const Matrix34 c34 = vec::transposeTimes(sa.rotation, sb.rotation);
    float c[3][3], k[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            c[i][j] = c34.m[4 * i + j];
            k[i][j] = std::fabs(c[i][j]);
        }
    const Vector3 t3 = vec::rotateT(sa.rotation, d);
    const float t[3] = {t3.x, t3.y, t3.z};
    for (int i = 0; i < 3; ++i)
        if (std::fabs(t[i]) - eA[i] - (eB[0] * k[i][0] + eB[1] * k[i][1] + eB[2] * k[i][2]) > beyond) return true;
    for (int j = 0; j < 3; ++j) {
        const float along = t[0] * c[0][j] + t[1] * c[1][j] + t[2] * c[2][j];
        if (std::fabs(along) - eB[j] - (eA[0] * k[0][j] + eA[1] * k[1][j] + eA[2] * k[2][j]) > beyond) return true;
    }
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // Edges near parallel give no axis worth the rounding.
            const float l2 = c[i1][j] * c[i1][j] + c[i2][j] * c[i2][j];
            if (l2 <= 1e-3f) continue;
            const float gap = std::fabs(t[i2] * c[i1][j] - t[i1] * c[i2][j]) - eA[i1] * k[i2][j] - eA[i2] * k[i1][j] -
                              eB[j1] * k[i][j2] - eB[j2] * k[i][j1];
            if (gap > beyond * std::sqrt(l2)) return true;
        }
    }
    // The line of the centres, for shapes that no face or edge parts (a ball near a corner).
    const float centres = vec::length(t3);
    if (!(centres > 0.0f)) return false;
    float r = 0.0f;
    for (int i = 0; i < 3; ++i) r += eA[i] * std::fabs(t[i]) + eB[i] * std::fabs(t[0] * c[0][i] + t[1] * c[1][i] + t[2] * c[2][i]);
    return centres * centres - r > beyond * centres;
}

bool hasFeatures(CollisionGeometry* g) {
    if (!g->polyhedron.isBuilt()) g->buildPolyhedron();
    return g->polyhedron.isBuilt() && g->polyhedron.hasFeatures();
}

}  // namespace

int PhysicsWorld::timeOfImpactContact(RigidBody* a, RigidBody* b, CollisionGeometry* ga, CollisionGeometry* gb,
                                      FaceShape* face, FeatureCache* cache, bool keepFeatures, bool held) {
    // Cores that cannot come within the touch window at the end of the step make no contact, and
    // with no record of the pair and no room for one, the search would leave nothing behind.
    if (!face && !cache && (!keepFeatures || featureCacheCount >= kMaxFeatureCaches) &&
        partedBeyond(a->nextState(), b->nextState(), *ga, *gb, ga->skin + gb->skin + kTouchWindow))
        return 0;
    const bool aFirst = !cache || cache->body1.owner() == a;
    PolyFeature* fa = cache ? (aFirst ? cache->feature1 : cache->feature2) : nullptr;
    PolyFeature* fb = cache ? (aFirst ? cache->feature2 : cache->feature1) : nullptr;
    // A pair the cache has no room for starts where a contact of the two last found them.
    if (!cache && keepFeatures) contactFeatures(a, b, face, fa, fb);
    const float S = ga->skin + gb->skin;
    const bool staticPair = !face && (!a->canMove() || !b->canMove());
    const BodyState& na = a->nextState();
    const BodyState& nb = face ? narrow::facePose() : b->nextState();

    float t = 1.0f, step = 0.5f, d = kVClipNoAnswer;
    BodyState sa = na, sb = nb;
    Vector3 pA, pB, n;
    // A body that starts the step in front of a triangle and ends it behind (a fast one, or one
    // struck down) has crossed it: the search goes back to the crossing as for a touch.
    const PolyFeature* reverse = face ? &gb->polyhedron.features[gb->polyhedron.featureCount - 1] : nullptr;
    auto inFront = [gb](const BodyState& s) {
        return vec::dot(vec::sub(s.position, *gb->polyhedron.features[0].point), gb->polyhedron.features[0].direction) > 0.0f;
    };
    const bool frontAtStart = face && inFront(a->currentState());
    struct Found {
        BodyState sa;
        PolyFeature *fa, *fb;
        float d, t;
        Vector3 pA, pB, n;
    };
    std::optional<Found> front;
    bool behind = false;
    narrow::Motion motionA{a}, motionB{b};
    for (int i = 0; i < 10; ++i) {
        // The first look is at the next states, where sa and sb start.
        if (i > 0) {
            narrow::stateAt(motionA, t, sa);
            if (!face) narrow::stateAt(motionB, t, sb);
        }
        d = VClip::closestFeatures(sa, sb, ga, gb, &fa, &fb, &pA, &pB, &n);
        ++narrowQueries;
        if (d == kVClipNoAnswer) return 0;
        behind = frontAtStart && (fb == reverse || !inFront(sa));
        if (frontAtStart && !behind) front = Found{sa, fa, fb, d, t, pA, pB, n};
        // A pair once found deeply in each other is given up only while it stays so: a box driven
        // into the ground by a blow and pushed half out again meets it anew.
        if (i == 0 && cache && (cache->flags & kCacheInterpenetrating) &&
            !narrow::deeplyInterpenetrating(d, *ga, *gb, staticPair))
            cache->flags &= ~kCacheInterpenetrating;
        if (d > S && !behind) {
            if (i == 0) break;
            if (d < S + kTouchWindow && vec::dot(vec::sub(narrow::placed(na, pA), narrow::placed(nb, pB)), n) < 0.0f)
                break;
            t += step;
        } else {
            if (!behind && cache && (cache->flags & kCacheInterpenetrating)) return 0;
            t -= step;
        }
        step *= 0.5f;
    }
    if (behind) {
        if (!front) return 0;
        sa = front->sa;
        fa = front->fa;
        fb = front->fb;
        d = front->d;
        t = front->t;
        pA = front->pA;
        pB = front->pB;
        n = front->n;
    }
    if (keepFeatures) {
        if (!cache) cache = face ? FeatureCache::createFace(a, face) : FeatureCache::create(a, b);
        if (cache) {
            const bool first = cache->body1.owner() == a;
            (first ? cache->feature1 : cache->feature2) = fa;
            (first ? cache->feature2 : cache->feature1) = fb;
        }
    }
    if (!(d < S + kTouchWindow)) return 0;
    // A triangle touches on its front side only: the reverse face of its two-sided polyhedron
    // (the last feature) gives no contact.
    if (face && fb == reverse) return 0;
    narrow::moveOutOfSkins(sa, sb, ga->skin, gb->skin, n, pA, pB);
    d -= S;
    if (d <= 0.0f && narrow::deeplyInterpenetrating(d + S, *ga, *gb, staticPair)) {
        if (cache) cache->flags |= kCacheInterpenetrating;
        return 0;
    }
    const Vector3 worldPoint = narrow::placed(sa, pA);
    PolyFeature* ka = keepFeatures ? fa : nullptr;
    PolyFeature* kb = keepFeatures ? fb : nullptr;
    Joint* joint = held ? addHeldContact(a, b, face, ka, kb, pA, pB, n, d, t, worldPoint)
                        : addContact(a, b, face, ka, kb, pA, pB, n, d, 0.0f, t, worldPoint);
    if (joint && keepFeatures) addRestingContacts(joint, a, b, ga, gb, face, sa, sb, fa, fb, t);
    return joint ? 1 : 0;
}

void PhysicsWorld::contactFeatures(const RigidBody* a, const RigidBody* b, const FaceShape* face, PolyFeature*& fa,
                                   PolyFeature*& fb) {
    for (const Joint* j = a->firstContact; j; j = j->nextOfA_) {
        const bool match = face ? j->faceShape.owner() == face : j->second() == b && !(j->flags & kJointOnFace);
        if (match && j->featureA && j->featureB) {
            fa = j->featureA;
            fb = j->featureB;
            return;
        }
    }
    if (face) return;
    for (const Joint* j = b->firstContact; j; j = j->nextOfA_) {
        if (j->second() == a && !(j->flags & kJointOnFace) && j->featureA && j->featureB) {
            fa = j->featureB;
            fb = j->featureA;
            return;
        }
    }
}

bool narrow::apartAtBounds(RigidBody* a, RigidBody* b) {
    if (!collides(a) || !collides(b)) return true;
    if ((a->flags | b->flags) & kBodySweptPoint) return false;
    const CollisionGeometry& ga = *a->geometry();
    const CollisionGeometry& gb = *b->geometry();
    const BodyState& na = a->nextState();
    const BodyState& nb = b->nextState();
    if (::boundsMeet(na, nb, ga, gb)) return false;
    if (vec::length2(vec::sub(na.position, nb.position)) >
        (ga.boundingRadius + gb.boundingRadius + kBoundSlack) * (ga.boundingRadius + gb.boundingRadius + kBoundSlack))
        FeatureCache::destroy(FeatureCache::find(a, b));
    return true;
}

int PhysicsWorld::collideBodies(RigidBody* a, RigidBody* b) {
    if (!a || !b || a == b) return 0;
    ++bodyTests;
    if (narrow::apartAtBounds(a, b)) return 0;
    return collideBodiesPastBounds(a, b);
}

int PhysicsWorld::collideBodiesPastBounds(RigidBody* a, RigidBody* b) {
    CollisionGeometry* ga = a->geometry();
    CollisionGeometry* gb = b->geometry();
    const bool sweptA = (a->flags & kBodySweptPoint) != 0, sweptB = (b->flags & kBodySweptPoint) != 0;
    if (sweptA) ga = &sweptGeometry(0, a);
    if (sweptB) gb = &sweptGeometry(1, b);

    const BodyState& na = a->nextState();
    const BodyState& nb = b->nextState();
    // Unswept bounds were tested by apartAtBounds.
    if ((sweptA || sweptB) && !boundsMeet(na, nb, *ga, *gb)) {
        if (vec::length2(vec::sub(na.position, nb.position)) >
            (ga->boundingRadius + gb->boundingRadius + kBoundSlack) * (ga->boundingRadius + gb->boundingRadius + kBoundSlack))
            FeatureCache::destroy(FeatureCache::find(a, b));
        return 0;
    }

    // Compounds: the side with the larger bound is looked at first (b on a tie).
    RigidBody* order[2] = {b, a};
    if (ga->boundingRadius > gb->boundingRadius) {
        order[0] = a;
        order[1] = b;
    }
    for (RigidBody* side : order) {
        RigidBody* partner = side == a ? b : a;
        if (!side->firstChild) continue;
        if ((partner->flags & kBodyWheelStrut) && (partner->flags & kBodyWholePartner)) continue;
        CollisionGeometry* gs = side == a ? ga : gb;
        CollisionGeometry* gp = side == a ? gb : ga;
        if (hasFeatures(gs) && hasFeatures(gp)) {
            PolyFeature* f1 = nullptr;
            PolyFeature* f2 = nullptr;
            const float d = VClip::closestFeatures(side->nextState(), partner->nextState(), gs, gp, &f1, &f2, nullptr,
                                                   nullptr, nullptr);
            ++narrowQueries;
            if (d > gs->skin + gp->skin) return 0;
        }
        int sum = 0;
        CountedLink hold;
        hold.moveTo(partner);
        for (RigidBody* child = side->firstChild; child && hold.owner();) {
            RigidBody* next = child->nextSibling;
            if (!(child->flags & kBodyNoCollision)) sum += collideBodies(child, partner);
            child = next;
        }
        return sum;
    }

    if (!hasFeatures(ga) || !hasFeatures(gb)) return 0;
    const bool strutA = (a->flags & kBodyWheelStrut) != 0, strutB = (b->flags & kBodyWheelStrut) != 0;
    if (strutA != strutB) {
        if (strutA)
            narrowPhaseWheel(a, b, na, nb, ga, gb);
        else
            narrowPhaseWheel(b, a, nb, na, gb, ga);
        return 0;
    }
    if (strutA) return 0;
    const bool held = ((a->flags | b->flags) & kBodyPendingContact) != 0;
    if (held && a->canMove() && b->canMove()) return 0;
    const bool swept = sweptA || sweptB;
    return timeOfImpactContact(a, b, ga, gb, nullptr, swept ? nullptr : FeatureCache::find(a, b), !swept, held);
}

void PhysicsWorld::narrowPhaseWheel(RigidBody* strut, RigidBody* other, const BodyState& strutState,
                                    const BodyState& otherState, CollisionGeometry* strutGeometry,
                                    CollisionGeometry* otherGeometry) {
    PolyFeature* fs = nullptr;
    PolyFeature* fo = nullptr;
    Vector3 pS, pO, n;
    float d = VClip::closestFeatures(strutState, otherState, strutGeometry, otherGeometry, &fs, &fo, &pS, &pO, &n);
    ++narrowQueries;
    const float S = strutGeometry->skin + otherGeometry->skin;
    if (!(d < S)) return;
    if (strutGeometry->isRod() && fs) {
        const Polyhedron& poly = strutGeometry->polyhedron;
        const int axis = strutGeometry->rodAxis();
        const Vector3 e = vec::axis(axis);
        const Vector3 eW = vec::rotate(strutState.rotation, e);
        PolyFeature* edge = nullptr;
        PolyFeature* top = nullptr;
        for (int i = 0; i < poly.featureCount; ++i) {
            PolyFeature* f = &poly.features[i];
            if (f->kind == kFeatureEdge) edge = f;
            if (f->kind == kFeatureVertex && vec::component(*f->point, axis) > 0.0f) top = f;
        }
        if (fs->kind == kFeatureEdge && fo && fo->kind == kFeatureFace) {
            if (vec::dot(eW, n) < 0.0f) {
                VClip::edgeThroughFace(strutState, otherState, strutGeometry, otherGeometry, &fs, &fo, &pS, &pO, &n);
                d = 0.0f;
            }
        } else if (fs->kind == kFeatureEdge && otherGeometry->skin > 0.0f) {
            const float w = std::sqrt(std::fmax(0.0f, S * S - d * d));
            n = vec::scale(vec::add(vec::scale(eW, w), vec::scale(n, d)), 1.0f / S);
            pS = vec::madd(pS, e, w);
        } else if (fs->kind == kFeatureVertex && fs != top && vec::dot(eW, n) < 0.0f && edge) {
            fs = edge;
            fo = nullptr;
            VClip::edgeThroughFace(strutState, otherState, strutGeometry, otherGeometry, &fs, &fo, &pS, &pO, &n);
        }
    }
    if (otherGeometry->skin > 0.0f) {
        d -= otherGeometry->skin;
        pO = vec::madd(pO, vec::rotateT(otherState.rotation, n), -otherGeometry->skin);
    }
    addCollisionPair(strut, other, nullptr, pS, pO, n, d);
}
