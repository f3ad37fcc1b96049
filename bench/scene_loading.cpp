// Loading 100 meshes and 100 level-coded JPEG textures through the loader thread and the pump, to
// ready device data, against the raw read of the same files' bytes through the same loader in the
// same run.
#include "platform/gpu/gpu.h"
#include "render/device/textures/texture.h"
#include "render/scene/memory_device.h"
#include "render/scene/meshes/render_resources.h"
#include "render/scene/meshes/texture_resource.h"
#include "resources/frame_counter.h"
#include "runtime/core/memory.h"
#include "runtime/core/sync.h"
#include "runtime/files/loader.h"
#include "runtime/files/osfile.h"
#include "runtime/files/vfs.h"
#include "tools/mesh_writer.h"
#include "tools/texture_writer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Two benchmarks share one set-up, which starts the loader, makes a device on the recording back
// end, writes the mesh and texture files to the working folder and leaves their names in g_meshes
// and g_textures. The first makes a render resource for each name and runs the pump until all are
// ready. The second asks Vfs for the same names and waits for the callbacks. Both count 2 * kEach
// items an iteration, so their rates can be compared directly.
constexpr int kEach = 100;
std::vector<std::string> g_meshes, g_textures;
MemorySceneDevice g_device;
GpuSystem* g_system = nullptr;
GpuDevice* g_gpu = nullptr;

void put(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A grid of 32 x 32 quads.
std::string gridMesh(int seed) {
    std::vector<MeshFileVertex> v;
    std::vector<std::uint16_t> idx;
    for (int y = 0; y <= 32; ++y)
        for (int x = 0; x <= 32; ++x) {
            MeshFileVertex m;
            // The height depends on seed % 7 alone, so seeds 0 and 7 give the same geometry.
            m.position[0] = static_cast<float>(x), m.position[1] = static_cast<float>(seed % 7), m.position[2] = static_cast<float>(y);
            m.uv[0][0] = x / 32.0f, m.uv[0][1] = y / 32.0f;
            v.push_back(m);
        }
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // A row holds 33 vertices, so a is the quad's first corner, a + 1 the next in x and a
            // + 33 the next in y. The last quad has a = 31 * 33 + 31 = 1054 and reaches index
            // 1088, the last of the 33 * 33 vertices, well within 16 bits.
            const auto a = static_cast<std::uint16_t>(y * 33 + x);
            // Two triangles share the diagonal from a to a + 34; the first quad gives 0, 1, 34 and
            // 0, 34, 33.
            for (std::uint16_t i : {a, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 34), a,
                                    static_cast<std::uint16_t>(a + 34), static_cast<std::uint16_t>(a + 33)})
                idx.push_back(i);
        }
    MeshFileWriter w;
    w.material("").staticPart(0).vertices(kMeshVertexPosition | kMeshVertexNormal | kMeshVertexTexSet0, v).indices(idx);
    return w.build();
}

// The flag lets either benchmark run first, or alone, and keeps the starts and the file writing
// from happening twice. Both call this before their timed loop.
void setUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    initSemaphoreTable();
    initTempFolder();
    AsyncLoader::start();
    Vfs::init();
    renderResourcesInit();
    GpuSystemOptions o;
    o.backend = kGpuBackendRecording;
    g_system = gpuCreateSystem(o);
    GpuPresentParameters p;
    p.backBufferWidth = p.backBufferHeight = 64;
    p.backBufferFormat = kGpuFmtX8R8G8B8;
    g_system->CreateDevice(0, kGpuDevHal, nullptr, kGpuCreateMixedVertexProcessing, &p, &g_gpu);
    chooseTextureFormats(*g_system, kGpuFmtX8R8G8B8);
    g_device.textures = new TextureManager(g_gpu);
    g_device.format.setCount = 1;
    g_device.format.sets[0].channel = 0;
    setSceneDevice(&g_device);
    for (int i = 0; i < kEach; ++i) {
        g_meshes.push_back("bench" + std::to_string(i) + ".scx");
        put(g_meshes.back(), gridMesh(i));
        TextureImage image{128, 128, {}};
        // The product wraps at 32 bits and the shift leaves 24, so the noise never touches the
        // opaque alpha: k = 1 gives 0xFF9E3779. The pixels do not depend on i, so every texture
        // has the same picture.
        for (std::uint32_t k = 0; k < 128 * 128; ++k) image.pixels.push_back(0xFF000000u | (k * 2654435761u >> 8));
        g_textures.push_back("bench" + std::to_string(i) + ".ptx");
        put(g_textures.back(), PtxWriter().levelsOf(image, 4, true, 85).build());
    }
}

void BM_BackgroundLoadOfMeshesAndTextures(benchmark::State& state) {
    setUpOnce();
    for (auto _ : state) {
        std::vector<RenderResource*> all;
        for (int i = 0; i < kEach; ++i) {
            all.push_back(createRenderResource(CRT_MESH_SCX, 1, g_meshes[i].c_str(), 0, 0, 0));
            all.push_back(createRenderResource(CRT_TEXTURE_PTX, 1, g_textures[i].c_str(), 0, 0, 0));
        }
        // Each pass stands for one frame. endPump runs whatever beginPump returned, and ready
        // starts true and is cleared by a single resource without RRF_READY.
        for (bool ready = false; !ready;) {
            ++frameCounter;
            if (RenderPump::beginPump())
                while (RenderPump::pumpOne()) {
                }
            RenderPump::endPump();
            ready = true;
            for (RenderResource* r : all) ready &= (r->flags & RRF_READY) != 0;
            if (!ready) std::this_thread::yield();
        }
        // The deletes lie inside the timed loop, so releasing the resources is part of the figure.
        for (RenderResource* r : all) delete r;
    }
    state.SetItemsProcessed(state.iterations() * 2 * kEach);
}
BENCHMARK(BM_BackgroundLoadOfMeshesAndTextures)->Unit(benchmark::kMillisecond);

void BM_RawReadOfTheSameFiles(benchmark::State& state) {
    setUpOnce();
    // Static, so that the callback needs no capture and can be passed as a plain function; atomic,
    // because this thread polls it while callbacks add to it.
    static std::atomic<int> arrived{0};
    for (auto _ : state) {
        arrived = 0;
        auto done = [](void*, int, void* buffer, int) {
            // The buffer is freed before the count goes up, so once the wait below ends, every
            // buffer counted has been released.
            memFree(buffer);
            ++arrived;
        };
        int asked = 0;
        for (int i = 0; i < kEach; ++i)
            for (const std::string* name : {&g_meshes[i], &g_textures[i]}) {
                while (Vfs::loadAsync(name->c_str(), nullptr, done, nullptr, 0) == -5) std::this_thread::yield();
                ++asked;
            }
        while (arrived.load() < asked) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kEach);
}
BENCHMARK(BM_RawReadOfTheSameFiles)->Unit(benchmark::kMillisecond);

}  // namespace
