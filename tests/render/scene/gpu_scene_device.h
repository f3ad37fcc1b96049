// The scene's device interface over the GPU layer's OpenGL device, for the image tests until the
// device layer implements it: buffers are the layer's MANAGED vertex and index buffers, materials
// the memory device's, textures the manager's.
#pragma once

#include "platform/gpu/gpu.h"
#include "render/device/textures/texture.h"
#include "render/scene/memory_device.h"

// Adapts a GpuDevice to the scene's device interface. The create calls turn counts of vertices or
// triangles into byte sizes and wrap the resulting buffer in an object that remembers its
// capacity. That wrapper takes over the buffer's reference and releases it when destroyed, and its
// locks are given in elements and converted to bytes. What is not overridden here comes from
// MemorySceneDevice.
class GpuSceneVertexBuffer : public SceneVertexBuffer {
public:
    GpuSceneVertexBuffer(GpuVertexBuffer* b, std::uint32_t count, std::uint32_t stride) : buffer(b), count_(count), stride_(stride) {}
    ~GpuSceneVertexBuffer() override { buffer->Release(); }
    void* lock(std::uint32_t first, std::uint32_t count) override {
        void* p = nullptr;
        // The sum is made in 64 bits because in 32 it could wrap: first 0xFFFFFFFF with count 2
        // would come out as 1 and pass.
        if (std::uint64_t{first} + count > count_) return nullptr;
        return buffer->Lock(first * stride_, count * stride_, &p, 0) == kGpuOk ? p : nullptr;
    }
    void unlock() override { buffer->Unlock(); }
    std::uint32_t vertexCapacity() const override { return count_; }
    std::uint32_t stride() const override { return stride_; }
    GpuVertexBuffer* buffer;

private:
    std::uint32_t count_, stride_;
};

class GpuSceneIndexBuffer : public SceneIndexBuffer {
public:
    GpuSceneIndexBuffer(GpuIndexBuffer* b, std::uint32_t count) : buffer(b), count_(count) {}
    ~GpuSceneIndexBuffer() override { buffer->Release(); }
    std::uint16_t* lockIndices(std::uint32_t first, std::uint32_t count) override {
        void* p = nullptr;
        if (std::uint64_t{first} + count > count_) return nullptr;
        // Indices are 16 bits wide, so offsets and lengths double on the way to bytes.
        return buffer->Lock(first * 2, count * 2, &p, 0) == kGpuOk ? static_cast<std::uint16_t*>(p) : nullptr;
    }
    void unlockIndices() override { buffer->Unlock(); }
    std::uint32_t indexCapacity() const override { return count_; }
    GpuIndexBuffer* buffer;

private:
    std::uint32_t count_;
};

class GpuSceneDevice : public MemorySceneDevice {
public:
    // The device is borrowed: no reference is taken or released here, so it must outlive this
    // object.
    explicit GpuSceneDevice(GpuDevice* d) : gpu(d) {}
    SceneVertexBuffer* createVertexBuffer(std::uint32_t count, std::uint32_t fvf, std::uint32_t flags) override {
        // Counted before the attempt, so a failed creation counts too.
        ++vertexBuffersMade;
        lastBufferFlags = flags;
        const std::uint32_t stride = gpuFvfStride(fvf);
        GpuVertexBuffer* b = nullptr;
        if (gpu->CreateVertexBuffer(count * stride, kGpuUsageWriteOnly, fvf, kGpuPoolManaged, &b) != kGpuOk) return nullptr;
        return new GpuSceneVertexBuffer(b, count, stride);
    }
    SceneIndexBuffer* createIndexBuffer(std::uint32_t triangles, std::uint32_t) override {
        GpuIndexBuffer* b = nullptr;
        // A triangle is three indices of two bytes: 10 triangles need 60 bytes and give a capacity
        // of 30.
        if (gpu->CreateIndexBuffer(triangles * 6, kGpuUsageWriteOnly, kGpuFmtIndex16, kGpuPoolManaged, &b) != kGpuOk)
            return nullptr;
        return new GpuSceneIndexBuffer(b, triangles * 3);
    }
    GpuDevice* gpu;
};
