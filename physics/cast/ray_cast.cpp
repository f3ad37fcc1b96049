/*
 * Finds what a segment hits below a scene node, either anything at all or the nearest hit, and
 * keeps the answer in one static record. rayCast fills that record, castSegmentNode descends the
 * nodes testing game object faces, and castSegmentBody takes over at a physics instance and
 * descends its child bodies. In nearest mode each accepted hit lowers cast.fraction, which prunes
 * what is still to come; otherwise the first hit returns at once and the hit fields stay cleared.
 * The record is shared, so a result must be read before the next cast.
 */
#include "physics/cast/ray_cast.h"

#include "framework/objects/game_object.h"
#include "physics/geometry/primitives.h"
#include "physics/geometry/vec.h"
#include "physics/instance/physics_instance.h"
#include "physics/narrow/narrow_phase.h"
#include "physics/physics_world.h"

#include <cmath>

RayCast& rayCastRecord() {
    static RayCast record = [] {
        RayCast r;
        r.bound.mode = kBoundInfinite;
        return r;
    }();
    return record;
}

namespace {

// Whether the cast's box and a child's bound can meet, and the segment enters the child's box
// before the best hit.
bool worthSearching(const RayCast& cast, const BoundVolume& b) {
    if (b.mode == kBoundInfinite) return true;
    if (b.mode != kBoundSphere && b.mode != kBoundBox) return true;
    const Vector3 centre{cast.bound.v[0], cast.bound.v[1], cast.bound.v[2]};
    const Vector3 half{cast.bound.v[3], cast.bound.v[4], cast.bound.v[5]};
    if (b.classifyBox(centre, half) & 1) return false;
    const Vector3 c{b.v[0], b.v[1], b.v[2]};
    const Vector3 h = b.mode == kBoundSphere ? Vector3{b.v[3], b.v[3], b.v[3]} : Vector3{b.v[3], b.v[4], b.v[5]};
    // The segment is shifted so that the box is centred at the origin. With a best hit at 0.3, a
    // box entered at 0.5 is skipped, because nothing inside it can be nearer.
    const float f = segmentBoxFraction(vec::sub(cast.start, c), vec::sub(cast.end, c), h.x, h.y, h.z);
    return f >= 0.0f && f < cast.fraction;
}

// Projects the point and the triangle on two axes chosen from the normal and solves p = a + u (c -
// a) + v (b - a) there. For a (0,0), b (1,0), c (0,1) and p (0.25,0.5), det is -1, u 0.5 and v
// 0.25, so p is inside; points on an edge count as inside too.
bool inTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& n) {
    int i = 0, j = 0;
    dominantAxes(n, i, j);
    const float v0x = vec::component(c, i) - vec::component(a, i), v0y = vec::component(c, j) - vec::component(a, j);
    const float v1x = vec::component(b, i) - vec::component(a, i), v1y = vec::component(b, j) - vec::component(a, j);
    const float v2x = vec::component(p, i) - vec::component(a, i), v2y = vec::component(p, j) - vec::component(a, j);
    const float det = v0x * v1y - v0y * v1x;
    if (det == 0.0f) return false;
    const float u = (v2x * v1y - v2y * v1x) / det, v = (v0x * v2y - v0y * v2x) / det;
    return u >= 0.0f && v >= 0.0f && u <= 1.0f && v <= 1.0f && u + v <= 1.0f;
}

// Records a hit in nearest mode; the caller has already checked that f beats cast.fraction.
// Spheres and boxes pass a zero normal and triangle 0, a mesh its face normal in the body's own
// frame.
void hitBody(RayCast& cast, RigidBody* body, float f, const Vector3& normal, int triangle) {
    cast.fraction = f;
    cast.object.set(body->owner.node());
    cast.body.moveTo(body);
    cast.normal = normal;
    cast.triangle = triangle;
    cast.material = 0;
}

}  // namespace

