// The scene's null device: buffers in memory, materials that only remember what they were made
// from and ask for the vertex data they are told to. Headless tools, fuzz targets and tests read
// meshes through it exactly as the game reads them through the real device.
#pragma once

#include "render/scene/scene_device.h"

#include <string>
#include <vector>

class MemoryVertexBuffer : public SceneVertexBuffer {
public:
    MemoryVertexBuffer(std::uint32_t count, std::uint32_t stride);
    void* lock(std::uint32_t first, std::uint32_t count) override;
    void unlock() override {}
    std::uint32_t vertexCapacity() const override { return count_; }
    std::uint32_t stride() const override { return stride_; }

    std::vector<std::uint8_t> data;
    int locks = 0;

private:
    std::uint32_t count_, stride_;
};

class MemoryIndexBuffer : public SceneIndexBuffer {
public:
    explicit MemoryIndexBuffer(std::uint32_t triangles) : data(std::size_t{triangles} * 3) {}
    std::uint16_t* lockIndices(std::uint32_t first, std::uint32_t count) override;
    void unlockIndices() override {}
    std::uint32_t indexCapacity() const override { return static_cast<std::uint32_t>(data.size()); }

    std::vector<std::uint16_t> data;
};

class MemoryMaterial : public SceneMaterial {
public:
    void getVertexFormat(MaterialVertexFormat& out) const override { out = format; }
    std::uint32_t flags() const override { return creationFlags; }
    std::uint32_t stateFlags() const override { return state; }
    void getParamBlock(const void** data, int* size) const override;
    SceneMaterial* duplicate() const override { return new MemoryMaterial(*this); }
    void getDiffuse(float* r, float* g, float* b, float* a) const override;
    void setDiffuse(float r, float g, float b, float a) override;

    MaterialVertexFormat format;
    std::uint32_t creationFlags = 0;
    std::uint32_t state = 0;
    std::string block;
    float diffuse[4] = {1, 1, 1, 1};
    std::uint32_t kind = 0;
    std::vector<std::uint8_t> record;
};

class MemorySceneDevice : public SceneDevice {
public:
    SceneVertexBuffer* createVertexBuffer(std::uint32_t count, std::uint32_t fvf, std::uint32_t flags) override;
    SceneIndexBuffer* createIndexBuffer(std::uint32_t triangles, std::uint32_t flags) override;
    SceneMaterial* createMaterial(std::uint32_t kind) override;
    // The creation and state flags as the device layer's factory sets them: a record with its
    // prelit flag (bit 1) or a lightmap, a block whose flags say so, or extra flags holding
    // MCF_PRELIT make a prelit material (MSF_PRELIT); a record keeps its block (MCF_KEEP_BLOCK).
    SceneMaterial* createMaterialFromRecord(std::uint8_t* record, std::uint32_t extraFlags) override;
    SceneMaterial* createMaterialFromBlock(const void* block, int size, std::uint32_t extraFlags) override;
    int vertexBuffersThisFrame() const override { return vertexBuffersMade - frameStart; }
    void beginFrame() { frameStart = vertexBuffersMade; }
    TextureManager* textureManager() const override { return textures; }
    bool applicationActive() const override { return active; }

    // What every new material asks for.
    MaterialVertexFormat format;
    int vertexBuffersMade = 0;
    int frameStart = 0;
    std::uint32_t lastBufferFlags = 0;
    // A texture manager over a device of the caller's (null: textures cannot be made).
    TextureManager* textures = nullptr;
    bool active = true;

private:
    MemoryMaterial* make(std::uint32_t creationFlags) const;
};
