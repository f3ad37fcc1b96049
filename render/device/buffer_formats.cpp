// Vertex sizes and the device usage and pool of buffer flags.
#include "render/device/buffers.h"

// The GPU layer's stride counts each texture-coordinate set by its size bits, as the vertex
// layouts of the meshes lay them out; a buffer's stride must be that same size.
std::uint32_t fvfVertexSize(std::uint32_t format) { return gpuFvfStride(format); }

std::uint32_t fvfTexCoordOffset(std::uint32_t format) {
    return gpuFvfStride(format & ~(kGpuFvfTexCountMask | 0xFFFF0000u));
}

std::uint32_t bufferUsage(std::uint32_t flags) {
    std::uint32_t usage = 0;
    if (flags & kBufferWriteOnly)
        usage = kGpuUsageWriteOnly;
    else if (flags & kBufferDynamic)
        usage = kGpuUsageDynamic | kGpuUsageWriteOnly;
    if (flags & kBufferSystemMemory) usage = 0;
    if (flags & kBufferSoftwareProcessing) usage |= kGpuUsageSoftwareProcessing;
    return usage;
}

GpuPool bufferPool(std::uint32_t flags) {
    if (flags & kBufferSystemMemory) return kGpuPoolSystemMem;
    return flags & kBufferDynamic ? kGpuPoolDefault : kGpuPoolManaged;
}
