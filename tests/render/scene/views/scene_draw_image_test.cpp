// What the scene engine draws, as a player sees it: a viewport with a camera over a world node
// whose render instances are a textured mesh read from our own files, drawn frame by frame through
// the device layer on llvmpipe and read back from the screen, against pictures made here.
#include "framework/config_settings.h"
#include "framework/script_api/engine_values.h"
#include "platform/gpu/gpu_image.h"
#include "render/device/c3dlow.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/instances/runtime_creators.h"
#include "render/scene/views/render_view.h"
#include "render/scene/views/scene_engine_fixture.h"
#include "render/scene/views/view_collection.h"
#include "render/scene/views/viewport_root.h"
#include "resources/instance_node.h"
#include "resources/runtime_nodes.h"
#include "resources/typed/render_object_node.h"
#include "resources/typed/render_type_nodes.h"
#include "resources/typed/typed_node.h"
#include "runtime/core/memory.h"
#include "tools/mesh_writer.h"
#include "tools/scene_content.h"
#include "tools/texture_writer.h"

#include <cstring>
#include <filesystem>

namespace {

constexpr int kWidth = 128, kHeight = 96;
constexpr std::uint32_t kFog = 0x204060;
const std::uint32_t kBlocks[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};

// A game object with a payload of its own, as the world's objects have; collection walks into it.
class WorldObject : public PooledInstanceNode {
public:
    using PooledInstanceNode::PooledInstanceNode;
    NodePayload* getPayload(float) override { return &payload; }
    NodePayload payload;
};

ResourceNode* makeWorldObject(const ResourceDescriptor& d, const BoundVolume* bound, int extra) {
    return new (std::nothrow) WorldObject(d, bound, extra);
}

class SceneDrawing : public SceneEngineTest {
protected:
    void SetUp() override {
        width = kWidth;
        height = kHeight;
        SceneEngineTest::SetUp();
        resourceEngine().setNodeMaker(U_IGAME, makeWorldObject);
        engineSettings().objectDetailAmp = 1.0f;
        engineValues().fogColour = kFog;
        frameCounter = 1;
    }

    // A node of type read at once from its definition text.
    static ResourceNode* defined(int type, const std::string& text, const ResourceRef& parent = ResourceRef()) {
        void* block = memAlloc(static_cast<std::ptrdiff_t>(text.size() + 1));
        std::memcpy(block, text.c_str(), text.size() + 1);
        ResourceNode* n = createRuntimeNode(parent, type, 0, "test", block, text.size() + 1);
        n->use(0x80000000, 1000.0f, 0.0f);
        return n;
    }

    // File vertex at (x, y, z) metres with texture coordinates u, v.
    static MeshFileVertex at(float x, float y, float z, float u, float v) {
        MeshFileVertex m;
        m.position[0] = x * 100, m.position[1] = y * 100, m.position[2] = z * 100;
        m.uv[0][0] = u, m.uv[0][1] = v;
        return m;
    }

    // A render object of a square mesh 2 m wide at depth z (metres, facing the camera) with the
    // four-block texture.
    ResourceRef squareObject(float z) {
        MeshFileWriter w;
        w.material(prelitTexturedMaterial(0)).staticPart(0);
        w.vertices(kMeshVertexPosition | kMeshVertexNormal | kMeshVertexDiffuse | kMeshVertexTexSet0,
                   {at(-1, 1, z, 0, 0), at(1, 1, z, 1, 0), at(1, -1, z, 1, 1), at(-1, -1, z, 0, 1)});
        w.indices({0, 3, 2, 0, 2, 1});
        writeWholeFile("square.scx", w.build());
        // Fine enough that filtering blends the blocks only within a pixel of their edges.
        TextureImage image{64, 64, {}};
        for (std::uint32_t y = 0; y < 64; ++y)
            for (std::uint32_t x = 0; x < 64; ++x) image.pixels.push_back(kBlocks[(y / 32) * 2 + x / 32]);
        writeWholeFile("blocks.dds", ddsOf(image, "DXT1", 1, 1));
        ResourceNode* texture = defined(U_TEXTURE, "sourcefile blocks.dds\r\n");
        RenderObjectNode* object = objectOf("sourcefile square.scx\r\n");
        object->payload.textures.resize(1);
        object->payload.textures[0].set(texture);
        textureNode = refOf(texture);
        return refOf(object);
    }

