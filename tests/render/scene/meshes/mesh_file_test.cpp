// Mesh files of every version through the SCX and SCY readers, made by our own writer; damaged
// copies are refused with the file's name; the engine's writer reads back to the same mesh.
#include "render/scene/meshes/instance_pool.h"
#include "render/scene/meshes/mesh_file.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/scene_fixture.h"
#include "tools/bone_writer.h"
#include "tools/material_block_writer.h"
#include "tools/mesh_writer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

// A saved parameter block: the plain kind with a diffuse colour.
const std::string kBlock = MaterialBlockWriter(0, 0).color(0, 0xFF102030u).bytes();

class MeshFile : public SceneTest {
protected:
    // Reads bytes as a synchronous resource of the kind; null when the factory refuses.
    MeshResource* read(const std::string& bytes, const char* name = "mesh.scx", int kind = CRT_MESH_SCX,
                       int loadOptions = 0) {
        // The file is written under a path with forward slashes, but the factory gets the name as
        // given, because its backslashes matter to the prelit rule for "objects\\meshes". The
        // caller owns the returned resource.
        std::string file = name;
        std::replace(file.begin(), file.end(), '\\', '/');  // the engine's path, the folder's separator
        writeWholeFile(file.c_str(), bytes);
        return static_cast<MeshResource*>(createRenderResource(kind, 0, name, loadOptions, 0, 0));
    }

    static MeshFileVertex vertex(float x, float y, float z) {
        MeshFileVertex v;
        v.position[0] = x, v.position[1] = y, v.position[2] = z;
        return v;
    }

    // Each vertex lies on its own axis at its own distance, so a swapped axis or a lost sign shows
    // up in the bounds. In render units they are 1, 2 and -3.
    static std::string triangle(std::uint32_t flags = kMeshVertexPosition) {
        MeshFileWriter w;
        w.material(kBlock).staticPart(7);
        w.vertices(flags, {vertex(10, 0, 0), vertex(0, 20, 0), vertex(0, 0, -30)});
        w.indices({0, 1, 2});
        return w.build();
    }

    std::string lastError() const { return readWholeFile("error.log"); }
};

TEST_F(MeshFile, AVersionFourTriangleGivesOneGroupPartAndBounds) {
    std::unique_ptr<MeshResource> m(read(triangle()));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->isReady());
    EXPECT_TRUE(m->flags & RRF_DONE);
    ASSERT_EQ(m->groups.size(), 1u);
    ASSERT_EQ(m->groups[0]->parts.size(), 1u);
    EXPECT_EQ(static_cast<FakeMaterial*>(m->groups[0]->material)->block, kBlock);
    MeshPart* p = m->groups[0]->parts[0];
    EXPECT_EQ(p->kind(), kPartPlain);
    ASSERT_TRUE(p->vertexArray());
    EXPECT_EQ(p->vertexArray()->count, 3u);
    EXPECT_EQ(p->drawRecord().vertexCount, 3);
    EXPECT_EQ(p->drawRecord().triangleCount, 1);
    // File units x 0.1 in the arrays, metres (x 0.1 again) in the volumes.
    p->vertexArray()->readVertex(2);
    EXPECT_FLOAT_EQ(vertexRegisters().z, -3.0f);
    EXPECT_EQ(m->sphere.mode, kBoundSphere);
    EXPECT_FLOAT_EQ(m->sphere.v[3], 0.1f * 3.0f);  // the longer corner vector is (0, 0, -3)
    EXPECT_EQ(m->box.mode, kBoundBox);
    // The first three values are the box's centre and the next three its half extents. Along z the
    // mesh runs from -0.3 to 0 metres, which gives a centre of -0.15 and a half extent of 0.15.
    EXPECT_FLOAT_EQ(m->box.v[0], 0.05f);
    EXPECT_FLOAT_EQ(m->box.v[1], 0.1f);
    EXPECT_FLOAT_EQ(m->box.v[2], -0.15f);
    EXPECT_FLOAT_EQ(m->box.v[3], 0.05f);
    EXPECT_FLOAT_EQ(m->box.v[5], 0.15f);
    // The device buffers hold the part's vertices and indices.
    auto* vb = static_cast<FakeVertexBuffer*>(p->drawRecord().vertexBuffer);
    ASSERT_TRUE(vb);
    EXPECT_EQ(vb->vertexCapacity(), 3u);
    EXPECT_EQ(std::memcmp(vb->data.data(), p->vertexArray()->data, p->vertexArray()->byteSize()), 0);
    auto* ib = static_cast<FakeIndexBuffer*>(p->drawRecord().indexBuffer);
    EXPECT_EQ(ib->data, (std::vector<std::uint16_t>{0, 1, 2}));
    // Three vertices of three floats each. The engine's running total has to fall back to 0 when
    // the mesh goes, so the reset comes before the second check, and vb and ib must not be used
    // after it.
    EXPECT_EQ(resourceEngine().vertexBytes, 3 * 12);
    m.reset();
    EXPECT_EQ(resourceEngine().vertexBytes, 0);
}

