// Bodies against the collision meshes of game objects: the candidate triangles of a body (sphere
// and box tests), one body against one triangle's face shape, and segment crossings for swept
// bodies and wheel struts.
//
// Mesh triangles are in world coordinates, so their face shapes are placed by the identity pose;
// the mesh body (the body of the collision owner's physics instance) is only the contact's second
// body. A mesh without one gets the world's static stand-in.
#include "framework/objects/game_object.h"
#include "physics/geometry/vclip.h"
#include "physics/instance/physics_instance.h"
#include "physics/narrow/narrow_local.h"
#include "physics/narrow/node_bounds.h"
#include "physics/narrow/triangle_table.h"
#include "physics/physics_world.h"
#include "physics/world/face_shape.h"

#include <algorithm>
#include <cmath>

namespace narrow {

// One table serves the whole narrow phase. Its entries are found by triangle index alone, so
// whoever turns to another mesh, or to vertices that have moved, clears it first.
TriangleTable& triangleTable() {
    static TriangleTable table;
    return table;
}

// Forgets the prepared triangles without touching them: raising the stamp makes the stamps in the
// slots out of date. The slots grow and are not given back; growth may move them, so a reference
// from get does not outlive a clear.
void TriangleTable::clear(int count) {
    if (count > static_cast<int>(slots_.size())) slots_.resize(static_cast<std::size_t>(count));
    // When the counter wraps to 0, stamps left from its earlier round could match again, so the
    // slots are set to 0 and counting restarts at 1.
    if (++stamp_ == 0) {
        for (PreparedTriangle& t : slots_) t.stamp = 0;
        stamp_ = 1;
    }
}

// Prepares a triangle the first time it is asked for after a clear and hands out the kept one from
// then on. The index must lie within the size last cleared for, as it is not checked here.
const PreparedTriangle& TriangleTable::get(int index, const PhysicsFace* faces, const float (*vertices)[3],
                                           int vertexCount) {
    PreparedTriangle& t = slots_[static_cast<std::size_t>(index)];
    if (t.stamp == stamp_) return t;
    // Stamped before the vertices are checked, so a triangle with a bad index is found out once
    // and then comes back as unusable at no cost.
    t.stamp = stamp_;
    const PhysicsFace& f = faces[index];
    t.record = &f;
    t.usable = true;
    for (int k = 0; k < 3; ++k) {
        const int i = f.vertex[k];
        // A negative vertexCount means the count is not known; then just negative indices are
        // turned away.
        if (i < 0 || (vertexCount >= 0 && i >= vertexCount)) {
            t.usable = false;
            // The normal and the edges still hold what the slot had before, so callers look at
            // usable first.
            return t;
        }
        t.v[k] = vec::make(vertices[i][0], vertices[i][1], vertices[i][2]);
    }
    t.normal = vec::make(f.normal[0], f.normal[1], f.normal[2]);
    for (int k = 0; k < 3; ++k) {
        t.edge[k] = vec::sub(t.v[(k + 1) % 3], t.v[k]);
        t.edgeLength2[k] = vec::length2(t.edge[k]);
        // With corners running counterclockwise about the normal this points into the triangle:
        // normal (0,0,1) and edge (1,0,0) give (0,1,0). It is as long as the edge when the normal
        // is of unit length; sphereMeets allows for that.
        t.edgeNormal[k] = vec::cross(t.normal, t.edge[k]);
    }
    return t;
}

}  // namespace narrow