    // A render object of a mesh node of the definition text meshText (kept in meshNode).
    RenderObjectNode* objectOf(const char* meshText) {
        ResourceNode* mesh = defined(U_MESH, meshText);
        auto* object = static_cast<RenderObjectNode*>(defined(U_TROBJECT, "\r\n"));
        object->payload.mesh.set(mesh);
        meshNode = refOf(mesh);
        return object;
    }

    // A render object of an untextured version-3 mesh under "objects\meshes" (whose materials are
    // prelit) at depth z: a left square of vertices coloured left and a right one coloured right.
    ResourceRef prelitObject(float z, std::uint32_t left, std::uint32_t right) {
        std::string record = meshMaterialRecord(3, 136, 44);
        const auto put16 = [&record](int at, std::uint16_t v) { std::memcpy(&record[at], &v, 2); };
        const auto putF = [&record](int at, float v) { std::memcpy(&record[at], &v, 4); };
        for (int at : {0x2C, 0x30, 0x32, 0x34, 0x38}) put16(at, 0xFFFF);  // no textures, no lightmap
        for (int at : {0x04, 0x08, 0x0C, 0x10}) putF(at, 1.0f);           // white and opaque
        std::vector<MeshFileVertex> v;
        for (auto [x0, colour] : {std::pair{-1.0f, left}, std::pair{0.0f, right}})
            for (auto [x, y] : {std::pair{x0, 1.0f}, std::pair{x0 + 1, 1.0f}, std::pair{x0 + 1, -1.0f}, std::pair{x0, -1.0f}}) {
                MeshFileVertex m = at(x, y, z, 0, 0);
                m.diffuse = colour;
                v.push_back(m);
            }
        MeshFileWriter w(3);
        w.block(record, v, 44, {0, 3, 2, 0, 2, 1, 4, 7, 6, 4, 6, 5}).endBlocks();
        std::filesystem::create_directories("objects/meshes");
        writeWholeFile("objects/meshes/prelit.scx", w.build());
        return refOf(objectOf("sourcefile objects\\meshes\\prelit.scx\r\n"));
    }

    // A world node with the instance of object and a camera at the origin looking along -z, shown
    // in a viewport over the whole screen.
    void showWorld(const ResourceRef& object) {
        world = refOf(createRuntimeNode(ResourceRef(), U_IGAME, RIF_INSTANCE, "world", nullptr, 0));
        world.node()->setLoaded(1);
        instance = refOf(createRenderInstanceNode(world, object, "square"));
        ResourceRef type = refOf(createRenderCameraNode(ResourceRef(), 0.0f, 90.0f, 1.0f, 100.0f, 0.0f, 1.0f, 0));
        static_cast<RenderCameraNode*>(type.node())->payload.fogEnable = 0.0f;
        camera = refOf(createRenderInstanceNode(world, type, "cam"));
        auto* cam = static_cast<RenderInstanceNode*>(camera.node());
        cam->payload.findBoneById(cam->payload.getBoneId("bone00"))->world.setIdentity();
        viewport = refOf(createViewportNode(0, 0, 0, 0, 1, 1));
        ASSERT_TRUE(gfx.activateCamera(viewport, camera));
        gfx.activateView(viewport, camera, 0, -1);
        gfx.showViewport(viewport, 0, 0);
    }

    // Frames until the view has warmed up and the last one is on the screen.
    GpuImage frames(int count) {
        for (int i = 0; i < count; ++i) {
            ++frameCounter;
            gfx.renderFrame();
        }
        std::int32_t pitch = 0;
        auto* bytes = static_cast<const std::uint8_t*>(gfx.device()->CaptureFrontBuffer(&pitch));
        GpuImage out(kWidth, kHeight, 0);
        if (bytes)
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(&out.at(0, y), bytes + static_cast<std::ptrdiff_t>(y) * pitch, kWidth * 4);
        gfx.device()->ReleaseFrontBuffer();
        return out;
    }

    RenderView* view() const { return gfx.findViewport(viewport)->findCamera(camera); }

