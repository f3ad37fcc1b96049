/*
 * Walks a view's region tree and turns the render instances and game objects it reaches into
 * batches, lights and placeholders. prepare sets the detail threshold and the planes, then the
 * walk queues nodes that still lack a payload in two engine-wide heaps; collect empties these
 * within the view's budgets, looks after the older batches and rebuilds the light lists. A
 * ViewNodeRecord joins one node to one view, holds at most one payload and carries the visibility
 * by which later walks skip settled subtrees. The heaps and frameLights are shared between views,
 * so each view is collected and drawn before the next is collected.
 */
#include "render/scene/views/view_collection.h"

#include "framework/config_settings.h"
#include "framework/objects/game_object.h"
#include "framework/objects/gametype.h"
#include "render/scene/batches/lights.h"
#include "render/scene/batches/render_batch.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/meshes/part_registry.h"
#include "runtime/containers/min_heap.h"
#include "render/scene/views/render_view.h"
#include "render/scene/views/view_records.h"
#include "render/scene/views/view_candidates.h"
#include "resources/frame_counter.h"
#include "resources/instance_node.h"
#include "resources/resource_engine.h"
#include "resources/typed/render_type_nodes.h"
#include "runtime/core/memory.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint32_t kUseLoad = 0x80000000u;
constexpr std::uint32_t kUseAskOnly = 0xE0000000u;
constexpr float kPriority = 10.0f;
// Classes of the walk: 1 outside, 2 intersecting, 8 contained, 14 an infinite bound (counted as
// contained: nothing can be tested).
constexpr int kOutside = 1;
constexpr int kIntersecting = 2;
// The answer of classifyPlane for a volume wholly on the inner side of one plane. Five of these
// make a node contained.
constexpr int kInside = 4;
constexpr int kContained = 8;
constexpr int kUnbounded = 14;

// Called back by the resource engine. The false leaves the node's own list of records to the
// caller, while the view's side is released as usual.
void releaseFromNode(void* record) {
    auto* r = static_cast<ViewNodeRecord*>(record);
    if (r && r->view) r->view->collection()->releaseRecord(r, false);
}

bool isInstance(const ResourceNode* n) { return n->type == U_IGAME || n->type == U_IPHYSICS || n->type == U_IRENDER; }

// Null for a node that is not an instance; classify then takes it as intersecting and
// setNodeDetail gives it full detail.
const BoundVolume* boundOf(const ResourceNode* node) {
    auto* inst = instanceNodeOf(node);
    return inst ? &inst->bound : nullptr;
}

GameInstancePayload* gameInstanceOf(ResourceNode* node) {
    if (!node || node->type != U_IGAME) return nullptr;
    return dynamic_cast<GameInstancePayload*>(node->getPayload(1.0f));
}

}  // namespace

void installViewRecordRelease() { resourceEngine().setRenderRecordRelease(releaseFromNode); }

FrameLights& frameLights() {
    static FrameLights lists;
    return lists;
}

CandidateHeap& renderCandidates() {
    static CandidateHeap heap(1024);
    return heap;
}

CandidateHeap& objectCandidates() {
    static CandidateHeap heap(1024);
    return heap;
}

// False without a native instance, in which case out keeps what it held. Past that check out is
// released first, so an earlier answer cannot pass for a new one.
bool askRenderObject(ResourceNode* gameInstance, ResourceRef* out) {
    GameInstancePayload* payload = gameInstanceOf(gameInstance);
    if (!payload || !payload->nativeInstance) return false;
    out->release();
    GameRef::typeGetInfo(payload->nativeInstance, kInfoRenderObject, out);
    return out->node() != nullptr;
}

ViewCollection::ViewCollection(RenderView& view) : view_(view) {}

// Releasing a light looks into the view's lightGroups, so the collection must go while the view's
// members still exist. RenderView declares scene_ last, which destroys it first.
ViewCollection::~ViewCollection() { releaseAll(); }

