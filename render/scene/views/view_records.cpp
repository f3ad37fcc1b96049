/*
 * Looks up what a view holds for a node by scanning the node's own record list, skipping null
 * entries.
 */
#include "render/scene/views/view_records.h"

#include "resources/instance_node.h"

ViewNodeRecord* findRecord(ResourceNode* node, const RenderView* view) {
    auto* inst = instanceNodeOf(node);
    if (!inst) return nullptr;
    const RenderRecords& r = inst->renderRecords;
    for (int i = 0; i < r.count; ++i) {
        auto* record = static_cast<ViewNodeRecord*>(r.items[i]);
        if (record && record->view == view) return record;
    }
    return nullptr;
}

// The payload is an untyped pointer, so the kind bits must be checked before the cast; lights and
// placeholders give null.
RenderBatch* batchOf(ResourceNode* node, const RenderView* view) {
    ViewNodeRecord* record = findRecord(node, view);
    if (!record || !(record->state & (kRecordBatch | kRecordObjectBatch))) return nullptr;
    return static_cast<RenderBatch*>(record->payload);
}
