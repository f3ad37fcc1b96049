// The closest-feature search: set-up, the walk, the cached-pair check and the answers (see
// vclip.h; the states are in vclip_states.cpp).
#include "physics/geometry/vclip.h"

#include "physics/geometry/vec.h"
#include "physics/shape/collision_geometry.h"
#include "runtime/core/error.h"

#include <cmath>

namespace {

Polyhedron* readyPolyhedron(CollisionGeometry* g) {
    if (!g) return nullptr;
    if (!g->polyhedron.isBuilt() && !g->buildPolyhedron()) return nullptr;
    return &g->polyhedron;
}

PolyFeature* startFeature(const Polyhedron* p, PolyFeature** slot) {
    if (slot && *slot) return *slot;
    return p->featureCount > 0 ? &p->features[0] : nullptr;
}

void writeBack(PolyFeature** slot, PolyFeature* f) {
    if (slot) *slot = f;
}

void put(Vector3* out, const Vector3& v) {
    if (out) *out = v;
}

constexpr int pairOf(int first, int second) { return 256 * first + second; }

// How near a face's side a crossing, or a vertex's position inside, may lie to count as on it, m.
constexpr float kOnBoundary = 1e-5f;

}  // namespace

VClip::VClip(const BodyState& a, const BodyState& b) {
    rotation_[0] = a.rotation;
    rotation_[1] = b.rotation;
    position_[0] = a.position;
    position_[1] = b.position;
    relate();
}

// ---- Answers ----

void VClip::vertexVertexDistance(Result& r) const {
    const Vector3 a = *feature_[0]->point, b = *feature_[1]->point;
    const Vector3 d = vec::sub(toWorld(0, a), toWorld(1, b));
    r.pointA = a;
    r.pointB = b;
    r.value = vec::length(d);
    r.normal = vec::unit(d);
}

void VClip::vertexEdgeDistanceAt(Result& r, const Vector3& x) const {
    const int s = side_, o = s ^ 1;
    const PolyFeature* e = feature_[o];
    const Vector3& t = *e->point;
    const float tau = vec::dot(vec::sub(x, t), e->direction);
    Vector3 c = t;
    if (tau >= 0.0f) c = vec::dot(vec::sub(e->head(), t), e->direction) >= tau ? vec::madd(t, e->direction, tau) : e->head();
    const Vector3 d = rotateToWorld(o, vec::sub(x, c));
    r.value = vec::length(d);
    r.normal = vec::unit(s == 0 ? d : vec::neg(d));
    (s == 0 ? r.pointA : r.pointB) = *feature_[s]->point;
    (s == 0 ? r.pointB : r.pointA) = c;
}

void VClip::vertexFaceDistanceAt(Result& r, const Vector3& x) const {
    const int s = side_, o = s ^ 1;
    const PolyFeature* f = feature_[o];
    const float d = vec::dot(vec::sub(x, *f->point), f->direction);
    const Vector3 n = rotateToWorld(o, f->direction);
    r.value = d;
    r.normal = s == 0 ? n : vec::neg(n);
    (s == 0 ? r.pointA : r.pointB) = *feature_[s]->point;
    (s == 0 ? r.pointB : r.pointA) = vec::madd(x, f->direction, -d);
}

float VClip::edgeEdgeDistance(Result& r) const {
    const PolyFeature* a = feature_[0];
    const PolyFeature* b = feature_[1];
    Vector3 pA, pB, n;
    const float d2 = closestPointsOfSegments(toWorld(0, *a->point), toWorld(0, a->head()), toWorld(1, *b->point),
                                             toWorld(1, b->head()), rotateToWorld(0, a->direction),
                                             rotateToWorld(1, b->direction), pA, pB, n);
    r.pointA = vec::rotateT(rotation_[0], vec::sub(pA, position_[0]));
    r.pointB = vec::rotateT(rotation_[1], vec::sub(pB, position_[1]));
    r.normal = vec::unit(n);
    return d2;
}

