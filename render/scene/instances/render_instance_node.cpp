// The render-instance node: its definition text, its per-frame update and refresh, its unload, and
// the run-time creator.
#include "render/scene/instances/render_instance.h"

#include "render/scene/instances/instance_hash.h"
#include "resources/frame_counter.h"
#include "resources/resource_engine.h"
#include "resources/runtime_nodes.h"
#include "resources/typed/definition_text.h"
#include "resources/typed/mesh_node.h"
#include "resources/typed/render_object_node.h"
#include "runtime/core/scan.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace {

// Allocates without throwing, so running out of memory gives null instead of an exception.
ResourceNode* makeRenderInstance(const ResourceDescriptor& d, const BoundVolume* bound, int extra) {
    return new (std::nothrow) RenderInstanceNode(d, bound, extra);
}

float length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

}  // namespace

RenderInstanceNode::RenderInstanceNode(const ResourceDescriptor& desc, const BoundVolume* bound, int extra)
    : InstanceNode(desc, bound, extra) {
    // The payload takes the id here because the destructor removes the instance from the hash
    // under payload.nodeId.
    payload.nodeId = desc.id;
    payload.lightSetKey = desc.id;
}

RenderInstanceNode::~RenderInstanceNode() {
    // The live count follows the loaded flag: unload clears the flag when it decrements, so a node
    // unloaded earlier is not subtracted a second time here.
    if (isLoaded()) --resourceEngine().liveRenderInstances;
    if (instanceHash()) instanceHash()->remove(payload.nodeId);
    payload.self.release();
}

float RenderInstanceNode::load(void* data, float) {
    // A node from createRenderInstanceNode is already marked loaded, so it stops here and is not
    // counted twice.
    if (isLoaded()) return 1.0f;
    RenderInstance& p = payload;
    int boneLine = 0;
    if (data && dataLength) {
        DefinitionText text(data, dataLength);
        while (text.next()) {
            char word[64] = {};
            int id = 0;
            // The scan count includes the keyword, so 2 means the word and its id were both read;
            // a line without an id is skipped.
            if (text.is("rendertype") && scanText(text.line(), "%s %d", word, &id) == 2) {
                ResourceRef ref;
                ref.bind(mapDefinitionId(this, id));
                p.setType(ref);
            } else if (text.is("animation") && scanText(text.line(), "%s %d", word, &id) == 2) {
                ResourceRef ref;
                ref.bind(mapDefinitionId(this, id));
                p.addAnimation(ref);
            } else if (text.is("bone")) {
                float m[16] = {};
                const int n = scanText(text.line(), "%s %d %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", word, &id, &m[0],
                                       &m[1], &m[2], &m[3], &m[4], &m[5], &m[6], &m[7], &m[8], &m[9], &m[10], &m[11],
                                       &m[12], &m[13], &m[14], &m[15]);
                // Entries are named by the order of the bone lines, not by anything in the text:
                // the first is bone00, the second bone01. A line too short to use still takes up
                // its number. refresh() depends on bone00 for the bound.
                char name[16];
                std::snprintf(name, sizeof name, "bone%02d", boneLine++);
                BoneEntry* e = p.findBoneById(p.getBoneId(name));
                if (e && n >= 2) {
                    e->attached.bind(static_cast<std::uint32_t>(id));
                    for (int k = 0; k < 16; ++k) e->local.m[k] = m[k];
                    Matrix44 identity;
                    identity.setIdentity();
                    // The comparison is exact: a single element of 0.9999 where the identity has 1
                    // clears flag bit 1. The bit is cleared as well as set, so it always matches
                    // the matrix just read.
                    bool isIdentity = true;
                    for (int k = 0; k < 16; ++k) isIdentity &= e->local.m[k] == identity.m[k];
                    e->flags = isIdentity ? (e->flags | 2) : (e->flags & ~2u);
                    e->dirty = true;
                }
            } else if (text.is("shadowsphere")) {
                std::array<float, 4> s{};
                // Five means the keyword and all four numbers; an incomplete sphere is dropped.
                if (scanText(text.line(), "%s %f %f %f %f", word, &s[0], &s[1], &s[2], &s[3]) == 5) p.shadowSpheres.push_back(s);
            }
        }
    }
    // setType leaves the kind to the next update, so it is worked out here for update() to use
    // straight away. It stays kRenderNone when the type reference has no node.
    p.kind = p.type.node() ? renderKindOfType(p.type.node()->type) : kRenderNone;
    p.flags |= kInstanceDefinitionRead;
    p.self.set(this);
    setLoaded(1);
    ++resourceEngine().liveRenderInstances;
    // The node counts as loaded even without data; only the returned detail differs, 0 instead of
    // 1.
    return data ? 1.0f : 0.0f;
}

int RenderInstanceNode::request(float, float, float) {
    // A node already in the update queue does not ask again. Otherwise it asks when its bone list
    // changed (bit 11) or an animation or effect is running.
    if (flags & RIF_IN_UPDATE_QUEUE) return 0;
    return (payload.flags & ((1u << 11) | kInstanceHasWork)) ? 1 : 0;
}

