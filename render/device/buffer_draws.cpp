// Buffers through the device layer: their making, with the flags the device needs, and the draws
// that take them directly.
#include "render/device/c3dlow.h"

#include "render/device/shaders/shaders.h"

namespace {
// What a request may ask for: blending or a vertex shader become software vertex processing on a
// device that cannot do them.
std::uint32_t requestFlags(std::uint32_t flags, const GpuCaps& caps) {
    if (flags & kBufferNeedsBlending) {
        flags &= ~kBufferNeedsBlending;
        if (caps.maxVertexBlendMatrices < 3) flags |= kBufferSoftwareProcessing;
    }
    if (flags & kBufferNeedsVertexShader) {
        flags &= ~kBufferNeedsVertexShader;
        if (caps.vertexShaderVersion < gpuVsVersion(1, 1)) flags |= kBufferSoftwareProcessing;
    }
    return flags;
}
}  // namespace

VertexBuffer* C3DLow::CreateVertexBuffer(int count, std::uint32_t format, std::uint32_t flags) {
    if (!vertexBuffers_ || count < 0) return nullptr;
    return vertexBuffers_->Create(static_cast<std::uint32_t>(count), format, requestFlags(flags, caps_));
}

IndexBuffer* C3DLow::CreateIndexBuffer(int triangles, std::uint32_t flags) {
    if (!indexBuffers_ || triangles < 0) return nullptr;
    return indexBuffers_->Create(static_cast<std::uint32_t>(triangles), requestFlags(flags, caps_));
}

void C3DLow::DrawIndexed(VertexBuffer* vertices, IndexBuffer* indices, int vertexCount, int triangleCount,
                         int baseVertex, int startIndex) {
    if (!device_ || !vertices || !indices) return;
    device_->SetStreamSource(0, vertices->buffer, 0, vertices->stride);
    device_->SetIndices(indices->buffer);
    device_->DrawIndexedPrimitive(kGpuPtTriangleList, baseVertex, 0, static_cast<std::uint32_t>(vertexCount),
                                  static_cast<std::uint32_t>(startIndex), static_cast<std::uint32_t>(triangleCount));
}

void C3DLow::DrawBuffers(VertexBuffer* vertices, IndexBuffer* indices) {
    if (!vertices || !indices) return;
    DrawIndexed(vertices, indices, static_cast<int>(vertices->count), static_cast<int>(indices->triangleCount),
                static_cast<int>(vertices->appendPosition), 0);
}

void C3DLow::DrawGeometry(const GeometryRange* range) {
    // A range without a vertex buffer (the null mesh's) draws nothing.
    if (!device_ || !range || !range->vertices) return;
    if (constants_) constants_->Upload();
    VertexBuffer* vb = range->vertices;
    // Objects drawn one after another mostly share their buffer: what the device holds already
    // is not sent again (asking costs less than telling, and the device hears only changes).
    std::uint32_t fvf = 0;
    if (device_->GetFVF(&fvf) != kGpuOk || fvf != vb->format) device_->SetFVF(vb->format);
    GpuVertexBuffer* stream = nullptr;
    std::uint32_t offset = 0, stride = 0;
    bool bound = device_->GetStreamSource(0, &stream, &offset, &stride) == kGpuOk && stream == vb->buffer &&
                 offset == 0 && stride == vb->stride;
    if (stream) stream->Release();
    if (!bound) device_->SetStreamSource(0, vb->buffer, 0, vb->stride);
    if (range->primitiveCount == 0) return;
    std::int32_t base = range->baseVertex + static_cast<std::int32_t>(vb->appendPosition);
    if (range->indices) {
        device_->SetIndices(range->indices->buffer);
        device_->DrawIndexedPrimitive(kGpuPtTriangleList, base, 0, range->vertexCount,
                                      static_cast<std::uint32_t>(range->startIndex), range->primitiveCount);
    } else {
        device_->DrawPrimitive(kGpuPtTriangleList, static_cast<std::uint32_t>(base), range->primitiveCount);
    }
}