float segmentMeshFace(const Vector3* vertices, const Vector3& n, const std::int32_t* indices, const Segment& seg,
                      float limit) {
    const Vector3& p0 = vertices[indices[0]];
    const float ds = vec::dot(vec::sub(seg.start, p0), n), de = vec::dot(vec::sub(seg.end, p0), n);
    // Besides fixing the side the face is hit from, this keeps ds - de negative, so the division
    // below is never by zero. With ds -3 and de 1, f is 1/4: the crossing lies a quarter of the
    // way from end to start.
    if (!(de > 0.0f && ds <= 0.0f)) return 0.0f;
    const float f = std::fabs(de / (ds - de));
    if (f > limit) return 0.0f;
    if (std::fabs(ds) <= 0.02f && std::fabs(de) <= 0.02f) return 0.0f;
    const Vector3 at = vec::madd(seg.end, vec::sub(seg.start, seg.end), f);
    if (!inTriangle(at, p0, vertices[indices[1]], vertices[indices[2]], n)) return 0.0f;
    return f;
}

int PhysicsWorld::rayCast(const Segment& segment, const ResourceRef& rootRef, float* fractionOut) {
    RayCast& cast = rayCastRecord();
    cast.start = segment.start;
    cast.end = segment.end;
    const Vector3 d = vec::sub(segment.end, segment.start);
    cast.length = vec::length(d);
    cast.direction = vec::unit(d);
    cast.bound.mode = kBoundBox;
    const Vector3 mid = vec::scale(vec::add(segment.start, segment.end), 0.5f);
    cast.bound.v[0] = mid.x;
    cast.bound.v[1] = mid.y;
    cast.bound.v[2] = mid.z;
    cast.bound.v[3] = 0.5f * std::fabs(d.x);
    cast.bound.v[4] = 0.5f * std::fabs(d.y);
    cast.bound.v[5] = 0.5f * std::fabs(d.z);
    cast.nearest = fractionOut ? 1 : 0;
    cast.fraction = 1.0f;
    cast.point = cast.normal = Vector3{};
    cast.triangle = -1;
    cast.material = -1;
    cast.body.unlink();
    cast.object.release();
    ResourceNode* root = rootRef.node();
    int result = 0;
    if (!fractionOut) {
        result = root ? castSegmentNode(root) : 0;
    } else {
        // The fraction tells whether anything was hit, so the walk's return value is not needed;
        // without a hit *fractionOut is left unwritten.
        if (root) castSegmentNode(root);
        if (cast.fraction < 1.0f) {
            cast.point = vec::madd(cast.end, vec::sub(cast.start, cast.end), cast.fraction);
            // A hit on a body is given in that body's frame, like its mesh normals; a hit on a
            // game object's face stays in the segment's frame.
            if (RigidBody* b = cast.hitBody()) {
                const BodyState& c = b->currentState();
                cast.point = vec::rotateT(c.rotation, vec::sub(cast.point, c.position));
            }
            *fractionOut = cast.fraction;
            result = 1;
        }
    }
    cast.bound.mode = kBoundInfinite;
    return result;
}