int RenderInstanceNode::update(float, RefreshList* refresh) {
    if (!isLoaded()) return 1;
    RenderInstance& p = payload;
    // Entries with nothing attached take their local matrix as the world matrix. An entry with an
    // attachment, or one not yet marked updated, keeps its dirty flag here.
    for (auto& e : p.bones)
        if (e->dirty && !e->attached.id() && e->updated) {
            e->world = e->local;
            e->dirty = false;
        }
    // The level-of-detail settings belong to the render object, so they are copied on each update;
    // when its payload cannot be fetched the node keeps the values it had.
    if (p.kind == kRenderObject)
        if (auto* object = dynamic_cast<RenderObjectPayload*>(p.type.fetch(0x80000000, 1.0f, 0.0f, 10.0f))) {
            lodBias = object->lodBias;
            lodAmplitude = object->lodAmplitude;
        }
    // The frame stamp lets the node join the refresh list once a frame, however often update()
    // runs. It is set only when a list was given, so an update without one does not use up the
    // frame's turn.
    if ((p.flags & kInstanceHasWork) && p.lastRefreshFrame != frameCounter && refresh) {
        p.lastRefreshFrame = frameCounter;
        refresh->append(this);
    }
    // Only bit 11 is cleared, which stops request() from asking for the same bone change again;
    // bit 12 stays set.
    p.flags &= ~(1u << 11);
    return 1;
}

void RenderInstanceNode::refresh() {
    if (!isLoaded() || (flags & RIF_INVISIBLE)) return;
    // Must come before the bound is computed, because it brings the bone matrices up to date.
    payload.update(keepDetail);
    BoneEntry* first = payload.findBone("bone00");
    if (!first) return;
    float radius = 10.0f;
    // A box becomes the sphere around it: extents 3, 4, 12 give radius 13. The mode is a sphere
    // from then on, so later refreshes keep that 13 and only move the centre.
    switch (bound.mode) {
    case kBoundBox: radius = length3(bound.v[3], bound.v[4], bound.v[5]); break;
    case kBoundSphere: radius = bound.v[3]; break;
    case kBoundPlanes: radius = 0.0f; break;
    default: break;
    }
    bound.mode = kBoundSphere;
    // Matrices are in render units and bounds in metres, ten to one: a translation of 25 puts the
    // centre at 2.5.
    bound.v[0] = first->world.at(3, 0) * 0.1f;
    bound.v[1] = first->world.at(3, 1) * 0.1f;
    bound.v[2] = first->world.at(3, 2) * 0.1f;
    bound.v[3] = bound.v[4] = bound.v[5] = radius;
}

int RenderInstanceNode::unload(int unloadFlags) {
    releaseRenderRecords();
    if (!isLoaded()) return 0;
    // A node made at run time has no definition to load again, so it refuses to unload unless
    // forced, and returns 1 to say that it stayed.
    if (!(unloadFlags & kUnloadForced) && (flags & RIF_UNREPRODUCABLE)) {
        resourceEngine().touch(this);
        return 1;
    }
    payload.self.release();
    payload.clear();
    payload.type.release();
    detail = 0.0f;
    setLoaded(0);
    --resourceEngine().liveRenderInstances;
    return 0;
}

void registerRenderInstanceNodes() { resourceEngine().setNodeMaker(U_IRENDER, makeRenderInstance); }

ResourceNode* createRenderInstanceNode(const ResourceRef& parent, const ResourceRef& renderType, const char* name) {
    ResourceNode* node = createRuntimeNode(parent, U_IRENDER, RIF_INSTANCE, name && *name ? name : "_renderinst", nullptr, 0);
    auto* r = dynamic_cast<RenderInstanceNode*>(node);
    // Null when no node could be made; the caller gets the result unchanged.
    if (!r) return node;
    r->flags |= RIF_UNREPRODUCABLE;
    r->setLoaded(1);
    r->detail = 1.0f;
    ++resourceEngine().liveRenderInstances;
    RenderInstance& p = r->payload;
    p.setType(renderType);
    p.self.set(r);
    p.flags |= kInstanceDefinitionRead;
    // The parent's bound is the starting point, and stays as it is when the type has no node, is
    // not a render object or has no mesh to fetch.
    if (auto* up = instanceNodeOf(parent.node())) r->bound = up->bound;
    ResourceNode* t = renderType.node();
    if (!t) return r;
    p.kind = renderKindOfType(t->type);
    if (p.kind != kRenderObject) return r;
    // The bound takes the mesh's size.
    auto* object = dynamic_cast<RenderObjectPayload*>(renderType.fetch(0x80000000, 1.0f, 0.0f, 10.0f));
    auto* mesh = object ? dynamic_cast<MeshPayload*>(object->mesh.fetch(0x80000000, 1.0f, 0.0f, 10.0f)) : nullptr;
    if (!mesh) return r;
    const BoundVolume& m = mesh->bound;
    // Only the size changes; the centre remains the parent's. A sphere takes the mesh's radius or
    // its box's half diagonal.
    if (r->bound.mode == kBoundSphere) {
        if (m.mode == kBoundSphere) r->bound.v[3] = m.v[3];
        if (m.mode == kBoundBox) r->bound.v[3] = length3(m.v[3], m.v[4], m.v[5]);
    } else if (r->bound.mode == kBoundBox) {
        // A sphere mesh of radius 2 gives extents 2, 2, 2; a box mesh gives its own extents, and
        // any other mode leaves the parent's.
        for (int k = 0; k < 3; ++k) r->bound.v[3 + k] = m.mode == kBoundSphere ? m.v[3] : m.mode == kBoundBox ? m.v[3 + k] : r->bound.v[3 + k];
    }
    return r;
}