void VClip::edgeFacePenetrationAt(Result& r, const Vector3& t, const Vector3& h) const {
    const int o = side_ ^ 1;
    const PolyFeature* f = feature_[o];
    const Vector3& q = *f->point;
    const Vector3& n = f->direction;
    const float u = vec::dot(vec::sub(t, q), n);
    const float lambda = -u / vec::dot(vec::sub(h, t), n);
    const Vector3 c = vec::madd(t, vec::sub(h, t), lambda);
    for (int i = 0; i < f->planeCount; ++i)
        if (vec::dot(vec::sub(c, *f->planes[i].point), f->planes[i].normal) < kOnBoundary) onBoundary_ = true;
    const Vector3 nw = rotateToWorld(o, n);
    r.normal = o == 0 ? vec::neg(nw) : nw;
    const Vector3 onEdge = carry(o, c);
    (o == 0 ? r.pointA : r.pointB) = c;
    (o == 0 ? r.pointB : r.pointA) = onEdge;
    r.value = u <= 0.0f ? u : vec::dot(vec::sub(h, q), n);
}

// A walk that ends at distance 0 has found a point the shapes share, but not whether they only
// touch there: features that lie exactly in one plane (boxes side by side, a vertex in the plane
// of a face) end the walk there in overlap too. They only touch when a plane through that point
// separates them; such a plane's normal is a face normal or a cross product of edges at the two
// features. When none separates, they overlap by the least overlap along those directions.
void VClip::touchOrOverlap(Result& r) const {
    // The shared point may lie anywhere on the closure of the two features: the faces and edges
    // around every vertex of each feature are candidates.
    constexpr int kMost = 64;
    const PolyFeature* faceSet[2][kMost];
    const PolyFeature* edgeSet[2][kMost];
    int faceCount[2] = {0, 0}, edgeCount[2] = {0, 0};
    auto put = [](const PolyFeature** set, int& count, const PolyFeature* f) {
        for (int i = 0; i < count; ++i)
            if (set[i] == f) return;
        if (count < kMost) set[count++] = f;
    };
    for (int s = 0; s < 2; ++s) {
        const PolyFeature* vertices[kMost];
        int vertexCount = 0;
        const PolyFeature* f = feature_[s];
        if (f->kind == kFeatureVertex) put(vertices, vertexCount, f);
        if (f->kind == kFeatureEdge) {
            put(vertices, vertexCount, f->planes[0].neighbour);
            put(vertices, vertexCount, f->planes[1].neighbour);
        }
        if (f->kind == kFeatureFace) {
            put(faceSet[s], faceCount[s], f);
            for (int i = 0; i < f->planeCount; ++i) {
                const PolyFeature* e = f->planes[i].neighbour;
                if (e->kind != kFeatureEdge) continue;
                put(vertices, vertexCount, e->planes[0].neighbour);
                put(vertices, vertexCount, e->planes[1].neighbour);
            }
        }
        for (int v = 0; v < vertexCount; ++v)
            for (int i = 0; i < vertices[v]->planeCount; ++i) {
                const PolyFeature* e = vertices[v]->planes[i].neighbour;
                put(edgeSet[s], edgeCount[s], e);
                for (int k = 2; k < e->planeCount; ++k) put(faceSet[s], faceCount[s], e->planes[k].neighbour);
            }
    }
    Vector3 faces[2][kMost], edges[2][kMost];
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < faceCount[s]; ++i) faces[s][i] = rotateToWorld(s, faceSet[s][i]->direction);
        for (int i = 0; i < edgeCount[s]; ++i) edges[s][i] = rotateToWorld(s, edgeSet[s][i]->direction);
    }
    static thread_local Vector3 axes[2 * kMost + kMost * kMost];
    int axisCount = 0;
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < faceCount[s]; ++i) axes[axisCount++] = faces[s][i];
    for (int i = 0; i < edgeCount[0]; ++i)
        for (int j = 0; j < edgeCount[1]; ++j) {
            const Vector3 c = vec::cross(edges[0][i], edges[1][j]);
            if (vec::length2(c) > 1e-10f) axes[axisCount++] = vec::unit(c);
        }
    if (axisCount == 0) return;
    float least = INFINITY;
    Vector3 normal{};
    for (int k = 0; k < axisCount; ++k) {
        const Vector3& n = axes[k];
        float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < poly_[s]->featureCount; ++i) {
                const PolyFeature& f = poly_[s]->features[i];
                if (f.kind != kFeatureVertex) continue;
                const float x = vec::dot(toWorld(s, *f.point), n);
                lo[s] = std::fmin(lo[s], x);
                hi[s] = std::fmax(hi[s], x);
            }
        // A above B along n by the first amount, below it by the second.
        const float above = hi[1] - lo[0], below = hi[0] - lo[1];
        if (above <= 1e-5f || below <= 1e-5f) {  // a separating plane: they only touch
            if (r.value < 0.0f) r.value = 0.0f;
            return;
        }
        if (above < least) {
            least = above;
            normal = n;
        }
        if (below < least) {
            least = below;
            normal = vec::neg(n);
        }
    }
    r.value = -least;
    r.normal = normal;
}

