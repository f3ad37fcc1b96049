// Compound bodies: a body whose attached parts make up its mass and its collision bound.
//
// rebuildCompound sums the parts' masses, finds their centre and their inertia about it by the
// parallel-axis rule, rebuilds the body's own geometry around them (a sphere or a box bound, by the
// geometry's kind) and moves the body's origin to the new centre of mass, shifting the parts'
// offsets so that nothing moves in the world. An attached compound rebuilds its parent in turn.
#include "physics/body/compound.h"

#include "physics/geometry/inertia.h"
#include "physics/geometry/primitives.h"
#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "resources/instance_node.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kLeafMargin = 0.01f;  // m, around every part without parts of its own

bool isPart(const RigidBody* c) { return (c->flags & kBodyAttached) && c->attachment; }

float leafMargin(const RigidBody* c) { return c->firstChild ? 0.0f : kLeafMargin; }

struct Sum {
    double mass = 0.0;
    double centre[3] = {0, 0, 0};
    double inertia[3][3] = {};
};

void addOffsetInertia(Sum& s, double m, const double d[3]) {
    const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s.inertia[i][j] += m * ((i == j ? d2 : 0.0) - d[i] * d[j]);
}

// Mass, centre and inertia about the centre of the massive parts, in the body frame.
Sum sumParts(const RigidBody* body) {
    Sum s;
    for (const RigidBody* c = body->firstChild; c; c = c->nextSibling) {
        const PhysicsShape* shape = c->getShape();
        if (!isPart(c) || !shape || shape->inverseMass <= 0.0f) continue;
        const double m = 1.0 / shape->inverseMass;
        s.mass += m;
        const Vector3& o = c->attachment->offset;
        s.centre[0] += m * o.x;
        s.centre[1] += m * o.y;
        s.centre[2] += m * o.z;
    }
    if (s.mass <= 0.0) return s;
    for (double& v : s.centre) v /= s.mass;
    for (const RigidBody* c = body->firstChild; c; c = c->nextSibling) {
        const PhysicsShape* shape = c->getShape();
        if (!isPart(c) || !shape || shape->inverseMass <= 0.0f) continue;
        const double m = 1.0 / shape->inverseMass;
        // Ra Ic Ra^T: the part's own inertia turned into the body frame.
        Matrix34 turned;
        turned.setProduct(c->attachment->matrix, shape->inertia);
        Matrix34 t;
        t.setTranspose(c->attachment->matrix);
        turned.postMultiply(t);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) s.inertia[i][j] += turned.at(i, j);
        const Vector3& o = c->attachment->offset;
        const double d[3] = {o.x - s.centre[0], o.y - s.centre[1], o.z - s.centre[2]};
        addOffsetInertia(s, m, d);
    }
    return s;
}

// A geometry rebuilt around the parts must be the shape's own: a physics-body resource's geometry
// is shared by every shape made from it.
CollisionGeometry* ownGeometry(PhysicsShape* shape) {
    CollisionGeometry* g = shape->getGeometry();
    if (!g || (shape->flags & kShapeOwnsGeometry)) return g;
    auto* own = new CollisionGeometry;
    own->kind = g->kind;
    own->skin = g->skin;
    own->friction = g->friction;
    own->rollingResistance = g->rollingResistance;
    own->collisionCoefficient = g->collisionCoefficient;
    own->skidParticles = g->skidParticles;
    own->skidSound = g->skidSound;
    own->skidMarks = g->skidMarks;
    own->skidMarkColor = g->skidMarkColor;
    own->skidSoundVolume = g->skidSoundVolume;
    own->materialCount = g->materialCount;
    own->materials = g->materials;
    shape->geometry.moveTo(own);
    shape->flags |= kShapeOwnsGeometry;
    ++physicsWorld().ownedGeometryCount;
    return own;
}

// Every point of a part's geometry that its box bound must hold, in the part's frame.
template <class F> void forEachBoundPoint(const CollisionGeometry& g, F&& visit) {
    switch (g.kind) {
    case kGeometrySphere:
        visit(Vector3{});
        break;
    case kGeometryRodX:
    case kGeometryRodY:
    case kGeometryRodZ:
        visit(vec::axis(g.rodAxis(), -g.dimension1));
        visit(vec::axis(g.rodAxis(), g.dimension1));
        break;
    case kGeometryBox:
        for (int i = 0; i < 8; ++i)
            visit(vec::make(i & 1 ? g.dimension1 : -g.dimension1, i & 2 ? g.dimension2 : -g.dimension2,
                            i & 4 ? g.dimension3 : -g.dimension3));
        break;
    case kGeometryConvexMesh:
    case kGeometryTriangleMesh:
        if (g.vertexCount == 0 && g.kind == kGeometryConvexMesh) {
            for (int i = 0; i < g.polyhedron.vertexCount; ++i) visit(g.polyhedron.vertices[i]);
        } else {
            for (int i = 0; i < g.vertexCount; ++i) visit(g.vertices[i]);
        }
        break;
    default:
        break;
    }
}

void sphereBound(RigidBody* body, CollisionGeometry& g, const Vector3& centre) {
    float r = 0.0f;
    for (RigidBody* c = body->firstChild; c; c = c->nextSibling) {
        if (!isPart(c) || (c->flags & kBodyNoCollision)) continue;
        const CollisionGeometry* cg = c->geometry();
        // Measured from the centre, which becomes the body's origin once the parts are shifted.
        const float reach = vec::length(vec::sub(c->attachment->offset, centre)) +
                            (cg ? cg->boundingRadius : 0.0f) + leafMargin(c);
        r = std::max(r, reach);
    }
    g.freeMesh();
    g.kind = kGeometrySphere;
    g.boundingRadius = g.skin = g.dimension1 = r;
    g.halfExtents = vec::make(r, r, r);
    g.polyhedron.buildPoint();
    g.centreOfMass = centre;
}

