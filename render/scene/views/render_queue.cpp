#include "render/scene/views/render_queue.h"

#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"
#include "render/scene/batches/mesh_batch.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/device_scene.h"

#include <algorithm>

namespace {

// Modes of the material passes: lit, and prelit (no lights, the vertex colours).
constexpr int kModeLit = 0;
constexpr int kModePrelit = 3;

void forget(BatchDrawable* d, RenderQueue* q) {
    auto& qs = d->queues;
    auto it = std::find(qs.begin(), qs.end(), q);
    if (it != qs.end()) qs.erase(it);
}

// Swap-removal: the last drawable fills the gap.
bool swapRemove(std::vector<BatchDrawable*>& items, BatchDrawable* d) {
    auto it = std::find(items.begin(), items.end(), d);
    if (it == items.end()) return false;
    *it = items.back();
    items.pop_back();
    return true;
}

int colourModeOf(const BatchDrawable* d) {
    auto* b = dynamic_cast<const MeshBatch*>(d->batch);
    return b ? b->colourMode : 0;
}

// Draws every drawable of items with the first one's material in mode, pass by pass.
void drawWithMaterial(const std::vector<BatchDrawable*>& items, int mode) {
    C3DLow* device = c3dLow();
    CMaterial* m = items.empty() ? nullptr : deviceMaterialOf(items.front()->material);
    if (!device || !m) return;
    items.front()->bindTextures();
    const int passes = device->BeginMaterial(m, mode);
    if (passes == 0) return;
    for (int pass = 0; pass < passes; ++pass)
        if (device->SetMaterialPass(m, pass))
            for (BatchDrawable* d : items) d->draw();
    device->EndMaterial(m);
}

}  // namespace

int materialModeOf(std::uint32_t extra) {
    switch (extra) {
    case 1: return 1;
    case 2: return 5;
    case 3: return 6;
    case 4: return 7;
    case 5: return 8;
    default: return kModeLit;
    }
}

RenderQueue::~RenderQueue() = default;

void RenderQueue::run() {
    if (!begin()) return;
    do render();
    while (nextPass());
    end();
}

// ---- Buckets -------------------------------------------------------------------------------------

struct BucketQueue::Bucket {
    const RenderTechnique* technique = nullptr;
    int group = 0;
    std::uint32_t extra = 0;
    int colourMode = 0;
    std::vector<BatchDrawable*> items;

    bool accepts(const BatchDrawable* d, BucketKind kind) const {
        if (d->technique != technique || d->group != group) return false;
        return kind != kBucketsOpaque || (d->extra == extra && colourModeOf(d) == colourMode);
    }
};

BucketQueue::BucketQueue(BucketKind kind) : kind_(kind) {}

BucketQueue::~BucketQueue() {
    for (auto& b : buckets_)
        for (BatchDrawable* d : b->items) forget(d, this);
}

const std::vector<BatchDrawable*>& BucketQueue::bucket(int i) const { return buckets_[static_cast<std::size_t>(i)]->items; }

void BucketQueue::add(BatchDrawable* d) {
    Bucket* target = nullptr;
    for (auto& b : buckets_)
        if (b->accepts(d, kind_)) {
            target = b.get();
            break;
        }
    if (!target) {
        auto b = std::make_unique<Bucket>();
        b->technique = d->technique;
        b->group = d->group;
        b->extra = d->extra;
        b->colourMode = colourModeOf(d);
        target = b.get();
        buckets_.push_back(std::move(b));
    }
    target->items.push_back(d);
    d->queues.push_back(this);
}

void BucketQueue::remove(BatchDrawable* d) {
    for (auto it = buckets_.begin(); it != buckets_.end(); ++it)
        if (swapRemove((*it)->items, d)) {
            // A bucket exists while it holds a drawable.
            if ((*it)->items.empty()) buckets_.erase(it);
            break;
        }
    forget(d, this);
}

bool BucketQueue::begin() {
    C3DLow* device = c3dLow();
    if (!device) return false;
    switch (kind_) {
    case kBucketsSky:
        device->SetLighting(false, false);
        device->BeginSky();
        break;
    case kBucketsOpaque: device->SetLighting(true, false); break;
    case kBucketsSecondPass: device->SetLighting(false, false); break;
    }
    return true;
}

void BucketQueue::end() {
    C3DLow* device = c3dLow();
    if (!device) return;
    if (kind_ == kBucketsSky) device->EndSky();
    if (kind_ == kBucketsOpaque) device->SetActiveLights(nullptr, 0);
}

int BucketQueue::render() {
    for (auto& b : buckets_) {
        if (b->items.empty()) continue;
        // A technique that is not ready is skipped for the frame.
        const RenderTechnique* t = b->items.front()->technique;
        if (!t || !t->ready) continue;
        const int mode = kind_ == kBucketsSecondPass ? kModePrelit : kind_ == kBucketsSky ? kModeLit : materialModeOf(b->extra);
        drawWithMaterial(b->items, mode);
    }
    return static_cast<int>(buckets_.size());
}

// ---- Depth-sorted --------------------------------------------------------------------------------

SortedQueue::~SortedQueue() {
    for (BatchDrawable* d : drawables_) forget(d, this);
}

void SortedQueue::add(BatchDrawable* d) {
    drawables_.push_back(d);
    d->queues.push_back(this);
}

void SortedQueue::remove(BatchDrawable* d) {
    swapRemove(drawables_, d);
    forget(d, this);
}

bool SortedQueue::begin() {
    C3DLow* device = c3dLow();
    if (!device) return false;
    device->SetLighting(lit_, false);
    device->SetBlendMode(2, 1);
    return true;
}

void SortedQueue::end() {
    C3DLow* device = c3dLow();
    if (!device) return;
    device->ResetBlend();
    device->SetActiveLights(nullptr, 0);
}

// The farthest first: depth is along the camera's back axis, so more negative is farther.
int SortedQueue::render() {
    std::vector<BatchDrawable*> order = drawables_;
    std::stable_sort(order.begin(), order.end(), [](const BatchDrawable* a, const BatchDrawable* b) {
        return (a->batch ? a->batch->depth : 0.0f) < (b->batch ? b->batch->depth : 0.0f);
    });
    for (BatchDrawable* d : order) drawWithMaterial({d}, lit_ ? kModeLit : kModePrelit);
    return static_cast<int>(drawables_.size());
}
