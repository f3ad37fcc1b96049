// A view over 10,000 instances: the collection (detail levels, culling against the view's sphere
// and frustum, the batches' upkeep, the lights and light sets) and the drawing of its queues, a
// frame at a time, on the recording back end, so that no GPU time is in the figure. The instances
// stand on a grid of game objects 4 m apart around the camera, so that most lie outside its view.
// Still: the camera does not move (what is culled stays culled). Turning: it turns 2 degrees a
// frame, so that what the view reaches changes every frame and batches come and go within the
// budgets. Counters per frame: the share of the game objects culled, the batches kept and the draws
// the queues sent to the device.
#include "bench/scene_bench_world.h"
#include "framework/config_settings.h"
#include "framework/script_api/engine_values.h"
#include "platform/gpu/gpu_recording.h"
#include "render/device/c3dlow.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/instances/runtime_creators.h"
#include "render/scene/meshes/render_resources.h"
#include "render/scene/views/render_view.h"
#include "render/scene/views/view_collection.h"
#include "render/scene/views/viewport_root.h"
#include "resources/frame_counter.h"
#include "resources/runtime_nodes.h"
#include "resources/typed/render_object_node.h"
#include "resources/typed/render_type_nodes.h"
#include "runtime/core/memory.h"
#include "tools/scene_content.h"
#include "tools/texture_writer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fstream>

