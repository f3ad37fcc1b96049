/*
 * Connects the scene's buffer, material and video interfaces to the device layer. Creation calls
 * go to C3DLow, and what comes back is wrapped in small local classes that own the device object
 * and forward to it. Drawing goes the other way: toGeometryRange and deviceMaterialOf recover the
 * device object from a scene pointer with dynamic_cast, so an object of another device's class is
 * recognised instead of being misread. Buffers need a C3DLow, while materials fall back to the
 * memory device without one.
 */
#include "render/scene/device_scene.h"

#include "render/device/buffers.h"
#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"
#include "render/device/textures/texture.h"
#include "render/scene/meshes/mesh_part.h"

namespace {

// Owns the device buffer from construction and deletes it at the end, so the raw pointer that
// toGeometryRange copies out is good only as long as this wrapper lives.
class DeviceVertexBuffer final : public SceneVertexBuffer {
public:
    explicit DeviceVertexBuffer(VertexBuffer* b) : buffer(b) {}
    ~DeviceVertexBuffer() override { delete buffer; }
    void* lock(std::uint32_t first, std::uint32_t count) override {
        void* out = nullptr;
        // Lock's result decides, not the pointer: a failed lock gives null whatever out holds.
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
        // The device hands out untyped memory; the scene reads and writes it as 16-bit indices.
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
    // Recorded before the device is tested, so it holds the flags of the last request even when no
    // buffer came of it. Index buffers do not touch it.
    lastBufferFlags = flags;
    // Without a device the result is null; unlike the materials, buffers have no fallback to the
    // memory device here.
    VertexBuffer* b = device ? device->CreateVertexBuffer(static_cast<int>(count), fvf, flags) : nullptr;
    return b ? new DeviceVertexBuffer(b) : nullptr;
}

// The size is asked for in triangles, whereas the wrapper reports its capacity from the buffer's
// indexCount, so the two numbers must not be compared directly.
SceneIndexBuffer* DeviceSceneDevice::createIndexBuffer(std::uint32_t triangles, std::uint32_t flags) {
    IndexBuffer* b = device ? device->CreateIndexBuffer(static_cast<int>(triangles), flags) : nullptr;
    return b ? new DeviceIndexBuffer(b) : nullptr;
}

int DeviceSceneDevice::vertexBuffersThisFrame() const { return device ? device->vertexBuffersCreated : 0; }

TextureManager* DeviceSceneDevice::textureManager() const { return device ? device->Textures() : nullptr; }

// The device and the present counter come from globals and do not depend on device_; the viewport
// size and the presents go through device_ and allow for it being null.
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

// Only the vertex buffer decides the result: a null one or one of another class gives false and
// leaves out untouched. An index buffer that does not cast gives null indices and still true.
bool toGeometryRange(const DrawRecord& record, GeometryRange* out) {
    auto* vb = dynamic_cast<DeviceVertexBuffer*>(record.vertexBuffer);
    if (!vb) return false;
    auto* ib = dynamic_cast<DeviceIndexBuffer*>(record.indexBuffer);
    *out = GeometryRange{};
    out->vertices = vb->buffer;
    out->indices = ib ? ib->buffer : nullptr;
    out->vertexCount = record.vertexCount;
    out->primitiveCount = record.triangleCount;
    // The record's two reserved fields carry the base vertex and the start index. The casts keep
    // 16 signed bits, so a value must lie in -32768..32767 to come through unchanged.
    out->baseVertex = static_cast<std::int16_t>(record.reserved2);
    out->startIndex = static_cast<std::int16_t>(record.reserved3);
    return true;
}

void drawPartRecords(const MeshPart& part, C3DLow* device) {
    for (int i = 0; i < part.drawRecordCount(); ++i) {
        const DrawRecord& record = part.drawRecord(i);
        GeometryRange range;
        // The order of the tests matters: range is filled only when toGeometryRange returns true,
        // and only then is it drawn. The device must not be null once a record gets this far.
        if (record.vertexBuffer && record.triangleCount && toGeometryRange(record, &range)) device->DrawGeometry(&range);
    }
}

// ---- Materials -----------------------------------------------------------------------------------

namespace {

// Holds the one reference this wrapper gives back through Delete in its destructor. Copying is
// barred because two wrappers would release the same material twice. The methods use material
// without a test, so it must not be null; wrap sees to that for the factories.
class DeviceMaterial final : public SceneMaterial {
public:
    explicit DeviceMaterial(CMaterial* m) : material(m) {}
    ~DeviceMaterial() override { material->Delete(1); }
    DeviceMaterial(const DeviceMaterial&) = delete;
    DeviceMaterial& operator=(const DeviceMaterial&) = delete;