// An edge lying on a face within rounding: the point where it enters the face's region.
void VClip::edgeFaceTouch(Result& r) const {
    const int s = side_, o = s ^ 1;
    const PolyFeature* e = feature_[s];
    const PolyFeature* f = feature_[o];
    const Vector3 onEdge = vec::madd(*e->point, vec::sub(e->head(), *e->point), touchAt_);
    const Vector3 x = carry(s, onEdge);
    const float d = vec::dot(vec::sub(x, *f->point), f->direction);
    const Vector3 n = rotateToWorld(o, f->direction);
    r.value = d;
    r.normal = s == 0 ? n : vec::neg(n);
    (s == 0 ? r.pointA : r.pointB) = onEdge;
    (s == 0 ? r.pointB : r.pointA) = vec::madd(x, f->direction, -d);
}

// ---- The walk ----

int VClip::walk(int limit, Finish& how) {
    for (int steps = 0;;) {
        int state;
        switch (pairOf(feature_[side_]->kind, feature_[side_ ^ 1]->kind)) {
        case pairOf(kFeatureVertex, kFeatureVertex):
            state = vertexVertex();
            how = kFinishVertexVertex;
            break;
        case pairOf(kFeatureVertex, kFeatureEdge):
            state = vertexEdge();
            how = kFinishVertexEdge;
            break;
        case pairOf(kFeatureVertex, kFeatureFace):
            state = vertexFace();
            if (state == 2) state = 0;
            how = kFinishVertexFace;
            break;
        case pairOf(kFeatureEdge, kFeatureVertex):
        case pairOf(kFeatureFace, kFeatureVertex):
        case pairOf(kFeatureFace, kFeatureEdge):
            side_ ^= 1;
            continue;
        case pairOf(kFeatureEdge, kFeatureEdge):
            state = edgeEdge();
            how = kFinishEdgeEdge;
            break;
        case pairOf(kFeatureEdge, kFeatureFace):
            state = edgeFace();
            how = state == 2 ? kFinishEdgeFaceCrossing : kFinishEdgeFaceTouch;
            if (state >= 2) state = 0;
            break;
        case pairOf(kFeatureFace, kFeatureFace):
            feature_[0] = feature_[0]->planes[0].neighbour;
            state = 1;
            break;
        default:
            return -1;
        }
        if (state == 0) return 0;
        if (++steps > limit) return 1;
    }
}

void VClip::finish(Finish how, Result& r) {
    switch (how) {
    case kFinishVertexVertex:
        vertexVertexDistance(r);
        break;
    case kFinishVertexEdge:
        vertexEdgeDistance(r);
        break;
    case kFinishVertexFace:
        vertexFaceDistance(r);
        break;
    case kFinishEdgeEdge:
        r.value = std::sqrt(edgeEdgeDistance(r));
        break;
    case kFinishEdgeFaceCrossing:
        edgeFacePenetration(r);
        break;
    case kFinishEdgeFaceTouch:
        edgeFaceTouch(r);
        break;
    }
    if (r.value <= kOnBoundary && (r.value >= -kOnBoundary || onBoundary_)) touchOrOverlap(r);
}

void VClip::setPoses(const Matrix34 rotation[2], const Vector3 position[2]) {
    for (int i = 0; i < 2; ++i) {
        rotation_[i] = rotation[i];
        position_[i] = position[i];
    }
    relate();
}

