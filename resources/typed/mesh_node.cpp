/*
 * Loads a mesh node by parsing its definition text into the payload and creating a render resource
 * from the file it names. The first load parses; later loads only check whether that resource is
 * ready, so an asynchronous mesh returns 0 until then. request() accepts a detail once the
 * resource is ready, and unload() releases it so that the next load parses afresh.
 */
#include "resources/typed/mesh_node.h"

#include "resources/resource_engine.h"
#include "resources/typed/definition_text.h"
#include "resources/typed/render_resource.h"
#include "runtime/core/memory.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"

#include <cmath>

int MeshPayload::copyTo(NodePayload* other) {
    auto* to = dynamic_cast<MeshPayload*>(other);
    // The cast gives null for a payload of another class; the target is written only after
    // copyResourceTo succeeds.
    if (!copyResourceTo(to)) return 0;
    to->bound = bound;
    to->bound2 = bound2;
    return 1;
}

MeshNode::MeshNode(const ResourceDescriptor& desc) : DefinitionNode(desc) { payload.nodeId = desc.id; }

// Everything is reset first because a node can be parsed again after an unload, and keywords
// missing from the text must not keep old values.
void MeshNode::parse(const void* data, bool asynchronous) {
    MeshPayload& p = payload;
    p.releaseResource();
    p.flags = 0;
    p.slot = 0;
    p.bound.initInfinite();
    p.bound2.initInfinite();
    p.occluder.initInfinite();

    char file[DefinitionText::kLineSize] = {};
    DefinitionText text(data, blockLength());
    while (text.next()) {
        if (text.is("sourcefile")) {
            text.rest(file);
        } else if (text.is("flags")) {
            scanText(text.line(), "%*s %d", &p.flags);
        } else if (text.is("slot")) {
            scanText(text.line(), "%*s %d", &p.slot);
        } else if (text.is("radius")) {
            float r = 0.0f;
            scanText(text.line(), "%*s %f", &r);
            p.bound.mode = kBoundSphere;
            p.bound.v[0] = p.bound.v[1] = p.bound.v[2] = 0.0f;
            p.bound.v[3] = p.bound.v[4] = p.bound.v[5] = r;
        } else if (text.is("oc_rect")) {
            float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
            // The count includes the skipped keyword.
            int values = scanText(text.line(), "%*s %f %f %f %f", &a, &b, &c, &d) - 1;
            if (values < 2) {
                p.flags |= 4;
                continue;
            }
            p.occluder.mode = kBoundBox;
            // The four values are two opposite corners in x and z, in either order. "oc_rect -2 -1
            // 4 3" gives centre x 1 and z 1 with half extents 3 and 2; the box is flat at y 1.
            p.occluder.v[0] = (a + c) / 2.0f;
            p.occluder.v[1] = 1.0f;
            p.occluder.v[2] = (b + d) / 2.0f;
            p.occluder.v[3] = std::fabs(a - c) / 2.0f;
            p.occluder.v[4] = 0.0f;
            p.occluder.v[5] = std::fabs(b - d) / 2.0f;
            p.flags |= 2;
        }
    }

    // Set after the loop, because a flags line replaces the whole word.
    p.flags |= 4;
    int kind = CRT_MESH_SCX;
    int slot = p.slot;
    std::size_t n = strLength(file);
    // The last letter of the file name alone picks the kind. An SCY mesh is created with slot 0,
    // while p.slot keeps the parsed number.
    if (n && (file[n - 1] == 'y' || file[n - 1] == 'Y')) {
        p.flags |= 1;
        kind = CRT_MESH_SCY;
        slot = 0;
    }
    if (!n) return;
    p.name = copyDefinitionName(file);
    p.resource = RenderResource::create(kind, asynchronous ? 1 : 0, file, (p.flags & 8) ? 1 : 0, id, slot);
}

float MeshNode::load(void* data, float) {
    if (!isLoaded()) {
        // The node counts as loaded even when no resource came of it, so a failed definition is
        // not parsed again until an unload.
        parse(data, !isImmediateLoad());
        setLoaded(1);
    }
    if (!payload.resource) {
        state |= kNodeLoadFailed;
        return 0.0f;
    }
    // Returns 0 as a failure does, but without kNodeLoadFailed: the resource is still pending.
    if (!payload.resource->isReady()) return 0.0f;
    if (flags & RIF_UPDATEABLE) resourceEngine().requestUpdate(this, 1.0f, 0.0f, 0.0f);
    return 1.0f;
}

int MeshNode::request(float value, float, float) {
    if ((flags & RIF_IN_UPDATE_QUEUE) || !payload.resource || !payload.resource->isReady()) return 0;
    // A value of 0 or less leaves the requested detail alone yet still counts as accepted.
    if (value > 0.0f) setRequestedDetail(value);
    return 1;
}

int MeshNode::unload(int unloadFlags) {
    if (!isLoaded()) return 0;
    // 1 means the node was kept and stays loaded; 0 means it is unloaded, now or already.
    if (keepsUnforced(unloadFlags)) return 1;
    payload.releaseResource();
    setLoaded(0);
    return 0;
}