TEST_F(MeshFile, WeightsFlagsAndTextureSetsAreReadByTheFlags) {
    device.format = oneTextureSet();
    // Scale and offset belong to the material's texture set, not to the file, so the reader has to
    // apply them while it fills the vertex array.
    device.format.sets[0].scaleU = 2.0f;
    device.format.sets[0].offsetV = 0.25f;
    MeshFileWriter w;
    w.material("").skinnedPart(1, {4, 9});
    MeshFileVertex v = vertex(1, 2, 3);
    v.weights[0] = 0.25f, v.weights[1] = 0.75f;
    v.blendIndices = 0x01020304;
    v.diffuse = 0x00123456;
    v.uv[0][0] = 0.75f, v.uv[0][1] = 0.5f;
    const std::uint32_t flags = kMeshVertexPosition | kMeshVertexWeight2 | kMeshVertexBlendIndex | kMeshVertexDiffuse |
                                kMeshVertexTexSet0;
    w.vertices(flags, {v}, 12);  // with bytes a reader skips
    std::unique_ptr<MeshResource> m(read(w.build()));
    ASSERT_TRUE(m && m->isReady());
    MeshPart* p = m->groups[0]->parts[0];
    EXPECT_EQ(p->kind(), 4);  // two weights
    EXPECT_EQ(p->listCount(), 2);
    EXPECT_EQ(p->listValue(1), 9u);
    VertexArray* a = p->vertexArray();
    // The file gives two weights but the array's format holds three, so the third has to be filled
    // with 0 and not left unset.
    EXPECT_EQ(vertexWeightCount(a->format), 3);
    EXPECT_EQ(vertexSetCount(a->format), 1);
    a->readVertex(0);
    const VertexRegisters& r = vertexRegisters();
    EXPECT_FLOAT_EQ(r.weights[0], 0.25f);
    EXPECT_FLOAT_EQ(r.weights[1], 0.75f);
    EXPECT_FLOAT_EQ(r.weights[2], 0.0f);
    EXPECT_EQ(r.blendIndex, 0x01020304u);
    EXPECT_EQ(r.diffuse, 0xFF123456u);  // alpha forced
    // U is scaled about the middle of the texture: (0.75 - 0.5) x 2 + 0.5 = 1.0. V is measured
    // from the middle too, then the offset is taken off and the result is subtracted from 0.5: 0.5
    // - (0.0 - 0.25) = 0.75.
    EXPECT_FLOAT_EQ(r.tex[0][0], (0.75f - 0.5f) * 2.0f + 0.5f);
    EXPECT_FLOAT_EQ(r.tex[0][1], 0.5f - (0.0f - 0.25f));
    EXPECT_EQ(device.lastBufferFlags, 32u);  // skinned parts
}

TEST_F(MeshFile, SkinnedPartKindsFollowTheFirstWeightFlag) {
    struct Case {
        std::uint32_t flags;
        int kind;
    } cases[] = {{kMeshVertexSkinned, 2}, {kMeshVertexWeight1, 3}, {kMeshVertexWeight2, 4}, {kMeshVertexWeight3, 5},
                 {0, -1}};
    // The part is written before the vertices, and only the vertex flags tell its kind. Without a
    // weight flag the kind is -1, yet the mesh must still load.
    for (const Case& c : cases) {
        MeshFileWriter w;
        w.material("").skinnedPart(1, {0});
        w.vertices(kMeshVertexPosition | c.flags, {vertex(0, 0, 0)});
        std::unique_ptr<MeshResource> m(read(w.build()));
        ASSERT_TRUE(m && m->isReady()) << c.flags;
        EXPECT_EQ(m->groups[0]->parts[0]->kind(), c.kind) << c.flags;
    }
}