int ViewCollection::batchCount() const {
    int n = 0;
    for (const ViewNodeRecord* r : records_) n += (r->state & (kRecordBatch | kRecordObjectBatch)) ? 1 : 0;
    return n;
}

void ViewCollection::releaseAll() {
    while (!records_.empty()) releaseRecord(records_.back(), true);
}

// When the last record of a node goes, no view is asking for it any more: the array is freed, the
// list is reset so that it holds no stale pointer, and both details fall to zero.
void ViewCollection::unlinkFromNode(ViewNodeRecord* record) {
    auto* node = instanceNodeOf(record->nodeRef.node());
    if (!node || !node->renderRecords.remove(record)) return;
    if (node->renderRecords.count == 0) {
        memFree(node->renderRecords.items);
        node->renderRecords = RenderRecords{};
        node->requestedDetail = 0.0f;
        node->setKeepDetail(0.0f);
    }
}

// Ignores null and a record that is not in the slot it claims. Otherwise the record and its
// payload are deleted, so callers must not touch either afterwards.
void ViewCollection::releaseRecord(ViewNodeRecord* record, bool unlink) {
    if (!record || record->slot < 0 || record->slot >= static_cast<int>(records_.size()) ||
        records_[static_cast<std::size_t>(record->slot)] != record)
        return;
    // The last record fills the gap, which keeps slots dense without shifting: releasing slot 1 of
    // five moves the record from slot 4 to slot 1. For the last record itself the moves change
    // nothing.
    ViewNodeRecord* last = records_.back();
    records_[static_cast<std::size_t>(record->slot)] = last;
    last->slot = record->slot;
    records_.pop_back();
    // Must come before nodeRef is released below, since the node is found through it.
    if (unlink) unlinkFromNode(record);
    switch (record->kind()) {
    case kRecordBatch:
    case kRecordObjectBatch: delete static_cast<RenderBatch*>(record->payload); break;
    case kRecordLight: {
        auto* light = static_cast<LightInstance*>(record->payload);
        // Searched before the light is deleted, because the group's key is read from the light. An
        // emptied group is erased, so a light type without lights leaves no entry behind.
        auto group = view_.lightGroups.find(light->typeRef.id());
        if (group != view_.lightGroups.end()) {
            auto& list = group->second;
            auto it = std::find(list.begin(), list.end(), light);
            if (it != list.end()) {
                *it = list.back();
                list.pop_back();
            }
            if (list.empty()) view_.lightGroups.erase(group);
        }
        delete light;
        break;
    }
    case kRecordPlaceholder: delete static_cast<Placeholder*>(record->payload); break;
    default: break;
    }
    record->state &= ~kRecordKinds;
    record->payload = nullptr;
    record->nodeRef.release();
    delete record;
}

// Finds the view's record for a node or makes one. initialState applies to a new record alone; an
// existing one keeps its state and just has its copy of the node flags refreshed. Null when the
// node is no instance, or when it has no record and make is false.
ViewNodeRecord* ViewCollection::recordOf(ResourceNode* node, bool make, std::uint32_t initialState) {
    if (ViewNodeRecord* r = findRecord(node, &view_)) {
        r->nodeFlags = node->flags;
        return r;
    }
    auto* inst = instanceNodeOf(node);
    if (!make || !inst) return nullptr;
    auto* r = new ViewNodeRecord;
    r->view = &view_;
    r->nodeRef.set(node);
    r->nodeFlags = node->flags;
    r->state = initialState;
    // The record enters the node's list first and records_ second, so a failed add can be undone
    // by deleting the record, with nothing pointing to it.
    if (!inst->renderRecords.add(r)) {
        r->nodeRef.release();
        delete r;
        return nullptr;
    }
    r->slot = static_cast<int>(records_.size());
    records_.push_back(r);
    return r;
}

