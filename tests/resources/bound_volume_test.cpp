// How bound records relate to a sphere or a box: apart, intersecting, containing, contained.
#include "resources/resource_types.h"
#include "runtime/math/vector.h"

#include <gtest/gtest.h>

namespace {

BoundVolume sphere(float x, float y, float z, float r) {
    BoundVolume b;
    b.mode = kBoundSphere;
    b.v[0] = x;
    b.v[1] = y;
    b.v[2] = z;
    b.v[3] = r;
    return b;
}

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
    EXPECT_EQ(b.classifyBox({2, 0, 0}, {1, 1, 1}), 2);
    EXPECT_EQ(b.classifyBox({0, 0, 0}, {0.5f, 0.5f, 0.5f}), 8);
    EXPECT_EQ(b.classifyBox({0, 0, 0}, {2, 2, 2}), 4);
    const BoundVolume s = sphere(0, 0, 0, 2);
    EXPECT_EQ(s.classifyBox({5, 0, 0}, {1, 1, 1}), 1);
    EXPECT_EQ(s.classifyBox({0, 0, 0}, {0.5f, 0.5f, 0.5f}), 8);
    EXPECT_EQ(s.classifyBox({0, 0, 0}, {3, 3, 3}), 4);
    EXPECT_EQ(s.classifyBox({1.5f, 0, 0}, {1, 1, 1}), 2);
    BoundVolume planes;
    planes.mode = kBoundPlanes;
    EXPECT_EQ(planes.classifyBox({0, 0, 0}, {1, 1, 1}), 0);
}

}  // namespace