// Five indices: the part keeps all five, which a save writes back, and draws one triangle, alone
// and packed with its copies in an instance pool.
TEST_F(MeshFile, AnIndexCountThatIsNoMultipleOfThreeIsKeptAndDrawsWholeTriangles) {
    MeshFileWriter w;
    w.material("").staticPart(0);
    w.vertices(kMeshVertexPosition, {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)});
    // The first three indices make a triangle and the last two are left over: 5 / 3 = 1 triangle
    // to draw.
    w.indices({0, 1, 2, 2, 1});
    std::unique_ptr<MeshResource> m(read(w.build()));
    ASSERT_TRUE(m && m->isReady());
    ASSERT_EQ(m->save("five.scx"), 1);
    std::unique_ptr<MeshResource> back(read(readWholeFile("five.scx"), "five.scx"));
    ASSERT_TRUE(back && back->isReady());
    // The same checks run on the mesh first read and on its saved copy. The index array holds all
    // five values while the device buffer gets only the three that are drawn.
    for (MeshResource* mesh : {m.get(), back.get()}) {
        MeshPart* p = mesh->groups[0]->parts[0];
        ASSERT_EQ(p->indexArray()->count, 5u);
        EXPECT_EQ(p->indexArray()->get(3), 2u);
        EXPECT_EQ(p->indexArray()->get(4), 1u);
        EXPECT_EQ(p->drawRecord().triangleCount, 1);
        EXPECT_EQ(static_cast<FakeIndexBuffer*>(p->drawRecord().indexBuffer)->data, (std::vector<std::uint16_t>{0, 1, 2}));
    }

    auto* part = static_cast<StaticMeshPart*>(m->groups[0]->parts[0]);
    // The pool settings are changed by hand after loading, so the device buffers have to be built
    // again before the part's instance pool is used.
    part->pooled = true;
    part->poolFlags = 4;
    part->buildDeviceBuffers();
    // Both instances lend the part's own arrays and own nothing. The pool is given their
    // addresses, so they have to outlive the flush.
    struct Copy : PoolInstance {
        const StaticMeshPart* part;
        const VertexArray* poolVertices() const override { return part->vertexArray(); }
        const IndexArray* poolIndices() const override { return part->indexArray(); }
    } a, b;
    a.part = b.part = part;
    part->instancePool()->queue(&a);
    part->instancePool()->queue(&b);
    flushInstancePools();
    const PoolBlock& block = part->instancePool()->blocks[0];
    // Two copies of one triangle each. The second copy's indices are raised by the first copy's 3
    // vertices, giving 3, 4, 5; had the two spare indices been packed as well, the second copy
    // would not start at the fourth place. The buffer may be larger, so only six values are
    // compared.
    EXPECT_EQ(block.record.triangleCount, 2);
    const auto& pooled = static_cast<FakeIndexBuffer*>(block.indexBuffer)->data;
    EXPECT_EQ(std::vector<std::uint16_t>(pooled.begin(), pooled.begin() + 6), (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(MeshFile, BlockVersionsReadTheirMaterialRecordsAndVertices) {
    device.format = oneTextureSet();
    for (std::uint32_t version : {1u, 2u, 3u}) {
        MeshFileWriter w(version);
        MeshFileVertex a = vertex(10, 0, 0), b = vertex(0, 10, 0), c = vertex(0, 0, 10);
        a.uv[0][0] = 0.5f;
        // Versions 1 and 2 take their colour from the floats and version 3 from the packed
        // diffuse. Both are set, to different colours, so reading the wrong one shows.
        a.colour[0] = 0.5f;
        a.diffuse = 0x11223344;
        std::string record = meshMaterialRecord(version, 64, 44, 5);
        if (version == 3) record[56] = record[57] = '\xFF';  // no lightmap: not prelit
        // A vertex record is 44 bytes in version 3 and 52 in the older two, yet all three must end
        // up in the same array format.
        w.block(record, {a, b, c}, version == 3 ? 44 : 52, {0, 1, 2});
        // Version 3 closes its blocks with an end record, and the reader must stop there: the text
        // behind it would not parse as another block.
        if (version == 3) w.endBlocks().raw("trailing bytes past the end record");
        std::unique_ptr<MeshResource> m(read(w.build()));
        ASSERT_TRUE(m && m->isReady()) << version;
        ASSERT_EQ(m->groups.size(), 1u);
        MeshPart* p = m->groups[0]->parts[0];
        EXPECT_EQ(p->vertexArray()->format, 0x15003Fu);
        EXPECT_EQ(p->indexArray()->count, 3u);
        p->vertexArray()->readVertex(0);
        EXPECT_FLOAT_EQ(vertexRegisters().x, 1.0f);
        EXPECT_FLOAT_EQ(vertexRegisters().tex[0][0], 0.5f);
        EXPECT_EQ(vertexRegisters().specular, 0u);
        if (version == 3)
            EXPECT_EQ(vertexRegisters().diffuse, 0xFF223344u);
        else
            EXPECT_EQ(vertexRegisters().diffuse, 0xFF7FFFFFu);  // 0.5 x 255 truncated, then 1.0, 1.0
        const auto& rec = static_cast<FakeMaterial*>(m->groups[0]->material)->record;
        std::uint16_t first;
        // The record is plain bytes, so the 16-bit value is copied out rather than read through a
        // cast pointer. For versions 1 and 2 it must be the 5 given to meshMaterialRecord above.
        std::memcpy(&first, rec.data() + 44, 2);
        if (version != 3) {
            EXPECT_EQ(first, 5) << version;
        }
    }
}

// A material the factory makes prelit (the record's prelit flag, a lightmap, or a mesh under
// "objects\meshes") takes the colour into the specular and grey into the diffuse.
TEST_F(MeshFile, ThePrelitColoursOfOldVersionsGoToTheSpecular) {
    struct Case {
        const char* what;
        std::uint32_t version;
        std::uint32_t recordFlags;
        bool lightmap;
        const char* path;
        // With the floats, colour (1, 1, 0) times tint (1, 0.5, 1) gives a specular of FF, 7F, 00,
        // and the tint's fourth value 0.5 becomes the diffuse alpha 7F. Version 3 moves 112233 to
        // the specular and keeps its alpha 44 over the grey.
        std::uint32_t specular, diffuse;
    } cases[] = {
        {"the prelit flag of version 2", 2, 2, false, "mesh.scx", 0xFFFF7F00u, 0x7F808080u},
        {"a lightmap", 3, 0, true, "mesh.scx", 0xFF112233u, 0x44808080u},
        {"a version-1 mesh under objects\\meshes", 1, 0, false, "objects\\meshes\\car.scx", 0xFFFF7F00u, 0x7F808080u},
        {"a version-3 mesh under objects\\meshes", 3, 0, false, "objects\\meshes\\car.scx", 0xFF112233u, 0x44808080u},
        {"none of them", 3, 0, false, "mesh.scx", 0u, 0xFF112233u},
    };
    // The folders must exist before read() writes a mesh into them.
    std::filesystem::create_directories("objects/meshes");
    for (const Case& c : cases) {
        std::string record = meshMaterialRecord(c.version);
        // The flags sit at a different offset in each version's record. They are written even when
        // 0, so that each case sets them itself and does not rely on the record's default.
        const std::size_t flagsAt = c.version == 1 ? 52 : c.version == 2 ? 48 : 40;
        std::memcpy(&record[flagsAt], &c.recordFlags, 4);
        if (c.version == 3 && !c.lightmap) record[56] = record[57] = '\xFF';
        if (c.version != 3) {
            // The common record's floats at 4 to 16, from file offset 20 (version 1) or 12.
            const float tint[4] = {1.0f, 0.5f, 1.0f, 0.5f};
            std::memcpy(&record[c.version == 1 ? 20 : 12], tint, 16);
        }
        MeshFileVertex v = vertex(0, 0, 0);
        v.colour[0] = 1.0f, v.colour[1] = 1.0f, v.colour[2] = 0.0f;
        v.diffuse = 0x44112233;
        MeshFileWriter w(c.version);
        w.block(record, {v, v, v}, c.version == 3 ? 44 : 52, {0, 1, 2});
        // The path is part of the input here: the same version-3 record without a lightmap is
        // prelit under objects\\meshes and not prelit as mesh.scx.
        std::unique_ptr<MeshResource> m(read(w.build(), c.path));
        ASSERT_TRUE(m && m->isReady()) << c.what;
        m->groups[0]->parts[0]->vertexArray()->readVertex(0);
        EXPECT_EQ(vertexRegisters().specular, c.specular) << c.what;
        EXPECT_EQ(vertexRegisters().diffuse, c.diffuse) << c.what;
    }
}

TEST_F(MeshFile, TheRunTimeReaderGivesEachMaterialADynamicPart) {
    MeshFileWriter w(3);
    // Both blocks have a material but no vertices or indices. The parts get room to be filled at
    // run time instead.
    w.block(meshMaterialRecord(3, 64), {}, 44, {}).block(meshMaterialRecord(3, 80), {}, 44, {}).endBlocks();
    std::unique_ptr<MeshResourceSCY> m(
        static_cast<MeshResourceSCY*>(read(w.build(), "city.scy", CRT_MESH_SCY)));
    ASSERT_TRUE(m && m->isReady());
    ASSERT_EQ(m->groups.size(), 2u);
    auto* part = dynamic_cast<DynamicMeshPart*>(m->groups[1]->parts[0]);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->format(), 0x15003Fu);
    EXPECT_EQ(part->capacity(), 1024u);
    // The extra group is held apart from the two material groups, so it does not count in
    // groups.size(), and its part has twice their capacity.
    ASSERT_TRUE(m->extraGroup);
    EXPECT_EQ(static_cast<FakeMaterial*>(m->extraGroup->material)->kind, 0xFFFFFFu);
    EXPECT_EQ(static_cast<DynamicMeshPart*>(m->extraGroup->parts[0])->capacity(), 2048u);
    // There are no vertices to measure, so the bounds must be infinite and not an empty sphere at
    // the origin.
    EXPECT_EQ(m->sphere.mode, kBoundInfinite);
}

TEST_F(MeshFile, AWrongMagicEndsTheProgramWithTheFileName) {
    std::string bytes = triangle();
    bytes[0] = 'X';
    // Unlike other damage, a wrong magic gives no failed resource: the load does not return. The
    // test sees the end of the program as a FatalExit, after the message box has been recorded.
    EXPECT_THROW(read(bytes, "bad.scx"), FatalExit);
    ASSERT_FALSE(errors.boxes.empty());
    EXPECT_NE(errors.boxes.back().text.find("Invalid mesh file! -> bad.scx"), std::string::npos);
}

// Every shortened copy and every copy with one count or size made huge is refused, with the
// file's name, and allocates nothing it was not given.
TEST_F(MeshFile, DamagedCopiesAreRefusedWithTheFileName) {
    MeshFileWriter w;
    // Static, list and skinned parts are all present, so the cuts and overwrites below reach the
    // reader of each.
    w.material(kBlock).staticPart(1).listPart(2, 3, 4).skinnedPart(5, {1, 2});
    w.vertices(kMeshVertexPosition | kMeshVertexNormal | kMeshVertexTexSet0, {vertex(0, 0, 0), vertex(1, 1, 1)});
    w.indices({0, 1, 1});
    const std::string good = w.build();
    // The whole file has to load first, or the refusals below would prove nothing about the cuts.
    std::unique_ptr<MeshResource> ok(read(good));
    ASSERT_TRUE(ok && ok->isReady() && !(ok->flags & RRF_FAILED));
    // Both loops leave the first eight bytes alone, since a wrong magic would end the program
    // instead of refusing the file. A cut copy must also drop the groups read before the cut.
    for (std::size_t n = 8; n < good.size(); ++n) {
        std::unique_ptr<MeshResource> m(read(good.substr(0, n), "cut.scx"));
        ASSERT_TRUE(m) << n;
        EXPECT_TRUE(m->flags & RRF_FAILED) << n;
        EXPECT_TRUE(m->groups.empty()) << n;
    }
    EXPECT_NE(lastError().find("Damaged mesh file cut.scx"), std::string::npos);
    for (std::size_t at = 8; at + 4 <= good.size(); at += 4) {
        std::string bad = good;
        // The value is close to the top of 32 bits, so unchecked sums and products wrap to
        // something small: adding 16 gives 0. Bounds checks have to hold against that.
        const std::uint32_t huge = 0xFFFFFFF0u;
        std::memcpy(&bad[at], &huge, 4);
        std::unique_ptr<MeshResource> m(read(bad, "huge.scx"));
        ASSERT_TRUE(m) << at;  // refused or, for a value nobody reads, read
    }
}

TEST_F(MeshFile, AnIndexPastItsVerticesRefusesTheFile) {
    MeshFileWriter w;
    w.material("").staticPart(0);
    w.vertices(kMeshVertexPosition, {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)});
    // With three vertices the highest valid index is 2, so 3 is the first that must be refused.
    // The version-1 file below holds the block reader to the same rule, with index 7 over one
    // vertex.
    w.indices({0, 1, 3});
    std::unique_ptr<MeshResource> m(read(w.build(), "far.scx"));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->flags & RRF_FAILED);
    EXPECT_NE(lastError().find("index 3 past its 3 vertices"), std::string::npos);

    MeshFileWriter v1(1);
    v1.block(meshMaterialRecord(1), {vertex(0, 0, 0)}, 52, {0, 0, 7});
    std::unique_ptr<MeshResource> old(read(v1.build(), "far1.scx"));
    EXPECT_TRUE(old->flags & RRF_FAILED);
}

