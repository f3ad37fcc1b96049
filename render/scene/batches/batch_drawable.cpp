/*
 * Ties a queued piece of a batch to the technique that prepares it, the batch that draws it and
 * the containers that list it. Containers report changes through joined, moved and left, and the
 * destructor uses the stored slots to take the item out of each one.
 */
#include "render/scene/batches/batch_drawable.h"

#include "render/scene/batches/render_batch.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/views/render_queue.h"

#include <algorithm>

BatchDrawable::~BatchDrawable() {
    while (!memberships.empty()) {
        // A copy, because remove can change memberships through left.
        const Membership m = memberships.back();
        m.container->remove(m.slot);
        // A container that did not hold it at that slot must not keep it listed.
        if (!memberships.empty() && memberships.back().container == m.container && memberships.back().slot == m.slot)
            memberships.pop_back();
    }
}

void BatchDrawable::init(RenderTechnique* t, RenderBatch* b, int g, int p, std::uint32_t e) {
    technique = t;
    batch = b;
    group = g;
    part = p;
    extra = e;
    material = nullptr;
    // Reset before prepare, so without a technique the record is the shared empty one and never
    // null.
    record = &noRecord();
    prepare();
}

void BatchDrawable::prepare() {
    if (technique) technique->prepareDrawable(*this);
}

void BatchDrawable::draw() {
    if (batch) batch->draw(*this);
}

void BatchDrawable::moved(RenderQueue* container, int slot) {
    for (Membership& m : memberships)
        if (m.container == container) {
            m.slot = slot;
            return;
        }
}

void BatchDrawable::left(RenderQueue* container) {
    for (std::size_t i = 0; i < memberships.size(); ++i)
        if (memberships[i].container == container) {
            // The last entry fills the gap, so the order of memberships is not kept.
            memberships[i] = memberships.back();
            memberships.pop_back();
            return;
        }
}

bool BatchDrawable::isIn(const RenderQueue* container) const {
    return std::any_of(memberships.begin(), memberships.end(), [container](const Membership& m) { return m.container == container; });
}

const DrawRecord& BatchDrawable::noRecord() {
    static const DrawRecord none;
    return none;
}
