// Collision meshes from mesh files: every version our writer makes, blocks and chunks that append,
// and damaged files refused with the error that names them (every truncation, and each count,
// size and index made to lie).
#include "physics/physics_fixture.h"
#include "physics/shape/collision_mesh.h"
#include "support/files.h"
#include "tools/mesh_writer.h"

#include <cstring>

namespace {

// Builds mesh files in memory, loads them through loadCollisionMesh and checks the resulting
// geometry or the exact text of the fatal error. boxVertices, wide and cubeV4 make valid input,
// which MeshFileWriter turns into bytes. The fixture's load writes those bytes to disk, reads them
// back and reduces the outcome to a string, empty on success, that damaged-file tests compare with
// invalid(). Damage is made by cutting a good file short or by overwriting one field with patched.
// The last tests go through world.createShape, to check what a shape derives from a loaded mesh.
std::vector<MeshFileVertex> boxVertices(float half, std::vector<std::uint16_t>& indices) {
    std::vector<MeshFileVertex> v;
    meshBox(half, half, half, v, indices);
    return v;
}

// Blocks of versions 1 to 3 are written with 32-bit indices, while the version 4 index chunk takes
// 16-bit ones, so the same box needs both widths.
std::vector<std::uint32_t> wide(const std::vector<std::uint16_t>& v) { return {v.begin(), v.end()}; }

// A version-4 cube of half size 100 mesh units (1 m), with a material and a part before it.
std::string cubeV4(std::uint32_t flags = kMeshVertexPosition | kMeshVertexNormal | kMeshVertexTexSet0) {
    std::vector<std::uint16_t> idx;
    const std::vector<MeshFileVertex> v = boxVertices(100, idx);
    // The order and sizes of these chunks fix the offsets that
    // CountsSizesAndIndicesThatLieAreRefused patches. Adding or resizing a chunk here moves them.
    return MeshFileWriter(4).material(std::string(40, 'm')).staticPart(0x80000001).vertices(flags, v).indices(idx).build();
}

class CollisionMeshTest : public PhysicsTest {
protected:
    // Writes the bytes as name and reads them into a fresh geometry; the fatal error's text when
    // the reader refused them, else "".
    std::string load(const std::string& bytes, CollisionGeometry& g, const char* name = "test.mesh") {
        // The same name goes to the writer and the reader, and the error text ends in it, so a
        // test that passes its own name also checks that the right file is reported.
        writeWholeFile(name, bytes);
        try {
            loadCollisionMesh(name, &g);
        } catch (const FatalExit&) {
            // The text is taken from the last captured message box, not from the exception. An
            // exception of another type is not caught here and fails the test.
            return capture.boxes.back().text;
        }
        return "";
    }
    static std::string invalid(const char* name = "test.mesh") {
        return std::string("Fatal! Invalid mesh file:\r\n ") + name;
    }
};

TEST_F(CollisionMeshTest, AVersionFourCubeGivesMetresNormalsAndBounds) {
    CollisionGeometry g;
    ASSERT_EQ(load(cubeV4(), g), "");
    ASSERT_EQ(g.vertexCount, 8);
    ASSERT_EQ(g.faceCount, 12);
    // Corner 7 is the one with all coordinates positive. 100 mesh units become 1 m, a scale of
    // 0.01.
    EXPECT_VEC_NEAR(g.vertices[7], 1, 1, 1, 1e-6f);
    EXPECT_VEC_NEAR(g.halfExtents, 1, 1, 1, 1e-6f);
    EXPECT_VEC_NEAR(g.centreOfMass, 0, 0, 0, 1e-6f);
    // The corner lies sqrt(3) from the middle and the radius adds a margin of 0.05, while the half
    // extents above stay bare at this stage.
    EXPECT_NEAR(g.boundingRadius, std::sqrt(3.0f) + 0.05f, 1e-6f);
    for (int f = 0; f < g.faceCount; ++f) {
        const PolyFace& face = g.faces[f];
        EXPECT_EQ(face.count, 3);
        const Vector3 n = face.normal();
        EXPECT_NEAR(vec::length(n), 1.0f, 1e-6f);
        // Outward: the face's first vertex lies along its normal from the middle.
        EXPECT_NEAR(vec::dot(n, g.vertices[face.index[0]]), 1.0f, 1e-6f);
    }
}

TEST_F(CollisionMeshTest, EveryBlockVersionReadsItsRecordSize) {
    std::vector<std::uint16_t> idx;
    const std::vector<MeshFileVertex> v = boxVertices(50, idx);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The sizes after v are the bytes per vertex: 52 for versions 1 and 2, 44 for the short
    // version 3 header, and 60 where the header states it. The 56-byte header starts with its own
    // size, 0x38, and ends before the stride field at byte 60. Some files close with endBlocks and
    // some just stop, and both have to load.
    const Case cases[] = {
        {"version 1", MeshFileWriter(1).block(meshMaterialRecord(1), v, 52, wide(idx)).build()},
        {"version 2", MeshFileWriter(2).block(meshMaterialRecord(2), v, 52, wide(idx)).endBlocks().build()},
        {"version 3, 56-byte header", MeshFileWriter(3).block(std::string("\x38\0\0\0", 4) + std::string(52, '\0'), v, 44, wide(idx)).build()},
        {"version 3, stride from the header", MeshFileWriter(3).block(meshMaterialRecord(3, 72, 60), v, 60, wide(idx)).endBlocks().build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollisionGeometry g;
        ASSERT_EQ(load(c.bytes, g), "");
        EXPECT_EQ(g.vertexCount, 8);
        EXPECT_EQ(g.faceCount, 12);
        // Corner 6 is negative in x only, so a wrong record size or a mixed-up axis shows here,
        // where the all-positive corner could hide it.
        EXPECT_VEC_NEAR(g.vertices[6], -0.5f, 0.5f, 0.5f, 1e-6f);
        EXPECT_VEC_NEAR(g.halfExtents, 0.5f, 0.5f, 0.5f, 1e-6f);
    }
}

TEST_F(CollisionMeshTest, BlocksAndVertexChunksAppendAndCountTheirIndicesFromTheirOwnStart) {
    const std::vector<MeshFileVertex> quad = [] {
        std::vector<MeshFileVertex> q(4);
        const float xy[4][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
        for (int i = 0; i < 4; ++i) {
            q[i].position[0] = xy[i][0];
            q[i].position[1] = xy[i][1];
        }
        return q;
    }();
    std::vector<MeshFileVertex> lifted = quad;
    for (MeshFileVertex& p : lifted) p.position[2] = 200;
    const std::vector<std::uint32_t> tris = {0, 1, 2, 0, 2, 3};
    CollisionGeometry blocks;
    ASSERT_EQ(load(MeshFileWriter(2).block(meshMaterialRecord(2), quad, 52, tris).block(meshMaterialRecord(2), lifted, 52, tris).build(), blocks), "");
    ASSERT_EQ(blocks.faceCount, 4);
    // The second block's triangles are also written as 0, 1, 2 and 0, 2, 3. With four vertices
    // already read they become 4, 5, 6 and 4, 6, 7.
    EXPECT_EQ(blocks.faces[2].index[0], 4);
    EXPECT_EQ(blocks.faces[3].index[2], 7);
    EXPECT_FLOAT_EQ(blocks.vertices[blocks.faces[3].index[2]].z, 2.0f);

    // Version 4: a triangle chunk before any vertex chunk counts from 0, later ones from the
    // latest vertex chunk.
    CollisionGeometry chunks;
    // The first index chunk comes before any vertices, so its base is 0. The second follows the
    // lifted quad, whose vertices start at 4, so 0, 2, 3 becomes 4, 6, 7. The chunk of type 77
    // must add nothing and raise no error.
    ASSERT_EQ(load(MeshFileWriter(4)
                       .indices({0, 1, 2})
                       .vertices(kMeshVertexPosition, quad)
                       .vertices(kMeshVertexPosition | kMeshVertexDiffuse, lifted, 4)
                       .indices({0, 2, 3})
                       .chunk(77, "skipped")
                       .build(),
                   chunks),
              "");
    ASSERT_EQ(chunks.vertexCount, 8);
    ASSERT_EQ(chunks.faceCount, 2);
    EXPECT_EQ(chunks.faces[0].index[2], 2);
    EXPECT_EQ(chunks.faces[1].index[0], 4);
    EXPECT_EQ(chunks.faces[1].index[2], 7);
    EXPECT_FLOAT_EQ(chunks.vertices[7].z, 2.0f);
}

TEST_F(CollisionMeshTest, VerticesWithoutPositionsAreAtTheOrigin) {
    std::vector<std::uint16_t> idx;
    const std::vector<MeshFileVertex> v = boxVertices(100, idx);
    CollisionGeometry g;
    // The second vertex chunk carries normals only, yet still adds its eight vertices. The indices
    // count from it, so the faces use vertices 8 to 15, all at one point, and the file is still
    // accepted.
    ASSERT_EQ(load(MeshFileWriter(4).vertices(kMeshVertexPosition, v).vertices(kMeshVertexNormal, v).indices(idx).build(), g), "");
    ASSERT_EQ(g.vertexCount, 16);
    // Vertex 12 belongs to the chunk without positions. The tolerance is 0 because the origin has
    // to be exact.
    EXPECT_VEC_NEAR(g.vertices[12], 0, 0, 0, 0);
}

TEST_F(CollisionMeshTest, FilesWithoutVerticesOrFacesOrOfAnotherVersionAreInvalid) {
    std::vector<std::uint16_t> idx;
    const std::vector<MeshFileVertex> v = boxVertices(100, idx);
    // In order: no faces, no vertices, then versions 0 and 5 on either side of the valid 1 to 4.
    // Those two reuse the cube's bytes after magic and version, so only the version is wrong.
    // Next, an end mark before the only block leaves nothing to read, and the last file stops
    // before its version field.
    const std::string cases[] = {
        MeshFileWriter(4).vertices(kMeshVertexPosition, v).build(),
        MeshFileWriter(4).indices(idx).build(),
        MeshFileWriter(0).raw(cubeV4().substr(8)).build(),
        MeshFileWriter(5).raw(cubeV4().substr(8)).build(),
        MeshFileWriter(2).endBlocks().block(meshMaterialRecord(2), v, 52, wide(idx)).build(),
        std::string("BRKO", 4),
    };
    for (const std::string& bytes : cases) {
        CollisionGeometry g;
        EXPECT_EQ(load(bytes, g, "empty.mesh"), invalid("empty.mesh"));
    }
}

TEST_F(CollisionMeshTest, AMissingFileIsNamed) {
    CollisionGeometry g;
    try {
        loadCollisionMesh("nowhere/none.mesh", &g);
        // Reached only if the reader returns normally, which would otherwise let the test pass
        // without checking anything.
        FAIL();
    } catch (const FatalExit&) {
        EXPECT_EQ(capture.boxes.back().text, "Fatal! Missing mesh file:\r\n nowhere/none.mesh");
    }
}

TEST_F(CollisionMeshTest, EveryTruncationIsRefused) {
    std::vector<std::uint16_t> idx;
    const std::vector<MeshFileVertex> v = boxVertices(100, idx);
    // The version 3 file holds a single block on purpose. Blocks may end with the file, so with
    // two of them a cut right after the first would leave a valid mesh.
    const std::string files[] = {cubeV4(), MeshFileWriter(3).block(meshMaterialRecord(3, 64, 48), v, 48, wide(idx)).build()};
    for (const std::string& whole : files) {
        CollisionGeometry full;
        // The whole file has to load first, or the refusals below would prove nothing about the
        // cuts.
        ASSERT_EQ(load(whole, full), "");
        for (std::size_t n = 0; n < whole.size(); ++n) {
            CollisionGeometry g;
            const std::string text = load(whole.substr(0, n), g, "cut.mesh");
            // A cut to zero bytes leaves an empty file, which is reported as missing rather than
            // invalid. From one byte on the text is the invalid one.
            EXPECT_EQ(text, n == 0 ? "Fatal! Missing mesh file:\r\n cut.mesh" : invalid("cut.mesh")) << n;
        }
    }
}

// The bytes of a valid file with one u32 replaced.
std::string patched(std::string bytes, std::size_t at, std::uint32_t value) {
    // The lowest byte goes first, so 1000 is stored as E8 03 00 00. The caller must keep at + 4
    // within the file, since the index is not checked. bytes is a copy, so the good file can be
    // patched again.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

TEST_F(CollisionMeshTest, CountsSizesAndIndicesThatLieAreRefused) {
    const std::string good = cubeV4(kMeshVertexPosition);
    // Layout: magic, version, count 4 at 8, directory 12..43, material chunk at 44 (8 + 40),
    // part chunk at 92 (12), vertex chunk at 104: type, size, count at 112, flags, records at 120.
    const std::size_t part = 44 + 48, vertices = part + 12, triangles = vertices + 16 + 8 * 12;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Some values aim at the arithmetic. 0x40000000 directory entries of 8 bytes make 2^33, which
    // is 0 in 32 bits. Nine vertices in 96 bytes leave 10 bytes each, short of the 12 a position
    // takes. The patched index covers two 16-bit slots, giving 9 and 0, where 7 is the highest
    // valid index.
    const Case cases[] = {
        {"chunk count beyond the file", patched(good, 8, 1000)},
        {"directory past the end", patched(good, 8, 0x40000000)},
        {"chunk size 0", patched(good, part + 4, 0)},
        {"chunk size below its header", patched(good, part + 4, 7)},
        {"chunk past the end", patched(good, vertices + 4, 100000)},
        {"vertex count beyond the chunk", patched(good, vertices + 8, 1000)},
        {"vertex count with no bytes per vertex", patched(patched(good, vertices + 8, 0x7FFFFFFF), vertices + 12, 0)},
        {"records too short for positions", patched(good, vertices + 8, 9)},
        {"index count beyond the chunk", patched(good, triangles + 8, 37)},
        {"an index past the vertices", patched(good, triangles + 12, 9)},
        {"a position that is not a number", patched(good, vertices + 16, 0x7FC00000)},
        {"an infinite position", patched(good, vertices + 20, 0x7F800000)},
    };
    // Ties the offsets above to the writer's real layout: 216 + 12 + 72 is 300 bytes. If the
    // layout changed, the patches would hit other fields and the cases would no longer test what
    // they name.
    ASSERT_EQ(good.size(), triangles + 12 + 2 * 36);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollisionGeometry g;
        EXPECT_EQ(load(c.bytes, g, "lies.mesh"), invalid("lies.mesh"));
    }
    std::vector<std::uint16_t> idx;
    const std::vector<MeshFileVertex> v = boxVertices(100, idx);
    const std::string v3 = MeshFileWriter(3).block(meshMaterialRecord(3, 64, 48), v, 48, wide(idx)).build();
    // The block starts at byte 8 with a 64-byte header, its size first and its stride at byte 60.
    // Then come the vertex count, 8 * 48 bytes of vertices, the face count and 32-bit indices. A
    // count of 0x10000000 times 48 is a multiple of 2^32, so a size worked out in 32 bits would
    // look like 0 and seem to fit.
    const Case blocks[] = {
        {"a header shorter than its stride field", patched(v3, 8, 20)},
        {"a header past the end", patched(v3, 8, 100000)},
        {"a stride too short for positions", patched(v3, 8 + 60, 8)},
        {"a huge stride", patched(v3, 8 + 60, 0xFFFFFFF0)},
        {"a vertex count beyond the file", patched(v3, 8 + 64, 0x10000000)},
        {"a face count beyond the file", patched(v3, 8 + 64 + 4 + 8 * 48, 0x20000000)},
        {"an index past the vertices", patched(v3, 8 + 64 + 8 + 8 * 48, 8)},
    };
    for (const Case& c : blocks) {
        SCOPED_TRACE(c.name);
        CollisionGeometry g;
        EXPECT_EQ(load(c.bytes, g, "lies.mesh"), invalid("lies.mesh"));
    }
}

TEST_F(CollisionMeshTest, ConvexAndTriangleMeshShapesFromAFile) {
    // A box off its middle: the convex shape is centred on its centre of mass.
    std::vector<MeshFileVertex> v;
    std::vector<std::uint16_t> idx;
    const float centre[3] = {300, 0, -100};
    meshBox(100, 50, 200, v, idx, centre);
    writeWholeFile("offset.mesh", MeshFileWriter(4).vertices(kMeshVertexPosition, v).indices(idx).build());
    PhysicsShape* convex = world.createShape(6.0f, kGeometryConvexMesh, 0, 0, 0, "offset.mesh");
    const CollisionGeometry* g = convex->getGeometry();
    // The centre of mass keeps its place in the file's coordinates, while the vertices are moved
    // so that it becomes their origin. Corner 7, at (4, 0.5, 1) in the file, ends at (1, 0.5, 2).
    EXPECT_VEC_NEAR(g->centreOfMass, 3, 0, -1, 1e-5f);
    EXPECT_NEAR(g->volume, 8 * 1 * 0.5f * 2, 1e-4f);
    EXPECT_VEC_NEAR(g->vertices[7], 1, 0.5f, 2, 1e-5f);
    // Half extents about the (new) origin, with the margin; the radius to the farthest corner.
    EXPECT_VEC_NEAR(g->halfExtents, 1.05f, 0.55f, 2.05f, 1e-5f);
    EXPECT_NEAR(g->boundingRadius, std::sqrt(1 + 0.25f + 4) + 0.05f, 1e-5f);
    // A solid box has m(b² + c²)/3 about x for half extents b and c, here 6 * 4.25 / 3 = 8.5. The
    // margin of 0.05 takes no part in it.
    const float ixx = 6.0f * (0.25f + 4) / 3.0f;
    EXPECT_NEAR(convex->inertia.at(0, 0), ixx, ixx * 1e-5f);
    EXPECT_NEAR(convex->inverseInertia.at(0, 0), 1 / ixx, 1e-5f / ixx);

    PhysicsShape* mesh = world.createShape(2.0f, kGeometryTriangleMesh, 0, 0, 0, "offset.mesh");
    const CollisionGeometry* m = mesh->getGeometry();
    // A triangle mesh is not recentred, so the radius is measured from the file's origin, not from
    // the middle of the box.
    const float r = std::sqrt(16 + 0.25f + 9) + 0.05f;  // the corner (4, 0.5, -3)
    EXPECT_NEAR(m->boundingRadius, r, 1e-5f);
    // The inertia is that of a solid sphere of the bounding radius, 2/5 m r², whose inverse is 2.5
    // / (m r²).
    EXPECT_NEAR(mesh->inverseInertia.at(1, 1), 2.5f / (2.0f * r * r), 1e-6f);
    EXPECT_EQ(m->volume, 0.0f);
    EXPECT_TRUE(m->polyhedron.isBuilt());
    // Built but without features: the triangle mesh gets no convex polyhedron of its own.
    EXPECT_EQ(m->polyhedron.featureCount, 0);
}

TEST_F(CollisionMeshTest, AShapeWhoseMeshIsDamagedStopsWithItsName) {
    // Sixty bytes end inside the material chunk, which runs from 44 to 91, so the directory is
    // whole but what it points to is not.
    writeWholeFile("bad.mesh", cubeV4().substr(0, 60));
    const int shapes = world.shapeCount;
    EXPECT_THROW(world.createShape(1.0f, kGeometryConvexMesh, 0, 0, 0, "bad.mesh"), FatalExit);
    EXPECT_EQ(capture.boxes.back().text, invalid("bad.mesh"));
    // The shape is the world's, so nothing is lost when the error unwinds in a test.
    EXPECT_EQ(world.shapeCount, shapes + 1);
}

}  // namespace