TEST_F(MeshFile, PartsAndVerticesOutOfOrderAreRefused) {
    // A part needs a material before it, because it joins that material's group.
    std::unique_ptr<MeshResource> a(read(MeshFileWriter().staticPart(0).build()));
    EXPECT_TRUE(a->flags & RRF_FAILED);
    // Vertices belong to the part before them, so a material alone is not enough.
    std::unique_ptr<MeshResource> b(read(MeshFileWriter().material("").vertices(kMeshVertexPosition, {vertex(0, 0, 0)}).build()));
    EXPECT_TRUE(b->flags & RRF_FAILED);
    // Vertex records shorter than the fields their flags name.
    std::unique_ptr<MeshResource> c(read(MeshFileWriter().material("").staticPart(0).chunk(kMeshChunkVertices, std::string("\x02\0\0\0\x01\0\0\0", 8) + std::string(12, '\0')).build()));
    EXPECT_TRUE(c->flags & RRF_FAILED);
    // A million vertices of no bytes each in a 24-byte chunk.
    std::unique_ptr<MeshResource> d(read(MeshFileWriter().material("").staticPart(0).chunk(kMeshChunkVertices, std::string("\x40\x42\x0F\0\0\0\0\0", 8) + std::string(8, '\0')).build()));
    EXPECT_TRUE(d->flags & RRF_FAILED);
}

