// Mesh parts and mesh groups.
//
// A mesh is a list of groups; a group is one material with the parts drawn with it; a part is a
// piece of geometry with its vertex array, its index array and the device buffers made from them.
// Drawing code asks a part for its draw records and hands them with the group's material to the
// device. Static parts come from mesh files; the null part is the scene engine's empty mesh;
// dynamic parts are assembled at run time from entries keyed by id (the merged batches fill them).
//
// Device buffers are not made when a part is read or cloned: markForBuild enters the part into the
// static-part registry and the end-of-frame flush builds them within its budget (part_registry.h).
#pragma once

#include "render/device/vertex_layout.h"
#include "render/scene/scene_device.h"
#include "runtime/math/vector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class MeshFileOut;
class InstancePool;

struct DrawRecord {
    SceneVertexBuffer* vertexBuffer = nullptr;
    std::uint32_t reserved0 = 0, reserved1 = 0;
    SceneIndexBuffer* indexBuffer = nullptr;
    std::uint16_t vertexCount = 0;
    std::uint16_t triangleCount = 0;
    std::uint16_t reserved2 = 0, reserved3 = 0;
};

// Part kinds: 0 plain, 1 with two values, 2 to 5 skinned with 0 to 3 blend weights and a blend
// index into the bone palette, -1 skinned with its weight count not known yet.
inline constexpr int kPartPlain = 0;
inline constexpr int kPartTwoValues = 1;
inline constexpr int kPartSkinnedUnknown = -1;

class MeshPart {
public:
    MeshPart() = default;
    MeshPart(const MeshPart&) = delete;
    MeshPart& operator=(const MeshPart&) = delete;
    virtual ~MeshPart() = default;

    virtual int drawRecordCount() const = 0;
    virtual const DrawRecord& drawRecord(int i) const = 0;
    virtual const DrawRecord& drawRecord() const = 0;
    virtual void setVertexArray(VertexArray* array) { (void)array; }
    virtual void setIndexArray(IndexArray* array) { (void)array; }
    virtual VertexArray* vertexArray() const { return nullptr; }
    virtual IndexArray* indexArray() const { return nullptr; }
    virtual void fillBuffers(SceneVertexBuffer* vb, SceneIndexBuffer* ib, std::uint32_t firstVertex,
                             std::uint32_t firstIndex) {
        (void)vb, (void)ib, (void)firstVertex, (void)firstIndex;
    }
    virtual void buildDeviceBuffers() {}
    virtual void freeArrays() {}
    virtual void setParam(std::uint32_t value) { unreadParam_ = value; }

    int listCount() const { return static_cast<int>(list_.size()); }
    std::uint32_t listValue(int i) const { return i >= 0 && i < listCount() ? list_[i] : 0; }
    const std::uint32_t* listData() const { return list_.data(); }
    void listAppend(std::uint32_t value) { list_.push_back(value); }
    void setKind(int kind) { kind_ = kind; }
    int kind() const { return kind_; }

    virtual MeshPart* clone(float r, float g, float b, float a) const {
        (void)r, (void)g, (void)b, (void)a;
        return nullptr;
    }
    virtual void scaleVertices(const Vector3& v) { (void)v; }
    virtual void reserveChunks(MeshFileOut& out) { (void)out; }
    virtual bool write(MeshFileOut& out) const {
        (void)out;
        return true;
    }
    virtual void markForBuild() {}
    virtual void unmark() {}
    virtual void buildIfMarked() {}
    virtual int query() const { return 1; }

protected:
    std::vector<std::uint32_t> list_;
    int kind_ = kPartPlain;

private:
    std::uint32_t unreadParam_ = 0;
};

class StaticMeshPart : public MeshPart {
public:
    StaticMeshPart() = default;
    ~StaticMeshPart() override;

    int drawRecordCount() const override { return 1; }
    const DrawRecord& drawRecord(int) const override { return record_; }
    const DrawRecord& drawRecord() const override { return record_; }
    void setVertexArray(VertexArray* array) override { vertices_ = array; }
    void setIndexArray(IndexArray* array) override { indices_ = array; }
    VertexArray* vertexArray() const override { return vertices_; }
    IndexArray* indexArray() const override { return indices_; }
    void fillBuffers(SceneVertexBuffer* vb, SceneIndexBuffer* ib, std::uint32_t firstVertex,
                     std::uint32_t firstIndex) override;
    void buildDeviceBuffers() override;
    void freeArrays() override;
    void setParam(std::uint32_t value) override { param = value; }
    MeshPart* clone(float r, float g, float b, float a) const override;
    void scaleVertices(const Vector3& v) override;
    void reserveChunks(MeshFileOut& out) override;
    bool write(MeshFileOut& out) const override;
    void markForBuild() override;
    void unmark() override;
    void buildIfMarked() override { buildDeviceBuffers(); }

    SceneVertexBuffer* vertexBuffer() const { return vb_; }
    SceneIndexBuffer* indexBuffer() const { return ib_; }
    InstancePool* instancePool() const { return pool_; }

    std::uint32_t param = 0x80000001u;
    int partChunk = 0;
    bool pooled = false;
    int poolFlags = 0;

private:
    void releaseBuffers();