namespace {

using narrow::PreparedTriangle;

// The two axes other than the normal's largest component.
void axesOf(const Vector3& n, int& i, int& j) { dominantAxes(n, i, j); }

// Solves p - a = u(c - a) + v(b - a) in the plane of axes i and j; the border counts as inside and
// the winding does not matter. With a (0,0), b (4,0), c (0,4) and p (1,2), det is -16, u 0.5 and v
// 0.25, so p is inside.
bool inTriangle2D(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c, int i, int j) {
    const float v0x = vec::component(c, i) - vec::component(a, i), v0y = vec::component(c, j) - vec::component(a, j);
    const float v1x = vec::component(b, i) - vec::component(a, i), v1y = vec::component(b, j) - vec::component(a, j);
    const float v2x = vec::component(p, i) - vec::component(a, i), v2y = vec::component(p, j) - vec::component(a, j);
    const float det = v0x * v1y - v0y * v1x;
    // The triangle projects to a line or a point, and the divisions below would have no meaning.
    if (det == 0.0f) return false;
    const float u = (v2x * v1y - v2y * v1x) / det;
    const float v = (v0x * v2y - v0y * v2x) / det;
    return u >= 0.0f && v >= 0.0f && u <= 1.0f && v <= 1.0f && u + v <= 1.0f;
}

// The fraction from s toward e at which the segment first lies inside the triangle (in the plane
// of the dominant axes), or -1 when no part of it does.
float clipInPlane(const Vector3& s, const Vector3& e, const Vector3 v[3], int i, int j) {
    // Twice the signed area of the projected triangle. Its sign is the winding, which orient
    // cancels so that the inside is the positive side of the edges either way round.
    const float area = (vec::component(v[1], i) - vec::component(v[0], i)) * (vec::component(v[2], j) - vec::component(v[0], j)) -
                       (vec::component(v[2], i) - vec::component(v[0], i)) * (vec::component(v[1], j) - vec::component(v[0], j));
    const float orient = area > 0.0f ? 1.0f : -1.0f;
    // The part of the segment still inside, narrowed edge by edge. This suffices because a
    // triangle is convex.
    float tIn = 0.0f, tOut = 1.0f;
    for (int k = 0; k < 3; ++k) {
        const Vector3& a = v[k];
        const Vector3& b = v[(k + 1) % 3];
        // Inside where orient x cross(b - a, x - a) >= 0.
        const float ex = vec::component(b, i) - vec::component(a, i), ey = vec::component(b, j) - vec::component(a, j);
        auto side = [&](const Vector3& x) {
            return orient * (ex * (vec::component(x, j) - vec::component(a, j)) - ey * (vec::component(x, i) - vec::component(a, i)));
        };
        const float fs = side(s), fe = side(e);
        if (fs < 0.0f && fe < 0.0f) return -1.0f;
        if (fs >= 0.0f && fe >= 0.0f) continue;
        // The two sides differ in sign here, so the divisor is not zero. For fs = -1 and fe = 3
        // the segment crosses the edge's line at t = 0.25, and as it starts outside, that is an
        // entry.
        const float t = fs / (fs - fe);
        if (fs < 0.0f)
            tIn = std::max(tIn, t);
        else
            tOut = std::min(tOut, t);
    }
    return tIn <= tOut ? tIn : -1.0f;
}

// The body's bounding sphere against the triangle's plane and edge regions.
bool sphereMeets(const PreparedTriangle& t, const Vector3& c, float r) {
    // Takes the triangle's normal to be of unit length. The whole test is a coarse one: near a
    // corner it may let through a sphere that does not touch, which the exact test then sorts out.
    if (std::fabs(vec::dot(vec::sub(c, t.v[0]), t.normal)) > r) return false;
    for (int k = 0; k < 3; ++k) {
        const float l2 = vec::length2(t.edgeNormal[k]);
        if (l2 <= 0.0f) continue;
        // The edge normal is not normalised, so the radius is scaled by its length instead. For
        // length 2 and radius 0.5 the limit is -1: a centre 0.6 outside the edge gives -1.2 and is
        // turned away.
        if (vec::dot(vec::sub(c, t.v[k]), t.edgeNormal[k]) < -r * std::sqrt(l2)) return false;
    }
    return true;
}

// Separating axes of a box (centre, rotation axes, half extents) and the triangle: its normal,
// then the box's axes.
bool boxMeets(const PreparedTriangle& t, const Vector3& centre, const Matrix34& rotation, const Vector3& half) {
    const Vector3 axis[3] = {vec::column(rotation, 0), vec::column(rotation, 1), vec::column(rotation, 2)};
    // How far the box extends from its centre along the triangle's normal.
    const float reach = std::fabs(half.x * vec::dot(axis[0], t.normal)) + std::fabs(half.y * vec::dot(axis[1], t.normal)) +
                        std::fabs(half.z * vec::dot(axis[2], t.normal));
    if (std::fabs(vec::dot(vec::sub(centre, t.v[0]), t.normal)) > reach) return false;
    // The corners are projected on each box axis, measured from the box's centre. The cross
    // products of edges are not tried, so a triangle that passes may still miss the box; it is a
    // candidate, not a contact.
    for (int k = 0; k < 3; ++k) {
        const float h = vec::component(half, k);
        float lo = INFINITY, hi = -INFINITY;
        for (const Vector3& v : t.v) {
            const float p = vec::dot(vec::sub(v, centre), axis[k]);
            lo = std::min(lo, p);
            hi = std::max(hi, p);
        }
        if (lo > h || hi < -h) return false;
    }
    return true;
}

// Struts that track their pairs are left out, and so go through the face shapes like other bodies.
// A true result also promises rodEnds a geometry.
bool isStrutRod(const RigidBody* body) {
    const CollisionGeometry* g = body->geometry();
    return (body->flags & kBodyWheelStrut) && !(body->flags & kBodyTracksPairs) && g &&
           (g->kind == kGeometryRodY || g->kind == kGeometryRodZ);
}

// The rod's two ends in its next state, from the -d1 end to the +d1 end.
void rodEnds(const RigidBody* body, Vector3& s, Vector3& e) {
    const CollisionGeometry* g = body->geometry();
    const Vector3 end = vec::axis(g->rodAxis(), g->dimension1);
    s = narrow::placed(body->nextState(), vec::neg(end));
    e = narrow::placed(body->nextState(), end);
}

}  // namespace

