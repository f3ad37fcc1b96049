// Mesh files through both readers (the whole-mesh and the run-time kinds) on the memory device, the
// bone text of the same bytes, and the engine's writer on whatever loaded: a damaged file is
// refused, never read past, never allowed to allocate what it does not hold.
#include "fuzz/fuzz_support.h"
#include "render/scene/memory_device.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/meshes/render_resources.h"

#include <memory>

namespace {
MemorySceneDevice& device() {
    static MemorySceneDevice d = [] {
        MemorySceneDevice m;
        m.format.setCount = 2;
        m.format.sets[0].channel = 0;
        m.format.sets[1].channel = -1;
        m.format.sets[1].scaleU = 2.0f;
        return m;
    }();
    return d;
}

void readAs(const char* name, int kind, const std::uint8_t* data, std::size_t size) {
    if (!writeFuzzFile(name, data, size)) return;
    try {
        std::unique_ptr<RenderResource> r(createRenderResource(kind, 0, name, 1, 0, 3));
        if (auto* m = dynamic_cast<MeshResourceSCX*>(r.get()); m && m->isReady()) {
            m->save("copy.scx");
            std::unique_ptr<RenderResource> copy(m->clone());
        }
    } catch (const FuzzFatal&) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    static bool started = [] {
        renderResourcesInit();
        setSceneDevice(&device());
        return true;
    }();
    (void)started;
    writeFuzzFile("m.bon", data, size);
    readAs("m.scx", CRT_MESH_SCX, data, size);
    readAs("m.scy", CRT_MESH_SCY, data, size);
    return 0;
}