    VertexArray* vertices_ = nullptr;
    IndexArray* indices_ = nullptr;
    DrawRecord record_;
    SceneVertexBuffer* vb_ = nullptr;
    SceneIndexBuffer* ib_ = nullptr;
    InstancePool* pool_ = nullptr;
};

class NullMeshPart : public MeshPart {
public:
    ~NullMeshPart() override;
    int drawRecordCount() const override { return 0; }
    const DrawRecord& drawRecord(int) const override { return empty(); }
    const DrawRecord& drawRecord() const override { return empty(); }

    void* block = nullptr;  // memAlloc'd
    SceneVertexBuffer* vertexBuffer = nullptr;
    SceneIndexBuffer* indexBuffer = nullptr;

private:
    static const DrawRecord& empty();
};

// A part whose geometry the merged batches assemble at run time from entries keyed by 32-bit ids,
// each with its own vertex and index arrays. The entries are packed into sub-buffers, each a pair of
// vertex and index buffers per frame parity, so that a frame never writes what the previous frame's
// draws still read; a change is rebuilt into the current parity's buffers and, one frame later, the
// other's. Its vertex format and the vertices a sub-buffer holds are fixed at construction.
class DynamicMeshPart : public MeshPart {
public:
    DynamicMeshPart(std::uint32_t format, std::uint32_t capacity) : format_(format), capacity_(capacity) {}
    ~DynamicMeshPart() override;

    int drawRecordCount() const override { return static_cast<int>(subs_.size()); }
    const DrawRecord& drawRecord(int i) const override;
    const DrawRecord& drawRecord() const override { return drawRecord(0); }
    void setParam(std::uint32_t value) override { param = value; }
    void buildDeviceBuffers() override;
    void markForBuild() override;
    void unmark() override;
    void buildIfMarked() override;

    // The entry interface: an entry of id with its arrays (owned from here), and its removal. Each
    // counts a pending change and asks for a rebuild.
    void addEntry(std::uint32_t id, VertexArray* vertices, IndexArray* indices);
    void removeEntry(std::uint32_t id);
    // A free entry id: when none is free the next 128 of the running count (from 1) are freed in
    // ascending order, and the last freed is taken, so a new part hands out 128, then 127. The
    // removal of an entry frees its id again.
    std::uint32_t newEntryId();
    // The entry's vertices changed (lit again): it is copied into the buffers again.
    void entryChanged(std::uint32_t id);
    VertexArray* entryVertices(std::uint32_t id);
    int entryCount() const { return static_cast<int>(entries_.size()); }
    bool hasPendingWork() const { return pendingBuilds_[0] > 0 || pendingBuilds_[1] > 0; }
    int subBufferCount() const { return static_cast<int>(subs_.size()); }

    std::uint32_t format() const { return format_; }
    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t param = 0x80000001u;

private:
    struct Entry {
        std::unique_ptr<VertexArray> vertices;
        std::unique_ptr<IndexArray> indices;
    };
    struct Sub {
        SceneVertexBuffer* vb[2] = {};
        SceneIndexBuffer* ib[2] = {};
        DrawRecord record[2];
        std::uint32_t freeVertices = 0, freeIndices = 0;
        int refill = 0;
        std::vector<std::uint32_t> entries;
    };
    void rebuild(int parity);
    bool openSub();

    std::uint32_t format_;
    std::uint32_t capacity_;
    std::map<std::uint32_t, Entry> entries_;
    std::vector<std::uint32_t> pending_;
    std::vector<Sub> subs_;
    int pendingBuilds_[2] = {0, 0};
    std::vector<std::uint16_t> freeIds_;
    std::uint32_t nextId_ = 1;
};

// The indices a part draws: the whole triangles of an array whose count need not be a multiple of 3.
inline std::uint32_t wholeTriangleIndices(const IndexArray* a) { return a ? a->count / 3 * 3 : 0; }
// Those indices plus base into buffer from index first.
void copyWholeTriangles(const IndexArray& a, IndexBufferTarget* buffer, std::uint32_t first, std::uint32_t base);

// The frame parity (0 or 1) that the scene engine flips every frame; dynamic parts draw and
// rebuild the buffers of the current one.
int& sceneFrameParity();

// The four colour values that clones of parts and groups take (1.0 each at start).
struct CloneColour {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};
CloneColour& cloneColour();

// True while a font mesh is read: its parts' buffers get flag 4.
bool& readingFontMesh();

class MeshGroup {
public:
    MeshGroup() = default;
    MeshGroup(const MeshGroup&) = delete;
    MeshGroup& operator=(const MeshGroup&) = delete;
    ~MeshGroup() { destroy(); }

    // Kind 2 makes its material CreateMaterial(0xFFFFFF), kind 3 CreateMaterial(0xFFFFFC); others
    // leave the material to the caller.
    void init(int kind);
    void destroy();
    MeshGroup* clone() const;
    void cloneParts(MeshGroup& target) const;
    void addPart(MeshPart* part) { parts.push_back(part); }

    SceneMaterial* material = nullptr;
    std::vector<MeshPart*> parts;
    std::uint32_t value = 0;
};