    ResourceRef meshNode, textureNode, world, instance, camera, viewport;
};

// Marks the pixels within two of the edges of [x0, x1) x [y0, y1), which rasterisation and the
// texture's filtering (it repeats, so its edges blend with the opposite ones) may give either side.
void skipEdges(std::vector<std::uint8_t>& skip, int x0, int y0, int x1, int y1) {
    for (int y = y0 - 2; y < y1 + 2; ++y)
        for (int x = x0 - 2; x < x1 + 2; ++x)
            if (x >= 0 && y >= 0 && x < kWidth && y < kHeight && (x < x0 + 2 || x >= x1 - 2 || y < y0 + 2 || y >= y1 - 2))
                skip[static_cast<std::size_t>(y) * kWidth + x] = 1;
}

TEST_F(SceneDrawing, AViewDrawsTheTexturedMeshOfItsWorldOverTheFog) {
    showWorld(squareObject(-2.0f));
    // 2 m away with a 90 degree view the 2 m square spans half the height, 48 of 96 pixels.
    const GpuImage shown = frames(10);
    EXPECT_EQ(view()->collection()->batchCount(), 1);
    GpuImage expected(kWidth, kHeight, 0xFF000000u | kFog);
    std::vector<std::uint8_t> skip(kWidth * kHeight, 0);
    const int x0 = 40, y0 = 24, half = 24;
    for (int b = 0; b < 4; ++b) {
        const int bx = x0 + half * (b % 2), by = y0 + half * (b / 2);
        expected.fillRect(bx, by, bx + half, by + half, kBlocks[b]);
        skipEdges(skip, bx, by, bx + half, by + half);
    }
    EXPECT_EQ(gpuCompareImages("scene-view", shown, expected, 8, &skip), "");
}

TEST_F(SceneDrawing, NothingIsShownWhileTheViewWarmsUpAndAHiddenViewportDrawsNothing) {
    showWorld(squareObject(-2.0f));
    const GpuImage warming = frames(3);
    EXPECT_EQ(warming.at(64, 48), 0xFF000000u) << "no frame of the warm-up reaches the screen";
    frames(8);
    EXPECT_EQ(gfx.hideViewport(viewport), 0);
    const GpuImage hidden = frames(2);
    EXPECT_EQ(hidden.at(64, 48), 0xFF000000u | kFog) << "only the fog-coloured background";
    EXPECT_EQ(view()->collection()->batchCount(), 0) << "hiding a viewport releases what its views made";
}

TEST_F(SceneDrawing, AnInstanceThatGoesLeavesNoBatchAndItsTechniqueGoesAtTheNextFrame) {
    showWorld(squareObject(-2.0f));
    frames(10);
    ASSERT_EQ(view()->collection()->batchCount(), 1);
    EXPECT_EQ(RenderTechnique::cachedCount(), 1);
    delete instance.node();
    EXPECT_EQ(view()->collection()->batchCount(), 0) << "the node's records go with it";
    const GpuImage shown = frames(3);
    EXPECT_EQ(RenderTechnique::cachedCount(), 0);
    EXPECT_EQ(shown.at(64, 48), 0xFF000000u | kFog);
}

// The prelit material draws the vertex colour (the file's, in the specular) over the grey of the
// diffuse, so each square shows its own vertices' colour at half strength.
TEST_F(SceneDrawing, APrelitOldVersionMeshShowsItsVertexColours) {
    showWorld(prelitObject(-2.0f, 0xFFFF0000u, 0xFF00FF00u));
    const GpuImage shown = frames(10);
    ASSERT_EQ(view()->collection()->batchCount(), 1);
    GpuImage expected(kWidth, kHeight, 0xFF000000u | kFog);
    std::vector<std::uint8_t> skip(kWidth * kHeight, 0);
    expected.fillRect(40, 24, 64, 72, 0xFF800000u);
    expected.fillRect(64, 24, 88, 72, 0xFF008000u);
    skipEdges(skip, 40, 24, 64, 72);
    skipEdges(skip, 64, 24, 88, 72);
    EXPECT_EQ(gpuCompareImages("prelit-view", shown, expected, 8, &skip), "");
}

}  // namespace