// Stores on the node how large it appears to this view: radius x cotHalfFov x lodAmp /
// (objectDetailAmp x distance), capped at 1, plus lodBias. With the factors at 1 and no bias, a
// radius of 5 m at 50 m gives 0.1.
void ViewCollection::setNodeDetail(ResourceNode* node, bool hideIt) {
    float detail = 0.0f;
    if (!hideIt) {
        const BoundVolume* b = boundOf(node);
        if (!b || b->mode == kBoundInfinite) {
            detail = view_.lodBias + 1.0f;
        } else {
            const float r = boundRadius(*b);
            const float dx = view_.position.x - b->v[0], dy = view_.position.y - b->v[1], dz = view_.position.z - b->v[2];
            const float amp = engineSettings().objectDetailAmp;
            const float d2 = amp * amp * (dx * dx + dy * dy + dz * dz);
            float v = 1.0f;
            // Closer than this the detail stays at 1, which also avoids dividing by zero when the
            // camera sits at the centre or objectDetailAmp is 0.
            if (d2 >= 0.0001f)
                v = std::min(1.0f, std::sqrt(r * r * view_.cotHalfFov * view_.cotHalfFov * view_.lodAmp * view_.lodAmp / d2));
            detail = v + view_.lodBias;
        }
    }
    if (node->type == U_IGAME && detail == 0.0f) node->requestedDetail = 0.0f;
    node->setRequestedDetail(detail);
    node->setKeepDetail(detail);
}

// The subtree is out of view or below the detail threshold: its records go, and its nodes ask
// for no detail (nodes that are not game objects for full detail, so that they stay loaded).
void ViewCollection::hide(ResourceNode* node) {
    if (ViewNodeRecord* r = findRecord(node, &view_)) {
        // The details are set before the release, which deletes the record and may reset the
        // node's details itself.
        setNodeDetail(node, true);
        r->setVisibility(kRecordOutside);
        releaseRecord(r, true);
    } else {
        setNodeDetail(node, true);
    }
    if (node->type != U_IGAME) node->setRequestedDetail(1.0f);
    // Goes down just where the node answers and has a payload, so the recursion ends at a branch
    // that is not there.
    if (node->use(kUseAskOnly, 0.0f, kPriority) >= 0 && node->getPayload(1.0f))
        for (ResourceNode* c = node->firstChild(); c; c = c->nextSibling()) hide(c);
}

// Compares a node's bound with the view's bounding volume first and, if that does not rule it out,
// with the frustum planes. Without plane tests the first answer stands.
int ViewCollection::classify(ResourceNode* node) const {
    const BoundVolume* b = boundOf(node);
    if (!b) return kIntersecting;
    if (view_.bound.mode == kBoundInfinite || b->mode == kBoundInfinite) return kUnbounded;
    const Vector3 c{b->v[0], b->v[1], b->v[2]};
    int cls = 0;
    if (b->mode == kBoundSphere) cls = view_.bound.classifySphere(c, b->v[3]);
    else if (b->mode == kBoundBox) cls = view_.bound.classifyBox(c, Vector3{b->v[3], b->v[4], b->v[5]});
    if (cls == kOutside || !planeTests_) return cls;
    int inside = 0, outside = 0;
    // Starts at 1 to leave out the near plane, so a volume that crosses it can still count as
    // contained. Of the other five, all inside gives contained, one outside gives outside, and
    // four inside with one crossed gives intersecting.
    for (int i = 1; i < 6; ++i) {
        const FrustumPlane& p = planes_[i];
        const float plane[4] = {p.nx, p.ny, p.nz, p.d};
        const int k = b->classifyPlane(plane);
        inside += k == kInside ? 1 : 0;
        outside += k == kOutside ? 1 : 0;
    }
    if (inside == 5) return kContained;
    return outside == 0 ? kIntersecting : kOutside;
}

