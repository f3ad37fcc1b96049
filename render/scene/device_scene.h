// The scene's device interface and video host over the device layer (C3DLow): mesh-part buffers
// from its buffer managers, its per-frame count of vertex buffers, its texture manager, and for
// video its device, render size and presents. Materials stay the
// memory device's until the device layer makes them from records and blocks.
#pragma once

#include "render/scene/memory_device.h"
#include "render/scene/video_texture.h"

class C3DLow;
class TextureManager;

class DeviceSceneDevice : public MemorySceneDevice {
public:
    explicit DeviceSceneDevice(C3DLow* device);
    ~DeviceSceneDevice() override;

    SceneVertexBuffer* createVertexBuffer(std::uint32_t count, std::uint32_t fvf, std::uint32_t flags) override;
    SceneIndexBuffer* createIndexBuffer(std::uint32_t triangles, std::uint32_t flags) override;
    int vertexBuffersThisFrame() const override;
    // The device layer's texture manager.
    TextureManager* textureManager() const override;

    C3DLow* device;
};

class DeviceVideoHost : public VideoHost {
public:
    explicit DeviceVideoHost(C3DLow* d) : device_(d) {}
    GpuDevice* device() override;
    void viewportSize(int* width, int* height) override;
    std::uint32_t presentCount() override;
    void present() override;

private:
    C3DLow* device_;
};
