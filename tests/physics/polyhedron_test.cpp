// Polyhedra: the feature graph and Voronoi planes of boxes, segments, points and triangles, the
// plane order the search relies on, and builds that run out of room.
#include "physics/geometry/polyhedron.h"
#include "physics/physics_fixture.h"
#include "runtime/core/memory.h"

#include <algorithm>

namespace {

// The tests build polyhedra from boxes, segments, points, triangles and face lists, then check the
// feature graph that results. Each feature holds Voronoi planes, and each plane names the
// neighbouring feature on its other side. facesAt follows those links to collect the faces around
// a feature, and expectSoundRegions uses them to place a probe point outside the feature and test
// it against its planes. Other tests fix the order of features, the reuse of storage, the result
// of failed builds and who owns the vertices.
int countKind(const Polyhedron& p, int kind) {
    int n = 0;
    for (int i = 0; i < p.featureCount; ++i) n += p.features[i].kind == kind;
    return n;
}

// The faces that meet at a feature (the feature itself for a face).
std::vector<const PolyFeature*> facesAt(const PolyFeature* f) {
    std::vector<const PolyFeature*> out;
    if (f->kind == kFeatureFace) return {f};
    if (f->kind == kFeatureEdge) {
        // An edge's planes 0 and 1 lead to its two end vertices, so its faces start at index 2.
        for (int i = 2; i < f->planeCount; ++i) out.push_back(f->planes[i].neighbour);
        return out;
    }
    // A vertex's neighbours are edges, so the recursion goes one level down. Adjacent edges share
    // a face, hence the duplicate check: a box corner has three edges with two faces each, six
    // entries that reduce to three.
    for (int i = 0; i < f->planeCount; ++i)
        for (const PolyFeature* g : facesAt(f->planes[i].neighbour))
            if (std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
    return out;
}

// A point of the feature pushed outward along its faces' normals lies in its Voronoi region, and
// every plane has its partner on the neighbour with the opposite normal.
void expectSoundRegions(const Polyhedron& p) {
    Vector3 centroid{};
    for (int i = 0; i < p.vertexCount; ++i) centroid = vec::add(centroid, p.vertices[i]);
    // The division needs at least one vertex.
    centroid = vec::scale(centroid, 1.0f / p.vertexCount);
    for (int i = 0; i < p.featureCount; ++i) {
        const PolyFeature* f = &p.features[i];
        Vector3 at = *f->point;
        // The probe must start inside the feature, because the plane test is strict. An edge's
        // tail would lie on the border with its vertex, so the middle is used.
        if (f->kind == kFeatureEdge) at = vec::scale(vec::add(*f->point, f->head()), 0.5f);
        if (f->kind == kFeatureFace) {
            at = Vector3{};
            for (int k = 0; k < f->planeCount; ++k) {
                const PolyFeature* e = f->planes[k].neighbour;
                at = vec::add(at, vec::add(*e->point, e->head()));
            }
            // Each corner of a face belongs to two of its edges and was added twice. A triangle
            // sums six points and scales by 0.5 / 3 = 1/6, which gives the mean of its corners.
            at = vec::scale(at, 0.5f / f->planeCount);
        }
        // Off the faces that meet there; where they cancel (a flat polyhedron has both sides), away
        // from the middle.
        Vector3 out{};
        for (const PolyFeature* g : facesAt(f)) out = vec::add(out, g->direction);
        // On a two-sided triangle an edge or vertex sees the normals n and -n, which sum to zero.
        // The threshold keeps a rounding residue from being taken for a direction.
        if (vec::length2(out) < 1e-6f) out = vec::sub(at, centroid);
        const Vector3 x = vec::madd(at, vec::unit(out), 0.3f);
        for (int k = 0; k < f->planeCount; ++k) {
            const VoronoiPlane& pl = f->planes[k];
            // A plane's normal points into the region of the feature that holds it, so the probe
            // must be strictly on the positive side of every plane.
            EXPECT_GT(vec::dot(vec::sub(x, *pl.point), pl.normal), 0.0f) << "feature " << i << " plane " << k;
            const PolyFeature* n = pl.neighbour;
            bool partner = false;
            // The neighbour must have one plane that both points back to f and has the opposite
            // normal. The squared limit of 1e-10 lets the two normals' sum be at most 1e-5 long.
            for (int j = 0; j < n->planeCount; ++j)
                partner |= n->planes[j].neighbour == f && vec::length2(vec::add(n->planes[j].normal, pl.normal)) < 1e-10f;
            EXPECT_TRUE(partner) << "feature " << i << " plane " << k;
        }
    }
}

TEST(Polyhedron, ABoxHasItsTwentySixFeaturesWithOutwardFacesAndSoundRegions) {
    Polyhedron p;
    p.buildBox(1, 2, 3);
    EXPECT_TRUE(p.isBuilt());
    // The flags are compared as a whole, so a stray extra bit fails too. A box makes its own
    // vertices and therefore owns them, unlike a polyhedron built from a caller's array.
    EXPECT_EQ(p.flags, kPolyBuilt | kPolyOwnsFeatures | kPolyOwnsVertices);
    EXPECT_EQ(p.featureCount, 26);
    EXPECT_EQ(countKind(p, kFeatureVertex), 8);
    EXPECT_EQ(countKind(p, kFeatureEdge), 12);
    EXPECT_EQ(countKind(p, kFeatureFace), 6);
    // The index bits give the signs of x, y and z, lowest bit first: 5 is binary 101, so x and z
    // are positive and y is negative.
    EXPECT_VEC_NEAR(p.vertices[5], 1, -2, 3, 0);
    for (int i = 0; i < p.featureCount; ++i) {
        const PolyFeature& f = p.features[i];
        if (f.kind == kFeatureVertex) {
            EXPECT_EQ(f.planeCount, 3);
        }
        if (f.kind == kFeatureEdge) {
            EXPECT_EQ(f.planeCount, 4);
            // Tail vertex, head vertex, then the faces.
            EXPECT_EQ(f.planes[0].neighbour->point, f.point);
            // Addresses are compared, not coordinates: an edge and its end vertices must refer to
            // the same entries of the vertex array.
            EXPECT_EQ(f.planes[1].neighbour->point, &f.head());
            EXPECT_EQ(f.planes[2].neighbour->kind, kFeatureFace);
            // The box's edges are 2, 4 and 6 long, so unit length shows that the direction is
            // normalised.
            EXPECT_NEAR(vec::length(f.direction), 1.0f, 1e-6f);
        }
        if (f.kind == kFeatureFace) {
            EXPECT_EQ(f.planeCount, 4);
            // Outward: the face's point lies on the side its normal leaves.
            EXPECT_GT(vec::dot(*f.point, f.direction), 0.0f);
        }
    }
    expectSoundRegions(p);
}

TEST(Polyhedron, TheFirstFaceComesFirstWithItsEdgesInIndexOrder) {
    Polyhedron p;
    p.buildBox(1, 1, 1);
    const PolyFeature& face = p.features[0];
    ASSERT_EQ(face.kind, kFeatureFace);
    EXPECT_VEC_NEAR(face.direction, 0, 0, -1, 0);
    EXPECT_EQ(face.point, &p.vertices[0]);
    // Face 0 runs 0, 2, 3, 1: its first edge is 0 -> 2.
    const PolyFeature* e = face.planes[0].neighbour;
    EXPECT_EQ(e->point, &p.vertices[0]);
    EXPECT_EQ(&e->head(), &p.vertices[2]);
}

TEST(Polyhedron, ASegmentAndAPoint) {
    Polyhedron s;
    s.buildSegment({0, -1, 0}, {0, 1, 0});
    ASSERT_EQ(s.featureCount, 3);
    EXPECT_EQ(s.features[0].kind, kFeatureVertex);
    EXPECT_EQ(s.features[1].kind, kFeatureVertex);
    EXPECT_EQ(s.features[2].kind, kFeatureEdge);
    EXPECT_VEC_NEAR(s.features[2].direction, 0, 1, 0, 0);
    // The planes at the ends face away from the segment and the edge's own two face inward, so the
    // edge keeps the space between its ends.
    EXPECT_VEC_NEAR(s.features[0].planes[0].normal, 0, -1, 0, 0);
    EXPECT_VEC_NEAR(s.features[1].planes[0].normal, 0, 1, 0, 0);
    EXPECT_VEC_NEAR(s.features[2].planes[0].normal, 0, 1, 0, 0);
    EXPECT_VEC_NEAR(s.features[2].planes[1].normal, 0, -1, 0, 0);
    Polyhedron p;
    p.buildPoint();
    EXPECT_TRUE(p.isBuilt());
    ASSERT_EQ(p.featureCount, 1);
    // With no neighbours there are no planes, so no position can fall outside the point's region.
    EXPECT_EQ(p.features[0].planeCount, 0);
    EXPECT_VEC_NEAR(*p.features[0].point, 0, 0, 0, 0);
}

PolyFace meshFace(int a, int b, int c, Vector3 n) {
    PolyFace f;
    f.count = 3;
    f.index[0] = a;
    f.index[1] = b;
    f.index[2] = c;
    // The corner order carries the winding. The build tests pass a zero normal, and the closed
    // mesh must still get sound regions, so there the winding alone has to give the outward side.
    f.setNormal(n);
    return f;
}

TEST(Polyhedron, ATwoSidedTriangleIsRePointedInPlaceWithoutAllocating) {
    Vector3 v[4] = {{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {5, 5, 5}};
    // Both faces use the same three corners in opposite order with opposite normals. Neither names
    // v[3].
    PolyFace faces[2] = {meshFace(0, 1, 2, {0, 1, 0}), meshFace(0, 2, 1, {0, -1, 0})};
    Polyhedron p;
    p.setTriangle(v, faces);
    ASSERT_TRUE(p.isBuilt());
    ASSERT_EQ(p.featureCount, 8);
    // Two faces, three edges and three vertices make eight. The first edge follows two vertices,
    // the second needs one more, and the third closes the loop without a new one.
    const int layout[8] = {kFeatureFace, kFeatureVertex, kFeatureVertex, kFeatureEdge,
                           kFeatureVertex, kFeatureEdge, kFeatureEdge, kFeatureFace};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.features[i].kind, layout[i]) << i;
    EXPECT_VEC_NEAR(p.features[7].direction, 0, -1, 0, 0);
    expectSoundRegions(p);

    const PolyFeature* features = p.features;
    const VoronoiPlane* planes[8];
    // The addresses are kept so that the second setTriangle can be shown to reuse the feature
    // array and each feature's plane array.
    for (int i = 0; i < 8; ++i) planes[i] = p.features[i].planes;
    Vector3 w[4] = {{2, 1, 0}, {2, 1, -1}, {3, 2, 0}, {0, 0, 0}};
    // The edges (0, 0, -1) and (1, 1, 0) have the cross product (1, -1, 0), so the normal is about
    // (0.707, -0.707, 0).
    const Vector3 n = vec::unit(vec::cross(vec::sub(w[1], w[0]), vec::sub(w[2], w[0])));
    PolyFace again[2] = {meshFace(0, 1, 2, n), meshFace(0, 2, 1, vec::neg(n))};
    p.setTriangle(w, again);
    EXPECT_EQ(p.features, features);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.features[i].planes, planes[i]);
    // The same features as a fresh build.
    Polyhedron fresh;
    fresh.setTriangle(w, again);
    for (int i = 0; i < 8; ++i) {
        // Both polyhedra were given the same array w, so equal addresses prove that no feature of
        // p still points into v.
        EXPECT_EQ(p.features[i].point, fresh.features[i].point) << i;
        EXPECT_VEC_NEAR(p.features[i].direction, fresh.features[i].direction.x, fresh.features[i].direction.y,
                        fresh.features[i].direction.z, 0);
        ASSERT_EQ(p.features[i].planeCount, fresh.features[i].planeCount);
        for (int k = 0; k < p.features[i].planeCount; ++k)
            EXPECT_LT(vec::length2(vec::sub(p.features[i].planes[k].normal, fresh.features[i].planes[k].normal)), 1e-12f);
    }
    expectSoundRegions(p);
}

TEST(Polyhedron, AClosedMeshBuildsWithinItsCapacity) {
    Vector3 v[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    PolyFace faces[4] = {meshFace(0, 2, 1, {}), meshFace(0, 1, 3, {}), meshFace(0, 3, 2, {}), meshFace(1, 2, 3, {})};
    Polyhedron p;
    EXPECT_EQ(p.build(4, v, 4, faces), 0);
    EXPECT_TRUE(p.isBuilt());
    // Four vertices, six edges and four faces. Each edge of a closed mesh is shared by two
    // triangles, so 4 * 3 / 2 = 6 edges just fit.
    EXPECT_EQ(p.featureCount, 14);
    // The vertices are borrowed, not copied, so the caller's array must outlive the polyhedron.
    EXPECT_EQ(p.vertices, v);
    EXPECT_FALSE(p.flags & kPolyOwnsVertices);
    expectSoundRegions(p);
}

// An open mesh has more edges than three per two faces: the build runs out of room. A half-made
// graph would lead the search to features that do not exist, so it is not marked built.
TEST(Polyhedron, ABuildThatRunsOutOfRoomIsNotMarkedBuilt) {
    Vector3 v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    PolyFace face = meshFace(0, 1, 2, {});
    Polyhedron p;
    // By that measure one face has room for fewer than two edges, while a lone triangle has three.
    EXPECT_EQ(p.build(3, v, 1, &face), kPolyBuildFull);
    EXPECT_FALSE(p.isBuilt());
    // Features made before the failure remain, so a nonzero featureCount does not show that a
    // polyhedron is usable; isBuilt does.
    EXPECT_GT(p.featureCount, 0);
    CollisionGeometry g;
    g.kind = kGeometryConvexMesh;
    g.vertexCount = 3;
    g.vertices = static_cast<Vector3*>(memAlloc(sizeof v));
    std::copy(v, v + 3, g.vertices);
    g.faceCount = 1;
    g.faces = static_cast<PolyFace*>(memAlloc(sizeof face));
    g.faces[0] = face;
    // The same face fails through the geometry as well, where the failure is reported as false
    // instead of a code.
    EXPECT_FALSE(g.buildPolyhedron());
}

TEST(Polyhedron, AFaceThatNamesAMissingVertexFailsTheBuild) {
    Vector3 v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // With three vertices the valid indices are 0 to 2. The two faces go past either end of that
    // range, and both give the same code as running out of room.
    PolyFace faces[2] = {meshFace(0, 1, 7, {}), meshFace(0, -1, 2, {})};
    Polyhedron p;
    EXPECT_EQ(p.build(3, v, 1, &faces[0]), kPolyBuildFull);
    EXPECT_EQ(p.build(3, v, 1, &faces[1]), kPolyBuildFull);
    EXPECT_FALSE(p.isBuilt());
}

TEST(Polyhedron, ClearFreesOnlyWhatItOwns) {
    Vector3 v[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    PolyFace faces[4] = {meshFace(0, 2, 1, {}), meshFace(0, 1, 3, {}), meshFace(0, 3, 2, {}), meshFace(1, 2, 3, {})};
    Polyhedron p;
    p.build(4, v, 4, faces);
    p.clear();
    EXPECT_EQ(p.featureCount, 0);
    // Clearing also drops the built mark, not just the ownership bits.
    EXPECT_EQ(p.flags, 0);
    EXPECT_FLOAT_EQ(v[3].z, 1.0f);  // the caller's vertices are untouched
}

}  // namespace