    void getVertexFormat(MaterialVertexFormat& out) const override { material->GetVertexFormat(out); }
    std::uint32_t flags() const override { return material->flags; }
    std::uint32_t stateFlags() const override { return material->stateFlags; }
    void getParamBlock(const void** data, int* size) const override {
        // The locals bridge the differing pointer and integer types, and start as null and 0 in
        // case the call writes nothing.
        const std::uint8_t* bytes = nullptr;
        std::int32_t n = 0;
        material->GetParamBlock(&bytes, &n);
        *data = bytes;
        *size = n;
    }
    // The copy gets a wrapper of its own, which the caller must delete separately from this one.
    SceneMaterial* duplicate() const override { return new DeviceMaterial(material->Duplicate()); }
    void getDiffuse(float* r, float* g, float* b, float* a) const override {
        // A material without a diffuse parameter reads as opaque white (1, 1, 1, 1).
        const MaterialParam* p = material->FindParam(MP_DIFFUSE);
        *r = p ? p->red() : 1.0f;
        *g = p ? p->green() : 1.0f;
        *b = p ? p->blue() : 1.0f;
        *a = p ? p->alpha() : 1.0f;
    }
    void setDiffuse(float r, float g, float b, float a) override { material->SetColorParam(MP_DIFFUSE, r, g, b, a); }

    CMaterial* material;
};

// Passes null through, so a failed creation reaches the caller as null and not as a wrapper around
// nothing.
SceneMaterial* wrap(CMaterial* m) { return m ? new DeviceMaterial(m) : nullptr; }

}  // namespace

// The wrapper keeps ownership, so the result must not be released by the caller. A null argument
// gives null too.
CMaterial* deviceMaterialOf(SceneMaterial* material) {
    auto* m = dynamic_cast<DeviceMaterial*>(material);
    return m ? m->material : nullptr;
}

// Materials are the device layer's once it has a device; before that (a device that could not be
// made) they are the memory device's, as headless.
SceneMaterial* DeviceSceneDevice::createMaterial(std::uint32_t kind) {
    // Tested at each call, so materials made before and after the device appears can be of
    // different classes; deviceMaterialOf gives null for the earlier ones.
    if (!device || !c3dDevice()) return MemorySceneDevice::createMaterial(kind);
    return wrap(device->CreateMaterial(static_cast<std::int32_t>(kind), nullptr, 0, 0));
}

SceneMaterial* DeviceSceneDevice::createMaterialFromRecord(std::uint8_t* record, std::uint32_t extraFlags) {
    if (!device || !c3dDevice()) return MemorySceneDevice::createMaterialFromRecord(record, extraFlags);
    return wrap(device->CreateMaterialFromRecord(record, extraFlags));
}

// An empty block (a material that kept none) gives the plain material of kind 0; the mesh reader
// refuses a damaged one before it gets here.
SceneMaterial* DeviceSceneDevice::createMaterialFromBlock(const void* block, int size, std::uint32_t extraFlags) {
    if (!device || !c3dDevice()) return MemorySceneDevice::createMaterialFromBlock(block, size, extraFlags);
    // Null stands for two cases, an empty block and a factory that returned nothing; both end in
    // the plain material below, with extraFlags kept.
    CMaterial* m = size > 0 ? device->CreateMaterialFromBlock(static_cast<const std::uint8_t*>(block),
                                                              static_cast<std::size_t>(size), extraFlags)
                            : nullptr;
    return wrap(m ? m : device->CreateMaterial(0, nullptr, 0, extraFlags));
}
