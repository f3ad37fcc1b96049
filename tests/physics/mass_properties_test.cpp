// Mass properties against closed forms: boxes (centred, off-centre, turned), a tetrahedron and an
// octahedron by their polyhedral integrals, the sphere and rod shapes by their formulas, and a
// mesh that encloses nothing.
#include "physics/geometry/mass_properties.h"
#include "physics/physics_fixture.h"
#include "tools/convex_shapes.h"

#include <array>

namespace {

using Mat = std::array<std::array<double, 3>, 3>;

// The tests build a shape from vertices and triangles, run computeMassProperties on it, then
// compare the volume, centre and inertia it leaves with values worked out here from formulas, so
// the expected numbers do not come from the code under test.
class MassTest : public PhysicsTest {
protected:
    // A convex-mesh shape of unit mass over the given vertices and outward triangles.
    PhysicsShape* mesh(const std::vector<Vector3>& v, const std::vector<std::array<int, 3>>& tris) {
        // The mass is 1 so that results compare directly with formulas per unit mass. The sizes
        // are zero because setMesh supplies the geometry afterwards.
        PhysicsShape* s = world.createShape(1.0f, kGeometryConvexMesh, 0, 0, 0, nullptr);
        convex::setMesh(*s->getGeometry(), v, tris);
        return s;
    }
    // Cuts each quad along the diagonal from its first to its third corner, giving 12 triangles
    // that keep the quad's winding. The indices only fit vertices in the order boxVertices makes
    // them.
    static std::vector<std::array<int, 3>> boxTriangles() {
        std::vector<std::array<int, 3>> t;
        const PolyFace* table = boxFaceTable();
        for (int f = 0; f < 6; ++f) {
            const std::int32_t* q = table[f].index;
            t.push_back({q[0], q[1], q[2]});
            t.push_back({q[0], q[2], q[3]});
        }
        return t;
    }
    static std::vector<Vector3> boxVertices(float a, float b, float c, Vector3 at, const Matrix34* r = nullptr) {
        std::vector<Vector3> v;
        for (int i = 0; i < 8; ++i) {
            // Bits 0, 1 and 2 of i choose the signs of x, y and z: i = 5 gives (a, -b, c) and i =
            // 7 gives (a, b, c).
            Vector3 p{i & 1 ? a : -a, i & 2 ? b : -b, i & 4 ? c : -c};
            // Turning comes before moving, so the box turns about its own centre and its centre
            // ends up at the given point.
            if (r) p = vec::rotate(*r, p);
            v.push_back(vec::add(p, at));
        }
        return v;
    }
    // The inertia of unit mass as the inverse of the shape's inverse inertia.
    static Mat inertiaOf(const PhysicsShape* s) {
        Matrix34 i;
        i.setInverse(s->inverseInertia);
        Mat m;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] = i.at(r, c);
        return m;
    }
    static void expectRelative(const Mat& got, const Mat& want) {
        // The tolerance follows the largest entry of the expected matrix, so entries that should
        // be zero get the same absolute margin as the large ones instead of having to match
        // exactly.
        double scale = 0;
        for (auto& row : want)
            for (double v : row) scale = std::max(scale, std::fabs(v));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[r][c], want[r][c], 1e-5 * scale) << r << "," << c;
    }
};

// The unit-mass inertia of a tetrahedron about its centroid, from its covariance:
// C = (1/20) (sum v v^T + s s^T) about the origin, s the sum of the vertices; J = tr(C') E - C'.
Mat tetrahedronInertia(const std::array<Vector3, 4>& v) {
    double s[3] = {0, 0, 0};
    double C[3][3] = {};
    for (const Vector3& p : v) {
        const double q[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i) {
            s[i] += q[i];
            for (int j = 0; j < 3; ++j) C[i][j] += q[i] * q[j];
        }
    }
    // Up to here C holds plain sums of products. Dividing by 20 gives the covariance about the
    // origin, and subtracting the product of the centroid's coordinates, s / 4, moves it to the
    // centroid. Each entry reads only itself and s, so it can be overwritten in place.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) C[i][j] = (C[i][j] + s[i] * s[j]) / 20.0 - (s[i] / 4) * (s[j] / 4);
    const double trace = C[0][0] + C[1][1] + C[2][2];
    Mat J;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) J[i][j] = (i == j ? trace : 0.0) - C[i][j];
    return J;
}

TEST_F(MassTest, ABoxOffTheOriginIsCentredWithItsVolumeAndInertia) {
    const float a = 1.0f, b = 0.5f, c = 2.0f;
    Vector3 centre;
    PhysicsShape* s = mesh(boxVertices(a, b, c, {3, -1, 2}), boxTriangles());
    EXPECT_TRUE(computeMassProperties(s, &centre));
    const CollisionGeometry* g = s->getGeometry();
    EXPECT_NEAR(g->volume, 8 * a * b * c, 8 * a * b * c * 1e-5);
    EXPECT_VEC_NEAR(centre, 3, -1, 2, 1e-5f);
    // Corner 7 went in at (4, -0.5, 4). Reading (1, 0.5, 2) shows that the vertices themselves
    // were shifted to put the centroid at the origin.
    EXPECT_VEC_NEAR(g->vertices[7], a, b, c, 1e-5f);
    Mat want{};
    want[0][0] = (b * b + c * c) / 3.0;
    want[1][1] = (a * a + c * c) / 3.0;
    want[2][2] = (a * a + b * b) / 3.0;
    expectRelative(inertiaOf(s), want);
}

