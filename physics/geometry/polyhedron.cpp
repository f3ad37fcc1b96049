// Building polyhedra: features and Voronoi planes from faces (see polyhedron.h for the rules).
#include "physics/geometry/polyhedron.h"

#include "physics/geometry/vec.h"
#include "runtime/core/memory.h"

#include <cstring>
#include <vector>

// The normal's three floats lie as raw bytes in the index array from index[4] on. A face that
// carries a normal can therefore have four corners at most, and memcpy reads the bytes without
// breaking the aliasing rules.
Vector3 PolyFace::normal() const {
    float n[3];
    std::memcpy(n, &index[4], sizeof n);
    return Vector3{n[0], n[1], n[2]};
}

void PolyFace::setNormal(const Vector3& n) {
    const float f[3] = {n.x, n.y, n.z};
    std::memcpy(&index[4], f, sizeof f);
}

// Corners are numbered as in setBoxCorners: bit 0 for x, bit 1 for y, bit 2 for z. Each quad is
// wound so that the normal addFace derives from its first three corners points outward; for {4, 5,
// 7, 6} that is x cross (x + y), or +z.
const PolyFace* boxFaceTable() {
    static const PolyFace table[6] = {
        {4, {0, 2, 3, 1}}, {4, {4, 5, 7, 6}}, {4, {0, 1, 5, 4}},
        {4, {7, 3, 2, 6}}, {4, {1, 3, 7, 5}}, {4, {0, 4, 6, 2}},
    };
    return table;
}

namespace {

// The plane counts are starting capacities that addPlane can exceed. The feature capacities are
// fixed: a box has 8 vertices, 12 edges and 6 faces, which makes 26, and a two-sided triangle has
// 3 + 3 + 2 = 8.
constexpr int kVertexPlanes = 6;
constexpr int kEdgePlanes = 4;
constexpr int kBoxCapacity = 26;
constexpr int kTriangleCapacity = 8;

// A point belongs to the feature's region where it lies on the normal's side of every plane;
// neighbour is the feature across that plane. Growing may move the plane array, so no pointer into
// it may be kept across this call. When growing fails, the old array stays in place.
bool addPlane(PolyFeature* f, PolyFeature* neighbour, const Vector3* point, const Vector3& normal) {
    if (f->planeCount >= f->planeCapacity) {
        auto* grown = static_cast<VoronoiPlane*>(memRealloc(f->planes, sizeof(VoronoiPlane) * (f->planeCapacity + 1)));
        if (!grown) return false;
        f->planes = grown;
        ++f->planeCapacity;
    }
    f->planes[f->planeCount++] = VoronoiPlane{neighbour, point, normal};
    return true;
}

}  // namespace

void Polyhedron::clear() {
    if ((flags & kPolyOwnsFeatures) && features) {
        // Runs over the capacity, not the count, because slots past featureCount can still hold
        // plane arrays from earlier use.
        for (int i = 0; i < featureCapacity; ++i) memFree(features[i].planes);
        memFree(features);
    }
    if (flags & kPolyOwnsVertices) memFree(vertices);
    features = nullptr;
    vertices = nullptr;
    vertexCount = featureCount = featureCapacity = 0;
    flags = 0;
}

bool Polyhedron::allocateFeatures(int capacity) {
    if (capacity <= 0) return false;
    features = static_cast<PolyFeature*>(memAlloc(static_cast<std::ptrdiff_t>(sizeof(PolyFeature)) * capacity));
    if (!features) return false;
    // appendFeature looks at a slot's planes and planeCapacity before it writes them, so fresh
    // slots must start out zeroed.
    memZero(features, static_cast<std::ptrdiff_t>(sizeof(PolyFeature)) * capacity);
    featureCapacity = capacity;
    featureCount = 0;
    flags |= kPolyOwnsFeatures;
    return true;
}