// Dropping the largest component of the normal projects the triangle onto the coordinate plane
// where it keeps the most area. For n = (0.2, -0.9, 0.3) y is dropped, giving i = 0 and j = 2.
// Ties go to x, then y.
void dominantAxes(const Vector3& n, int& i, int& j) {
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax >= ay && ax >= az) {
        i = 1;
        j = 2;
    } else if (ay >= az) {
        i = 0;
        j = 2;
    } else {
        i = 0;
        j = 1;
    }
}

// Finds where the segment passes from the triangle's back (or its plane) to its front, and records
// a contact there when a body is given; without one it is a pure query. Returns the fraction from
// start to end. 0 means no crossing, but a crossing exactly at the start gives 0 too, with its
// contact recorded.
float segmentTriangle(RigidBody* body, const float (*vertices)[3], PhysicsFace* triangle, RigidBody* meshBody,
                      const Segment& segment) {
    if (!vertices || !triangle) return 0.0f;
    Vector3 v[3];
    for (int k = 0; k < 3; ++k) {
        const int i = triangle->vertex[k];
        if (i < 0) return 0.0f;
        v[k] = vec::make(vertices[i][0], vertices[i][1], vertices[i][2]);
    }
    const Vector3 n = vec::make(triangle->normal[0], triangle->normal[1], triangle->normal[2]);
    const Vector3& s = segment.start;
    const Vector3& e = segment.end;
    const float d0 = vec::dot(vec::sub(s, v[0]), n), d1 = vec::dot(vec::sub(e, v[0]), n);
    // One direction counts: start on or behind the plane, end in front. Swept bodies therefore
    // pass their next position as start and their current one as end, so that going in through the
    // front is what is found.
    if (!(d1 > 0.0f && d0 <= 0.0f)) return 0.0f;
    int i = 0, j = 0;
    axesOf(n, i, j);
    float t = 0.0f;
    // The segment lies almost in the plane, where the crossing point hangs on tiny differences of
    // distance. The first point inside the triangle's outline is taken instead.
    if (std::fabs(d0) <= 0.02f && std::fabs(d1) <= 0.02f) {
        const float area = 0.5f * std::fabs((vec::component(v[1], i) - vec::component(v[0], i)) *
                                                (vec::component(v[2], j) - vec::component(v[0], j)) -
                                            (vec::component(v[2], i) - vec::component(v[0], i)) *
                                                (vec::component(v[1], j) - vec::component(v[0], j)));
        if (area < 0.00001f) return 0.0f;
        t = clipInPlane(s, e, v, i, j);
        if (t < 0.0f) return 0.0f;
    } else {
        // d1 is above 0 and d0 is not, so the divisor cannot be 0. For d0 = -0.1 and d1 = 0.3 the
        // crossing is at t = 0.25.
        t = std::fabs(d0 / (d0 - d1));
        if (!inTriangle2D(vec::madd(s, vec::sub(e, s), t), v[0], v[1], v[2], i, j)) return 0.0f;
    }
    if (body) {
        const Vector3 point = vec::madd(s, vec::sub(e, s), t);
        const BodyState& ns = body->nextState();
        // The contact takes the body's point in the body's own frame and the mesh's point in world
        // coordinates, as the mesh lies in the identity pose.
        const Vector3 inBody = vec::rotateT(ns.rotation, vec::sub(point, ns.position));
        physicsWorld().addCollisionPair(body, meshBody, triangle, inBody, point, n, 0.0f);
    }
    return t;
}

