// The default data's frame on llvmpipe: what GameInit shows (the ground, the crate and the two
// street lamps of "system.rpk" lit by the sun and the lamps' lights, its three texts in the pixel
// font), made here from the data the build makes as GameInit makes it, and drawn a frame at a
// time through the scene engine on the OpenGL device; each frame ends with glFinish, so the
// card's work is in the time. Counter: the draw calls a frame makes (counted through libepoxy's
// function pointers).
#include "bench/scene_bench_world.h"
#include "framework/config_settings.h"
#include "framework/handles/handle_ops.h"
#include "framework/script_api/engine_values.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/instances/runtime_creators.h"
#include "render/scene/views/render_view.h"
#include "render/scene/views/view_collection.h"
#include "render/scene/views/viewport_root.h"
#include "resources/frame_counter.h"
#include "resources/runtime_nodes.h"
#include "tools/content_writer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <filesystem>
#include <tuple>

namespace {

// Draw calls, counted while a frame runs.
long g_draws = 0;
PFNGLDRAWELEMENTSBASEVERTEXPROC g_realElementsBase = nullptr;
PFNGLDRAWELEMENTSPROC g_realElements = nullptr;
PFNGLDRAWARRAYSPROC g_realArrays = nullptr;
void EPOXY_CALLSPEC countedElementsBase(GLenum m, GLsizei n, GLenum t, const void* i, GLint b) {
    ++g_draws;
    g_realElementsBase(m, n, t, i, b);
}
void EPOXY_CALLSPEC countedElements(GLenum m, GLsizei n, GLenum t, const void* i) {
    ++g_draws;
    g_realElements(m, n, t, i);
}
void EPOXY_CALLSPEC countedArrays(GLenum m, GLint f, GLsizei n) {
    ++g_draws;
    g_realArrays(m, f, n);
}

struct Scene {
    std::vector<ResourceRef> keep;
    bool ready = false;
};

Scene& scene() {
    static Scene s;
    return s;
}

ResourceRef packNode(std::uint32_t local) {
    ResourceRef r;
    r.bind(resourceEngine().idOf("system.rpk", local));
    return r;
}

// A render instance of type under parent at (x, y, z) metres.
ResourceRef place(const ResourceRef& parent, const ResourceRef& type, const char* name, float x, float y, float z) {
    ResourceRef inst = benchRefOf(createRenderInstanceNode(parent, type, name));
    const Vector3 at{x, y, z};
    RenderRef::setMatrix(inst, RenderRef::getBoneId(inst, "bone00"), nullptr, nullptr, &at);
    return inst;
}

bool setUpOnce() {
    Scene& s = scene();
    if (s.ready) return true;
    s.ready = true;
    startBenchEngine();
    std::string error;
    const std::filesystem::path content = std::filesystem::path(__FILE__).parent_path().parent_path() / "content";
    if (!writeDataFolder(content, ".", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    resourceEngine().registerPack("system.rpk");
    engineSettings().objectDetailAmp = 1.0f;
    engineSettings().gamma = 1.0f;
    engineValues().fogColour = 0x203C78;
    GfxEngine& gfx = gfxEngine();
    gfx.init(800, 600, 32, 1);
    ResourceRef owner = benchRefOf(createRuntimeNode(ResourceRef(), U_IGAME, RIF_INSTANCE, "gameinit", nullptr, 0));
    owner.node()->setLoaded(1);
    s.keep.push_back(owner);
    s.keep.push_back(place(owner, packNode(202), "ground", 0, 0, 0));
    s.keep.push_back(place(owner, packNode(212), "crate", 0, 0, 0));
    s.keep.push_back(place(owner, packNode(240), "sun", 0, 0, 0));
    for (float x : {-5.0f, 5.0f}) {
        s.keep.push_back(place(owner, packNode(222), "lamp_post", x, -1.2f, -9.0f));
        s.keep.push_back(place(owner, packNode(241), "lamp_light", x, 1.6f, -9.0f));
    }
    const ResourceRef font = packNode(232);
    for (auto [text, x, y, align] : {std::tuple{"Velmora", -0.97f, -0.95f, 2}, std::tuple{"60 fps", 0.97f, -0.95f, 0},
                                     std::tuple{"speed -- km/h  gear -", -0.97f, 0.9f, 2}}) {
        ResourceRef t;
        TextRef::create(t, owner, font, text, Vector3{x, y, 0}, nullptr, 0xFFFFFFFFu, 1.0f, static_cast<std::uint32_t>(align));
        s.keep.push_back(t);
    }
    ResourceRef viewport = benchRefOf(gfx.viewportCreate(0, 0.0f, 0.0f, 1.0f, 1.0f)), camera;
    gfx.cameraCreate(camera, owner, viewport, 0, 60.0f, 0.1f, 100.0f, 0.0f, 4.0f, 0, 0);
    gfx.viewportActivate(viewport, 0);
    s.keep.push_back(viewport);
    s.keep.push_back(camera);
    for (int i = 0; i < 20; ++i) {
        ++frameCounter;
        resourceEngine().processLoadQueue();
        resourceEngine().processUpdateQueue();
        // beginPump holds the loader until endPump, whatever it returns.
        if (gfx.beginPump())
            while (gfx.pumpOne()) {}
        gfx.endPump();
        gfx.renderFrame();
    }
    return true;
}

void frame() {
    ++frameCounter;
    resourceEngine().processUpdateQueue();
    gfxEngine().renderFrame();
    glFinish();
}

void DefaultDataFrame(benchmark::State& state) {
    if (!setUpOnce()) {
        state.SkipWithError("the default data could not be made");
        return;
    }
    for (auto _ : state) frame();
    g_realElementsBase = epoxy_glDrawElementsBaseVertex;
    g_realElements = epoxy_glDrawElements;
    g_realArrays = epoxy_glDrawArrays;
    epoxy_glDrawElementsBaseVertex = countedElementsBase;
    epoxy_glDrawElements = countedElements;
    epoxy_glDrawArrays = countedArrays;
    g_draws = 0;
    frame();
    epoxy_glDrawElementsBaseVertex = g_realElementsBase;
    epoxy_glDrawElements = g_realElements;
    epoxy_glDrawArrays = g_realArrays;
    state.counters["draw_calls"] = static_cast<double>(g_draws);
    state.counters["batches"] = 0;
    if (ViewportRoot* root = gfxEngine().nextViewport(nullptr))
        if (RenderView* view = GfxEngine::firstCamera(root)) state.counters["batches"] = view->collection()->batchCount();
}

BENCHMARK(DefaultDataFrame)->Unit(benchmark::kMillisecond);

}  // namespace
