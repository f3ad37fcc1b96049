/*
 * Files drawables into queues by shared key and turns them into device calls: state, material,
 * pass, draw. A drawable enters through add, which tells it its slot, and that slot is what remove
 * later expects back. Drawing goes through run on a queue, whose render runs its buckets in turn,
 * so a bucket's material calls nest inside the state its queue's begin has set. Tinting writes
 * into the shared material and is undone before that material ends. The two sorting heaps are
 * shared by the queues that sort, so each use clears and drains its heap before another sort may
 * start.
 */
#include "render/scene/views/render_queue.h"

#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"
#include "render/scene/batches/batch_drawable.h"
#include "render/scene/batches/lights.h"
#include "render/scene/batches/render_batch.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/device_scene.h"
#include "runtime/containers/min_heap.h"
#include "render/scene/views/render_view.h"

#include <algorithm>

namespace {

constexpr int kModeLit = 0;
constexpr int kModePrelit = 3;
// Indexed by a batch's colour mode, which must therefore be 0, 1 or 2; entry 0 is a placeholder,
// since mode 0 tints nothing.
constexpr std::uint32_t kColourTag[3] = {0, MP_DIFFUSE, MP_EMISSIVE};

Matrix44 identity() {
    Matrix44 m;
    m.setIdentity();
    return m;
}

// The engine-wide heaps: the depth sort of the blended queues and the light-mask order of the
// opaque buckets.
struct Keyed {
    float key;
    BatchDrawable* drawable;
};
MinHeap<Keyed>& sortHeap() {
    static MinHeap<Keyed> heap(1024);
    return heap;
}
// The key stays an integer here, because a 32-bit mask converted to float would lose its low bits
// and different masks could compare equal.
struct Masked {
    std::uint32_t key;
    BatchDrawable* drawable;
};
MinHeap<Masked>& maskHeap() {
    static MinHeap<Masked> heap(1024);
    return heap;
}

CMaterial* materialOf(const BatchDrawable* d) { return d ? deviceMaterialOf(d->material) : nullptr; }

// Looks in the view being drawn, so the same drawable can yield another set, or null, under
// another current view. Callers must handle null: no view, no batch, or no set under the batch's
// key.
const LightSet* lightSetOf(const BatchDrawable* d) {
    RenderView* view = currentView();
    return view && d->batch ? view->findLightSet(d->batch->lightSetKey) : nullptr;
}

// The batch colour into the material's colour of the mode's tag, as four floats.
void writeColour(CMaterial* m, int mode, std::uint32_t argb) {
    // Alpha sits in the top byte, then red, green and blue. For example 0x80FF0000 gives red 1.0,
    // green and blue 0, and alpha 128/255, about 0.502.
    const float k = 1.0f / 255.0f;
    m->SetColorParam(kColourTag[mode], static_cast<float>((argb >> 16) & 0xFF) * k, static_cast<float>((argb >> 8) & 0xFF) * k,
                     static_cast<float>(argb & 0xFF) * k, static_cast<float>(argb >> 24) * k);
}

// The material's colour of a colour mode's tag, restored after tinting; nothing for mode 0.
struct SavedColour {
    // A material without the tagged parameter leaves had false, and the destructor then writes
    // nothing back. The object must not outlive the material, whose pointer it keeps.
    SavedColour(CMaterial* m, int mode) : material(m), tag(kColourTag[mode]) {
        if (mode == 0) return;
        if (const MaterialParam* p = m->FindParam(tag)) {
            had = true;
            r = p->red(), g = p->green(), b = p->blue(), a = p->alpha();
        }
    }
    ~SavedColour() {
        if (had) material->SetColorParam(tag, r, g, b, a);
    }
    CMaterial* material;
    std::uint32_t tag;
    bool had = false;
    float r = 1, g = 1, b = 1, a = 1;
};

}  // namespace

std::uint32_t& renderStage() {
    static std::uint32_t stage = 0;
    return stage;
}

std::uint32_t& weldingPass() {
    static std::uint32_t pass = 0;
    return pass;
}

// Values outside 1 to 5, 0 included, fall back to the lit mode, so extra 2 gives mode 5 while
// extra 9 gives mode 0. The prelit mode is never returned; the queues choose it themselves.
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

void RenderQueue::run() {
    // When begin returns false, end is not called, so a begin that fails halfway has to undo its
    // own device calls. After a successful begin, render runs at least once, before nextPass is
    // first asked.
    if (!begin()) return;
    do render();
    while (nextPass());
    end();
}

// ---- Drawable arrays -----------------------------------------------------------------------------