// ---- Face shapes ----

FaceShape* PhysicsWorld::getFaceShape() {
    // Makes new shapes up to the limit, then takes one back: the first without a triangle, else
    // the one unused the longest, else the first in the list even if used at this time. The caller
    // ties the result to a triangle with setFaceShape.
    if (faceShapeCount < kMaxFaceShapes) {
        auto* f = new FaceShape;
        faceShapes.append(f);
        ++faceShapeCount;
        return f;
    }
    FaceShape* taken = nullptr;
    FaceShape* oldest = nullptr;
    for (ListLink* l = faceShapes.first(); l && !taken; l = l->next()) {
        auto* f = static_cast<FaceShape*>(l);
        if (!f->owner) taken = f;
        else if (f->lastUse < time && (!oldest || f->lastUse < oldest->lastUse)) oldest = f;
    }
    if (!taken) taken = oldest ? oldest : static_cast<FaceShape*>(faceShapes.first());
    // The triangle it stood for must stop pointing at it before it is handed out again.
    dropFaceShape(taken);
    return taken;
}

// Ties shape and triangle to each other and builds the shape from the triangle's corners. The
// corners are copied: a triangle that keeps its shape is not rebuilt by collideBodyMesh, so moved
// vertices would not show until the shape is dropped and set again.
void PhysicsWorld::setFaceShape(FaceShape* f, PhysicsFace* triangle, const float (*vertices)[3]) {
    if (!f || !triangle || !vertices) return;
    f->owner = triangle;
    triangle->shape = f;
    for (int k = 0; k < 3; ++k) {
        const int i = triangle->vertex[k];
        f->corners[k] = vec::make(vertices[i][0], vertices[i][1], vertices[i][2]);
    }
    CollisionGeometry& g = f->geometry;
    g.kind = kGeometryConvexMesh;
    g.friction = 0.6f;
    g.collisionCoefficient = 0.2f;
    g.skin = 0.0f;
    const Vector3 n = vec::make(triangle->normal[0], triangle->normal[1], triangle->normal[2]);
    // The triangle becomes a closed solid of no thickness: two faces on the same three corners,
    // wound opposite ways and with opposite normals, so it can be met from either side.
    PolyFace faces[2];
    faces[0].count = faces[1].count = 3;
    faces[0].index[0] = 0;
    faces[0].index[1] = 1;
    faces[0].index[2] = 2;
    faces[1].index[0] = 0;
    faces[1].index[1] = 2;
    faces[1].index[2] = 1;
    faces[0].setNormal(n);
    faces[1].setNormal(vec::neg(n));
    g.polyhedron.setTriangle(f->corners, faces);
    // Measured from the world's origin, since the shape is placed by the identity pose. A small
    // triangle around (300, 400, 0) gets a radius of about 500, so this says nothing of the
    // triangle's size.
    float r2 = 0.0f;
    for (const Vector3& c : f->corners) r2 = std::max(r2, vec::length2(c));
    g.boundingRadius = std::sqrt(r2);
}

// Undoes setFaceShape and leaves the shape in the pool, free to be taken. The owner is read here,
// so a mesh's triangles must still exist when their shapes are dropped.
void PhysicsWorld::dropFaceShape(FaceShape* f) {
    if (!f) return;
    // The triangle may have been given another shape since; that link is left alone.
    if (f->owner && f->owner->shape == f) f->owner->shape = nullptr;
    f->owner = nullptr;
    // The caches are looked up by body and face shape, so one left over would offer features of
    // the old triangle for the new one.
    FeatureCache::destroyAllOfFace(f);
    // Contacts made on it end: it is about to stand for another triangle.
    f->clear();
}