void VClip::relate() {
    // relative_[i] p + offset_[i] takes a point of side i into the other side's frame:
    // R_o^T (R_i p + x_i - x_o). Entry (r, j) of R_B^T R_A is column r of R_B dotted with column
    // j of R_A, the same products in the same order as entry (j, r) of R_A^T R_B: the one is the
    // other's transpose to the bit, and every query starts here.
    Matrix34& ab = relative_[0];
    Matrix34& ba = relative_[1];
    for (int j = 0; j < 3; ++j) {
        const Vector3 c = vec::rotateT(rotation_[1], vec::column(rotation_[0], j));
        ab.m[j] = ba.m[4 * j] = c.x;
        ab.m[4 + j] = ba.m[4 * j + 1] = c.y;
        ab.m[8 + j] = ba.m[4 * j + 2] = c.z;
    }
    ab.m[3] = ab.m[7] = ab.m[11] = ba.m[3] = ba.m[7] = ba.m[11] = 0.0f;
    offset_[0] = vec::rotateT(rotation_[1], vec::sub(position_[0], position_[1]));
    offset_[1] = vec::rotateT(rotation_[0], vec::sub(position_[1], position_[0]));
}

// The walk relies on features in general position. Where shapes meet exactly (faces in one plane,
// an edge through a vertex) rounding can send it round a loop; the step limit catches that, and
// the walk goes on from where it was with the second shape turned by 1e-4 rad and moved by 0.1 mm
// (twice, three times as much if need be), which breaks such ties. The answer is then taken for
// the true poses from the features that walk ends at.
float VClip::search(PolyFeature** slotA, PolyFeature** slotB, Result& r) {
    const int limit = poly_[0]->featureCount + 2 * poly_[1]->featureCount;
    const Matrix34 trueRotation[2] = {rotation_[0], rotation_[1]};
    const Vector3 truePosition[2] = {position_[0], position_[1]};
    Finish how = kFinishVertexVertex;
    int outcome = walk(limit, how);
    for (int attempt = 1; outcome == 1 && attempt <= 3; ++attempt) {
        const float k = 1e-4f * static_cast<float>(attempt);
        Matrix34 turn;
        turn.identity();
        turn.fromAxisAngle(0.48f, 0.64f, 0.6f, k);
        Matrix34 rotation[2] = {trueRotation[0], trueRotation[1]};
        rotation[1].preMultiply(turn);
        Vector3 position[2] = {truePosition[0], vec::add(truePosition[1], vec::make(0.6f * k, -0.48f * k, 0.64f * k))};
        setPoses(rotation, position);
        outcome = walk(limit, how);
        setPoses(trueRotation, truePosition);
    }
    if (outcome < 0) return kVClipNoAnswer;
    writeBack(slotA, feature_[0]);
    writeBack(slotB, feature_[1]);
    if (outcome == 1) {
        consoleChannel().write("Voronoi error (infinite loop)\r\n");
        return kVClipNoAnswer;
    }
    finish(how, r);
    return r.value;
}

float VClip::closestFeatures(const BodyState& poseA, const BodyState& poseB, CollisionGeometry* geometryA,
                             CollisionGeometry* geometryB, PolyFeature** featureA, PolyFeature** featureB,
                             Vector3* pointA, Vector3* pointB, Vector3* normal) {
    VClip q(poseA, poseB);
    q.poly_[0] = readyPolyhedron(geometryA);
    q.poly_[1] = readyPolyhedron(geometryB);
    if (!q.poly_[0] || !q.poly_[1]) return kVClipNoAnswer;
    q.feature_[0] = startFeature(q.poly_[0], featureA);
    q.feature_[1] = startFeature(q.poly_[1], featureB);
    if (!q.feature_[0] || !q.feature_[1]) return kVClipNoAnswer;
    Result r;
    const float d = q.search(featureA, featureB, r);
    if (d != kVClipNoAnswer) {
        put(pointA, r.pointA);
        put(pointB, r.pointB);
        put(normal, r.normal);
    }
    return d;
}

// ---- The check of a cached pair ----

bool VClip::checkVertexEdge(Vector3& p) const {
    const int s = side_, o = s ^ 1;
    p = carry(s, *feature_[s]->point);
    const PolyFeature* e = feature_[o];
    for (int i = 0; i < e->planeCount; ++i)
        if (vec::dot(vec::sub(p, *e->planes[i].point), e->planes[i].normal) < 0.0f) return false;
    return true;
}