void DrawableArray::add(RenderQueue* container, BatchDrawable* d) {
    items_.push_back(d);
    d->joined(container, static_cast<int>(items_.size()) - 1);
}

// Fills the gap with the last drawable, so the order changes but no other slot moves. With A B C
// D, removing slot 1 leaves A D C, and D is told that its slot is now 1. A slot out of range is
// ignored.
void DrawableArray::remove(RenderQueue* container, int slot) {
    if (slot < 0 || slot >= static_cast<int>(items_.size())) return;
    BatchDrawable* gone = items_[static_cast<std::size_t>(slot)];
    BatchDrawable* last = items_.back();
    items_[static_cast<std::size_t>(slot)] = last;
    items_.pop_back();
    // Removing the last drawable itself moves nothing, so no new slot is announced.
    if (last != gone) last->moved(container, slot);
    gone->left(container);
}

void DrawableArray::forget(RenderQueue* container) {
    for (BatchDrawable* d : items_) d->left(container);
    items_.clear();
}

// ---- Buckets -------------------------------------------------------------------------------------

// One key of a bucketed queue: the drawables that share a technique (and, by the queue's kind, a
// group, an extra word, a colour mode or a light-set key), drawn with the first one's material.
class RenderBucket : public RenderQueue {
public:
    // The key is copied from the first drawable and stays fixed, even after that drawable has
    // left. A drawable without a batch counts as colour mode 0 and light-set key 0, and accepts
    // must use the same defaults for the two to agree.
    RenderBucket(BucketQueue* queue, const BatchDrawable* d) : RenderQueue(queue), kind_(queue->kind()) {
        technique_ = d->technique;
        group_ = d->group;
        extra_ = d->extra;
        colourMode_ = d->batch ? d->batch->colourMode : 0;
        lightSetKey_ = d->batch ? d->batch->lightSetKey : 0;
    }
    ~RenderBucket() override { items_.forget(this); }

    // The technique has to match for every kind; the rest depends on what the bucket sets once for
    // all its items. Opaque buckets separate colour modes because the mode selects a different
    // drawing path, and second-pass buckets separate light sets.
    bool accepts(const BatchDrawable* d) const override {
        if (d->technique != technique_) return false;
        switch (kind_) {
        case kQueueAlpha: return true;
        case kQueueOpaque:
            return d->group == group_ && d->extra == extra_ && (d->batch ? d->batch->colourMode : 0) == colourMode_;
        case kQueueDynamicLight: return d->group == group_ && d->extra == extra_;
        case kQueueSecondPass: return d->group == group_ && (d->batch ? d->batch->lightSetKey : 0) == lightSetKey_;
        default: return d->group == group_;
        }
    }
    void add(BatchDrawable* d) override { items_.add(this, d); }
    // A bucket that lost its last drawable leaves its queue and goes.
    void remove(int slot) override {
        items_.remove(this, slot);
        // release deletes this bucket, so no member may be touched after the call.
        if (items_.empty() && owner()) owner()->release(this);
    }
    bool isEmpty() const override { return items_.empty(); }
    const std::vector<BatchDrawable*>& items() const { return items_.items(); }

    bool begin() override {
        C3DLow* device = c3dLow();
        const std::vector<BatchDrawable*>& items = items_.items();
        if (!device || items.empty()) return false;
        BatchDrawable* first = items.front();
        if (kind_ == kQueueAlpha) {
            // Text takes its texture from the first item's geometry and begins no material, so
            // material_ stays null on this path.
            GeometryRange range;
            if (!toGeometryRange(*first->record, &range)) return false;
            device->SetFontTexture(&range, materialOf(first));
            return true;
        }
        material_ = materialOf(first);
        if (!material_) return false;
        if ((kind_ == kQueueOpaque || kind_ == kQueueDynamicLight) && (!technique_ || !technique_->ready)) return false;
        int mode = kModeLit;
        if (kind_ == kQueueOpaque || kind_ == kQueueDynamicLight) mode = materialModeOf(extra_);
        if (kind_ == kQueueSecondPass) mode = kModePrelit;
        passes_ = device->BeginMaterial(material_, mode);
        pass_ = 0;
        if (passes_ > 0) return true;
        // The material was begun even though it offers no pass, and run skips end after a false
        // return, so it is ended here.
        device->EndMaterial(material_);
        return false;
    }

    // With three passes, render runs with pass_ 0, 1 and 2, and the step to 3 stops it. Dynamic
    // lights answer false because they go through the passes themselves, once per item.
    bool nextPass() override {
        if (kind_ == kQueueAlpha || kind_ == kQueueDynamicLight) return false;
        return ++pass_ < passes_;
    }

