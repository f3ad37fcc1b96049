// Polyhedron: the feature graph of a convex shape (vertices, edges, faces) with the Voronoi planes
// that bound each feature's region, which the closest-feature search walks.
//
// Features point into the vertex array (so moving the vertices moves the features) and at each
// other by pointer; the feature array never grows after a build, so those pointers stay valid.
// A plane's normal points into its owner's region: x is inside with respect to the plane when
// (x - *point) . normal >= 0.
//
// Plane order: an edge's planes are [tail vertex, head vertex, then its faces in the order they
// were added]; a face's planes follow its boundary edges in index order; a vertex's planes follow
// the order in which its edges were made. An edge between two faces in one plane (a quad cut in
// two) has one more plane after its faces: the faces' own plane, with the first face beyond it,
// without which its region would reach into the polyhedron.
#pragma once

#include "runtime/math/vector.h"

#include <cstdint>

struct PolyFeature;

// Feature kinds.
inline constexpr int kFeatureVertex = 1;
inline constexpr int kFeatureEdge = 2;
inline constexpr int kFeatureFace = 3;

// Bits of Polyhedron::flags.
inline constexpr int kPolyBuilt = 0x1;          // a query may use the features
inline constexpr int kPolyOwnsFeatures = 0x2;   // owns the feature array and the plane arrays
inline constexpr int kPolyOwnsVertices = 0x4;   // owns the vertex array

// Results of Polyhedron::build and addFaces.
inline constexpr int kPolyBuildFull = 4;        // build: the capacity ran out
inline constexpr int kPolyAddFacesFull = 1;     // addFaces: the capacity ran out

inline constexpr int kPolyMaxFaceVertices = 7;

// A face given to the builder: a vertex count (at most 7) and seven index slots. The faces of a
// collision mesh have count 3, their indices in slots 0 to 2 and their unit normal as three floats
// in slots 4 to 6.
struct PolyFace {
    std::int32_t count = 0;
    std::int32_t index[kPolyMaxFaceVertices] = {};

    // The normal kept in slots 4 to 6 of a mesh face.
    Vector3 normal() const;
    void setNormal(const Vector3& n);
};

struct VoronoiPlane {
    PolyFeature* neighbour;  // the feature on the other side
    const Vector3* point;    // a vertex on the plane
    Vector3 normal;          // into the owner's region
};

struct PolyFeature {
    std::int32_t kind;
    Vector3* point;     // vertex: itself; edge: its tail; face: its first vertex
    Vector3 direction;  // vertex: zero; edge: unit tail to head; face: unit outward normal
    std::int32_t planeCount;
    std::int32_t planeCapacity;
    VoronoiPlane* planes;

    // An edge's head (the point of its head-vertex plane).
    const Vector3& head() const { return *planes[1].point; }
    // For an edge: the end that is not vertex v.
    PolyFeature* otherEnd(const PolyFeature* v) const {
        return planes[0].neighbour == v ? planes[1].neighbour : planes[0].neighbour;
    }
};

class Polyhedron {
public:
    Polyhedron() = default;
    Polyhedron(const Polyhedron&) = delete;
    Polyhedron& operator=(const Polyhedron&) = delete;
    ~Polyhedron() { clear(); }

    // Frees what the flags say the polyhedron owns; zeroes counts, capacity and flags.
    void clear();
    // Features of the faces over the caller's vertices (kept, not owned). 0, or kPolyBuildFull when
    // the capacity ran out: the polyhedron is then not marked built.
    int build(int vertexCount, Vector3* vertices, int faceCount, const PolyFace* faces);
    // 0, or kPolyAddFacesFull when the capacity ran out (the features made so far stay).
    int addFaces(int faceCount, const PolyFace* faces);
    // The box (+-a, +-b, +-c) with owned vertices: vertex i has +a when bit 0 of i is set, +b for
    // bit 1, +c for bit 2.
    void buildBox(float a, float b, float c);
    // The box faces over the eight vertices that setBoxCorners placed.
    void buildBoxFaces();
    // Eight owned corners of the box min..max by the same bit rule, and no features.
    void setBoxCorners(const Vector3& min, const Vector3& max);
    // One owned vertex at the origin and its vertex feature.
    void buildPoint();
    // Two owned vertices p and q: features vertex p, vertex q, edge p->q.
    void buildSegment(const Vector3& p, const Vector3& q);
    // The two-sided triangle of a mesh face: faces holds the face and its reverse (with the negated
    // normal). Layout [face, vertex i0, vertex i1, edge i0->i1, vertex i2, edge i1->i2,
    // edge i2->i0, reverse face]; later calls re-point that layout at new vertices without
    // allocating.
    void setTriangle(Vector3* vertices, const PolyFace* faces);

    bool isBuilt() const { return (flags & kPolyBuilt) != 0; }
    bool hasFeatures() const { return featureCount > 0; }

    std::int32_t vertexCount = 0;
    Vector3* vertices = nullptr;
    std::int32_t featureCount = 0;
    std::int32_t featureCapacity = 0;
    PolyFeature* features = nullptr;
    std::int32_t flags = 0;

private:
    bool allocateFeatures(int capacity);
    void ownVertices(int count);
    PolyFeature* appendFeature(int kind, Vector3* point, const Vector3& direction, int planeCapacity);
    PolyFeature* findVertex(const Vector3* point) const;
    // The vertex feature of point, made when missing; null when the capacity ran out.
    PolyFeature* vertexFeature(Vector3* point);
    // One face with its edges, vertices and planes; the normal is computed from the first three
    // vertices unless given. false when the capacity ran out or the face is not a valid face.
    bool addFace(const PolyFace& face, const Vector3* normal);
    // The outer bound of an edge between two faces in one plane.
    bool boundFlatEdge(PolyFeature* edge);

    // While build() runs: the vertex feature of each vertex index, so that finding one is direct.
    PolyFeature** byVertex_ = nullptr;
};

// The six faces of a box over the vertex bit rule, built once.
const PolyFace* boxFaceTable();
