// Deformation on impact: the lattice keeps the box's faces and moves its inside, the falloff moves
// the centre by the whole displacement and the faces not at all, physics points get their weight,
// and a mesh's vertices and vertex buffer follow.
#include "render/scene/meshes/deform.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/scene_fixture.h"
#include "tools/mesh_writer.h"

#include <cmath>

namespace {

TEST(Deform, TheUndisturbedLatticeMapsEveryPointToItself) {
    DeformRecord r;
    r.build(Vector3{0, 0, 0}, 1.0f, Vector3{0, 0, 0}, 0, 1.0f);
    EXPECT_FLOAT_EQ(r.minimum.x, -2.5f);
    EXPECT_FLOAT_EQ(r.size.z, 5.0f);
    for (const Vector3& p : {Vector3{0.3f, -1.2f, 2.0f}, Vector3{-2.5f, -2.5f, -2.5f}, Vector3{1, 1, 1}}) {
        const Vector3 q = r.deform(p);
        EXPECT_NEAR(q.x, p.x, 1e-5f);
        EXPECT_NEAR(q.y, p.y, 1e-5f);
        EXPECT_NEAR(q.z, p.z, 1e-5f);
    }
}

TEST(Deform, APushMovesTheInsideAndLeavesTheBoundary) {
    DeformRecord r;
    r.build(Vector3{0, 0, 0}, 1.0f, Vector3{0, 0.1f, 0}, 0, 1.0f);
    const Vector3 centre = r.deform(Vector3{0, 0, 0});
    EXPECT_LT(centre.y, -0.1f);  // pushed against the direction
    const Vector3 face = r.deform(Vector3{-2.5f, 0.5f, 0});
    EXPECT_NEAR(face.y, 0.5f, 1e-5f);
    DeformRecord f;
    f.build(Vector3{0, 0, 0}, 1.0f, Vector3{0, 0, 0.2f}, 1, 1.0f);
    EXPECT_NEAR(f.deform(Vector3{0, 0, 0}).z, -0.2f, 1e-6f);
    EXPECT_NEAR(f.deform(Vector3{2.5f, 0, 0}).z, 0.0f, 1e-6f);
}

TEST(Deform, PhysicsPointsGetTheirWeight) {
    const Vector3 dir{0, 0.1f, 0};
    Vector3 centre{0, 0, 0};
    EXPECT_FLOAT_EQ(deformPhysicsPoint(Vector3{0, 0, 0}, 1.0f, dir, 1, centre, nullptr), 1.0f);
    Vector3 corner{2.5f, 2.5f, 2.5f};
    EXPECT_NEAR(deformPhysicsPoint(Vector3{0, 0, 0}, 1.0f, dir, 1, corner, nullptr), 1.0f - std::sqrt(0.75f), 1e-5f);
    Vector3 outside{3, 0, 0};
    EXPECT_EQ(deformPhysicsPoint(Vector3{0, 0, 0}, 1.0f, dir, 1, outside, nullptr), 0.0f);
    EXPECT_EQ(outside.x, 3.0f);
    // A field of no extent would otherwise map every point into its box and weigh it 0.134.
    for (float radius : {0.0f, -1.0f, NAN}) {
        Vector3 far{40, -7, 3};
        EXPECT_EQ(deformPhysicsPoint(Vector3{0, 0, 0}, radius, dir, 1, far, nullptr), 0.0f) << radius;
        EXPECT_EQ(far.x, 40.0f);
        EXPECT_EQ(far.y, -7.0f);
    }
    Matrix34 m;
    m.identity();
    Vector3 p{0.2f, 0, 0};
    EXPECT_GT(deformPhysicsPoint(Vector3{0, 0, 0}, 1.0f, Vector3{0, 0.05f, 0.05f}, 0, p, &m), 0.0f);
    Vector3 c0, c1;
    m.getColumn(0, c0);
    m.getColumn(1, c1);
    EXPECT_NEAR(c0.length(), 1.0f, 1e-4f);
    EXPECT_NEAR(c0.dot(c1), 0.0f, 1e-4f);
}

class MeshDeform : public SceneTest {};

TEST_F(MeshDeform, AMeshsVerticesAndBufferFollowTheImpact) {
    MeshFileWriter w;
    std::vector<MeshFileVertex> v(3);
    v[1].position[0] = 10;  // one render unit
    v[2].position[0] = 400;  // far outside the box
    w.material("").staticPart(0).vertices(kMeshVertexPosition | kMeshVertexNormal, v).indices({0, 1, 2});
    writeWholeFile("car.scx", w.build());
    std::unique_ptr<MeshResource> m(static_cast<MeshResource*>(createRenderResource(CRT_MESH_SCX, 0, "car.scx", 0, 0, 0)));
    ASSERT_TRUE(m && m->isReady());
    EXPECT_EQ(deformMesh(*m, Vector3{0, 0, 0}, 0.0f, Vector3{0, 0.01f, 0}, 1), 0);
    EXPECT_EQ(deformMesh(*m, Vector3{0, 0, 0}, 0.5f, Vector3{0, 0.01f, 0}, 1), 2);
    MeshPart* part = m->groups[0]->parts[0];
    part->vertexArray()->readVertex(0);
    EXPECT_NEAR(vertexRegisters().y, -0.1f, 1e-5f);  // the whole displacement x 10 at the centre
    EXPECT_NEAR(vertexRegisters().ny, 1.0f, 1e-3f);  // a push along the normal keeps it
    part->vertexArray()->readVertex(2);
    EXPECT_EQ(vertexRegisters().y, 0.0f);
    const auto* vb = static_cast<const MemoryVertexBuffer*>(part->drawRecord().vertexBuffer);
    EXPECT_EQ(std::memcmp(vb->data.data(), part->vertexArray()->data, part->vertexArray()->byteSize()), 0);
    scaleMesh(*m, Vector3{2, 1, 1});
    part->vertexArray()->readVertex(1);
    EXPECT_NEAR(vertexRegisters().x, 2.0f, 1e-5f);
}

}  // namespace