    void end() override {
        C3DLow* device = c3dLow();
        if (!device) return;
        if (kind_ == kQueueAlpha)
            device->FlushText();
        else if (material_)
            device->EndMaterial(material_);
        material_ = nullptr;
    }

    // The device is used unchecked, because begin has already refused to start without one. The
    // result counts the bucket's items, including those skipped while drawing.
    int render() override {
        C3DLow* device = c3dLow();
        const std::vector<BatchDrawable*>& items = items_.items();
        switch (kind_) {
        case kQueueAlpha:
            for (BatchDrawable* d : items) d->draw();
            break;
        case kQueueOpaque: renderOpaque(device); break;
        case kQueueDynamicLight: renderDynamicLights(device); break;
        default:
            if (device->SetMaterialPass(material_, pass_))
                for (BatchDrawable* d : items) d->draw();
            break;
        }
        return static_cast<int>(items.size());
    }

private:
    // Colour mode 0: the items in the order of their light sets' masks, so that equal lighting
    // follows itself; modes 1 and 2: each item's colour into the material before its draw.
    void renderOpaque(C3DLow* device) {
        const std::vector<BatchDrawable*>& items = items_.items();
        if (colourMode_ == 0) {
            // One pass setting serves all the items, since nothing in the material changes between
            // their draws.
            if (!device->SetMaterialPass(material_, pass_)) return;
            MinHeap<Masked>& heap = maskHeap();
            heap.clear();
            for (BatchDrawable* d : items) {
                const LightSet* set = lightSetOf(d);
                // Items without a light set get mask 0 and come first. Masks 4, 0, 4 are drawn as
                // 0, 4, 4; the order among equal masks is not fixed.
                heap.push(Masked{set ? set->lightMask : 0u, d});
            }
            while (!heap.empty()) {
                BatchDrawable* d = heap.top().drawable;
                heap.pop();
                d->draw();
            }
            return;
        }
        // Restores the material's own colour when the function returns, hence after every pass, so
        // the last item's tint does not reach later users of the material.
        SavedColour saved(material_, colourMode_);
        for (BatchDrawable* d : items) {
            writeColour(material_, colourMode_, d->batch ? d->batch->colour : 0xFFFFFFFFu);
            // The pass is set again for each item, after its colour has been written, so that the
            // draw uses that colour; setting it once before the loop would not follow the changes.
            if (device->SetMaterialPass(material_, pass_)) d->draw();
        }
    }

    // Only the items lit by dynamic lights, in world space, each pass by pass.
    void renderDynamicLights(C3DLow* device) {
        // Set once for all items, as their geometry is drawn through DrawGeometry directly and not
        // through the drawable's own draw.
        device->SetWorldMatrix(identity());
        for (BatchDrawable* d : items_.items()) {
            RenderBatch* b = d->batch;
            if (!b || b->invisible || b->occluded) continue;
            const LightSet* set = lightSetOf(d);
            if (!set || set->dynamicCount <= 0) continue;
            set->enableLights();
            GeometryRange range;
            if (!d->record->vertexBuffer || !toGeometryRange(*d->record, &range)) continue;
            // Runs until the device refuses a pass number, independent of passes_ and pass_, so
            // that all passes of one item are drawn under the lights just enabled for it.
            for (int n = 0; device->SetMaterialPass(material_, n); ++n) device->DrawGeometry(&range);
        }
    }

    QueueKind kind_;
    const RenderTechnique* technique_ = nullptr;
    int group_ = 0;
    std::uint32_t extra_ = 0;
    int colourMode_ = 0;
    std::uint32_t lightSetKey_ = 0;
    DrawableArray items_;
    CMaterial* material_ = nullptr;
    int passes_ = 0;
    int pass_ = 0;
};

BucketQueue::~BucketQueue() {
    // The list is emptied before the buckets are deleted, so a release arriving meanwhile would
    // find nothing and could not delete a bucket twice.
    std::vector<RenderBucket*> buckets;
    buckets.swap(buckets_);
    for (RenderBucket* b : buckets) delete b;
}

// Unchecked: i must be from 0 to bucketCount() - 1.
const std::vector<BatchDrawable*>& BucketQueue::bucket(int i) const { return buckets_[static_cast<std::size_t>(i)]->items(); }

void BucketQueue::add(BatchDrawable* d) {
    // A linear search, made when a drawable is added and not while drawing. A new bucket takes its
    // key from the drawable that caused it and receives it at once, so no empty bucket is left
    // behind.
    for (RenderBucket* b : buckets_)
        if (b->accepts(d)) {
            b->add(d);
            return;
        }
    auto* b = new RenderBucket(this, d);
    buckets_.push_back(b);
    b->add(d);
}

