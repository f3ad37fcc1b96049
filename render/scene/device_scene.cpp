#include "render/scene/device_scene.h"

#include "render/device/buffers.h"
#include "render/device/c3dlow.h"
#include "render/scene/texture.h"

namespace {

class DeviceVertexBuffer final : public SceneVertexBuffer {
public:
    explicit DeviceVertexBuffer(VertexBuffer* b) : buffer(b) {}
    ~DeviceVertexBuffer() override { delete buffer; }
    void* lock(std::uint32_t first, std::uint32_t count) override {
        void* out = nullptr;
        return buffer->Lock(first, count, &out, 0) ? out : nullptr;
    }
    void unlock() override { buffer->Unlock(); }
    std::uint32_t vertexCapacity() const override { return buffer->count; }
    std::uint32_t stride() const override { return buffer->stride; }
    VertexBuffer* buffer;
};

class DeviceIndexBuffer final : public SceneIndexBuffer {
public:
    explicit DeviceIndexBuffer(IndexBuffer* b) : buffer(b) {}
    ~DeviceIndexBuffer() override { delete buffer; }
    std::uint16_t* lockIndices(std::uint32_t first, std::uint32_t count) override {
        void* out = nullptr;
        return buffer->Lock(first, count, &out, 0) ? static_cast<std::uint16_t*>(out) : nullptr;
    }
    void unlockIndices() override { buffer->Unlock(); }
    std::uint32_t indexCapacity() const override { return buffer->indexCount; }
    IndexBuffer* buffer;
};

}  // namespace

DeviceSceneDevice::DeviceSceneDevice(C3DLow* d) : device(d) {}

DeviceSceneDevice::~DeviceSceneDevice() = default;

SceneVertexBuffer* DeviceSceneDevice::createVertexBuffer(std::uint32_t count, std::uint32_t fvf, std::uint32_t flags) {
    lastBufferFlags = flags;
    VertexBuffer* b = device ? device->CreateVertexBuffer(static_cast<int>(count), fvf, flags) : nullptr;
    return b ? new DeviceVertexBuffer(b) : nullptr;
}

SceneIndexBuffer* DeviceSceneDevice::createIndexBuffer(std::uint32_t triangles, std::uint32_t flags) {
    IndexBuffer* b = device ? device->CreateIndexBuffer(static_cast<int>(triangles), flags) : nullptr;
    return b ? new DeviceIndexBuffer(b) : nullptr;
}

int DeviceSceneDevice::vertexBuffersThisFrame() const { return device ? device->vertexBuffersCreated : 0; }

TextureManager* DeviceSceneDevice::textureManager() const { return device ? device->Textures() : nullptr; }

GpuDevice* DeviceVideoHost::device() { return c3dDevice(); }

void DeviceVideoHost::viewportSize(int* width, int* height) {
    if (device_)
        device_->GetViewportSize(width, height);
    else
        *width = *height = 0;
}

std::uint32_t DeviceVideoHost::presentCount() { return presentCounter(); }

void DeviceVideoHost::present() {
    if (device_) device_->Present();
}
