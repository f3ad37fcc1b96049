// A small world for the scene engine's drawing tests: a world node whose render instances are
// meshes read from our own files (squares facing the camera, with a texture of four blocks or of
// one colour), lights of light types read from their definition texts, and a camera at the origin
// looking along -z in a viewport over the whole screen; frames are drawn through llvmpipe and read
// back from the screen.
#pragma once

#include "framework/config_settings.h"
#include "framework/script_api/engine_values.h"
#include "platform/gpu/gpu_image.h"
#include "render/device/c3dlow.h"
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
#include <string>

// A game object with a payload of its own, as the world's objects have; collection walks into it.
class WorldObject : public PooledInstanceNode {
public:
    using PooledInstanceNode::PooledInstanceNode;
    NodePayload* getPayload(float) override { return &payload; }
    NodePayload payload;
};

inline ResourceNode* makeWorldObject(const ResourceDescriptor& d, const BoundVolume* bound, int extra) {
    return new (std::nothrow) WorldObject(d, bound, extra);
}

// The screen of the tests and its background (the fog colour).
inline constexpr int kWidth = 128, kHeight = 96;
inline constexpr std::uint32_t kFog = 0x204060;

class SceneWorldTest : public SceneEngineTest {
protected:
    void SetUp() override {
        width = kWidth;
        height = kHeight;
        SceneEngineTest::SetUp();
        resourceEngine().setNodeMaker(U_IGAME, makeWorldObject);
        engineSettings().objectDetailAmp = 1.0f;
        engineValues().fogColour = kFog;
        frameCounter = 1;
        world = refOf(createRuntimeNode(ResourceRef(), U_IGAME, RIF_INSTANCE, "world", nullptr, 0));
        world.node()->setLoaded(1);
    }

    // A node of type read at once from its definition text.
    static ResourceNode* defined(int type, const std::string& text, const ResourceRef& parent = ResourceRef()) {
        void* block = memAlloc(static_cast<std::ptrdiff_t>(text.size() + 1));
        std::memcpy(block, text.c_str(), text.size() + 1);
        ResourceNode* n = createRuntimeNode(parent, type, 0, "test", block, text.size() + 1);
        n->use(0x80000000, 1000.0f, 0.0f);
        return n;
    }

    // File vertex at (x, y, z) metres with texture coordinates u, v, facing +z.
    static MeshFileVertex at(float x, float y, float z, float u, float v) {
        MeshFileVertex m;
        m.position[0] = x * 100, m.position[1] = y * 100, m.position[2] = z * 100;
        m.normal[0] = 0, m.normal[1] = 0, m.normal[2] = 1;
        m.uv[0][0] = u, m.uv[0][1] = v;
        return m;
    }

    // A mesh node of a square of side 2 * half metres centred at (x, y, z) facing the camera, with
    // a material of the given parameter block.
    ResourceNode* squareMesh(const std::string& file, const std::string& material, float x, float y, float z, float half = 1) {
        MeshFileWriter w;
        w.material(material).staticPart(0);
        w.vertices(kMeshVertexPosition | kMeshVertexNormal | kMeshVertexDiffuse | kMeshVertexTexSet0,
                   {at(x - half, y + half, z, 0, 0), at(x + half, y + half, z, 1, 0), at(x + half, y - half, z, 1, 1),
                    at(x - half, y - half, z, 0, 1)});
        w.indices({0, 3, 2, 0, 2, 1});
        writeWholeFile(file.c_str(), w.build());
        return defined(U_MESH, "sourcefile " + file + "\r\n");
    }

    // A texture node of one colour (ARGB), or of four blocks.
    ResourceNode* plainTexture(const std::string& file, std::uint32_t colour) {
        TextureImage image{16, 16, std::vector<std::uint32_t>(256, colour)};
        writeWholeFile(file.c_str(), ddsOf(image, "DXT1", 1, 1));
        return defined(U_TEXTURE, "sourcefile " + file + "\r\n");
    }

    // A render object of the mesh node with one texture node (none when null) and flags.
    ResourceRef renderObject(ResourceNode* mesh, ResourceNode* texture, std::uint32_t flags = 0) {
        auto* object = static_cast<RenderObjectNode*>(defined(U_TROBJECT, "\r\n"));
        object->payload.mesh.set(mesh);
        if (texture) {
            object->payload.textures.resize(1);
            object->payload.textures[0].set(texture);
        }
        object->payload.flags = flags;
        return refOf(object);
    }

    // A render instance of type under parent (the world by default), placed at (x, y, z) metres.
    ResourceRef instanceOf(const ResourceRef& type, float x = 0, float y = 0, float z = 0, const char* name = "inst",
                           const ResourceRef* parent = nullptr) {
        auto* node = static_cast<RenderInstanceNode*>(createRenderInstanceNode(parent ? *parent : world, type, name));
        if (!node) return ResourceRef();
        BoneEntry* e = node->payload.findBoneById(node->payload.getBoneId("bone00"));
        e->world.setIdentity();
        e->world.at(3, 0) = x * 10, e->world.at(3, 1) = y * 10, e->world.at(3, 2) = z * 10;
        return refOf(node);
    }

    // A camera at the origin looking along -z over the whole screen (90 degrees, far 100 m), no fog.
    void showCamera(float aov = 90.0f, int occlusion = 0) {
        ResourceRef type = refOf(createRenderCameraNode(ResourceRef(), 0.0f, aov, 1.0f, 100.0f, 0.0f, 1.0f, occlusion));
        static_cast<RenderCameraNode*>(type.node())->payload.fogEnable = 0.0f;
        camera = refOf(createRenderInstanceNode(world, type, "cam"));
        auto* cam = static_cast<RenderInstanceNode*>(camera.node());
        cam->payload.findBoneById(cam->payload.getBoneId("bone00"))->world.setIdentity();
        viewport = refOf(createViewportNode(0, 0, 0, 0, 1, 1));
        ASSERT_TRUE(gfx.activateCamera(viewport, camera));
        gfx.activateView(viewport, camera, 0, -1);
        gfx.showViewport(viewport, 0, 0);
    }

    // Frames until the last one is on the screen; before each, the resource engine's updates run,
    // as in the main loop.
    GpuImage frames(int count) {
        for (int i = 0; i < count; ++i) {
            ++frameCounter;
            resourceEngine().processUpdateQueue();
            gfx.renderFrame();
        }
        std::int32_t pitch = 0;
        auto* bytes = static_cast<const std::uint8_t*>(gfx.device()->CaptureFrontBuffer(&pitch));
        GpuImage out(kWidth, kHeight, 0);
        if (bytes)
            for (int y = 0; y < kHeight; ++y) std::memcpy(&out.at(0, y), bytes + static_cast<std::ptrdiff_t>(y) * pitch, kWidth * 4);
        gfx.device()->ReleaseFrontBuffer();
        return out;
    }

    RenderView* view() const { return gfx.findViewport(viewport)->findCamera(camera); }

    ResourceRef world, camera, viewport;
};

// The red, green and blue of an ARGB pixel.
inline int redOf(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int greenOf(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int blueOf(std::uint32_t p) { return static_cast<int>(p & 0xFF); }
