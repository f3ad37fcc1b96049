// The width of a text in a font mesh of our own pixel font, measured through the device layer's
// screen text.
#include "render/scene/text_width.h"
#include "render/scene/views/scene_engine_fixture.h"
#include "resources/runtime_nodes.h"
#include "resources/typed/render_object_node.h"
#include "runtime/core/memory.h"
#include "tools/font_writer.h"
#include "tools/mesh_writer.h"

#include <cstring>
#include <filesystem>

namespace {

// Builds a fixed-width pixel font as a mesh file, wraps it in a render object and checks the
// widths measured from it. The helper that makes nodes from definition text supplies both the mesh
// and the object, and the font builder links them. The test measures with the whole font first and
// deletes its mesh last, since the final case needs a font object that has lost it.
class TextWidth : public SceneEngineTest {
protected:
    static ResourceNode* defined(int type, const std::string& text) {
        void* block = memAlloc(static_cast<std::ptrdiff_t>(text.size() + 1));
        // The extra byte copies the terminating zero, which the size given to the node also
        // counts.
        std::memcpy(block, text.c_str(), text.size() + 1);
        ResourceNode* n = createRuntimeNode(ResourceRef(), type, 0, "test", block, text.size() + 1);
        n->use(0x80000000, 1000.0f, 0.0f);
        return n;
    }

    // A render object whose mesh is the pixel font: four vertices a character code.
    ResourceRef font() {
        std::vector<MeshFileVertex> vertices;
        for (const FontVertex& f : fontVertices()) {
            MeshFileVertex v;
            v.position[0] = f.x * 10, v.position[1] = f.y * 10, v.position[2] = f.z * 10;  // file units
            v.uv[0][0] = f.u, v.uv[0][1] = f.v;
            vertices.push_back(v);
        }
        std::vector<std::uint16_t> indices;
        // Two triangles for each code, sharing the edge between corners 1 and 2. Code 65 ('A')
        // takes vertices 260 to 263, as 260, 261, 262 and 261, 263, 262; the highest index, 1023,
        // fits 16 bits.
        for (std::uint16_t c = 0; c < 256; ++c)
            for (std::uint16_t k : {0, 1, 2, 1, 3, 2}) indices.push_back(static_cast<std::uint16_t>(c * 4 + k));
        MeshFileWriter w;
        w.material("").staticPart(0).vertices(kMeshVertexPosition | kMeshVertexTexSet0, vertices).indices(indices);
        std::filesystem::create_directories("fonts");
        writeWholeFile("fonts/pixel.scx", w.build());
        ResourceNode* mesh = defined(U_MESH, "sourcefile fonts/pixel.scx\r\n");
        auto* object = static_cast<RenderObjectNode*>(defined(U_TROBJECT, "\r\n"));
        object->payload.mesh.set(mesh);
        // Kept so that the test can delete the mesh while still holding the object.
        meshNode = refOf(mesh);
        return refOf(object);
    }

    ResourceRef meshNode;
};

TEST_F(TextWidth, IsTheSumOfTheAdvancesAtTheSize) {
    ResourceRef f = font();
    const float advance = static_cast<float>(kFontCellWidth);
    EXPECT_FLOAT_EQ(Text::widthPixels("AB", f, 1.0f, 0), 2 * advance);
    // Size scales the sum: three characters at size 2 measure six cell widths.
    EXPECT_FLOAT_EQ(Text::widthPixels("ABC", f, 2.0f, 1), 3 * advance * 2.0f);
    EXPECT_FLOAT_EQ(Text::widthPixels("", f, 1.0f, 0), 0.0f);
    EXPECT_FLOAT_EQ(Text::widthPixels(nullptr, f, 1.0f, 0), 0.0f);
    EXPECT_FLOAT_EQ(Text::widthPixels("AB", ResourceRef(), 1.0f, 0), 0.0f) << "no font";
    delete meshNode.node();
    EXPECT_FLOAT_EQ(Text::widthPixels("AB", f, 1.0f, 0), 0.0f) << "a font without its mesh";
}

}  // namespace