// Takes the shape out of the pool for good. Its ties are cut before it is deleted, and the lowered
// count lets getFaceShape make another.
void PhysicsWorld::releaseFaceShape(FaceShape* f) {
    if (!f) return;
    dropFaceShape(f);
    f->unlink(0);
    --faceShapeCount;
    delete f;
}

// ---- Meshes ----

RigidBody* PhysicsWorld::meshStandIn() {
    // Made at first need and then kept, so meshes without a body share one second body.
    if (!meshStandIn_) {
        PhysicsShape* shape = createShape(0.0f, kGeometryNone, 0, 0, 0, nullptr);
        meshStandIn_ = createBody(shape, Vector3{}, nullptr);
    }
    return meshStandIn_;
}

// Tests the mover's bodies against one mesh, each in one of three ways: a swept point by its path,
// a strut rod by its length, any other through collideBodyMesh. Just the last adds to the result;
// the first two record contacts but count nothing.
int PhysicsWorld::collideNodeMesh(ResourceNode* mover, ResourceNode* meshNode, GameInstancePayload* payload,
                                  RigidBody* meshBody) {
    // Counted ahead of the checks, so that even a walk that ends at once shows in the count.
    ++narrow::meshWalks;
    if (!mover || !meshNode || !payload || !payload->faces || payload->faceCount <= 0) return 0;
    const InstanceNode* meshInstance = meshNode->asInstance();
    if (!meshInstance) return 0;
    if (!meshBody) meshBody = meshStandIn();
    CountedLink holdMesh;
    holdMesh.moveTo(meshBody);
    int result = 0;
    narrow::TriangleTable& table = narrow::triangleTable();
    for (ResourceNode* c = mover->firstChild(); c;) {
        // Read before the tests, so the loop does not return to a child after its contacts are
        // handled.
        ResourceNode* next = c->nextSibling();
        RigidBody* body = c->type == U_IPHYSICS ? physicsBodyOf(c) : nullptr;
        const InstanceNode* ci = c->asInstance();
        c = next;
        if (!body || !ci || !holdMesh.owner()) continue;
        if (boundsApart(meshInstance->bound, ci->bound)) continue;
        const PhysicsShape* shape = body->getShape();
        // Attached bodies are not tested on their own: collideBodyMesh reaches them through their
        // parent.
        if ((body->flags & (kBodyAttached | kBodyNoCollision)) || !shape || shape->isStatic() ||
            (shape->flags & kShapeNoMeshTests))
            continue;
        ++meshTests;
        // Done for each body, so no triangle prepared earlier, perhaps from another mesh, is taken
        // for one of this mesh. It costs little, as just the stamp changes.
        table.clear(payload->faceCount);
        if (body->flags & kBodySweptPoint) {
            const Segment seg{body->nextState().position, body->currentState().position};
            // Stops at the first triangle that leaves the body with a pending contact, in mesh
            // order and not by distance.
            for (int f = 0; f < payload->faceCount && !(body->flags & kBodyPendingContact); ++f)
                segmentTriangle(body, payload->vertices, &payload->faces[f], meshBody, seg);
        } else if (isStrutRod(body)) {
            Segment seg;
            rodEnds(body, seg.start, seg.end);
            for (int f = 0; f < payload->faceCount; ++f) segmentTriangle(body, payload->vertices, &payload->faces[f], meshBody, seg);
        } else {
            result += collideBodyMesh(body, payload->vertices, payload->faces, meshBody, &meshInstance->bound,
                                      payload->faceCount, nullptr, payload->vertexCount);
        }
    }
    return result;
}