// Returns 1 when the subtree is settled and 0 when something in it still has to be looked at
// again. A 0 keeps the records above it pending, so the next walk comes back down to it; a 1 lets
// a contained parent stay marked inside and be skipped.
int ViewCollection::walk(ResourceNode* node, bool force) {
    if (node->type == U_IPHYSICS) return 0;
    ++counts_.visited;
    setNodeDetail(node, false);
    // The heap key: a keep detail of 0.75 gives 0.25 and is taken before one of 0.4, which gives
    // 0.6. A node without a finite bound leaves the key alone, so a render instance of that sort
    // takes over the key of the last bounded node.
    if (const BoundVolume* b = boundOf(node); b && b->mode != kBoundInfinite) lastKey_ = 1.0f - node->keepDetail;
    // Reports 0 although it is hidden, because a change of distance can bring it back above the
    // threshold and the parent must therefore keep looking.
    if (node->requestedDetail < detailThreshold_) {
        hide(node);
        return 0;
    }
    ViewNodeRecord* record = findRecord(node, &view_);
    if (record) record->nodeFlags = node->flags;
    int cls = classify(node);
    // The bounds of other nodes do not decide for their children; taken as intersecting, they pass
    // the tests on to each child.
    if (node->type != U_IGAME) cls = kIntersecting;

    if (node->type == U_IRENDER) {
        record = recordOf(node, true, kRecordOutside);
        // A record that already has its payload is settled. One without goes to the heap each time
        // it is reached, until collect gives it one.
        if (!record || (record->state & (kRecordBatch | kRecordLight | kRecordPlaceholder))) return 1;
        record->setVisibility(kRecordPending);
        renderCandidates().push(Candidate{lastKey_, node, record});
        return 0;
    }
    if (node->type == U_IGAME) {
        GameInstancePayload* p = gameInstanceOf(node);
        // An object with polygon data is drawn as a whole by one batch, so its children are not
        // walked.
        if (p && p->polygonCount != 0) {
            record = recordOf(node, true, kRecordOutside);
            if (!record || record->kind() == kRecordObjectBatch) return 1;
            record->setVisibility(kRecordPending);
            objectCandidates().push(Candidate{lastKey_, node, record});
            return 0;
        }
        if (node->flags & RIF_WORLDTREELEAF) {
            hide(node);
            return 1;
        }
        record = recordOf(node, true, kRecordOutside);
        // An updateable object without polygon data gets a placeholder, through which collect
        // renews its detail and asks for its updates each frame.
        if (record && (node->flags & RIF_UPDATEABLE) && record->kind() != kRecordPlaceholder) {
            record->setVisibility(kRecordPending);
            auto* placeholder = new Placeholder(node);
            record->state = (record->state & ~kRecordKinds) | kRecordPlaceholder;
            record->payload = placeholder;
            view_.placeholders.add(placeholder);
        }
    }

    const bool leaf = (node->flags & RIF_WORLDTREELEAF) != 0;
    if (cls == kOutside) {
        ++counts_.culled;
        // A record already marked outside was hidden earlier, or is new and has nothing below it
        // to release yet, so the subtree is not gone through again.
        if (record && record->visibility() == kRecordOutside) return 1;
        if (record) record->setVisibility(kRecordOutside);
        // hide also deletes the record held here, hence the return right after it.
        if (!leaf) hide(node);
        return 1;
    }
    if (cls == kContained || cls == kUnbounded) {
        // The shortcut for a settled subtree: already inside and all its children done. force
        // overrides it, for a region whose tree was added to or is placed at the origin.
        if (!force && record && record->visibility() == kRecordInside) return 1;
        if (record) record->setVisibility(kRecordInside);
        if (leaf) return 1;
        // Not loaded yet: the record goes back to pending, so that the next walk tries again
        // instead of taking the shortcut above.
        if (!node->fetch(kUseLoad, 1.0f, 0.0f, kPriority)) {
            if (record) record->setVisibility(kRecordPending);
            return 0;
        }
        int all = 1;
        // The &= still calls the walk after a child has answered 0, so one unfinished child does
        // not hold up its siblings.
        for (ResourceNode* c = node->firstChild(); c; c = c->nextSibling()) all &= walkContained(c);
        if (!all && record) record->setVisibility(kRecordPending);
        return all;
    }
    if (record) record->setVisibility(kRecordPending);
    if (leaf) return 1;
    // The children decide by their own bounds, so a node that is no game object asks for full
    // detail to have them loaded.
    if (node->type != U_IGAME) node->setRequestedDetail(1.0f);
    if (node->use(kUseLoad, 0.0f, kPriority) < 0 || !node->getPayload(1.0f)) return 0;
    int all = 1;
    for (ResourceNode* c = node->firstChild(); c; c = c->nextSibling()) all &= walk(c, force);
    if (!all) {
        record = findRecord(node, &view_);
        if (record) record->setVisibility(kRecordPending);
    }
    return all;
}