TEST_F(MassTest, ATurnedBoxHasTheTurnedInertiaWithItsProducts) {
    const Matrix34 r = rotationOf(1, 2, 3, 0.8f);
    PhysicsShape* s = mesh(boxVertices(1.0f, 0.5f, 0.25f, {}, &r), boxTriangles());
    EXPECT_TRUE(computeMassProperties(s, nullptr));
    // Principal moments of the unturned box, (b² + c²) / 3 and so on, from the squared half sizes
    // 1, 0.25 and 0.0625: about 0.104, 0.354 and 0.417.
    const double d[3] = {(0.25 + 0.0625) / 3, (1 + 0.0625) / 3, (1 + 0.25) / 3};
    Mat want{};
    // Builds R D Rᵀ, with D the diagonal of the principal moments. The unequal moments give
    // products of inertia off the diagonal, which an unturned box would leave at zero.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) want[i][j] += double(r.at(i, k)) * d[k] * r.at(j, k);
    expectRelative(inertiaOf(s), want);
}

TEST_F(MassTest, ATetrahedronMatchesItsClosedForm) {
    const std::array<Vector3, 4> v = {Vector3{0.2f, 0.1f, 0}, Vector3{2, 0.3f, 0.1f}, Vector3{0.4f, 1.5f, 0.2f},
                                      Vector3{0.3f, 0.2f, 1.8f}};
    // Outward triangles: each face away from the opposite vertex.
    PhysicsShape* s = mesh({v.begin(), v.end()}, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
    Vector3 centre;
    EXPECT_TRUE(computeMassProperties(s, &centre));
    const Vector3 e1 = vec::sub(v[1], v[0]), e2 = vec::sub(v[2], v[0]), e3 = vec::sub(v[3], v[0]);
    // The vertex order makes this triple product positive, 4.42 / 6 or about 0.737. Swapping two
    // vertices would flip its sign, and with it the sign of the tolerance below.
    const double volume = vec::dot(vec::cross(e1, e2), e3) / 6.0;
    EXPECT_NEAR(s->getGeometry()->volume, volume, volume * 1e-5);
    EXPECT_VEC_NEAR(centre, (0.2f + 2 + 0.4f + 0.3f) / 4, (0.1f + 0.3f + 1.5f + 0.2f) / 4, (0 + 0.1f + 0.2f + 1.8f) / 4, 1e-5f);
    expectRelative(inertiaOf(s), tetrahedronInertia(v));
}

TEST_F(MassTest, AnOctahedronHullMatchesItsClosedForm) {
    // |x| + |y| + |z| <= a: volume 4/3 a^3, inertia a^2 / 5 per unit mass about each axis.
    const float a = 1.5f;
    convex::Shape octahedron;
    convex::octahedron(octahedron, a, a, a);
    // Declared after the octahedron, so it is destroyed before the geometry it was given.
    PhysicsShape s;
    s.geometry.moveTo(&octahedron.g);
    EXPECT_TRUE(computeMassProperties(&s, nullptr));
    EXPECT_NEAR(octahedron.g.volume, 4.0 / 3 * a * a * a, 4.0 / 3 * a * a * a * 1e-5);
    Mat want{};
    for (int i = 0; i < 3; ++i) want[i][i] = a * a / 5.0;
    expectRelative(inertiaOf(&s), want);
}

TEST_F(MassTest, TheSphereAndRodShapesHaveTheInertiaOfASolidSphereAndCylinder) {
    const float m = 3.0f, r = 0.4f, half = 1.2f;
    PhysicsShape* sphere = world.createShape(m, kGeometrySphere, r, 0, 0, nullptr);
    // These checks read the inertia with the mass included, unlike the mesh tests: 0.4 * 3 * 0.16
    // = 0.192 for the sphere.
    EXPECT_NEAR(sphere->inertia.at(1, 1), 0.4 * m * r * r, 0.4 * m * r * r * 1e-5);
    PhysicsShape* rod = world.createShape(m, kGeometryRodZ, half, r, 0, nullptr);
    // The rod is created with its half length, while the cylinder formula takes the full one: 2.4
    // gives 0.24 along z and 3 * (0.04 + 0.48) = 1.56 across it.
    const double length = 2 * half;
    const double along = 0.5 * m * r * r, across = m * (r * r / 4 + length * length / 12);
    EXPECT_NEAR(rod->inertia.at(2, 2), along, along * 1e-5);
    EXPECT_NEAR(rod->inertia.at(0, 0), across, across * 1e-5);
    EXPECT_NEAR(rod->inertia.at(1, 1), across, across * 1e-5);
    // The sizes are half extents, hence the doubling. About x only y and z count, giving 3 / 12 *
    // (1 + 0.25) = 0.3125.
    const float box = 1.0f / 12 * m * ((2 * 0.5f) * (2 * 0.5f) + (2 * 0.25f) * (2 * 0.25f));
    EXPECT_NEAR(world.createShape(m, kGeometryBox, 2, 0.5f, 0.25f, nullptr)->inertia.at(0, 0), box, box * 1e-5);
}

TEST_F(MassTest, AMeshThatEnclosesNothingKeepsAUnitSphereInertia) {
    // Two triangles of one square, back to back: no volume.
    PhysicsShape* s = mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}});
    // Starts away from zero so that the check below proves the centre is written even when the
    // call returns false.
    Vector3 centre{9, 9, 9};
    EXPECT_FALSE(computeMassProperties(s, &centre));
    // A solid unit sphere of unit mass has inertia 2/5, whose inverse is 2.5.
    EXPECT_FLOAT_EQ(s->inverseInertia.at(0, 0), 2.5f);
    EXPECT_EQ(s->getGeometry()->volume, 0.0f);
    EXPECT_VEC_NEAR(centre, 0, 0, 0, 0);
    // With no volume there is no centroid to shift to, so the vertices stay exactly where they
    // were given.
    EXPECT_VEC_NEAR(s->getGeometry()->vertices[2], 1, 1, 0, 0);
}

}  // namespace