// Narrows the mesh to candidate triangles, then tests the body against each one's face shape, or
// hands the candidates to its children. A nonzero mask entry rules a triangle out and a null mask
// rules out none. Contacts found by segment crossings are not in the sum.
int PhysicsWorld::collideBodyMesh(RigidBody* body, const float (*vertices)[3], PhysicsFace* triangles,
                                  RigidBody* meshBody, const BoundVolume* meshBound, int triangleCount,
                                  const std::int32_t* mask, int vertexCount) {
    if (!body || !vertices || !triangles || triangleCount <= 0) return 0;
    if (!meshBody) meshBody = meshStandIn();
    narrow::TriangleTable& table = narrow::triangleTable();
    // Cleared just when too small, so the triangles prepared for a parent serve its children as
    // well.
    if (table.size() < triangleCount) table.clear(triangleCount);
    const BodyState& n = body->nextState();
    if (body->flags & kBodySweptPoint) {
        const Segment seg{n.position, body->currentState().position};
        for (int f = 0; f < triangleCount; ++f)
            if (!mask || !mask[f]) segmentTriangle(body, vertices, &triangles[f], meshBody, seg);
        return 0;
    }
    CollisionGeometry* g = body->geometry();
    if (!g) return 0;
    // A body that moves more than its size in the step (a prop a wheel lands on) is tested along its
    // way, or it passes through a triangle it is beyond at the step's end.
    Vector3 reachCentre = n.position;
    float reach = g->boundingRadius;
    bool swept = false;
    if (const float moved = vec::length(vec::sub(n.position, body->currentState().position)); moved > reach) {
        // A sphere about the middle of the way that covers both ends: with radius 0.5 and a move
        // of 2, the reach becomes 1.5.
        reachCentre = vec::scale(vec::add(n.position, body->currentState().position), 0.5f);
        reach += 0.5f * moved;
        swept = true;
    }
    if (meshBound && meshBound->classifySphere(reachCentre, reach) == 1) return 0;
    if (isStrutRod(body)) {
        Segment seg;
        rodEnds(body, seg.start, seg.end);
        for (int f = 0; f < triangleCount; ++f)
            if (!mask || !mask[f]) segmentTriangle(body, vertices, &triangles[f], meshBody, seg);
        return 0;
    }

    // Candidates; the others are marked in a mask the attached children share.
    Vector3 centre = n.position, half = g->halfExtents;
    // Takes the box from two opposite corners, since it need not be centred on the body. Corners
    // (-1,0,-2) and (1,2,2) give centre (0,1,0) and half (1,1,2). Vertex 0 must be the low corner
    // and vertex 7 the high one, or the half extents turn negative.
    if (body->firstChild && g->kind == kGeometryConvexMesh && g->polyhedron.vertexCount >= 8) {
        const Vector3& F = g->polyhedron.vertices[0];
        const Vector3& G = g->polyhedron.vertices[7];
        centre = narrow::placed(n, vec::scale(vec::add(F, G), 0.5f));
        half = vec::scale(vec::sub(G, F), 0.5f);
    }
    std::vector<std::int32_t>& skip = candidateMask(triangleCount);
    int candidates = 0;
    for (int f = 0; f < triangleCount; ++f) {
        skip[static_cast<std::size_t>(f)] = 1;
        if (mask && mask[f]) continue;
        const PreparedTriangle& t = table.get(f, triangles, vertices, vertexCount);
        if (!t.usable || !sphereMeets(t, reachCentre, reach)) continue;
        // A sphere has had its test already, and for a swept body the box at the step's end would
        // miss triangles along the way.
        if (g->kind != kGeometrySphere && !swept && !boxMeets(t, centre, n.rotation, half)) continue;
        skip[static_cast<std::size_t>(f)] = 0;
        ++candidates;
    }
    if (candidates == 0) return 0;
    // A body with children is not tested itself; its children stand for it.
    if (body->firstChild) {
        // The children test against the same candidates; the mask is copied, since they use the
        // shared one for their own.
        std::vector<std::int32_t> mine(skip.begin(), skip.begin() + triangleCount);
        int sum = 0;
        CountedLink hold;
        hold.moveTo(body);
        for (RigidBody* child = body->firstChild; child && hold.owner();) {
            RigidBody* next = child->nextSibling;
            const PhysicsShape* cs = child->getShape();
            if (!(child->flags & kBodyNoCollision) && cs && !(cs->flags & kShapeNoMeshTests))
                sum += collideBodyMesh(child, vertices, triangles, meshBody, meshBound, triangleCount, mine.data(), vertexCount);
            child = next;
        }
        return sum;
    }
    // The chosen indices are copied out, so the loop below does not depend on the shared mask
    // while contacts are made.
    std::vector<int> chosen;
    chosen.reserve(static_cast<std::size_t>(candidates));
    for (int f = 0; f < triangleCount; ++f)
        if (!skip[static_cast<std::size_t>(f)]) chosen.push_back(f);
    int sum = 0;
    CountedLink hold;
    hold.moveTo(body);
    for (int f : chosen) {
        if (!hold.owner()) break;
        PhysicsFace* triangle = &triangles[f];
        // Read afresh for each triangle: getFaceShape may have taken this one's shape for an
        // earlier candidate, and then it is built again.
        auto* shape = static_cast<FaceShape*>(triangle->shape);
        if (!shape) {
            shape = getFaceShape();
            setFaceShape(shape, triangle, vertices);
        }
        // Marks the shape as in use now, so getFaceShape prefers to take others.
        shape->lastUse = time;
        sum += collideBodyFace(body, g, shape, meshBody);
    }
    return sum;
}

