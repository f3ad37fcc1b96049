/*
 * Keeps what instance nodes add to plain resource nodes: their attached render records, their
 * bound in the description text, and their pooled memory. Records are collected in a growing array
 * and leave it through the engine's release hook, at the latest when the node is destroyed. Pooled
 * kinds take a cell from the engine's pool and give it back on delete, so that pool has to outlive
 * them. The refresh list ties nodes to an update pass by reference and hands them out one at a
 * time from the front.
 */
#include "resources/instance_node.h"

#include "resources/resource_engine.h"
#include "runtime/core/format.h"
#include "runtime/core/memory.h"
#include "runtime/core/strings.h"

// ---- RenderRecords ----

bool RenderRecords::add(void* record) {
    if (count == capacity) {
        // Capacity goes 0, 4, 8, 16. The fields change only after the allocation worked, so a
        // failed add leaves count and capacity as they were.
        int grown = capacity ? capacity * 2 : 4;
        void* items2 = memRealloc(items, static_cast<std::ptrdiff_t>(sizeof(void*)) * grown);
        if (!items2) return false;
        items = static_cast<void**>(items2);
        capacity = grown;
    }
    items[count++] = record;
    return true;
}

bool RenderRecords::remove(void* record) {
    for (int i = 0; i < count; ++i) {
        if (items[i] != record) continue;
        // Closes the gap by shifting, so the other records keep their order; only the first match
        // goes.
        for (int j = i + 1; j < count; ++j) items[j - 1] = items[j];
        --count;
        return true;
    }
    return false;
}

// ---- InstanceNode ----

InstanceNode::InstanceNode(const ResourceDescriptor& desc, const BoundVolume* givenBound, int)
    : ResourceNode(desc) {
    instance_ = this;
    if (givenBound) bound = *givenBound;
}

InstanceNode::~InstanceNode() {
    // Runs while the owner reference is still held, before the members go.
    releaseRenderRecords();
    owner.release();
    instance_ = nullptr;
}

void InstanceNode::setKeepDetail(float value) {
    keepDetail = value;
    keepStamp = frameCounter;
}

namespace {

void appendBound(char* text, std::size_t size, const BoundVolume& b, const char* modeKey, const char* centreKey,
                 const char* radiusKey) {
    // Writes behind the text already there: with 40 characters in a buffer of 64, room is 24. When
    // not even one more character fits, nothing is added.
    std::size_t used = strLength(text);
    if (used + 1 >= size) return;
    char* at = text + used;
    std::size_t room = size - used;
    switch (b.mode) {
    case kBoundSphere:
        formatTextN(at, room, ";%s=%s;%s=%f %f %f;%s=%f", modeKey, "sphere", centreKey, b.v[0], b.v[1], b.v[2],
                    radiusKey, b.v[3]);
        break;
    case kBoundBox:
        // A box uses all six values, centre then extents, where a sphere has its radius in v[3].
        formatTextN(at, room, ";%s=%s;%s=%f %f %f;%s=%f %f %f", modeKey, "AABB", centreKey, b.v[0], b.v[1], b.v[2],
                    radiusKey, b.v[3], b.v[4], b.v[5]);
        break;
    case kBoundPlanes:
        formatTextN(at, room, ";%s=%s", modeKey, "planes");
        break;
    default:
        formatTextN(at, room, ";%s=%s", modeKey, "#INF");
        break;
    }
}

}  // namespace

void InstanceNode::describe(char* text, std::size_t size) {
    if (!text || !size) return;
    ResourceNode::describe(text, size);
    appendBound(text, size, bound, "boundmode", "boundcenter", "boundradius");
    if (flags & RIF_ISOCCLUDER) appendBound(text, size, occluder, "occmode", "occcenter", "occradius");
}

void InstanceNode::refresh() {}

void InstanceNode::releaseRenderRecords() {
    RenderRecordRelease release = resourceEngine().renderRecordRelease();
    // The hook may look at the array; take the records off it first.
    void** items = renderRecords.items;
    int n = renderRecords.count;
    renderRecords = RenderRecords{};
    // With no hook installed the records are only forgotten; the array itself is freed either way.
    if (release)
        for (int i = 0; i < n; ++i) release(items[i]);
    memFree(items);
}

// ---- PooledInstanceNode ----

void* PooledInstanceNode::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // A null from the pool makes the new expression yield null without running the constructor,
    // because this operator is noexcept.
    return resourceEngine().gameInstancePool().alloc(size);
}

void PooledInstanceNode::operator delete(void* cell) noexcept { resourceEngine().gameInstancePool().free(cell); }

// The language calls this form only when a constructor throws during new (std::nothrow); an
// ordinary delete takes the one above.
void PooledInstanceNode::operator delete(void* cell, const std::nothrow_t&) noexcept {
    resourceEngine().gameInstancePool().free(cell);
}

// ---- RefreshList ----

void RefreshList::append(InstanceNode* node) {
    if (!node) return;
    // The element is made in the list first and bound there, so no temporary reference is needed.
    entries_.emplace_back();
    entries_.back().set(node);
}

void RefreshList::prepend(InstanceNode* node) {
    if (!node) return;
    entries_.emplace_front();
    entries_.front().set(node);
}

bool RefreshList::takeFirst(InstanceNode** out) {
    if (entries_.empty()) return false;
    // Read before the pop, which destroys the reference. The caller gets a bare pointer and must
    // take its own reference if it runs code that may destroy the node.
    ResourceNode* node = entries_.front().node();
    entries_.pop_front();
    if (out) *out = node ? node->asInstance() : nullptr;
    return true;
}