void boxBound(RigidBody* body, CollisionGeometry& g, Vector3& centre) {
    Vector3 lo{}, hi{};
    const BodyState& b = body->currentState();
    for (RigidBody* c = body->firstChild; c; c = c->nextSibling) {
        if (!isPart(c) || (c->flags & kBodyNoCollision)) continue;
        const CollisionGeometry* cg = c->geometry();
        if (!cg) continue;
        const BodyState& s = c->currentState();
        const Vector3 o = vec::rotateT(b.rotation, vec::sub(s.position, b.position));
        Matrix34 q, rt;
        rt.setTranspose(b.rotation);
        q.setProduct(rt, s.rotation);
        const float grow = cg->skin + leafMargin(c);
        forEachBoundPoint(*cg, [&](const Vector3& p) { growBoxBySphere(lo, hi, vec::add(vec::rotate(q, p), o), grow); });
    }
    const PhysicsShape* shape = body->getShape();
    if (shape && shape->inverseMass != 0.0f) {
        g.centreOfMass = vec::neg(centre);
    } else {
        centre = vec::scale(vec::add(lo, hi), 0.5f);
        g.centreOfMass = vec::neg(centre);
    }
    lo = vec::add(lo, g.centreOfMass);
    hi = vec::add(hi, g.centreOfMass);
    g.freeMesh();
    g.polyhedron.setBoxCorners(lo, hi);
    g.skin = 0.0f;
    g.kind = kGeometryConvexMesh;
    g.halfExtents = vec::make(std::max(std::fabs(lo.x), std::fabs(hi.x)), std::max(std::fabs(lo.y), std::fabs(hi.y)),
                              std::max(std::fabs(lo.z), std::fabs(hi.z)));
    // The sphere about the (new) origin that holds the whole box: its farthest corner.
    g.boundingRadius = vec::length(g.halfExtents);
}

}  // namespace

void computeCompoundBound(RigidBody* body, int kind, Vector3& centre) {
    PhysicsShape* shape = body ? body->getShape() : nullptr;
    if (!shape) return;
    const bool sphere = kind == kGeometryNone || kind == kGeometrySphere;
    const bool box = kind == kGeometryBox || kind == kGeometryConvexMesh;
    if (!sphere && !box) return;
    CollisionGeometry* g = ownGeometry(shape);
    if (!g) return;
    if (sphere)
        sphereBound(body, *g, centre);
    else
        boxBound(body, *g, centre);
}

void PhysicsWorld::rebuildCompound(RigidBody* body) {
    PhysicsShape* shape = body ? body->getShape() : nullptr;
    if (!shape || (shape->flags & kShapeRoot)) return;
    Vector3 s{};
    const bool keeps = (body->flags & kBodyKeepsMass) != 0;
    if (!keeps) {
        const Sum sum = sumParts(body);
        if (sum.mass <= 0.0) {
            shape->makeStatic();
        } else {
            shape->setMass(static_cast<float>(sum.mass));
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) shape->inertia.at(i, j) = static_cast<float>(sum.inertia[i][j]);
                shape->inertia.at(i, 3) = 0.0f;
            }
            invertInertia(shape->inertia, shape->inverseInertia);
            s = vec::make(static_cast<float>(sum.centre[0]), static_cast<float>(sum.centre[1]),
                          static_cast<float>(sum.centre[2]));
        }
    }
    const CollisionGeometry* g = shape->getGeometry();
    computeCompoundBound(body, g ? g->kind : kGeometryNone, s);
    if (!keeps && vec::length2(s) > 0.00001f) {
        for (RigidBody* c = body->firstChild; c; c = c->nextSibling)
            if (isPart(c)) c->attachment->offset = vec::sub(c->attachment->offset, s);
        BodyState& cur = body->currentState();
        cur.position = vec::add(cur.position, vec::rotate(cur.rotation, s));
        body->nextState().position = cur.position;
        if (isPart(body)) body->attachment->offset = vec::add(body->attachment->offset, vec::rotate(body->attachment->matrix, s));
    }
    for (int k = 0; k < 2; ++k) {
        BodyState& st = body->states[k];
        Matrix34 rt;
        rt.setTranspose(st.rotation);
        st.worldInverseInertia.setProduct(st.rotation, shape->inverseInertia);
        st.worldInverseInertia.postMultiply(rt);
    }
    body->impactThreshold = shape->isStatic() ? kStaticImpactThreshold : 0.1f / shape->inverseMass;
    if (isPart(body) && body->parent) rebuildCompound(body->parent);
    if (InstanceNode* node = body->node.node() ? body->node.node()->asInstance() : nullptr) {
        const CollisionGeometry* bound = shape->getGeometry();
        const float r = bound ? bound->boundingRadius : 0.0f;
        const Vector3& p = body->currentState().position;
        node->bound.mode = kBoundSphere;
        node->bound.v[0] = p.x;
        node->bound.v[1] = p.y;
        node->bound.v[2] = p.z;
        node->bound.v[3] = node->bound.v[4] = node->bound.v[5] = r;
    }
}