// Struts and bodies flagged as having children are measured once, at their next state; other
// bodies go to the search over the step in timeOfImpactContact.
int PhysicsWorld::collideBodyFace(RigidBody* body, CollisionGeometry* geometry, FaceShape* faceShape,
                                  RigidBody* meshBody) {
    if (!body || !geometry || !faceShape) return 0;
    if (!meshBody) meshBody = meshStandIn();
    CollisionGeometry* gf = &faceShape->geometry;
    if (!gf->polyhedron.isBuilt()) return 0;
    if (!geometry->polyhedron.isBuilt()) geometry->buildPolyhedron();
    if (!geometry->polyhedron.isBuilt() || !geometry->polyhedron.hasFeatures()) return 0;
    const BodyState& n = body->nextState();
    const BodyState& pose = narrow::facePose();
    if ((body->flags & kBodyWheelStrut) || (body->flags & kBodyHasChildren)) {
        PolyFeature* fb = nullptr;
        PolyFeature* ff = nullptr;
        Vector3 pA, pB, normal;
        float d = VClip::closestFeatures(n, pose, geometry, gf, &fb, &ff, &pA, &pB, &normal);
        ++narrowQueries;
        const float skin = geometry->skin;
        // A body with children just reports nearness and records no contact. With a skin of 0.05,
        // a distance under 0.07 gives 1.
        if (!(body->flags & kBodyWheelStrut)) return d < skin + 0.02f ? 1 : 0;
        // Written as a negation so that a distance that is not a number also ends here.
        if (!(d <= skin)) return 0;
        // Along a rod's side the triangle's own normal replaces the one found. If the nearest
        // feature is not the triangle's face, the distance counts as 0, so the full skin remains
        // as depth below.
        if (geometry->isRod() && fb && fb->kind == kFeatureEdge) {
            const Vector3 triangleNormal = vec::make(faceShape->owner ? faceShape->owner->normal[0] : 0.0f,
                                                     faceShape->owner ? faceShape->owner->normal[1] : 0.0f,
                                                     faceShape->owner ? faceShape->owner->normal[2] : 0.0f);
            normal = triangleNormal;
            if (!(ff && ff->kind == kFeatureFace)) d = 0.0f;
            const Vector3 eW = vec::rotate(n.rotation, vec::axis(geometry->rodAxis()));
            // A rod whose axis, from the -d1 to the +d1 end, runs against the normal makes no
            // contact, the same direction rule as in segmentTriangle.
            if (vec::dot(eW, normal) < 0.0f) return 0;
        }
        if (skin > 0.0f) {
            // The distance was measured to the bare shape. At 0.03 with a skin of 0.05 it becomes
            // -0.02, a penetration, and the body's point moves out to the skin to match.
            d -= skin;
            pA = vec::madd(pA, vec::rotateT(n.rotation, normal), -skin);
        }
        addCollisionPair(body, meshBody, faceShape->owner, pA, pB, normal, d);
        return 0;
    }
    // A body that already has a contact pending is not searched again.
    if (body->flags & kBodyPendingContact) return 0;
    FeatureCache* cache = FeatureCache::findFace(body, faceShape);
    return timeOfImpactContact(body, meshBody, geometry, gf, faceShape, cache, true);
}