bool VClip::checkVertexFace(Vector3& p) const {
    const int s = side_, o = s ^ 1;
    p = carry(s, *feature_[s]->point);
    const PolyFeature* f = feature_[o];
    for (int i = 0; i < f->planeCount; ++i)
        if (vec::dot(vec::sub(p, *f->planes[i].point), f->planes[i].normal) < 0.0f) return false;
    return true;
}

bool VClip::checkEdgeEdge(Result& r) const {
    for (int s = 0; s < 2; ++s) {
        const int o = s ^ 1;
        const PolyFeature* e = feature_[s];
        const PolyFeature* other = feature_[o];
        // The point of the other edge's line nearest to this edge's line, in this edge's frame.
        const Vector3 t = carry(o, *other->point);
        const Vector3 u = vec::rotate(relative_[o], other->direction);
        const Vector3 m = vec::cross(u, e->direction);
        const float m2 = vec::length2(m);
        // Parallel edges have no such point; they stay valid.
        if (m2 <= 1e-12f) continue;
        const Vector3 w = vec::sub(*e->point, t);
        const float along = vec::dot(vec::cross(w, e->direction), m) / m2;
        const Vector3 x = vec::madd(t, u, along);
        for (int i = 0; i < 2; ++i)
            if (vec::dot(vec::sub(x, *e->planes[i].point), e->planes[i].normal) < 0.0f) return false;
        if (e->planeCount > 2) {
            bool inside = true;
            for (int i = 2; i < e->planeCount && inside; ++i)
                inside = vec::dot(vec::sub(x, *e->planes[i].point), e->planes[i].normal) < 0.0f;
            if (inside) {
                const float d = std::sqrt(edgeEdgeDistance(r));
                r.normal = vec::neg(r.normal);
                r.value = -d;
                return true;
            }
        }
    }
    r.value = std::sqrt(edgeEdgeDistance(r));
    return true;
}

bool VClip::check(Result& r) {
    for (int toggles = 0; toggles < 2; ++toggles) {
        switch (pairOf(feature_[side_]->kind, feature_[side_ ^ 1]->kind)) {
        case pairOf(kFeatureVertex, kFeatureVertex):
            if (vertexVertex() != 0) return false;
            vertexVertexDistance(r);
            return true;
        case pairOf(kFeatureVertex, kFeatureEdge): {
            Vector3 p;
            if (!checkVertexEdge(p)) return false;
            vertexEdgeDistanceAt(r, p);
            return true;
        }
        case pairOf(kFeatureVertex, kFeatureFace): {
            Vector3 p;
            if (!checkVertexFace(p)) return false;
            vertexFaceDistanceAt(r, p);
            return true;
        }
        case pairOf(kFeatureEdge, kFeatureEdge):
            return checkEdgeEdge(r);
        case pairOf(kFeatureEdge, kFeatureFace): {
            const PolyFeature* e = feature_[side_];
            const Vector3 tail = carry(side_, *e->point), head = carry(side_, e->head());
            if (edgeFaceAt(tail, head) != 2) return false;
            edgeFacePenetrationAt(r, tail, head);
            return true;
        }
        case pairOf(kFeatureEdge, kFeatureVertex):
        case pairOf(kFeatureFace, kFeatureVertex):
        case pairOf(kFeatureFace, kFeatureEdge):
            side_ ^= 1;
            continue;
        default:
            return false;
        }
    }
    return false;
}

float VClip::distance(const BodyState& poseA, const BodyState& poseB, CollisionGeometry* geometryA,
                      CollisionGeometry* geometryB, PolyFeature** featureA, PolyFeature** featureB, Vector3* pointA,
                      Vector3* pointB, Vector3* normal, bool* stillClosest) {
    if (stillClosest) *stillClosest = false;
    if (!featureA || !featureB || !*featureA || !*featureB) return 0.0f;
    VClip q(poseA, poseB);
    q.poly_[0] = readyPolyhedron(geometryA);
    q.poly_[1] = readyPolyhedron(geometryB);
    if (!q.poly_[0] || !q.poly_[1]) return 0.0f;
    q.feature_[0] = *featureA;
    q.feature_[1] = *featureB;
    Result r;
    r.value = 0.0f;
    if (!q.check(r)) return 0.0f;
    if (stillClosest) *stillClosest = true;
    put(pointA, r.pointA);
    put(pointB, r.pointB);
    put(normal, r.normal);
    return r.value;
}