// Tests one node and what lies below it. The node's own bound is not checked here: the loop over
// the children checks theirs before descending, so the root is entered whatever its bound.
int PhysicsWorld::castSegmentNode(ResourceNode* node) {
    RayCast& cast = rayCastRecord();
    if (!node) return 0;
    int hit = 0;
    if (node->type == U_IGAME) {
        auto* payload = dynamic_cast<GameInstancePayload*>(node->fetch(0, 1.0f, 0.0f, 0.0f));
        if (payload && payload->faces && payload->vertices) {
            const Segment seg{cast.start, cast.end};
            for (int i = 0; i < payload->faceCount; ++i) {
                PhysicsFace& face = payload->faces[i];
                bool valid = true;
                for (int k = 0; k < 3; ++k) valid = valid && face.vertex[k] >= 0 && face.vertex[k] < payload->vertexCount;
                if (!valid) continue;
                const float t = segmentTriangle(nullptr, payload->vertices, &face, nullptr, seg);
                if (t <= 0.0f) continue;
                // segmentTriangle's t runs from start, so it is turned round: t 0.75 becomes f
                // 0.25.
                const float f = 1.0f - t;
                if (!cast.nearest) return 1;
                if (f < cast.fraction) {
                    cast.fraction = f;
                    cast.normal = vec::make(face.normal[0], face.normal[1], face.normal[2]);
                    cast.object.set(node);
                    cast.triangle = i;
                    cast.material = face.material;
                    // A face nearer than an earlier body hit must drop that body, or rayCast would
                    // move the point into its frame.
                    cast.body.unlink();
                    hit = 1;
                }
            }
        }
        if (node->flags & RIF_WORLDTREELEAF) return hit;
        for (ResourceNode* c = node->firstChild(); c; c = c->nextSibling()) {
            if (c->type != U_IGAME && c->type != U_IPHYSICS) continue;
            const InstanceNode* ci = c->asInstance();
            if (!ci || !worthSearching(cast, ci->bound)) continue;
            if (castSegmentNode(c)) {
                if (!cast.nearest) return 1;
                hit = 1;
            }
        }
        return hit;
    }
    if (node->type == U_IPHYSICS) {
        RigidBody* body = physicsBodyOf(node);
        if (!body || (body->flags & (kBodyNoRayCast | kBodyNoCollision))) return 0;
        const CollisionGeometry* g = body->geometry();
        if (!g || g->kind == kGeometryNone) return 0;
        return castSegmentBody(body);
    }
    return 0;
}

int PhysicsWorld::castSegmentBody(RigidBody* body) {
    RayCast& cast = rayCastRecord();
    if (!body || (body->flags & (kBodyNoRayCast | kBodyNoCollision))) return 0;
    const CollisionGeometry* g = body->geometry();
    if (!g || g->kind == kGeometryNone) return 0;
    const BodyState& c = body->currentState();
    const float f = intersectRaySphere(cast.start, cast.direction, cast.length, c.position, g->boundingRadius);
    // The bounding sphere gates the children as well as the body's own shape: missing it, or
    // meeting it beyond the best hit, ends the search of this branch.
    if (f < 0.0f || f > cast.fraction) return 0;
    bool childHit = false;
    for (RigidBody* child = body->firstChild; child; child = child->nextSibling) {
        if (castSegmentBody(child)) {
            if (!cast.nearest) return 1;
            childHit = true;
        }
    }
    // The body's own shape is tried only when none of its children was hit.
    if (childHit) return 1;
    // Only a rotation and a shift separate the two frames, so a fraction found in the body's frame
    // compares directly with cast.fraction.
    const Segment local{vec::rotateT(c.rotation, vec::sub(cast.start, c.position)),
                        vec::rotateT(c.rotation, vec::sub(cast.end, c.position))};
    switch (g->kind) {
    case kGeometrySphere:
        if (f < cast.fraction) {
            if (!cast.nearest) return 1;
            hitBody(cast, body, f, Vector3{}, 0);
            return 1;
        }
        return 0;
    case kGeometryBox: {
        const float fb = segmentBoxFraction(local.start, local.end, g->dimension1, g->dimension2, g->dimension3);
        if (fb > 0.0f && fb < cast.fraction) {
            if (!cast.nearest) return 1;
            hitBody(cast, body, fb, Vector3{}, 0);
            return 1;
        }
        return 0;
    }
    case kGeometryConvexMesh:
    case kGeometryTriangleMesh: {
        int hit = 0;
        for (int i = 0; g->vertices && g->faces && i < g->faceCount; ++i) {
            const PolyFace& face = g->faces[i];
            bool valid = true;
            for (int k = 0; k < 3; ++k) valid = valid && face.index[k] >= 0 && face.index[k] < g->vertexCount;
            if (!valid) continue;
            const float fm = segmentMeshFace(g->vertices, face.normal(), face.index, local, cast.fraction);
            if (fm <= 0.0f) continue;
            if (!cast.nearest) return 1;
            if (fm < cast.fraction) {
                hitBody(cast, body, fm, face.normal(), i);
                hit = 1;
            }
        }
        return hit;
    }
    default:
        return 0;
    }
}