void Polyhedron::ownVertices(int count) {
    vertices = static_cast<Vector3*>(memAlloc(static_cast<std::ptrdiff_t>(sizeof(Vector3)) * count));
    if (!vertices) return;
    memZero(vertices, static_cast<std::ptrdiff_t>(sizeof(Vector3)) * count);
    vertexCount = count;
    flags |= kPolyOwnsVertices;
}

// Gives null when the slots are used up instead of enlarging the array: planes store pointers to
// features, which a move would leave dangling.
PolyFeature* Polyhedron::appendFeature(int kind, Vector3* point, const Vector3& direction, int planeCapacity) {
    if (featureCount >= featureCapacity) return nullptr;
    PolyFeature* f = &features[featureCount];
    // A slot that held a feature before (a triangle re-pointed in place) keeps its plane array.
    if (!f->planes || f->planeCapacity < planeCapacity) {
        auto* planes = static_cast<VoronoiPlane*>(memRealloc(f->planes, sizeof(VoronoiPlane) * planeCapacity));
        if (!planes) return nullptr;
        f->planes = planes;
        f->planeCapacity = planeCapacity;
    }
    f->kind = kind;
    f->point = point;
    f->direction = direction;
    f->planeCount = 0;
    ++featureCount;
    return f;
}

// Vertices are told apart by address, not position, so two at the same place stay separate
// features. While build runs, the table answers directly, and null there means that the vertex has
// no feature yet; otherwise the features are scanned.
PolyFeature* Polyhedron::findVertex(const Vector3* point) const {
    if (byVertex_ && vertices && point >= vertices && point < vertices + vertexCount) return byVertex_[point - vertices];
    for (int i = 0; i < featureCount; ++i)
        if (features[i].kind == kFeatureVertex && features[i].point == point) return &features[i];
    return nullptr;
}

PolyFeature* Polyhedron::vertexFeature(Vector3* point) {
    if (PolyFeature* v = findVertex(point)) return v;
    PolyFeature* v = appendFeature(kFeatureVertex, point, Vector3{}, kVertexPlanes);
    if (v && byVertex_ && point >= vertices && point < vertices + vertexCount) byVertex_[point - vertices] = v;
    return v;
}

// Adds the face and whichever of its vertices and edges are still absent, then links face and
// edges both ways. A failure part way leaves what was added so far, so callers set kPolyBuilt only
// after full success.
bool Polyhedron::addFace(const PolyFace& face, const Vector3* givenNormal) {
    const int count = face.count;
    if (count < 3 || count > kPolyMaxFaceVertices) return false;
    for (int j = 0; j < count; ++j)
        if (face.index[j] < 0 || face.index[j] >= vertexCount) return false;
    Vector3* v = vertices;
    const Vector3& p0 = v[face.index[0]];
    const Vector3 e1 = vec::sub(v[face.index[1]], p0), e2 = vec::sub(v[face.index[2]], p0);
    const Vector3 n = givenNormal ? *givenNormal : vec::unit(vec::cross(e1, e2));
    // A point within the triangle of the first three corners, used below to tell the face's side
    // of an edge. For p0 = (0, 0), e1 = (1, 0) and e2 = (0, 1) it is (0.25, 0.25).
    const Vector3 inner = vec::add(p0, vec::add(vec::scale(e1, 0.25f), vec::scale(e2, 0.25f)));
    PolyFeature* f = appendFeature(kFeatureFace, &v[face.index[0]], n, count);
    if (!f) return false;
    for (int j = 0; j < count; ++j) {
        Vector3* P = &v[face.index[j]];
        Vector3* Q = &v[face.index[(j + 1) % count]];
        PolyFeature* vp = vertexFeature(P);
        PolyFeature* vq = vp ? vertexFeature(Q) : nullptr;
        if (!vq) return false;
        // The edge, when another face made it already; its vertices' planes lead to it.
        PolyFeature* e = nullptr;
        for (int k = 0; k < vp->planeCount && !e; ++k) {
            PolyFeature* c = vp->planes[k].neighbour;
            if (c->planeCount > 1 && ((c->planes[0].neighbour == vp && c->planes[1].neighbour == vq) ||
                                      (c->planes[0].neighbour == vq && c->planes[1].neighbour == vp)))
                e = c;
        }
        if (!e) {
            const Vector3 u = vec::unit(vec::sub(*Q, *P));
            e = appendFeature(kFeatureEdge, P, u, kEdgePlanes);
            if (!e) return false;
            // The edge's first two planes must lead to its vertices and the later ones to faces:
            // the search above and boundFlatEdge rely on these positions. For P at x = 0 and Q at
            // x = 2, a point at x = 3 falls in Q's region and one at x = 1 in the edge's.
            if (!addPlane(vp, e, P, vec::neg(u)) || !addPlane(e, vp, P, u) || !addPlane(vq, e, Q, u) ||
                !addPlane(e, vq, Q, vec::neg(u)))
                return false;
        }
        // An edge made by a neighbouring face may start at Q and run the other way, so its own
        // point and direction are used, and the sign of m is settled with inner. The face keeps
        // the side m points to, the edge the opposite one.
        const Vector3* t = e->point;
        Vector3 m = vec::cross(n, e->direction);
        if (vec::dot(vec::sub(inner, *t), m) < 0.0f) m = vec::neg(m);
        if (!addPlane(f, e, t, m) || !addPlane(e, f, t, vec::neg(m))) return false;
        if (!boundFlatEdge(e)) return false;
    }
    return true;
}

