// How bound records relate to a sphere or a box: apart, intersecting, containing, contained.
#include "resources/resource_types.h"
#include "runtime/math/vector.h"

#include <gtest/gtest.h>

namespace {

// Builds small bounds by hand and checks what BoundVolume answers about them and how it grows. The
// helpers fill mode and v directly, and the merge test reads v back to see the new centre and
// size. The classify calls share one set of codes: 1 is apart, 2 is crossing or touching, 4 is the
// bound lying inside the tested shape or behind the plane, 8 is the bound holding the tested
// shape, and 0 is no answer for the bound's mode.
BoundVolume sphere(float x, float y, float z, float r) {
    BoundVolume b;
    b.mode = kBoundSphere;
    b.v[0] = x;
    b.v[1] = y;
    b.v[2] = z;
    b.v[3] = r;
    return b;
}

// For a box, v holds the centre and then the half extents, so v[3] is the x half extent here but
// the radius in a sphere. Code that reads v has to look at mode first.
BoundVolume box(float x, float y, float z, float hx, float hy, float hz) {
    BoundVolume b;
    b.mode = kBoundBox;
    const float v[6] = {x, y, z, hx, hy, hz};
    std::copy(v, v + 6, b.v);
    return b;
}

struct SphereCase {
    const char* name;
    BoundVolume bound;
    Vector3 centre;
    float radius;
    int expected;
};

TEST(BoundVolume, ClassifiesSpheres) {
    // Several rows sit close to a limit. The corners of the unit box are sqrt(3), about 1.73, from
    // its centre, so a concentric sphere of radius 1.5 only crosses it while one of 1.8 takes it
    // in. Equal concentric spheres give 2, neither 4 nor 8.
    const SphereCase cases[] = {
        {"equal spheres, one centre", sphere(0, 0, 0, 1), {0, 0, 0}, 1, 2},
        {"touching from outside", sphere(0, 0, 0, 1), {2, 0, 0}, 1, 2},
        {"apart", sphere(0, 0, 0, 1), {2.5f, 0, 0}, 1, 1},
        {"holds a small sphere", sphere(0, 0, 0, 5), {1, 0, 0}, 1, 8},
        {"inside a large sphere", sphere(0, 0, 0, 5), {0, 0, 0}, 10, 4},
        {"box and a sphere beside it", box(0, 0, 0, 1, 1, 1), {3, 0, 0}, 1.5f, 1},
        {"box touching a sphere on one axis", box(0, 0, 0, 1, 1, 1), {2, 0, 0}, 1, 2},
        {"box holds a small sphere", box(0, 0, 0, 1, 1, 1), {0.2f, 0, 0}, 0.5f, 8},
        {"box and a sphere of radius 1.5", box(0, 0, 0, 1, 1, 1), {0, 0, 0}, 1.5f, 2},
        {"box inside a sphere of radius 1.8", box(0, 0, 0, 1, 1, 1), {0, 0, 0}, 1.8f, 4},
        {"box inside a sphere by the summed squares", box(0, 0, 0, 1, 1, 1), {1, 0, 0}, 2.1f, 4},
        {"no bound", BoundVolume{}, {0, 0, 0}, 1, 0},
    };
    for (const SphereCase& c : cases) EXPECT_EQ(c.bound.classifySphere(c.centre, c.radius), c.expected) << c.name;
}

TEST(BoundVolume, ClassifiesBoxes) {
    const BoundVolume b = box(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(b.classifyBox({5, 0, 0}, {1, 1, 1}), 1);
    // The tested box spans x 1 to 3 and shares only the face at x = 1, so touching counts as
    // intersecting.
    EXPECT_EQ(b.classifyBox({2, 0, 0}, {1, 1, 1}), 2);
    EXPECT_EQ(b.classifyBox({0, 0, 0}, {0.5f, 0.5f, 0.5f}), 8);
    EXPECT_EQ(b.classifyBox({0, 0, 0}, {2, 2, 2}), 4);
    const BoundVolume s = sphere(0, 0, 0, 2);
    EXPECT_EQ(s.classifyBox({5, 0, 0}, {1, 1, 1}), 1);
    // The corners lie about 0.87 from the centre, well within the radius of 2.
    EXPECT_EQ(s.classifyBox({0, 0, 0}, {0.5f, 0.5f, 0.5f}), 8);
    EXPECT_EQ(s.classifyBox({0, 0, 0}, {3, 3, 3}), 4);
    // This box spans x 0.5 to 2.5 and the sphere ends at 2, so neither holds the other.
    EXPECT_EQ(s.classifyBox({1.5f, 0, 0}, {1, 1, 1}), 2);
    // A plane set gives 0 here, so a caller must not read 0 as apart.
    BoundVolume planes;
    planes.mode = kBoundPlanes;
    EXPECT_EQ(planes.classifyBox({0, 0, 0}, {1, 1, 1}), 0);
}

TEST(BoundVolume, ClassifiesAgainstAPlane) {
    const float xIsOne[4] = {1, 0, 0, 1};  // outside where x > 1
    // The normal has unit length (0.36 + 0.64 = 1), so its dot product with a centre is a
    // distance. Half extents of 0.4 reach 0.4 x 0.6 + 0.4 x 0.8 = 0.56 along it: a centre 0.6 out
    // is clear of the plane, one 0.42 out still straddles it.
    const float slanted[4] = {0.6f, 0.8f, 0, 0};
    struct Case {
        const char* name;
        BoundVolume bound;
        const float* plane;
        int expected;
    } cases[] = {
        {"sphere beyond", sphere(3, 0, 0, 1), xIsOne, 1},
        {"sphere across", sphere(1.5f, 0, 0, 1), xIsOne, 2},
        {"sphere behind", sphere(-1, 0, 0, 1), xIsOne, 4},
        {"box centred on the plane", box(1, 0, 0, 1, 1, 1), xIsOne, 2},
        {"box wholly behind, by the corners", box(-1, 0, 0, 1, 1, 1), xIsOne, 4},
        {"box far beyond, by the quick test", box(9, 0, 0, 1, 1, 1), xIsOne, 1},
        // Its centre is 0.6 out, less than its half diagonal of 0.69: only the corner test sees it.
        {"box just beyond a slanted plane", box(0.36f, 0.48f, 0, 0.4f, 0.4f, 0.4f), slanted, 1},
        {"box across a slanted plane", box(0.3f, 0.3f, 0, 0.4f, 0.4f, 0.4f), slanted, 2},
        {"no bound", BoundVolume{}, xIsOne, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bound.classifyPlane(c.plane), c.expected) << c.name;
}

TEST(BoundVolume, MergesGrowToTakeInTheOther) {
    BoundVolume a = sphere(0, 0, 0, 1);
    a.mergeSphere({10, 0, 0}, 1);
    // Together the spheres span x -1 to 11, which gives centre 5 and radius 6.
    EXPECT_FLOAT_EQ(a.v[0], 5.0f);
    EXPECT_FLOAT_EQ(a.v[3], 6.0f);

    BoundVolume inside = sphere(0, 0, 0, 5);
    inside.mergeSphere({1, 0, 0}, 1);
    EXPECT_EQ(inside.v[0], 0.0f) << "a sphere already inside leaves it";
    EXPECT_EQ(inside.v[3], 5.0f);
    // The centre distance of 0.5 plus the old radius of 5 is below 20, so the new sphere holds the
    // old one and its values are taken unchanged.
    inside.mergeSphere({0.5f, 0, 0}, 20);
    EXPECT_EQ(inside.v[0], 0.5f) << "a larger sphere around it replaces it";
    EXPECT_EQ(inside.v[3], 20.0f);

    BoundVolume b = box(0, 0, 0, 1, 1, 1);
    b.mergeSphere({3, 0, 0}, 1);  // its enclosing cube reaches x 4, and y and z 1
    // The union runs from x -1 to 4: centre 1.5, half extent 2.5.
    EXPECT_FLOAT_EQ(b.v[0], 1.5f);
    EXPECT_FLOAT_EQ(b.v[3], 2.5f);
    EXPECT_FLOAT_EQ(b.v[4], 1.0f);
    b.mergeBox({0, -2, 0}, {1, 1, 1});
    // The added box covers y -3 to -1, so the union runs from -3 to 1: centre -1, half extent 2.
    EXPECT_FLOAT_EQ(b.v[1], -1.0f);
    EXPECT_FLOAT_EQ(b.v[4], 2.0f);

    BoundVolume s = sphere(0, 0, 0, 1);
    s.mergeBox({10, 0, 0}, {0, 3, 4});  // a box counts as its enclosing sphere of radius 5
    // The enclosing sphere spans x 5 to 15, and with the unit sphere the span is -1 to 15.
    EXPECT_FLOAT_EQ(s.v[0], 7.0f);
    EXPECT_FLOAT_EQ(s.v[3], 8.0f);

    BoundVolume infinite;
    infinite.merge(sphere(1, 2, 3, 4));
    EXPECT_EQ(infinite.mode, kBoundInfinite) << "anything merged into an infinite bound leaves it infinite";
    EXPECT_EQ(infinite.v[0], 0.0f);
    BoundVolume made = box(1, 2, 3, 4, 5, 6);
    made.merge(BoundVolume{});
    EXPECT_EQ(made.mode, kBoundInfinite) << "an infinite bound merged in makes it infinite";
    EXPECT_EQ(made.v[5], 6.0f) << "with its words kept";
    BoundVolume planes;
    planes.mode = kBoundPlanes;
    // Built again because the merge above left it infinite.
    made = box(1, 2, 3, 4, 5, 6);
    made.merge(planes);
    EXPECT_EQ(made.mode, kBoundBox) << "a plane set merges nothing";
}

}  // namespace