void BucketQueue::release(RenderQueue* child) {
    auto it = std::find(buckets_.begin(), buckets_.end(), child);
    if (it == buckets_.end()) return;
    // Taken out of the list before deletion, and by erase, not by swapping, so the remaining
    // buckets keep their drawing order.
    buckets_.erase(it);
    delete child;
}

bool BucketQueue::begin() {
    C3DLow* device = c3dLow();
    if (!device) return false;
    switch (kind_) {
    case kQueueAlpha: device->SetBlendMode(2, 1); break;
    case kQueueOpaque:
    case kQueueLightSetReset: device->SetLighting(true, false); break;
    case kQueueDynamicLight:
    case kQueueSecondPass: device->SetLighting(false, false); break;
    case kQueueSky:
        device->SetLighting(false, false);
        device->BeginSky();
        break;
    default: break;
    }
    return true;
}

void BucketQueue::end() {
    C3DLow* device = c3dLow();
    if (!device) return;
    switch (kind_) {
    case kQueueAlpha: device->ResetBlend(); break;
    case kQueueOpaque:
    // Drops the lights the last drawable left active, so they do not carry over into the next
    // queue.
    case kQueueLightSetReset: device->SetActiveLights(nullptr, 0); break;
    case kQueueDynamicLight:
        device->SetLighting(true, false);
        device->SetActiveLights(nullptr, 0);
        break;
    case kQueueSky: device->EndSky(); break;
    default: break;
    }
}

// A bucket may go while it is drawn (its last batch cannot, but be safe): walk a copy.
int BucketQueue::render() {
    const std::vector<RenderBucket*> buckets = buckets_;
    for (RenderBucket* b : buckets) b->run();
    return static_cast<int>(buckets.size());
}

// ---- Lists ---------------------------------------------------------------------------------------

bool ListQueue::begin() {
    if (kind_ != kQueueWorldSpace) return true;
    C3DLow* device = c3dLow();
    if (items_.empty() || !device) return false;
    device->SetLighting(false, false);
    device->SetWorldMatrix(identity());
    return true;
}

int ListQueue::render() {
    // Iterates over a copy, so a draw that adds to or removes from the list does not invalidate
    // the loop.
    const std::vector<BatchDrawable*> items = items_.items();
    for (BatchDrawable* d : items) d->draw();
    return static_cast<int>(items.size());
}

bool ListQueue::holdsTechnique(const RenderTechnique* t) const {
    return std::find(techniques_.begin(), techniques_.end(), t) != techniques_.end();
}

void ListQueue::addTechnique(RenderTechnique* t) {
    if (!holdsTechnique(t)) techniques_.push_back(t);
}

// Swap-removal, so the order of the techniques is not kept. Removing one entry is enough because
// addTechnique refuses duplicates, and an unknown technique is ignored.
void ListQueue::removeTechnique(const RenderTechnique* t) {
    auto it = std::find(techniques_.begin(), techniques_.end(), t);
    if (it == techniques_.end()) return;
    *it = techniques_.back();
    techniques_.pop_back();
}

// ---- Depth-sorted --------------------------------------------------------------------------------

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

int SortedQueue::render() {
    C3DLow* device = c3dLow();
    MinHeap<Keyed>& heap = sortHeap();
    heap.clear();
    // The heap gives the smallest key first, so depths -10, -50 and -30 are drawn as -50, -30,
    // -10. A drawable without a batch has key 0 and follows all negative depths.
    for (BatchDrawable* d : items_.items()) heap.push(Keyed{d->batch ? d->batch->depth : 0.0f, d});
    while (!heap.empty()) {
        BatchDrawable* d = heap.top().drawable;
        heap.pop();
        CMaterial* m = materialOf(d);
        if (!m) continue;
        // Each drawable begins and ends its own material, even if its neighbour uses the same one,
        // because depth order decides here.
        const int passes = device->BeginMaterial(m, lit_ ? kModeLit : kModePrelit);
        // A mode other than 0 implies a batch, which is what allows the colour to be read below
        // without another check. Unlit queues never tint.
        const int mode = lit_ && d->batch ? d->batch->colourMode : 0;
        if (passes > 0) {
            // Scoped to this block so that the original colour is back before EndMaterial, and
            // before the next drawable with this material saves its colour.
            SavedColour saved(m, mode);
            if (mode != 0) writeColour(m, mode, d->batch->colour);
            for (int pass = 0; pass < passes; ++pass)
                if (device->SetMaterialPass(m, pass)) d->draw();
        }
        device->EndMaterial(m);
    }
    return static_cast<int>(items_.items().size());
}
