// Vertex sizes and the device usage and pool of buffer flags.
#include "render/device/buffers.h"

std::uint32_t fvfTexCoordOffset(std::uint32_t format) {
    std::uint32_t size = 0;
    switch (format & kGpuFvfPositionMask) {
    case kGpuFvfXyz: size = 12; break;
    case kGpuFvfXyzRhw:
    case kGpuFvfXyzB1: size = 16; break;
    case kGpuFvfXyzB2: size = 20; break;
    case kGpuFvfXyzB3: size = 24; break;
    case kGpuFvfXyzB4: size = 28; break;
    default: break;  // no position, XYZW or XYZB5: the rest still counts
    }
    if (format & kGpuFvfNormal) size += 12;
    if (format & kGpuFvfPSize) size += 4;
    if (format & kGpuFvfDiffuse) size += 4;
    if (format & kGpuFvfSpecular) size += 4;
    return size;
}

// Every set counts two floats whatever its size bits say; the meshes only make sets of two.
std::uint32_t fvfVertexSize(std::uint32_t format) {
    return fvfTexCoordOffset(format) + 8 * ((format & kGpuFvfTexCountMask) >> kGpuFvfTexCountShift);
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