namespace {

constexpr int kSide = 100;  // 100 x 100 game objects
constexpr float kSpacing = 4.0f;

void put(const char* name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ResourceNode* defined(int type, const std::string& text) {
    void* block = memAlloc(static_cast<std::ptrdiff_t>(text.size() + 1));
    std::memcpy(block, text.c_str(), text.size() + 1);
    ResourceNode* n = createRuntimeNode(ResourceRef(), type, 0, "bench", block, text.size() + 1);
    n->use(0x80000000, 1000.0f, 0.0f);
    return n;
}

struct World {
    ResourceRef world, camera, viewport;
    RenderView* view = nullptr;
    Matrix44* cameraMatrix = nullptr;
};

World& world() {
    static World w;
    return w;
}

// A frame as the main loop runs it; the recorder forgets the frame before, so that its lists
// stay a frame long.
void frame() {
    ++frameCounter;
    resourceEngine().processUpdateQueue();
    if (GpuRecorder* r = gpuRecorderOf(c3dDevice())) r->clear();
    gfxEngine().renderFrame();
}

void setUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    startBenchEngine();
    engineSettings().objectDetailAmp = 1.0f;
    GfxEngine& gfx = gfxEngine();
    gfx.deviceOptions.backend = kGpuBackendRecording;
    // A small target of the game's aspect: the recording device clears and keeps its pixels, which
    // would otherwise outweigh the view.
    gfx.init(128, 96, 32, 1);

    // Three kinds of thing, each a small lit box with a texture of its own.
    ResourceRef kinds[3];
    for (int k = 0; k < 3; ++k) {
        std::string mesh, error;
        meshFileOfText("box 0 0.5 0 0.5 0.5 0.5\n", &mesh, &error);
        const std::string meshFile = "kind" + std::to_string(k) + ".scx", textureFile = "kind" + std::to_string(k) + ".dds";
        put(meshFile.c_str(), mesh);
        TextureImage image{16, 16, std::vector<std::uint32_t>(256, 0xFF404040u + 0x202020u * static_cast<std::uint32_t>(k))};
        put(textureFile.c_str(), ddsOf(image, "DXT1", 1, 1));
        auto* object = static_cast<RenderObjectNode*>(defined(U_TROBJECT, "\r\n"));
        object->payload.mesh.set(defined(U_MESH, "sourcefile " + meshFile + "\r\n"));
        object->payload.textures.resize(1);
        object->payload.textures[0].set(defined(U_TEXTURE, "sourcefile " + textureFile + "\r\n"));
        kinds[k] = benchRefOf(object);
    }
    World& w = world();
    w.world = benchRefOf(createRuntimeNode(ResourceRef(), U_IGAME, RIF_INSTANCE, "world", nullptr, 0));
    w.world.node()->setLoaded(1);
    BoundVolume& wb = static_cast<InstanceNode*>(w.world.node())->bound;
    wb.mode = kBoundBox;
    wb.v[3] = wb.v[4] = wb.v[5] = kSide * kSpacing;
    for (int i = 0; i < kSide * kSide; ++i) {
        const float x = (static_cast<float>(i % kSide) - kSide / 2) * kSpacing, z = (static_cast<float>(i / kSide) - kSide / 2) * kSpacing;
        ResourceRef o = benchRefOf(createRuntimeNode(w.world, U_IGAME, RIF_INSTANCE, "obj", nullptr, 0));
        o.node()->setLoaded(1);
        BoundVolume& b = static_cast<InstanceNode*>(o.node())->bound;
        b.mode = kBoundSphere;
        b.v[0] = x, b.v[2] = z;
        b.v[3] = b.v[4] = b.v[5] = 1.0f;
        auto* inst = static_cast<RenderInstanceNode*>(createRenderInstanceNode(o, kinds[i % 3], "thing"));
        BoneEntry* e = inst->payload.findBoneById(inst->payload.getBoneId("bone00"));
        e->world.setIdentity();
        e->world.at(3, 0) = x * 10, e->world.at(3, 2) = z * 10;
    }
    ResourceRef type = benchRefOf(createRenderCameraNode(ResourceRef(), 0.0f, 60.0f, 0.1f, 100.0f, 0.0f, 1.0f, 0));
    w.camera = benchRefOf(createRenderInstanceNode(w.world, type, "cam"));
    auto* cam = static_cast<RenderInstanceNode*>(w.camera.node());
    w.cameraMatrix = &cam->payload.findBoneById(cam->payload.getBoneId("bone00"))->world;
    w.cameraMatrix->setIdentity();
    w.cameraMatrix->at(3, 1) = 15.0f;  // 1.5 m up
    ResourceRef light = benchRefOf(defined(U_TRLIGHT, "type directional\r\ndirection 0.3 -1 -0.5\r\ndiffuse 1 0.6 0.6 0.6\r\n"));
    createRenderInstanceNode(w.world, light, "sun");
    w.viewport = benchRefOf(createViewportNode(0, 0, 0, 0, 1, 1));
    gfx.activateCamera(w.viewport, w.camera);
    gfx.activateView(w.viewport, w.camera, 0, -1);
    gfx.showViewport(w.viewport, 0, 0);
    w.view = gfx.findViewport(w.viewport)->findCamera(w.camera);
    for (int i = 0; i < 8; ++i) frame();
}

void report(benchmark::State& state) {
    const ViewCollection::Counts& c = world().view->collection()->counts();
    state.counters["culled_share"] = static_cast<double>(c.culled) / (kSide * kSide);
    state.counters["batches"] = world().view->collection()->batchCount();
    GpuRecorder* r = gpuRecorderOf(c3dDevice());
    state.counters["draws"] = r ? static_cast<double>(r->draws().size()) : 0.0;
}

void Still(benchmark::State& state) {
    setUpOnce();
    for (auto _ : state) frame();
    report(state);
}

void Turning(benchmark::State& state) {
    setUpOnce();
    float yaw = 0.0f;
    Matrix44& m = *world().cameraMatrix;
    for (auto _ : state) {
        yaw += 2.0f * 3.14159265f / 180.0f;
        m.at(0, 0) = std::cos(yaw), m.at(0, 2) = -std::sin(yaw);
        m.at(2, 0) = std::sin(yaw), m.at(2, 2) = std::cos(yaw);
        frame();
    }
    report(state);
}

BENCHMARK(Still)->Unit(benchmark::kMillisecond);
BENCHMARK(Turning)->Unit(benchmark::kMillisecond);

}  // namespace