// The parent lies wholly inside the view: no bound tests below it.
int ViewCollection::walkContained(ResourceNode* node) {
    if (node->type == U_IPHYSICS) return 0;
    ++counts_.visited;
    setNodeDetail(node, false);
    if (const BoundVolume* b = boundOf(node); b && b->mode != kBoundInfinite) lastKey_ = 1.0f - node->keepDetail;
    if (node->requestedDetail < detailThreshold_) {
        hide(node);
        return 0;
    }
    if (node->type == U_IRENDER) {
        ViewNodeRecord* r = recordOf(node, true, kRecordInside);
        if (!r || (r->state & (kRecordBatch | kRecordLight | kRecordPlaceholder))) return 1;
        r->setVisibility(kRecordPending);
        renderCandidates().push(Candidate{lastKey_, node, r});
        return 0;
    }
    if (node->type == U_IGAME)
        if (GameInstancePayload* p = gameInstanceOf(node); p && p->polygonCount != 0) {
            ViewNodeRecord* r = recordOf(node, true, kRecordInside);
            if (!r || r->kind() == kRecordObjectBatch) return 1;
            r->setVisibility(kRecordPending);
            objectCandidates().push(Candidate{lastKey_, node, r});
            return 0;
        }
    // Nodes other than instances carry no record; their unfinished state reaches the parent
    // through the return value alone.
    ViewNodeRecord* r = isInstance(node) ? recordOf(node, true, kRecordInside) : nullptr;
    if (r) r->setVisibility(kRecordInside);
    if (!node->firstChild()) return 1;
    if (!node->fetch(kUseLoad, 1.0f, 0.0f, kPriority)) {
        if (r) r->setVisibility(kRecordPending);
        return 0;
    }
    int all = 1;
    for (ResourceNode* c = node->firstChild(); c; c = c->nextSibling()) all &= walkContained(c);
    if (!all && (r = findRecord(node, &view_))) r->setVisibility(kRecordPending);
    return all;
}

// ---- Payloads ------------------------------------------------------------------------------------

// A batch of technique for the record's node, listed in registry; the technique counts it from
// before it is made, as batches expect.
RenderBatch* ViewCollection::attachBatch(ViewNodeRecord* record, RenderTechnique* technique, MemberSet& registry, std::uint32_t kind) {
    ++technique->batchCount;
    RenderBatch* batch = technique->createBatch(record->nodeRef, &view_);
    if (!batch) {
        // Takes back the count made above, and the record keeps its state, so the node can be
        // tried again.
        --technique->batchCount;
        return nullptr;
    }
    registry.add(batch);
    record->state = (record->state & ~kRecordKinds) | kind;
    record->payload = batch;
    return batch;
}

