// Collision meshes: the input is a mesh file, read into a convex-mesh shape (odd sizes) or a
// triangle-mesh shape. A damaged file must end in the reader's error; one that reads must give a
// shape whose mass properties, polyhedron and closest-feature search against a box stay within
// their arrays and end, however degenerate or concave the mesh.
#include "fuzz/fuzz_support.h"
#include "physics/geometry/vclip.h"
#include "physics/physics_world.h"
#include "runtime/files/vfs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    if (!writeFuzzFile("fuzz.mesh", data, size)) return 0;
    PhysicsWorld& world = physicsWorld();
    world.init();
    try {
        const int kind = size & 1 ? kGeometryConvexMesh : kGeometryTriangleMesh;
        PhysicsShape* shape = world.createShape(1.0f, kind, 0, 0, 0, "fuzz.mesh");
        CollisionGeometry* g = shape->getGeometry();
        if (kind == kGeometryConvexMesh && g->buildPolyhedron()) {
            PhysicsShape* box = world.createShape(1.0f, kGeometryBox, 0.5f, 0.5f, 0.5f, nullptr);
            BodyState a, b;
            a.reset();
            b.reset();
            b.position = {0.3f, 1.0f, -0.2f};
            PolyFeature* fa = nullptr;
            PolyFeature* fb = nullptr;
            Vector3 pa, pb, n;
            VClip::closestFeatures(a, b, g, box->getGeometry(), &fa, &fb, &pa, &pb, &n);
            VClip::distance(a, b, g, box->getGeometry(), &fa, &fb, &pa, &pb, &n);
        }
    } catch (const FuzzFatal&) {
    }
    world.shutdown();
    Vfs::remove("fuzz.mesh");
    return 0;
}
