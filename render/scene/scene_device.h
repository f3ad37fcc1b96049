// What the scene subsystem asks of the device layer, as a small interface of its own: device
// buffers for mesh parts, materials made from mesh-file records and saved parameter blocks, and the
// per-frame count of vertex buffers made. The device layer implements it over its buffer managers
// and material factory and installs it with setSceneDevice; tests install a stand-in. Without an
// installed device, meshes still read into groups and parts (no buffers, no materials), so the
// readers and the file formats work headless.
#pragma once

#include "render/device/materials/material_format.h"
#include "render/device/vertex_layout.h"

#include <cstdint>

class TextureManager;

class SceneMaterial {
public:
    virtual ~SceneMaterial() = default;
    virtual void getVertexFormat(MaterialVertexFormat& out) const = 0;
    // The creation flags (MCF_ bits) and the state flags (MSF_ bits).
    virtual std::uint32_t flags() const = 0;
    virtual std::uint32_t stateFlags() const = 0;
    // The saved parameter block that the mesh writer stores; null and 0 when there is none.
    virtual void getParamBlock(const void** data, int* size) const = 0;
    // A copy with its own parameters (textures shared).
    virtual SceneMaterial* duplicate() const = 0;
    // The MP_DIFFUSE colour as red, green, blue, alpha; set sets it.
    virtual void getDiffuse(float* r, float* g, float* b, float* a) const = 0;
    virtual void setDiffuse(float r, float g, float b, float a) = 0;
};

class SceneVertexBuffer {
public:
    virtual ~SceneVertexBuffer() = default;
    // Room for count vertices from first, or null; unlock ends it.
    virtual void* lock(std::uint32_t first, std::uint32_t count) = 0;
    virtual void unlock() = 0;
    virtual std::uint32_t vertexCapacity() const = 0;
    virtual std::uint32_t stride() const = 0;
};

class SceneIndexBuffer : public IndexBufferTarget {
public:
    virtual std::uint32_t indexCapacity() const = 0;
};

class SceneDevice {
public:
    virtual ~SceneDevice() = default;
    // count vertices of the format fvf / room for triangles triangles, with the buffer flags of the
    // mesh parts (1 static, 4 font, 16 two-value parts, 32 skinned). Null when it cannot be made.
    virtual SceneVertexBuffer* createVertexBuffer(std::uint32_t count, std::uint32_t fvf, std::uint32_t flags) = 0;
    virtual SceneIndexBuffer* createIndexBuffer(std::uint32_t triangles, std::uint32_t flags) = 0;
    // CreateMaterial(kind, none, 0, 0); from a mesh file's 136-byte material record; from a saved
    // parameter block of size bytes. Null only when no material can be made at all.
    virtual SceneMaterial* createMaterial(std::uint32_t kind) = 0;
    virtual SceneMaterial* createMaterialFromRecord(std::uint8_t* record, std::uint32_t extraFlags) = 0;
    virtual SceneMaterial* createMaterialFromBlock(const void* block, int size, std::uint32_t extraFlags) = 0;
    // Vertex buffers the device made since the frame began.
    virtual int vertexBuffersThisFrame() const = 0;
    // The texture manager of the device; null without one (no textures can be made).
    virtual TextureManager* textureManager() const { return nullptr; }
    // Whether the application's window is active (render copies are made only then).
    virtual bool applicationActive() const { return true; }
};

SceneDevice* sceneDevice();
// Installs device (null: none) and returns the one it replaces.
SceneDevice* setSceneDevice(SceneDevice* device);
