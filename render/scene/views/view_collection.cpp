#include "render/scene/views/view_collection.h"

#include "framework/config_settings.h"
#include "render/scene/batches/mesh_batch.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/meshes/part_registry.h"
#include "render/scene/views/render_view.h"
#include "render/scene/views/view_records.h"
#include "resources/frame_counter.h"
#include "resources/instance_node.h"
#include "resources/resource_engine.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint32_t kUseLoad = 0x80000000u;

void releaseFromNode(void* record) {
    auto* r = static_cast<ViewNodeRecord*>(record);
    if (r && r->view) r->view->collection()->releaseRecord(r, false);
}

}  // namespace

void installViewRecordRelease() { resourceEngine().setRenderRecordRelease(releaseFromNode); }

ViewCollection::ViewCollection(RenderView& view) : view_(view) {}

ViewCollection::~ViewCollection() { releaseAll(); }

int ViewCollection::batchCount() const {
    int n = 0;
    for (const ViewNodeRecord* r : records_) n += (r->state & kRecordBatch) ? 1 : 0;
    return n;
}

void ViewCollection::releaseAll() {
    candidates_.clear();
    while (!records_.empty()) releaseRecord(records_.back(), true);
}

void ViewCollection::releaseRecord(ViewNodeRecord* record, bool unlinkFromNode) {
    auto it = std::find(records_.begin(), records_.end(), record);
    if (it == records_.end()) return;
    records_.erase(it);
    std::erase_if(candidates_, [record](const auto& c) { return c.second == record; });
    if (unlinkFromNode)
        if (auto* node = dynamic_cast<InstanceNode*>(record->nodeRef.node())) {
            node->renderRecords.remove(record);
            if (node->renderRecords.count == 0) {
                node->requestedDetail = 0.0f;
                node->setKeepDetail(0.0f);
            }
        }
    if (record->state & (kRecordBatch | kRecordObjectBatch)) delete static_cast<RenderBatch*>(record->payload);
    record->nodeRef.release();
    delete record;
}

ViewNodeRecord* ViewCollection::recordOf(ResourceNode* node, bool make) {
    if (ViewNodeRecord* r = findRecord(node, &view_)) {
        r->nodeFlags = node->flags;
        return r;
    }
    auto* inst = dynamic_cast<InstanceNode*>(node);
    if (!make || !inst) return nullptr;
    auto* r = new ViewNodeRecord;
    r->view = &view_;
    r->nodeRef.set(node);
    r->nodeFlags = node->flags;
    r->state = kRecordOutside;
    if (!inst->renderRecords.add(r)) {
        delete r;
        return nullptr;
    }
    records_.push_back(r);
    return r;
}

void ViewCollection::setNodeDetail(ResourceNode* node, bool hide) {
    float detail = 0.0f;
    auto* inst = dynamic_cast<InstanceNode*>(node);
    if (!hide) {
        if (!inst || inst->bound.mode == kBoundInfinite) {
            detail = view_.lodBias + 1.0f;
        } else {
            const BoundVolume& b = inst->bound;
            const float r = boundRadius(b);
            const float dx = view_.position.x - b.v[0], dy = view_.position.y - b.v[1], dz = view_.position.z - b.v[2];
            const float amp = engineSettings().objectDetailAmp;
            const float d2 = amp * amp * (dx * dx + dy * dy + dz * dz);
            float v = 1.0f;
            if (d2 >= 0.0001f) v = std::min(1.0f, std::sqrt(r * r * view_.cotHalfFov * view_.cotHalfFov * view_.lodAmp * view_.lodAmp / d2));
            detail = v + view_.lodBias;
        }
    }
    if (node->type == U_IGAME && detail == 0.0f) node->requestedDetail = 0.0f;
    node->setRequestedDetail(detail);
    node->setKeepDetail(detail);
}

void ViewCollection::hide(ResourceNode* node) {
    setNodeDetail(node, true);
    if (ViewNodeRecord* r = findRecord(node, &view_)) releaseRecord(r, true);
    if (node->type != U_IGAME) node->setRequestedDetail(1.0f);
    if (node->use(0xE0000000u, 0.0f, 10.0f) >= 0 && node->getPayload(1.0f))
        for (ResourceNode* c = node->firstChild(); c; c = c->nextSibling()) hide(c);
}

