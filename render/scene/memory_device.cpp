/*
 * Implements the scene device in plain memory: buffers are vectors, and locking one returns a
 * pointer into it. Materials keep the flags, record or block they were made from, and all of them
 * start in make(), which gives them the device's current vertex format.
 */
#include "render/scene/memory_device.h"

#include "runtime/core/byteorder.h"

MemoryVertexBuffer::MemoryVertexBuffer(std::uint32_t count, std::uint32_t stride)
    : data(std::size_t{count} * stride), count_(count), stride_(stride) {}

void* MemoryVertexBuffer::lock(std::uint32_t first, std::uint32_t count) {
    // The sum is taken in 64 bits: first 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and
    // pass. A refused range is not counted in locks.
    if (std::uint64_t{first} + count > count_) return nullptr;
    ++locks;
    return data.data() + std::size_t{first} * stride_;
}

std::uint16_t* MemoryIndexBuffer::lockIndices(std::uint32_t first, std::uint32_t count) {
    // Counts are in indices, not triangles: a buffer for 2 triangles holds 6.
    if (std::uint64_t{first} + count > data.size()) return nullptr;
    return data.data() + first;
}

void MemoryMaterial::getParamBlock(const void** data, int* size) const {
    *data = block.empty() ? nullptr : block.data();
    *size = static_cast<int>(block.size());
}

void MemoryMaterial::getDiffuse(float* r, float* g, float* b, float* a) const {
    *r = diffuse[0], *g = diffuse[1], *b = diffuse[2], *a = diffuse[3];
}

void MemoryMaterial::setDiffuse(float r, float g, float b, float a) {
    diffuse[0] = r, diffuse[1] = g, diffuse[2] = b, diffuse[3] = a;
}

SceneVertexBuffer* MemorySceneDevice::createVertexBuffer(std::uint32_t count, std::uint32_t fvf, std::uint32_t flags) {
    // This total is not reset; beginFrame stores it, and the per-frame number is the difference.
    ++vertexBuffersMade;
    lastBufferFlags = flags;
    return new MemoryVertexBuffer(count, gpuFvfStride(fvf));
}

SceneIndexBuffer* MemorySceneDevice::createIndexBuffer(std::uint32_t triangles, std::uint32_t) {
    return new MemoryIndexBuffer(triangles);
}

MemoryMaterial* MemorySceneDevice::make(std::uint32_t creationFlags) const {
    auto* m = new MemoryMaterial;
    m->format = format;
    m->creationFlags = creationFlags;
    // The creation flag is mirrored in the state flags, so callers must settle the flags before
    // calling make().
    if (creationFlags & MCF_PRELIT) m->state |= MSF_PRELIT;
    return m;
}

SceneMaterial* MemorySceneDevice::createMaterial(std::uint32_t kind) {
    MemoryMaterial* m = make(0);
    m->kind = kind;
    return m;
}

SceneMaterial* MemorySceneDevice::createMaterialFromRecord(std::uint8_t* record, std::uint32_t extra) {
    std::uint32_t flags = extra | MCF_KEEP_BLOCK;
    // 0xFFFF at offset 56 means no lightmap; any other value makes the material prelit, as does
    // bit 1 at offset 40.
    if ((readU32(record + 40) & 2) || readU16(record + 56) != 0xFFFF) flags |= MCF_PRELIT;
    MemoryMaterial* m = make(flags);
    // The record must hold at least 136 bytes, as that many are copied whatever its contents.
    m->record.assign(record, record + 136);
    return m;
}

SceneMaterial* MemorySceneDevice::createMaterialFromBlock(const void* block, int size, std::uint32_t extra) {
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    // The block's own flags are read only when it has 12 bytes or more; a shorter one is still
    // stored but only extra counts. MCF_KEEP_BLOCK is removed last, so neither source can set it.
    MemoryMaterial* m = make(((size >= 12 ? readU32(bytes + 4) : 0) | extra) & ~MCF_KEEP_BLOCK);
    if (size > 0) m->block.assign(static_cast<const char*>(block), static_cast<std::size_t>(size));
    return m;
}