// Gives the record its payload, but returns it for a batch alone. Lights and placeholders give
// null, so they do not count against the budget in collect.
RenderBatch* ViewCollection::makePayload(ViewNodeRecord* record) {
    ResourceNode* node = record->nodeRef.node();
    auto* instance = node ? dynamic_cast<RenderInstance*>(node->getPayload(1.0f)) : nullptr;
    if (!instance) return nullptr;
    // An instance without a type has nothing to draw. The placeholder marks it as settled, or the
    // walk would queue it again each frame.
    if (!instance->type.id()) {
        record->state = (record->state & ~kRecordKinds) | kRecordPlaceholder;
        record->payload = new Placeholder(node);
        return nullptr;
    }
    ResourceNode* definition = instance->type.node();
    if (definition && definition->type == U_TRLIGHT) {
        makeLight(record, definition);
        return nullptr;
    }
    // A definition that is missing or of another type leaves the record without a payload, so the
    // node stays a candidate for the next walk.
    if (!definition || definition->type != U_TROBJECT) return nullptr;
    RenderTechnique* technique = RenderTechnique::get(instance->type);
    if (!technique) return nullptr;
    // Merged geometry is drawn by its technique and not by a batch per instance; the placeholder
    // just stops the node from being queued again.
    if (technique->kind == kTechniqueMerged) {
        record->state = (record->state & ~kRecordKinds) | kRecordPlaceholder;
        record->payload = new Placeholder(node);
        return nullptr;
    }
    instance->update(node->keepDetail);
    return attachBatch(record, technique, view_.batches, kRecordBatch);
}

void ViewCollection::makeLight(ViewNodeRecord* record, ResourceNode* definition) {
    auto* def = dynamic_cast<RenderLightPayload*>(definition->fetch(kUseLoad, 1.0f, 0.0f, kPriority));
    ResourceNode* node = record->nodeRef.node();
    auto* instance = node ? dynamic_cast<RenderInstance*>(node->getPayload(1.0f)) : nullptr;
    // When the definition is not loaded yet the record stays without a payload, and the walk
    // brings the node back.
    if (!def || !instance) return;
    ResourceRef type;
    type.set(definition);
    auto* light = new LightInstance(type, record->nodeRef, def, instance);
    view_.lights.add(light);
    // releaseRecord finds the group again by the id of the light's typeRef, which is set from this
    // same definition.
    view_.lightGroups[definition->id].push_back(light);
    record->state = (record->state & ~kRecordKinds) | kRecordLight;
    record->payload = light;
}

// The answer of the game object may be a render object or a render instance of one; both lead to
// the render object whose technique makes the batch. A failure at any step leaves the record
// pending for the next walk.
RenderBatch* ViewCollection::makeObjectBatch(ViewNodeRecord* record) {
    ResourceNode* node = record->nodeRef.node();
    if (!node || !gameInstanceOf(node)) return nullptr;
    if (!askRenderObject(node, &view_.infoRef)) return nullptr;
    ResourceNode* answer = view_.infoRef.node();
    ResourceRef object;
    if (answer->type == U_TROBJECT) {
        object.set(answer);
    } else if (auto* inst = dynamic_cast<RenderInstance*>(answer->fetch(kUseLoad, 1.0f, 0.0f, kPriority));
               inst && inst->type.node() && inst->type.node()->type == U_TROBJECT) {
        object.set(inst->type.node());
    }
    if (!object.node() || !object.fetch(kUseLoad, 1.0f, 0.0f, kPriority)) return nullptr;
    RenderTechnique* technique = RenderTechnique::get(object);
    if (!technique) return nullptr;
    technique->addToView(&view_);
    return attachBatch(record, technique, view_.objectBatches, kRecordObjectBatch);
}

// ---- Collection ----------------------------------------------------------------------------------