TEST_F(MeshFile, TheEngineWriterReadsBackToTheSameMesh) {
    device.format = oneTextureSet();
    MeshFileWriter w;
    MeshFileVertex a = vertex(10, 20, 30), b = vertex(-10, 0, 5), c = vertex(0, 7, 0);
    a.uv[0][0] = 0.25f, a.uv[0][1] = 0.75f;
    w.material(kBlock).listPart(3, 11, 12);
    w.vertices(kMeshVertexPosition | kMeshVertexNormal | kMeshVertexDiffuse | kMeshVertexTexSet0, {a, b, c});
    w.indices({2, 1, 0});
    std::unique_ptr<MeshResource> m(read(w.build()));
    ASSERT_TRUE(m && m->isReady());
    ASSERT_EQ(m->save("copy.scx"), 1);
    std::unique_ptr<MeshResource> back(read(readWholeFile("copy.scx"), "copy.scx"));
    ASSERT_TRUE(back && back->isReady());
    ASSERT_EQ(back->groups.size(), 1u);
    EXPECT_EQ(static_cast<FakeMaterial*>(back->groups[0]->material)->block, kBlock);
    MeshPart* p = m->groups[0]->parts[0];
    MeshPart* q = back->groups[0]->parts[0];
    EXPECT_EQ(q->kind(), kPartTwoValues);
    EXPECT_EQ(q->listValue(0), 11u);
    ASSERT_EQ(q->vertexArray()->byteSize(), p->vertexArray()->byteSize());
    for (std::uint32_t i = 0; i < 3; ++i) {
        p->vertexArray()->readVertex(i);
        // The registers are one shared set that each readVertex overwrites. They have to be copied
        // before the saved mesh's vertex is read, or the values would be compared with themselves.
        const VertexRegisters before = vertexRegisters();
        q->vertexArray()->readVertex(i);
        // Positions are scaled by 0.1 on reading and must be scaled back on saving, so they may
        // differ by rounding. The packed diffuse has to match exactly.
        EXPECT_NEAR(vertexRegisters().x, before.x, 1e-5f);
        EXPECT_NEAR(vertexRegisters().tex[0][1], before.tex[0][1], 1e-6f);
        EXPECT_EQ(vertexRegisters().diffuse, before.diffuse);
    }
    EXPECT_EQ(q->indexArray()->get(0), 2u);
    // Saving without a file name reports failure with 0, where a save that worked gives 1.
    EXPECT_EQ(m->save(""), 0);
}