void ViewCollection::walk(ResourceNode* node) {
    if (node->type == U_IPHYSICS) return;
    setNodeDetail(node, false);
    if (auto* inst = dynamic_cast<InstanceNode*>(node); inst && inst->bound.mode != kBoundInfinite)
        lastKey_ = 1.0f - node->keepDetail;
    if (node->requestedDetail < detailThreshold_) {
        hide(node);
        return;
    }
    if (node->type == U_IRENDER) {
        ViewNodeRecord* r = recordOf(node, true);
        if (!r || (r->state & (kRecordBatch | kRecordLight | kRecordPlaceholder))) return;
        r->state = (r->state & ~kRecordVisibility) | kRecordPending;
        candidates_.emplace_back(lastKey_, r);
        return;
    }
    if (ViewNodeRecord* r = recordOf(node, false)) r->state = (r->state & ~kRecordVisibility) | kRecordPending;
    if (node->flags & RIF_WORLDTREELEAF) return;
    if (node->type != U_IGAME) node->setRequestedDetail(1.0f);
    if (node->use(kUseLoad, 0.0f, 10.0f) < 0 || !node->getPayload(1.0f)) return;
    for (ResourceNode* c = node->firstChild(); c; c = c->nextSibling()) walk(c);
}

RenderBatch* ViewCollection::makePayload(ViewNodeRecord* record) {
    ResourceNode* node = record->nodeRef.node();
    auto* instance = node ? dynamic_cast<RenderInstance*>(node->getPayload(1.0f)) : nullptr;
    if (!instance) return nullptr;
    ResourceNode* definition = instance->type.node();
    if (!definition || definition->type != U_TROBJECT) return nullptr;
    RenderTechnique* technique = RenderTechnique::get(instance->type);
    if (!technique) return nullptr;
    instance->update(node->keepDetail);
    ++technique->batchCount;
    RenderBatch* batch = technique->createBatch(record->nodeRef, &view_);
    if (!batch) {
        --technique->batchCount;
        return nullptr;
    }
    record->state = (record->state & ~kRecordKinds) | kRecordBatch;
    record->payload = batch;
    return batch;
}

void ViewCollection::maintainBatches() {
    std::vector<ViewNodeRecord*> release, remake;
    for (ViewNodeRecord* r : records_) {
        if (!(r->state & kRecordBatch)) continue;
        auto* batch = static_cast<RenderBatch*>(r->payload);
        auto* instance = dynamic_cast<RenderInstance*>(r->nodeRef.fetch(kUseLoad, 1.0f, 0.0f, 10.0f));
        RenderTechnique* now = instance ? RenderTechnique::get(instance->type) : nullptr;
        if (!now || !batch->technique->ready) {
            release.push_back(r);
        } else if (now == batch->technique) {
            ++now->visibleCount;
            batch->update();
        } else {
            remake.push_back(r);
        }
    }
    for (ViewNodeRecord* r : release) releaseRecord(r, true);
    for (ViewNodeRecord* r : remake) {
        delete static_cast<RenderBatch*>(r->payload);
        r->payload = nullptr;
        r->state &= ~kRecordKinds;
        if (RenderBatch* b = makePayload(r)) ++b->technique->visibleCount;
    }
}

void ViewCollection::prepare() {
    const float amp = engineSettings().objectDetailAmp;
    detailThreshold_ = amp != 0.0f ? engineSettings().objectDetail / amp : 0.0f;
    lastKey_ = 0.0f;
    candidates_.clear();
    ResourceNode* region = view_.regionRef.node();
    if (region) {
        if (region->flags & RIF_ADDEDTOMESH) region->flags &= ~RIF_ADDEDTOMESH;
        walk(region);
    }
    // The most detailed candidates first, as many as the budget allows.
    std::stable_sort(candidates_.begin(), candidates_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::uint32_t made = 0;
    std::size_t i = 0;
    while (i < candidates_.size() && (made <= view_.instanceBudget || sceneLoadingMode() || view_.warming)) {
        ViewNodeRecord* r = candidates_[i++].second;
        if (auto* batch = dynamic_cast<MeshBatch*>(makePayload(r))) made += static_cast<std::uint32_t>(batch->drawableCount());
    }
    candidates_.clear();
    maintainBatches();
}
