// Saved material parameter blocks of any bytes rebuilt into materials on a recording device, and
// each material that a block yields drawn in every mode, copied and destroyed.
#include "fuzz/fuzz_support.h"
#include "platform/gpu/gpu_recording.h"
#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"
#include "render/device/materials/material_registry.h"

#include <cstdlib>

namespace {
C3DLow* device() {
    static C3DLow* low = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);  // the recording back end draws nowhere
        GpuSystemOptions o;
        o.backend = kGpuBackendRecording;
        C3DLow* l = createC3DLow(o);
        l->Create(64, 48, 32, true);
        // The working folder has no shader files; the classes with programs are made all the same,
        // so that their passes run too.
        techniqueLevels(kEntryTexBump).base = 0;
        techniqueLevels(kEntryTexBumpSpecular).base = 0;
        return l;
    }();
    return low;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    C3DLow* low = device();
    if (!c3dDevice()) return 0;
    // The entries one by one, as a reader walks them.
    for (std::size_t at = 12; at < size;) {
        MaterialParam p;
        std::size_t used = p.Read(data + at, size - at);
        if (used == 0) break;
        at += used;
    }
    CMaterial* m = low->CreateMaterialFromBlock(data, size, size & 1 ? MCF_PRELIT : 0);
    if (!m) return 0;
    MaterialVertexFormat format;
    m->GetVertexFormat(format);
    c3dDevice()->BeginScene();
    for (int mode : {0, 1, 3, 5, 9}) {
        int n = low->BeginMaterial(m, mode);
        for (int pass = 0; pass < n; ++pass) low->SetMaterialPass(m, pass);
        if (n > 0) low->EndMaterial(m);
    }
    c3dDevice()->EndScene();
    if (GpuRecorder* r = gpuRecorderOf(c3dDevice())) r->clear();
    CMaterial* copy = m->Duplicate();
    copy->Delete(1);
    m->Delete(1);
    return 0;
}