void ViewCollection::prepare() {
    const float amp = engineSettings().objectDetailAmp;
    // setNodeDetail divides by the same amp, so both sides of the comparison scale alike: an
    // objectDetail of 0.02 with an amp of 2 gives 0.01. An amp of 0 gives full detail everywhere
    // and a threshold of 0.
    detailThreshold_ = amp != 0.0f ? engineSettings().objectDetail / amp : 0.0f;
    lastKey_ = 0.0f;
    counts_ = Counts{};
    renderCandidates().clear();
    objectCandidates().clear();
    if (ResourceNode* region = view_.regionRef.node()) {
        bool force = false;
        // The flag is used up here: for this one walk force makes contained subtrees be gone
        // through again, so that newly added nodes are found.
        if (region->flags & RIF_ADDEDTOMESH) {
            region->flags &= ~RIF_ADDEDTOMESH;
            force = true;
        }
        for (int i = 0; i < 6; ++i) planes_[i] = view_.planes[i];
        // The region's bound is replaced by a sphere of radius 100 around the origin, and the
        // planes are tested unwidened whatever the settings say.
        if (view_.sceneAtOrigin) {
            if (ViewNodeRecord* r = findRecord(region, &view_)) r->setVisibility(kRecordPending);
            if (auto* inst = instanceNodeOf(region)) {
                inst->bound.mode = kBoundSphere;
                for (int k = 0; k < 3; ++k) inst->bound.v[k] = 0.0f;
                inst->bound.v[3] = inst->bound.v[4] = inst->bound.v[5] = 100.0f;
            }
            force = true;
            planeTests_ = true;
        } else {
            // A point is inside when normal . p - d <= 0, so this moves each plane 2 m outwards:
            // with d = 10, a point at 11.5 now counts as inside. The view's own planes stay as
            // they were, as planes_ is a copy.
            for (FrustumPlane& p : planes_) p.d += 2.0f;
            planeTests_ = viewSettings().planeTests;
        }
        // From device units to metres, 250 becoming 25. Must precede the walk, which measures its
        // distances from this position.
        view_.position = Vector3{view_.camera.at(3, 0) * 0.1f, view_.camera.at(3, 1) * 0.1f, view_.camera.at(3, 2) * 0.1f};
        walk(region, force);
    }
    // Runs without a region too: the heaps are then empty, but batches and lights still need their
    // upkeep.
    collect();
}

void ViewCollection::collect() {
    counts_.candidates = static_cast<int>(renderCandidates().size());
    occlude();
    const bool unlimited = sceneLoadingMode() || view_.warming;
    CandidateHeap& instances = renderCandidates();
    // The count is tested before a batch is made and rises by its drawables, so the last batch may
    // overshoot: with a budget of 16, one of 10 and one of 7 are made, and the loop ends at 17.
    for (std::uint32_t n = 0; !instances.empty() && (n <= view_.instanceBudget || unlimited);) {
        ViewNodeRecord* r = instances.top().record;
        instances.pop();
        if (RenderBatch* batch = makePayload(r)) n += static_cast<std::uint32_t>(batch->drawableCount());
    }
    // What the budget left over is not lost: its records are still pending without a payload, so
    // the next walk queues them again.
    instances.clear();
    CandidateHeap& objects = objectCandidates();
    // Counts batches here, not drawables; objects that yield none cost nothing of the budget.
    for (std::uint32_t m = 0; !objects.empty() && (m <= view_.objectBudget || unlimited);) {
        ViewNodeRecord* r = objects.top().record;
        objects.pop();
        if (makeObjectBatch(r)) ++m;
    }
    objects.clear();

    for (int i = 0; i < view_.placeholders.count(); ++i) {
        ResourceNode* node = view_.placeholders.as<Placeholder>(i)->nodeRef.node();
        if (!node) continue;
        setNodeDetail(node, false);
        if (node->flags & RIF_UPDATEABLE) resourceEngine().requestUpdate(node, node->keepDetail, 0.0f, 20.0f);
    }
    // The order matters: batches settle first, then collectLights gives the lights their device
    // indices, and last the light sets choose among these lights.
    maintainBatches();
    collectLights();
    registerLightSets();
}

