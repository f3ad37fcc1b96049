// The default data's meshes and textures: the texts of content/system/scene become files that
// the engine's own readers take whole, and a text with a fault is refused with its line.
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/meshes/texture_resource.h"
#include "render/scene/texture_fixture.h"
#include "tools/scene_content.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// These tests turn scene texts, both the shipped ones and short ones written inline, into resource
// file bytes and check the result. Mesh and texture bytes are saved under a made-up name by load()
// and read back through createRenderResource, so the text converter and the reader are tested as a
// pair. Merged polygon records are picked apart byte by byte instead. Vertex checks go through one
// shared set of registers that each readVertex overwrites, so a value is used or copied before the
// next vertex is read. Refused texts are checked by their whole error message.
class SceneContent : public TextureTest {
protected:
    // Saves the bytes under the given name and lets the reader chosen by kind load that file. The
    // cast is unchecked, so T has to be the class that kind creates. The caller owns the result,
    // and a null one stays null, which is why the tests check the pointer before isReady().
    template <class T> std::unique_ptr<T> load(const std::string& bytes, const char* name, int kind) {
        writeWholeFile(name, bytes);
        return std::unique_ptr<T>(static_cast<T*>(createRenderResource(kind, 0, name, 0, 0, 0)));
    }
    // A file that cannot be opened gives an empty text here rather than a failure, so the fault
    // shows up only when the converter is given that text.
    static std::string sourceFile(const char* name) {
        std::ifstream in(std::filesystem::path(VELMORA_CONTENT_DIR) / "system" / "scene" / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(SceneContent, TheDefaultDataReadsWhole) {
    device.format = oneTextureSet();
    for (const char* name : {"ground.mesh", "crate.mesh", "lamp.mesh"}) {
        std::string file, error;
        ASSERT_TRUE(meshFileOfText(sourceFile(name), &file, &error)) << name << ": " << error;
        auto mesh = load<MeshResource>(file, "made.scx", CRT_MESH_SCX);
        // A fatal check inside the loop ends the whole test, so the name in the message is the
        // only sign of which text stopped it; the ones after it are not tried.
        ASSERT_TRUE(mesh && mesh->isReady()) << name;
        ASSERT_EQ(mesh->groups.size(), 1u) << name;
        const VertexArray* v = mesh->groups[0]->parts[0]->vertexArray();
        EXPECT_GT(v->count, 0u) << name;
        const void* block = nullptr;
        int size = 0;
        mesh->groups[0]->material->getParamBlock(&block, &size);
        // The block is raw bytes, so the string is built with an explicit size. Without it a zero
        // byte would end the comparison early, and a block of the wrong length could pass.
        EXPECT_EQ(std::string(static_cast<const char*>(block), static_cast<std::size_t>(size)), litTexturedMaterial(0))
            << name << ": the material is the lit textured one of texture 0";
    }
    for (auto [name, width] : {std::pair{"ground.texture", 32u}, std::pair{"crate.texture", 32u}, std::pair{"lamp.texture", 16u}}) {
        std::string file, error;
        ASSERT_TRUE(textureFileOfText(sourceFile(name), &file, &error)) << name << ": " << error;
        auto texture = load<TextureResource>(file, "made.ptx", CRT_TEXTURE_PTX);
        ASSERT_TRUE(texture && texture->isReady() && texture->texture()) << name;
        EXPECT_EQ(texture->texture()->width(), width) << name << ": at most four levels, as the level cap says";
    }
}

TEST_F(SceneContent, AMeshTextPlacesItsVerticesInMetresWithTheirColours) {
    device.format = oneTextureSet();
    std::string file, error;
    // The colour line stands between the first and second vertex on purpose: vertex 0 has to keep
    // the default, while vertices 1 and 2 take the colour.
    ASSERT_TRUE(meshFileOfText("# a triangle\nvertex 1 2 -3 0 0\ncolour 4C8C3A\nvertex 0 1 0 1 0\nvertex 0 0 1 0 1\n"
                               "triangle 0 1 2\n",
                               &file, &error))
        << error;
    auto mesh = load<MeshResource>(file, "tri.scx", CRT_MESH_SCX);
    ASSERT_TRUE(mesh && mesh->isReady());
    VertexArray* v = mesh->groups[0]->parts[0]->vertexArray();
    ASSERT_EQ(v->count, 3u);
    v->readVertex(0);
    // This is a reference to the shared registers, not a copy. It shows vertex 0 only until the
    // next readVertex, so all checks on vertex 0 come before vertex 2 is read.
    const VertexRegisters& r = vertexRegisters();
    // The factor is 10 on each axis: the text's 1 2 -3 is read as 10, 20, -30.
    EXPECT_FLOAT_EQ(r.x, 10.0f) << "metres become device units";
    EXPECT_FLOAT_EQ(r.y, 20.0f);
    EXPECT_FLOAT_EQ(r.z, -30.0f);
    EXPECT_EQ(r.diffuse, 0xFFFFFFFFu) << "white before a colour line";
    v->readVertex(2);
    // The text gives only six digits, 4C8C3A; the vertex carries them with a full alpha byte FF in
    // front.
    EXPECT_EQ(vertexRegisters().diffuse, 0xFF4C8C3Au) << "the colour of the vertices after it";
}

// Reads four bytes, lowest first, as the bits of a float, whatever the byte order of the machine.
// The bytes 00 00 80 3F become 0x3F800000, which is 1.0. The string must hold at least four bytes
// from the given offset, as nothing here checks it.
float f32Of(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    // The step through unsigned char matters where char is signed: a byte of FF would otherwise
    // widen to 0xFFFFFFFF and set all the bits above it.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    float f;
    // Copying the bits is the defined way to view an integer as a float; reading it through a cast
    // pointer would break the aliasing rules.
    std::memcpy(&f, &v, 4);
    return f;
}
// The same reading, lowest byte first, for a whole number: B9 01 00 00 is 0xB9 + 0x100 = 441. The
// caller keeps the offset within the string here too.
std::uint32_t u32Of(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

// The default ground as merged geometry: its mesh text's grid as one polygon record (positions
// in metres, as the merged batch reads them) with the box about it, and the merged mesh of
// ground.merged with one group for the records to go into.
TEST_F(SceneContent, TheGroundMeshTextBecomesMergedPolygonsAndItsMergedMesh) {
    std::string records, error;
    float box[6] = {};
    ASSERT_TRUE(mergedPolygonsOfText(sourceFile("ground.mesh"), &records, box, &error)) << error;
    // A grid of 20 x 20 quads: 21 x 21 vertices, two triangles a quad.
    ASSERT_EQ(u32Of(records, 0), 0u) << "group 0";
    ASSERT_EQ(u32Of(records, 4), 441u);
    ASSERT_EQ(u32Of(records, 8), 800u);
    // This fixes the record's layout: a head of three 4-byte numbers, 56 bytes a vertex, then
    // three 4-byte indices a triangle. That is 12 + 24696 + 9600 = 34308 bytes, and the offsets
    // used below rely on it.
    ASSERT_EQ(records.size(), 12u + 441u * 56u + 800u * 12u);
    // Only the first six values are compared, the position and then the normal; the remaining two
    // are zero and unused. The position is in metres, without the factor of 10 that a loaded
    // mesh's vertices show.
    const float first[8] = {-20.0f, -1.2f, -30.0f, 0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(f32Of(records, 12 + 4 * i), first[i], 1e-5f) << "position and normal " << i;
    // The six floats of position and normal take 24 bytes, so the colour follows at 24 and the
    // shade at 28, both counted from the start of the vertex.
    EXPECT_EQ(u32Of(records, 12 + 24), 0xFFFFFFFFu) << "white";
    EXPECT_EQ(u32Of(records, 12 + 28), 0xFFu) << "full shade";
    // Vertex 440 is the last of the 441 and is the corner opposite the first one. Its x is at +0,
    // its z at +8 and its texture coordinates at +32 and +36.
    const std::size_t last = 12 + 440 * 56;
    EXPECT_NEAR(f32Of(records, last), 20.0f, 1e-5f);
    EXPECT_NEAR(f32Of(records, last + 8), 10.0f, 1e-5f);
    EXPECT_NEAR(f32Of(records, last + 32), 10.0f, 1e-5f) << "the texture repeated ten times across";
    EXPECT_NEAR(f32Of(records, last + 36), 10.0f, 1e-5f);
    // The indices start right after the last vertex, at 12 + 24696 = 24708.
    const std::size_t triangles = 12 + 441 * 56;
    // 800 triangles of three indices make the 2400. Each must name one of the 441 vertices of this
    // record, so 440 is the highest that passes.
    for (std::size_t i = 0; i < 2400; ++i) ASSERT_LT(u32Of(records, triangles + 4 * i), 441u) << "index " << i;
    // The box is a centre followed by half sizes, not two corners. In x the grid runs from -20 to
    // 20, so centre 0 and half 20; in z from -30 to 10, so centre -10 and half 20. It is flat at y
    // = -1.2, which makes the half height 0.
    const float expected[6] = {0.0f, -1.2f, -10.0f, 20.0f, 0.0f, 20.0f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], expected[i], 1e-5f) << "box " << i;

    std::ifstream in(std::filesystem::path(VELMORA_CONTENT_DIR) / "system" / "scene" / "ground.merged");
    std::stringstream text;
    text << in.rdbuf();
    std::string file;
    ASSERT_TRUE(mergedMeshFileOfText(text.str(), &file, &error)) << error;
    auto mesh = load<MeshResourceSCY>(file, "made.scy", CRT_MESH_SCY);
    ASSERT_TRUE(mesh && mesh->isReady());
    ASSERT_EQ(mesh->groups.size(), 1u);
    EXPECT_NE(mesh->groups[0]->material, nullptr);
    EXPECT_NE(mesh->extraGroup, nullptr) << "the group that receives shadows";
}

// Every mesh and texture text of the content, the vehicles' too, reads whole.
TEST_F(SceneContent, EveryTextOfTheContentReadsWhole) {
    device.format = oneTextureSet();
    int meshes = 0, textures = 0;
    for (const auto& f : std::filesystem::recursive_directory_iterator(VELMORA_CONTENT_DIR)) {
        const std::string ext = f.path().extension().string();
        // The extension alone decides which converter a file goes to; files with other extensions
        // are passed over without being counted.
        if (ext != ".mesh" && ext != ".texture") continue;
        std::ifstream in(f.path());
        std::stringstream text;
        text << in.rdbuf();
        std::string file, error;
        if (ext == ".mesh") {
            ASSERT_TRUE(meshFileOfText(text.str(), &file, &error)) << f.path() << ": " << error;
            auto mesh = load<MeshResource>(file, "made.scx", CRT_MESH_SCX);
            ASSERT_TRUE(mesh && mesh->isReady()) << f.path();
            EXPECT_GT(mesh->groups[0]->parts[0]->vertexArray()->count, 0u) << f.path();
            ++meshes;
        } else {
            ASSERT_TRUE(textureFileOfText(text.str(), &file, &error)) << f.path() << ": " << error;
            auto texture = load<TextureResource>(file, "made.ptx", CRT_TEXTURE_PTX);
            ASSERT_TRUE(texture && texture->isReady() && texture->texture()) << f.path();
            ++textures;
        }
    }
    // The loop would also pass if it met no texts at all, so these lower bounds make sure that it
    // did real work. They are minimums, so adding content does not break the test.
    EXPECT_GE(meshes, 15);
    EXPECT_GE(textures, 9);
    // A resource can load and still have logged a complaint. Requiring an empty log turns such a
    // complaint into a failure as well.
    EXPECT_EQ(readWholeFile("error.log"), "");
}

// Solids are quads of their own corners, each counter-clockwise as seen from outside, numbered
// after the vertices before them.
TEST_F(SceneContent, BoxesAndCylindersFaceOutward) {
    device.format = oneTextureSet();
    std::string file, error;
    // The single vertex and its degenerate triangle come first so that the solids do not start at
    // vertex 0. A solid that numbered its corners from 0 instead of from the vertices already
    // there would be found out.
    ASSERT_TRUE(meshFileOfText("vertex 0 0 0 0 0\ntriangle 0 0 0\nbox 1 2 3 0.5 0.25 1\ncylinder 0 0 0 0.3 0.1 8\n", &file,
                               &error))
        << error;
    auto mesh = load<MeshResource>(file, "solids.scx", CRT_MESH_SCX);
    ASSERT_TRUE(mesh && mesh->isReady());
    VertexArray* v = mesh->groups[0]->parts[0]->vertexArray();
    // The sum is 75: the lone vertex is 0, the box takes 1 to 24 (six faces of four), the
    // cylinder's sides 25 to 56 (eight quads), and its two caps 57 to 65 and 66 to 74, each a
    // centre and eight rim vertices.
    ASSERT_EQ(v->count, 1u + 24u + 8u * 4u + 2u * 9u);
    const VertexRegisters& r = vertexRegisters();
    // Returns a copy, scaled from device units back to the metres of the text. The copy is what
    // lets three corners be held at once, since each read overwrites the registers behind r.
    auto at = [&](std::uint32_t i) {
        v->readVertex(i);
        return Vector3{r.x / 10.0f, r.y / 10.0f, r.z / 10.0f};
    };
    // Every box quad's normal (b - a) x (c - a) points away from the box's centre.
    const Vector3 centre{1.0f, 2.0f, 3.0f};
    for (std::uint32_t q = 0; q < 6; ++q) {
        Vector3 a = at(1 + 4 * q), b = at(2 + 4 * q), c = at(3 + 4 * q), ab, ac, n, out;
        ab.sub(b, a);
        ac.sub(c, a);
        n.cross(ab, ac);
        // Any corner of the face would serve here, because all points of a face lie equally far
        // along its normal. On the face at +x, for example, the offset in x is the half size 0.5,
        // so the product is positive.
        out.sub(a, centre);
        EXPECT_GT(n.dot(out), 0.0f) << "box face " << q;
    }
    // The cylinder's side quads point away from its axis, its caps away from its middle.
    for (std::uint32_t q = 0; q < 8; ++q) {
        // The sides begin at 1 + 24 = 25, after the lone vertex and the box; the last quad, q = 7,
        // starts at 53.
        std::uint32_t f = 25 + 4 * q;
        Vector3 a = at(f), b = at(f + 1), c = at(f + 2), ab, ac, n;
        ab.sub(b, a);
        ac.sub(c, a);
        n.cross(ab, ac);
        // The axis is the x axis through the origin, so a corner's own y and z point away from it.
        // With eight sides, a flat side's normal lies 22.5 degrees off its corner's direction, so
        // an outward one gives a clearly positive product.
        EXPECT_GT(n.y * a.y + n.z * a.z, 0.0f) << "side " << q;
        EXPECT_NEAR(std::sqrt(a.y * a.y + a.z * a.z), 0.3f, 1e-4f);
    }
    // The first cap starts after the 32 side vertices, at 25 + 32 = 57, and the second nine
    // vertices later at 66. Each has its centre as its first vertex, at the half width 0.1 from
    // the middle.
    EXPECT_NEAR(at(57).x, 0.1f, 1e-5f) << "the +x cap's centre";
    EXPECT_NEAR(at(66).x, -0.1f, 1e-5f) << "the -x cap's centre";
}

// With cells, each box face takes a cell of its own, row by row; before them a face takes the
// whole texture. A texture with a clear texel gets its alpha levels, an opaque one none.
TEST_F(SceneContent, BoxFacesInCellsAndTexelsWithAlpha) {
    device.format = oneTextureSet();
    std::string file, error;
    // The same box is written before and after the cells line, so faces 0 to 5 show the mapping
    // without cells and faces 6 to 11 the mapping with them.
    ASSERT_TRUE(meshFileOfText("box 0 0 0 1 1 1\ncells 2\nbox 0 0 0 1 1 1\n", &file, &error)) << error;
    auto mesh = load<MeshResource>(file, "cells.scx", CRT_MESH_SCX);
    ASSERT_TRUE(mesh && mesh->isReady());
    VertexArray* v = mesh->groups[0]->parts[0]->vertexArray();
    ASSERT_EQ(v->count, 48u);
    const VertexRegisters& r = vertexRegisters();
    const auto box = [&](std::uint32_t face) {
        // Collects the smallest and largest texture coordinates over the face's four vertices and
        // returns them as {left, top, right, bottom}. The start values 9 and -9 lie outside the 0
        // to 1 expected here, so the first vertex replaces them.
        float lo[2] = {9, 9}, hi[2] = {-9, -9};
        for (std::uint32_t k = 0; k < 4; ++k) {
            v->readVertex(4 * face + k);
            for (int i = 0; i < 2; ++i) lo[i] = std::min(lo[i], r.tex[0][i]), hi[i] = std::max(hi[i], r.tex[0][i]);
        }
        return std::vector<float>{lo[0], lo[1], hi[0], hi[1]};
    };
    EXPECT_EQ(box(0), (std::vector<float>{0, 0, 1, 1})) << "the whole texture";
    // With two cells a side, face k takes column k % 2 and row (k / 2) % 2: face 3 is the last
    // cell, and face 4 is back at the first. Exact comparison works because 0, 0.5 and 1 have
    // exact float values.
    const std::vector<float> cells[] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 1, 0.5f}, {0, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 1, 1},
                                        {0, 0, 0.5f, 0.5f}, {0.5f, 0, 1, 0.5f}};
    for (std::uint32_t f = 0; f < 6; ++f) EXPECT_EQ(box(6 + f), cells[f]) << "face " << f << ": a cell, the fifth wraps";

    // The first level record's alpha size (PTX: 16-byte head, then {data, colour, alpha, w, h}).
    const auto alphaOf = [](const std::string& ptx) {
        std::uint32_t a = 0;
        // The alpha size is the third 4-byte field of the record: 16 for the head plus 8 for the
        // data and colour fields before it gives 24.
        std::memcpy(&a, ptx.data() + 24, 4);
        return a;
    };
    // Eight digits put the alpha first: FF20E040 is opaque and 00000000 is clear.
    ASSERT_TRUE(textureFileOfText("size 16\nfill FF20E040\nframe 2 00000000\n", &file, &error)) << error;
    EXPECT_GT(alphaOf(file), 0u) << "a clear border";
    auto texture = load<TextureResource>(file, "clear.ptx", CRT_TEXTURE_PTX);
    ASSERT_TRUE(texture && texture->isReady() && texture->texture());
    // Six digits mean an opaque colour, and FF000000 states full alpha outright, so both ways of
    // writing an opaque colour must leave the alpha size at 0.
    ASSERT_TRUE(textureFileOfText("size 16\nfill 20E040\nframe 2 FF000000\n", &file, &error)) << error;
    EXPECT_EQ(alphaOf(file), 0u) << "opaque";
    EXPECT_FALSE(textureFileOfText("size 16\nfill 1FF20E040\n", &file, &error)) << "nine digits";
    EXPECT_FALSE(meshFileOfText("cells 0\nbox 0 0 0 1 1 1\n", &file, &error));
    EXPECT_EQ(error, "line 1: cells are 1 to 16 a side");
}

// Grids and boxes: their vertices, their triangles and the normals the faces give them, facing
// up for a grid and outwards for every face of a box.
TEST_F(SceneContent, GridsAndBoxesAreMadeWithTheNormalsOfTheirFaces) {
    device.format = oneTextureSet();
    std::string file, error;
    ASSERT_TRUE(meshFileOfText("grid -1 -1 1 1 0.5 2 2\nbox 0 0 -5 1 2 3\n", &file, &error)) << error;
    auto mesh = load<MeshResource>(file, "made.scx", CRT_MESH_SCX);
    ASSERT_TRUE(mesh && mesh->isReady());
    VertexArray* v = mesh->groups[0]->parts[0]->vertexArray();
    // Two quads a side need 3 x 3 = 9 grid vertices, while the box has 24 because its faces share
    // no corners. In triangles that is 8 + 12, so 60 indices.
    ASSERT_EQ(v->count, 9u + 24u);
    EXPECT_EQ(mesh->groups[0]->parts[0]->indexArray()->count, 8u * 3 + 12u * 3);
    const VertexRegisters& r = vertexRegisters();
    // In a 3 x 3 grid the middle is row 1, column 1, which is vertex 1 * 3 + 1 = 4. The height 0.5
    // reads as 5 device units, and a texture repeated twice has reached 1.0 halfway across.
    v->readVertex(4);
    EXPECT_FLOAT_EQ(r.x, 0.0f) << "the middle of the grid";
    EXPECT_FLOAT_EQ(r.y, 5.0f);
    EXPECT_FLOAT_EQ(r.ny, 1.0f);
    EXPECT_FLOAT_EQ(r.tex[0][0], 1.0f) << "its texture twice across";
    for (std::uint32_t i = 9; i < v->count; ++i) {
        v->readVertex(i);
        // Outwards: along the offset from the box's centre on the axis the normal names.
        const float out = r.nx * r.x + r.ny * r.y + r.nz * (r.z + 50.0f);
        // The + 50 above undoes the box's centre at z = -5 metres, or -50 device units; its x and
        // y centres are 0. On the face at +z the vertices are at -20, which is 30 out from the
        // centre.
        EXPECT_GT(out, 0.0f) << "vertex " << i;
        // For a normal of length 1, a sum of 1 means it lies along a single axis. One averaged
        // over two faces, about (0.707, 0.707, 0), would give 1.414 and fail.
        EXPECT_NEAR(std::fabs(r.nx) + std::fabs(r.ny) + std::fabs(r.nz), 1.0f, 1e-5f) << "a face normal, vertex " << i;
    }
}

TEST_F(SceneContent, ThePixelFontBecomesAFontMeshAndItsGlyphs) {
    std::string mesh, texture, error;
    ASSERT_TRUE(fontMeshFileOfText("# the font\nfont pixel\n", &mesh, &error)) << error;
    ASSERT_TRUE(fontTextureFileOfText("font pixel\n", &texture, &error)) << error;
    // load() writes the mesh to fonts/pixel.scx, so the folder has to exist by then.
    std::filesystem::create_directories("fonts");
    auto font = load<MeshResource>(mesh, "fonts/pixel.scx", CRT_MESH_SCX);
    ASSERT_TRUE(font && font->isReady());
    EXPECT_EQ(font->groups[0]->parts[0]->vertexArray()->count, 1024u) << "four vertices a character code";
    auto glyphs = load<TextureResource>(texture, "pixel.dds", CRT_TEXTURE_DDS);
    ASSERT_TRUE(glyphs && glyphs->isReady() && glyphs->texture());
    EXPECT_EQ(glyphs->texture()->width(), 128u);
    EXPECT_FALSE(fontMeshFileOfText("font serif\n", &mesh, &error));
    EXPECT_EQ(error, "line 1: expected \"font pixel\"");
    EXPECT_FALSE(fontTextureFileOfText("", &texture, &error));
}

TEST_F(SceneContent, TextsWithAFaultAreRefusedWithTheirLine) {
    struct Case {
        bool mesh;
        const char* text;
        const char* fault;
    } cases[] = {
        {true, "vertex 0 0 0 0 0\ntriangle 0 0 1\n", "line 2: no vertex 1"},
        {true, "vertex 0 0 x 0 0\n", "line 1: bad number"},
        {true, "\n\nface 0 1 2\n",
         "line 3: expected \"vertex x y z u v\", \"triangle a b c\", \"grid x0 z0 x1 z1 y repeat n\", \"box x y z hx hy hz\", "
         "\"cylinder x y z radius halfwidth sides\", \"cells n\" or \"colour RRGGBB\""},
        {true, "box 0 0 0 1 0 1\n", "line 1: a box's half sizes are above 0"},
        {true, "box 0 0 0 1 1\n", "line 1: expected \"vertex x y z u v\", \"triangle a b c\", \"grid x0 z0 x1 z1 y repeat n\", \"box x y z hx hy hz\", "
                                  "\"cylinder x y z radius halfwidth sides\", \"cells n\" or \"colour RRGGBB\""},
        {true, "colour 80808\nvertex 0 0 0 0 0\n", "line 1: a colour is RRGGBB"},
        {true, "cylinder 0 0 0 0.3 0.1 2\n", "line 1: a cylinder has 3 to 64 sides"},
        {true, "cylinder 0 0 0 0.3 0.1 65\n", "line 1: a cylinder has 3 to 64 sides"},
        {true, "cylinder 0 0 0 -0.3 0.1 8\n", "line 1: a cylinder's radius and half width are above 0"},
        {true, "cylinder 0 0 0 0.3 0.1 8.5\n", "line 1: bad number"},
        {true, "grid 0 0 1 1 0 1 0\n", "line 1: bad grid"},
        {true, "vertex 0 0 0 0 0\n", "no vertices or no triangles"},
        {false, "fill 808080\n", "line 1: \"size\" comes first"},
        {false, "size 48\n", "line 1: size is a power of two from 4 to 1024"},
        {false, "size 2048\n", "line 1: size is a power of two from 4 to 1024"},
        {false, "size 16\nchecker 0 000000 FFFFFF\n", "line 2: expected \"fill\", \"checker\", \"frame\" or \"cross\" with their values"},
        {false, "size 16\nfill 12345\n", "line 2: expected \"fill\", \"checker\", \"frame\" or \"cross\" with their values"},
        {false, "# nothing\n", "no \"size\""},
    };
    for (const Case& c : cases) {
        // Fresh strings for each case keep a message left by one case from satisfying the next.
        std::string out, error;
        EXPECT_FALSE(c.mesh ? meshFileOfText(c.text, &out, &error) : textureFileOfText(c.text, &out, &error)) << c.text;
        EXPECT_EQ(error, c.fault) << c.text;
    }
}

TEST_F(SceneContent, MergedTextsWithAFaultAreRefused) {
    const std::pair<const char*, const char*> meshes[] = {
        {"group -1\n", "line 1: expected \"group n\" (a texture index)"},
        {"group 0\ngroup\n", "line 2: expected \"group n\" (a texture index)"},
        {"texture 0\n", "line 1: expected \"group n\" (a texture index)"},
        {"# none\n", "no groups"},
    };
    for (auto [text, fault] : meshes) {
        std::string out, error;
        EXPECT_FALSE(mergedMeshFileOfText(text, &out, &error)) << text;
        EXPECT_EQ(error, fault) << text;
    }
    std::string out, error;
    float box[6];
    // The box is left unset because it is only an output, and after the refusal nothing reads it.
    EXPECT_FALSE(mergedPolygonsOfText("vertex 0 0 0 0 0\ntriangle 0 0 1\n", &out, box, &error));
    EXPECT_EQ(error, "line 2: no vertex 1") << "the mesh text's own faults";
}

}  // namespace
