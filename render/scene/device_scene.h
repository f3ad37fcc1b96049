// The scene's device interface and video host over the device layer (C3DLow): mesh-part buffers
// from its buffer managers, materials from its factory (from mesh-file records and saved blocks),
// its per-frame count of vertex buffers, its texture manager, and for video its device, render
// size and presents.
#pragma once

#include "render/scene/memory_device.h"
#include "render/scene/video_texture.h"

class C3DLow;
class CMaterial;
class MeshPart;
class TextureManager;
struct DrawRecord;
struct GeometryRange;

class DeviceSceneDevice : public MemorySceneDevice {
public:
    explicit DeviceSceneDevice(C3DLow* device);
    ~DeviceSceneDevice() override;

    SceneVertexBuffer* createVertexBuffer(std::uint32_t count, std::uint32_t fvf, std::uint32_t flags) override;
    SceneIndexBuffer* createIndexBuffer(std::uint32_t triangles, std::uint32_t flags) override;
    SceneMaterial* createMaterial(std::uint32_t kind) override;
    SceneMaterial* createMaterialFromRecord(std::uint8_t* record, std::uint32_t extraFlags) override;
    SceneMaterial* createMaterialFromBlock(const void* block, int size, std::uint32_t extraFlags) override;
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

// The device layer's geometry range of a mesh part's draw record; false when the record's buffers
// are not the device layer's.
bool toGeometryRange(const DrawRecord& record, GeometryRange* out);
// Every draw record of the part that holds triangles (a dynamic part's of this frame's parity).
void drawPartRecords(const MeshPart& part, C3DLow* device);
// The device layer's material of a scene material made here, or null.
CMaterial* deviceMaterialOf(SceneMaterial* material);