void ViewCollection::maintainBatches() {
    // Changes are put off until the loop is over, because they alter the registry that it goes
    // through by index.
    std::vector<RenderBatch*> release, rebuild;
    for (int i = 0; i < view_.batches.count(); ++i) {
        auto* batch = view_.batches.as<RenderBatch>(i);
        if (!batch->technique) continue;
        ResourceRef type;
        batch->bindInstanceType(type);
        RenderTechnique* now = type.node() ? RenderTechnique::get(type) : nullptr;
        // No technique for the type any more, or one that is not ready: the record goes as well,
        // and the next walk that reaches the node starts afresh.
        if (!now || !batch->technique->ready) {
            release.push_back(batch);
        } else if (now == batch->technique) {
            ++now->visibleCount;
            batch->update();
            now->lastUseFrame = frameCounter;
        } else {
            // The instance's type now leads to another technique, so the batch is replaced while
            // its record stays.
            rebuild.push_back(batch);
        }
    }
    for (int i = 0; i < view_.objectBatches.count(); ++i)
        if (RenderTechnique* t = view_.objectBatches.as<RenderBatch>(i)->technique) t->lastUseFrame = frameCounter;
    // The batch is the payload of its record and is deleted with it; a batch without a record is
    // deleted directly.
    for (RenderBatch* batch : release)
        if (ViewNodeRecord* r = findRecord(batch->instance.node(), &view_)) releaseRecord(r, true);
        else delete batch;
    for (RenderBatch* batch : rebuild) {
        // Holds the node beyond the batch, whose own reference goes with the delete below.
        ResourceRef node;
        node.set(batch->instance.node());
        ViewNodeRecord* r = findRecord(node.node(), &view_);
        delete batch;
        if (!r) continue;
        // Clears the pointer to the deleted batch before makePayload, which can return without
        // setting a new one.
        r->state &= ~kRecordKinds;
        r->payload = nullptr;
        setNodeDetail(node.node(), false);
        if (RenderBatch* b = makePayload(r)) {
            ++b->technique->visibleCount;
            b->technique->lastUseFrame = frameCounter;
        }
    }
}

// Rebuilds the engine-wide light lists for this view. Lights are numbered by their place in the
// table: invisible, real, fake, real gives -1, 0, -1, 1.
void ViewCollection::collectLights() {
    FrameLights& f = frameLights();
    ++f.generation;
    f.table.clear();
    f.emptySets.clear();
    f.shadowSets.clear();
    f.projectedSets.clear();
    view_.sunDirection = Vector3{0, 1, 0};
    for (int i = 0; i < view_.lights.count(); ++i) {
        auto* l = view_.lights.as<LightInstance>(i);
        l->update();
        l->updateFacing(view_.camera);
        l->deviceIndex = -1;
        if (l->invisible) continue;
        if (!l->fake) {
            l->deviceIndex = static_cast<int>(f.table.size());
            f.table.push_back(LightRecord{l->light, l->scale, l->attVTexture, l->attHTexture});
        }
        // A fake directional light also sets the sun direction, though it is not in the table.
        // With several directional lights the last one counts.
        if (l->kind() == kLightKindDirectional)
            view_.sunDirection = Vector3{l->light.direction.x, l->light.direction.y, l->light.direction.z};
    }
    if (C3DLow* device = c3dLow()) {
        if (!f.table.empty()) device->SetLights(f.table.data(), static_cast<int>(f.table.size()));
        // The indices now refer to the new table, so a list activated for the old one must not
        // stay in force.
        device->SetActiveLights(nullptr, 0);
    }
}

void ViewCollection::registerLightSets() {
    FrameLights& f = frameLights();
    for (auto& [key, set] : view_.lightSets) {
        set->updateBound();
        if (!set->hasMembers()) {
            // Collected first and dropped after the loop, since erasing from the map here would
            // invalidate the iterator the loop stands on.
            f.emptySets.push_back(key);
            continue;
        }
        set->selectLights(view_.lights);
        if (set->shadowMembers > 0) f.shadowSets.push_back(key);
        // The projected-light pass draws merged geometry again under dynamic lights, so a set is
        // listed when it has both.
        if (set->dynamicCount > 0 && set->mergedCount > 0) f.projectedSets.push_back(key);
    }
    for (std::uint32_t key : f.emptySets) view_.dropLightSet(key);
}
