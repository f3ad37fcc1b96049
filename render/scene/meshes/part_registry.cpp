/*
 * Holds the mesh parts that wait for device work in two program-wide registries and works them off
 * within a frame budget. A part's address picks its bucket, so lookup and removal search one
 * bucket. Both flushes build during the walk and unmark parts only afterwards.
 */
#include "render/scene/meshes/part_registry.h"

#include "render/scene/meshes/mesh_part.h"
#include "render/scene/scene_device.h"

#include <algorithm>
#include <cstdint>

// For example, address 0x1230 shifted by four is 0x123, whose low four bits give bucket 3.
std::size_t PartRegistry::bucketOf(const void* p) {
    // Blocks are 16-byte aligned: the bits above those spread the parts.
    return (reinterpret_cast<std::uintptr_t>(p) >> 4) & 15;
}

void PartRegistry::insert(MeshPart* part) {
    if (!part || contains(part)) return;
    buckets_[bucketOf(part)].push_back(part);
}

void PartRegistry::remove(MeshPart* part) {
    auto& b = buckets_[bucketOf(part)];
    b.erase(std::remove(b.begin(), b.end(), part), b.end());
}

bool PartRegistry::contains(const MeshPart* part) const {
    const auto& b = buckets_[bucketOf(part)];
    return std::find(b.begin(), b.end(), part) != b.end();
}

std::size_t PartRegistry::size() const {
    std::size_t n = 0;
    for (const auto& b : buckets_) n += b.size();
    return n;
}

PartRegistry& staticPartRegistry() {
    static PartRegistry registry;
    return registry;
}

PartRegistry& dynamicPartRegistry() {
    static PartRegistry registry;
    return registry;
}

bool& sceneLoadingMode() {
    static bool mode = false;
    return mode;
}

void flushStaticParts() {
    std::vector<MeshPart*> built;
    staticPartRegistry().forEach([&](MeshPart* part) {
        const SceneDevice* device = sceneDevice();
        // Asked again for every part, because builds earlier in this walk may have used up the
        // budget.
        const int made = device ? device->vertexBuffersThisFrame() : 0;
        if (made < kStaticBuffersPerFrame || sceneLoadingMode()) {
            part->buildIfMarked();
            built.push_back(part);
        }
    });
    // Unmarking waits until here because the registry may not change while forEach walks it.
    for (MeshPart* part : built) part->unmark();
}

void flushDynamicParts() {
    std::vector<MeshPart*> seen;
    int handled = 0;
    dynamicPartRegistry().forEach([&](MeshPart* part) {
        if (handled < kDynamicRebuildsPerFrame) {
            part->buildIfMarked();
            ++handled;
        }
        // Parts over the budget are collected too; those with work still pending stay registered
        // for a later flush.
        seen.push_back(part);
    });
    for (MeshPart* part : seen)
        if (auto* d = dynamic_cast<DynamicMeshPart*>(part); d && !d->hasPendingWork()) d->unmark();
}
