// Until the OpenGL back end lands, asking for it says so.
#include "platform/gpu/gpu_local.h"

GpuSystem* gpuCreateGlSystem(const GpuSystemOptions&) {
    gpuSetLastError("the OpenGL back end is not built yet");
    return nullptr;
}