// An edge between two faces in one plane (a quad cut into triangles) has two face planes that
// coincide with opposite normals: its region would be the whole plane through it, inside the
// polyhedron as well as outside. A third plane, the faces' own, keeps the region outside; what
// lies behind it is nearer the first face.
bool Polyhedron::boundFlatEdge(PolyFeature* e) {
    // Four planes are two for the vertices and two for the faces, so the test takes effect just
    // when the second face has been linked.
    if (e->planeCount != 4) return true;
    const PolyFeature* f1 = e->planes[2].neighbour;
    const PolyFeature* f2 = e->planes[3].neighbour;
    // The limit corresponds to about 0.08 degrees between the normals. The two sides of a
    // setTriangle triangle have opposite normals and leave here as well.
    if (vec::dot(f1->direction, f2->direction) < 1.0f - 1e-6f) return true;
    return addPlane(e, e->planes[2].neighbour, e->point, f1->direction);
}

int Polyhedron::addFaces(int faceCount, const PolyFace* faces) {
    for (int i = 0; i < faceCount; ++i)
        if (!addFace(faces[i], nullptr)) return kPolyAddFacesFull;
    return 0;
}

int Polyhedron::build(int count, Vector3* verts, int faceCount, const PolyFace* faces) {
    clear();
    if (faceCount < 0 || count < 0) return kPolyBuildFull;
    // In a closed triangle mesh two faces share each edge, hence 3/2 edges per face: a tetrahedron
    // gets 6. Two triangles forming a quad are open and have 5, where the formula would give 3.
    // Other meshes with more edges than this run out of slots and fail.
    const int edges = count == 4 && faceCount == 2 ? 5 : faceCount * 3 / 2;
    vertexCount = count;
    // The vertices are borrowed: the ownership flag stays off, clear does not free them, and the
    // features point into them, so they must outlive the graph.
    vertices = verts;
    if (!allocateFeatures(count + edges + faceCount)) return kPolyBuildFull;
    std::vector<PolyFeature*> lookup(static_cast<std::size_t>(count), nullptr);
    byVertex_ = lookup.data();
    const int result = addFaces(faceCount, faces);
    // The table is local to this call, so the pointer must not survive it.
    byVertex_ = nullptr;
    // A half-made graph would walk the search into features that are missing: it is not used.
    flags = (flags & ~kPolyBuilt) | (result == 0 ? kPolyBuilt : 0);
    return result == 0 ? 0 : kPolyBuildFull;
}