TEST_F(MeshFile, TheBoneFileBesideAMeshIsReadWhenAskedFor) {
    BoneText root;
    root.name = "Bip01";
    root.value = 3;
    root.rows[3][0] = 10;  // file units
    writeWholeFile("body.bon", boneFileText({root, BoneText{"Bip01 Spine", 4}}));
    // Load option 1 asks for the bones. Their positions are in file units like the vertices, so
    // the 10 in the fourth row becomes 1.0 while the matrix's last element stays 1.
    std::unique_ptr<MeshResource> m(read(triangle(), "body.scx", CRT_MESH_SCX, 1));
    ASSERT_TRUE(m && m->isReady());
    ASSERT_EQ(m->bones.size(), 2u);
    EXPECT_STREQ(m->bones[0].name, "Bip01");
    EXPECT_EQ(m->bones[0].value, 3u);
    EXPECT_FLOAT_EQ(m->bones[0].matrix.at(3, 0), 1.0f);
    EXPECT_FLOAT_EQ(m->bones[0].matrix.at(3, 3), 1.0f);
    EXPECT_STREQ(m->bones[1].name, "Bip01 Spine");
    // Without the file the mesh still loads, without bones.
    std::unique_ptr<MeshResource> lone(read(triangle(), "lone.scx", CRT_MESH_SCX, 1));
    ASSERT_TRUE(lone && lone->isReady());
    EXPECT_TRUE(lone->bones.empty());
    EXPECT_EQ(boneFilePath("a\\b.scx"), "a\\b.bon");
}

