// Texture files of any bytes loaded as the three texture resource kinds onto a recording device:
// level-coded JPEG and DDS levels uploaded a few rows at a time (DXT blocks copied, or decoded for a
// device without DXT, by the input's parity) and image files through stb_image and libjpeg.
#include "fuzz/fuzz_support.h"
#include "render/device/textures/texture.h"
#include "render/scene/memory_device.h"
#include "render/scene/meshes/render_resources.h"
#include "render/scene/meshes/texture_resource.h"

#include <memory>

namespace {

struct Device {
    GpuSystem* system = nullptr;
    GpuDevice* gpu = nullptr;
    TextureManager* manager = nullptr;

    explicit Device(bool dxt) {
        static const GpuFormat refused[] = {kGpuFmtDxt1, kGpuFmtDxt3, kGpuFmtDxt5};
        GpuSystemOptions o;
        o.backend = kGpuBackendRecording;
        if (!dxt) {
            o.refusedFormats = refused;
            o.refusedFormatCount = 3;
        }
        system = gpuCreateSystem(o);
        GpuPresentParameters p;
        p.backBufferWidth = p.backBufferHeight = 16;
        p.backBufferFormat = kGpuFmtX8R8G8B8;
        system->CreateDevice(0, kGpuDevHal, nullptr, kGpuCreateMixedVertexProcessing, &p, &gpu);
        manager = new TextureManager(gpu);
    }
};

MemorySceneDevice& scene() {
    static MemorySceneDevice d;
    return d;
}

void loadAs(const char* name, int kind, const std::uint8_t* data, std::size_t size) {
    if (!writeFuzzFile(name, data, size)) return;
    try {
        std::unique_ptr<RenderResource> r(createRenderResource(kind, 0, name, 0, 0, 0));
        if (auto* t = dynamic_cast<TextureResource*>(r.get()); t && t->texture()) {
            std::unique_ptr<RenderResource> copy(t->clone());
        }
    } catch (const FuzzFatal&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    static Device withDxt(true), withoutDxt(false);
    static bool started = [] {
        renderResourcesInit();
        setSceneDevice(&scene());
        return true;
    }();
    (void)started;
    Device& d = size & 1 ? withoutDxt : withDxt;
    chooseTextureFormats(*d.system, kGpuFmtX8R8G8B8);
    scene().textures = d.manager;
    loadAs("t.ptx", CRT_TEXTURE_PTX, data, size);
    loadAs("t.dds", CRT_TEXTURE_DDS, data, size);
    loadAs("t.img", CRT_TEXTURE_DX, data, size);
    d.manager->TrimPool(true);
    return 0;
}