// ---- An edge through a face ----

int VClip::edgeThroughFace(const BodyState& poseA, const BodyState& poseB, CollisionGeometry* geometryA,
                           CollisionGeometry* geometryB, PolyFeature** edgeA, PolyFeature** faceB, Vector3* pointA,
                           Vector3* pointB, Vector3* normal) {
    if (!edgeA || !*edgeA || (*edgeA)->kind != kFeatureEdge) return 0;
    VClip q(poseA, poseB);
    const Polyhedron* pb = readyPolyhedron(geometryB);
    if (!readyPolyhedron(geometryA) || !pb) return 0;
    const PolyFeature* e = *edgeA;
    const Vector3 t = q.carry(0, *e->point), h = q.carry(0, e->head());
    for (int i = 0; i < pb->featureCount; ++i) {
        PolyFeature* f = &pb->features[i];
        if (f->kind != kFeatureFace || (faceB && f == *faceB)) continue;
        const float a = vec::dot(vec::sub(t, *f->point), f->direction);
        const float b = vec::dot(vec::sub(h, *f->point), f->direction);
        if (!(a * b < 0.0f)) continue;
        const float lambda = std::fabs(a / (a - b));
        const Vector3 c = vec::madd(t, vec::sub(h, t), lambda);
        bool within = true;
        for (int k = 0; k < f->planeCount && within; ++k)
            within = vec::dot(vec::sub(c, *f->planes[k].point), f->planes[k].normal) >= 0.0f;
        if (!within) continue;
        if (faceB) *faceB = f;
        put(normal, q.rotateToWorld(1, f->direction));
        put(pointB, c);
        put(pointA, vec::madd(*e->point, vec::sub(e->head(), *e->point), lambda));
        return 1;
    }
    return 0;
}

// ---- Segments ----

float closestPointsOfSegments(const Vector3& P0, const Vector3& P1, const Vector3& Q0, const Vector3& Q1,
                              const Vector3& dA, const Vector3& dB, Vector3& pA, Vector3& pB, Vector3& normal) {
    const float lengthA = vec::length(vec::sub(P1, P0)), lengthB = vec::length(vec::sub(Q1, Q0));
    const Vector3 w = vec::sub(Q0, P0);
    const Vector3 m = vec::cross(dA, dB);
    const float m2 = vec::length2(m);
    auto clamp = [](float v, float hi) { return v <= 0.0f ? 0.0f : v >= hi ? hi : v; };
    if (m2 > 1e-8f) {
        const float s = clamp(vec::dot(vec::cross(w, dB), m) / m2, lengthA);
        const float t = clamp(vec::dot(vec::cross(w, dA), m) / m2, lengthB);
        pA = vec::madd(P0, dA, s);
        pB = vec::madd(Q0, dB, t);
        normal = vec::dot(w, m) > 0.0f ? vec::neg(m) : m;
        return vec::length2(vec::sub(pA, pB));
    }
    // Parallel: the middle of the overlap of the two along A's line, or the nearest ends.
    const float g = vec::dot(w, dA), f = vec::dot(vec::sub(Q1, P0), dA);
    const float lo = std::fmax(0.0f, std::fmin(g, f)), hi = std::fmin(lengthA, std::fmax(g, f));
    if (lo <= hi) {
        pA = vec::madd(P0, dA, 0.5f * (lo + hi));
        pB = vec::madd(Q0, dB, clamp(vec::dot(vec::sub(pA, Q0), dB), lengthB));
    } else if (std::fmax(g, f) < 0.0f) {
        pA = P0;
        pB = g > f ? Q0 : Q1;
    } else {
        pA = P1;
        pB = g < f ? Q0 : Q1;
    }
    normal = vec::sub(pA, pB);
    if (vec::length2(normal) == 0.0f) {
        // Overlapping on one line: any direction across it.
        normal = vec::cross(vec::cross(vec::sub(Q1, P0), dA), dA);
        if (vec::length2(normal) == 0.0f) normal = std::fabs(dA.x) < 0.9f ? vec::cross(dA, vec::make(1, 0, 0)) : vec::cross(dA, vec::make(0, 1, 0));
    }
    return vec::length2(vec::sub(pA, pB));
}