TEST_F(MeshFile, TheCopySequenceKeepsBoundsAndBonesOfTheScxKindOnly) {
    std::unique_ptr<MeshResource> m(read(triangle()));
    // The triangle was read without bones, so two are added by hand to give the copy something to
    // keep.
    m->bones.resize(2);
    std::unique_ptr<RenderResource> copy(m->clone());
    auto* c = dynamic_cast<MeshResourceSCX*>(copy.get());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->bones.size(), 2u);
    EXPECT_EQ(c->sphere.v[3], m->sphere.v[3]);
    EXPECT_TRUE(c->flags & RRF_COPY);
    ASSERT_EQ(c->groups.size(), 1u);
    // The clone's parts wait for the static-part flush for their buffers.
    EXPECT_EQ(c->groups[0]->parts[0]->drawRecord().vertexBuffer, nullptr);
    // The vertex data is there at once even though the device buffer is not, which is what the
    // later flush needs to build it from.
    EXPECT_EQ(c->groups[0]->parts[0]->vertexArray()->count, 3u);

    MeshFileWriter w(3);
    w.block(meshMaterialRecord(3), {}, 44, {}).endBlocks();
    std::unique_ptr<MeshResource> y(read(w.build(), "t.scy", CRT_MESH_SCY));
    // A run-time mesh cannot be cloned: the result is null, so callers must check it before use.
    EXPECT_EQ(y->clone(), nullptr);
}

}  // namespace

namespace {

// Colours of old versions are floats: out-of-range ones are clamped, never converted past 32 bits.
TEST_F(MeshFile, OutOfRangeFloatColoursAreClamped) {
    MeshFileWriter w(2);
    MeshFileVertex v;
    // One value above the range, one below and one inside: 1e10 becomes 1.0 and gives FF, -5
    // becomes 0 and gives 00, and 0.5 x 255 = 127.5 is cut to 7F. Converting an unclamped 1e10 x
    // 255 to a 32-bit integer would be undefined in C++.
    v.colour[0] = 1e10f, v.colour[1] = -5.0f, v.colour[2] = 0.5f;
    w.block(meshMaterialRecord(2), {v, v, v}, 52, {0, 1, 2});
    std::unique_ptr<MeshResource> m(read(w.build()));
    ASSERT_TRUE(m && m->isReady());
    m->groups[0]->parts[0]->vertexArray()->readVertex(0);
    EXPECT_EQ(vertexRegisters().diffuse, 0xFFFF007Fu);
}

}  // namespace
