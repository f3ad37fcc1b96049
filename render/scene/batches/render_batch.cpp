/*
 * Holds what batches of every kind share: the starting state, the bound's radius, and the reading
 * of the instance. refreshFromInstance gathers the answers and passes them to the kind's own
 * setParams.
 */
#include "render/scene/batches/render_batch.h"

#include "render/scene/batches/render_technique.h"
#include "render/scene/instances/render_instance.h"
#include "resources/frame_counter.h"
#include "resources/instance_node.h"

#include <cmath>

float boundRadius(const BoundVolume& b) {
    switch (b.mode) {
    case kBoundSphere: return b.v[3];
    // Half extents of 3, 4 and 12 give 13, the distance from centre to corner.
    case kBoundBox: return std::sqrt(b.v[3] * b.v[3] + b.v[4] * b.v[4] + b.v[5] * b.v[5]);
    default: return 0.0f;
    }
}

RenderBatch::RenderBatch(const ResourceRef& inst, RenderTechnique* t, RenderView* view) : technique(t), view_(view) {
    bound.initInfinite();
    boundCopy.initInfinite();
    world.setIdentity();
    instance.set(inst.node());
    if (auto* node = instanceNodeOf(inst.node())) bound = boundCopy = node->bound;
    seenRebuild = frameCounter - 10;
    boundFrame = frameCounter;
}

RenderBatch::~RenderBatch() {
    if (technique) --technique->batchCount;
    instance.release();
}

std::uint32_t RenderBatch::instanceTypeId() const {
    ResourceNode* node = instance.node();
    auto* payload = node ? dynamic_cast<RenderInstance*>(node->getPayload(1.0f)) : nullptr;
    // The id is given only once the node is loaded; bindInstanceType below needs just the payload.
    return payload && node->isLoaded() ? payload->type.id() : 0;
}

void RenderBatch::bindInstanceType(ResourceRef& out) const {
    ResourceNode* node = instance.node();
    auto* payload = node ? dynamic_cast<RenderInstance*>(node->getPayload(1.0f)) : nullptr;
    ResourceNode* type = payload ? payload->type.node() : nullptr;
    // Without a payload the reference is set to null; an unchanged type is not bound again.
    if (out.node() != type) out.set(type);
}

void RenderBatch::refreshFromInstance(std::uint32_t asks, bool takeBound) {
    InstanceQuery query(asks);
    auto* payload = dynamic_cast<RenderInstance*>(instance.fetch(0x80000000u, 1.0f, 0.0f, 10.0f));
    // Cleared flags make setParams keep the old values, apart from visibility, which comes from
    // the node.
    if (payload) payload->query(query);
    else query.flags = 0;
    if (auto* node = instanceNodeOf(instance.node())) {
        query.flags |= kQueryInvisible;
        query.invisible = (node->flags & RIF_INVISIBLE) ? 1 : 0;
        if (takeBound) boundCopy = node->bound;
    }
    setParams(query);
}