void Polyhedron::setBoxCorners(const Vector3& min, const Vector3& max) {
    clear();
    ownVertices(8);
    if (!vertices) return;
    for (int i = 0; i < 8; ++i)
        vertices[i] = vec::make(i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z);
}

// Needs the eight corners in setBoxCorners order. The old features are freed by hand because clear
// would discard the corners with them.
void Polyhedron::buildBoxFaces() {
    if (vertexCount != 8 || !vertices) return;
    for (int i = 0; features && i < featureCapacity; ++i) memFree(features[i].planes);
    if (flags & kPolyOwnsFeatures) memFree(features);
    features = nullptr;
    flags &= ~(kPolyBuilt | kPolyOwnsFeatures);
    if (!allocateFeatures(kBoxCapacity)) return;
    if (addFaces(6, boxFaceTable()) == 0) flags |= kPolyBuilt;
}

void Polyhedron::buildBox(float a, float b, float c) {
    setBoxCorners(vec::make(-a, -b, -c), vec::make(a, b, c));
    buildBoxFaces();
}

// A lone vertex without planes: its region is all of space.
void Polyhedron::buildPoint() {
    clear();
    ownVertices(1);
    if (!vertices || !allocateFeatures(1)) return;
    if (appendFeature(kFeatureVertex, &vertices[0], Vector3{}, kVertexPlanes)) flags |= kPolyBuilt;
}

void Polyhedron::buildSegment(const Vector3& p, const Vector3& q) {
    clear();
    ownVertices(2);
    if (!vertices || !allocateFeatures(3)) return;
    vertices[0] = p;
    vertices[1] = q;
    PolyFeature* vp = appendFeature(kFeatureVertex, &vertices[0], Vector3{}, kVertexPlanes);
    PolyFeature* vq = appendFeature(kFeatureVertex, &vertices[1], Vector3{}, kVertexPlanes);
    const Vector3 u = vec::unit(vec::sub(q, p));
    PolyFeature* e = appendFeature(kFeatureEdge, &vertices[0], u, kEdgePlanes);
    if (!vp || !vq || !e) return;
    // Same plane order as in addFace, with the edge's planes leading to its two ends; without
    // faces nothing bounds the edge sideways.
    if (addPlane(vp, e, &vertices[0], vec::neg(u)) && addPlane(e, vp, &vertices[0], u) &&
        addPlane(vq, e, &vertices[1], u) && addPlane(e, vq, &vertices[1], vec::neg(u)))
        flags |= kPolyBuilt;
}

void Polyhedron::setTriangle(Vector3* verts, const PolyFace* faces) {
    // The layout is rebuilt in place on every call: the eight slots keep their plane arrays, so
    // after the first call nothing is allocated. Both calls take the normals from the records.
    if (featureCapacity != kTriangleCapacity || !(flags & kPolyOwnsFeatures) || (flags & kPolyOwnsVertices)) {
        clear();
        if (!allocateFeatures(kTriangleCapacity)) return;
    }
    // Dropping kPolyBuilt first means that a face refused below leaves the triangle marked as not
    // built.
    flags = kPolyOwnsFeatures;
    featureCount = 0;
    vertices = verts;
    // The size of the array is not passed in, so the count is the highest index of the first face
    // plus one: the indices 4, 9, 7 give 10. The second face must use the same three vertices, or
    // the eight slots do not suffice.
    vertexCount = 0;
    for (int j = 0; j < 3; ++j)
        if (faces[0].index[j] >= vertexCount) vertexCount = faces[0].index[j] + 1;
    const Vector3 n = faces[0].normal(), r = faces[1].normal();
    // The second face finds the vertices and edges of the first and adds only itself and its
    // links.
    if (addFace(faces[0], &n) && addFace(faces[1], &r)) flags |= kPolyBuilt;
}
