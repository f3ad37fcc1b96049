/*
 * Connects the scene renderer to the rest of the engine by filling tables of function pointers
 * with small adapters, which resource nodes, handle operations, saving, picking and the map view
 * call. The instance adapters cast a node payload to RenderInstance and do nothing, or give a null
 * or zero result, when that fails. Texts are found in the instance hash by node id, animation
 * channels by handle. installSceneHooks fills the tables and uninstallSceneHooks empties them.
 */
#include "render/scene/scene_hooks.h"

#include "framework/handles/handle_ops.h"
#include "framework/save_file.h"
#include "framework/script_api/map_view.h"
#include "framework/world/picking.h"
#include "physics/body/rigid_body.h"
#include "physics/shape/physics_shape.h"
#include "physics/instance/physics_instance.h"
#include "runtime/core/handle_kinds.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/effects/effect_hooks.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/instances/instance_hash.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/instances/runtime_creators.h"
#include "render/scene/meshes/deform.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/meshes/render_resources.h"
#include "render/scene/meshes/skeleton.h"
#include "render/scene/meshes/texture_resource.h"
#include "render/scene/views/view_collection.h"
#include "render/scene/views/view_pick.h"
#include "render/scene/views/viewport_root.h"
#include "resources/frame_counter.h"
#include "resources/handle_ops.h"
#include "resources/resource_engine.h"
#include "resources/typed/mesh_node.h"
#include "resources/typed/render_type_nodes.h"
#include "resources/typed/texture_node.h"
#include "resources/typed/typed_node.h"

#include <cstring>
#include <new>

namespace {

// The caller owns the result and returns it through freeAnimation. Null means no memory or a
// refused block; a negative size is passed on as 0.
AnimationData* loadAnimation(const void* bytes, int size, const char* file) {
    auto* a = new (std::nothrow) AnimationData;
    if (a && !a->load(bytes, size > 0 ? static_cast<std::size_t>(size) : 0, file)) {
        delete a;
        return nullptr;
    }
    return a;
}

void freeAnimation(AnimationData* a) { delete a; }

// Same contract as loadAnimation, with freeSkeleton to give the result back; a refused skeleton is
// deleted here.
Skeleton* parseSkeleton(const char* text, int length, const char* file) {
    auto* s = new (std::nothrow) Skeleton;
    if (s && !s->parse(text, length > 0 ? static_cast<std::size_t>(length) : 0, file)) {
        delete s;
        return nullptr;
    }
    return s;
}

void freeSkeleton(Skeleton* s) { delete s; }

Skeleton* copySkeleton(const Skeleton* s) { return s ? new (std::nothrow) Skeleton(*s) : nullptr; }

RenderInstance* instanceOf(NodePayload* p) { return dynamic_cast<RenderInstance*>(p); }

int getBoneId(NodePayload* p, const char* name) {
    RenderInstance* r = instanceOf(p);
    return r ? r->getBoneId(name) : 0;
}

void removeBone(NodePayload* p, int bone) {
    if (RenderInstance* r = instanceOf(p)) r->removeBone(bone);
}

// A render instance on a physics instance is refreshed whenever that instance updates (a body
// that moves, or one placed anew), so that it is drawn where its body is: asleep or not.
void linkToPhysics(ResourceNode* node, const ResourceRef& child) {
    // RIF_REGISTEREDUPDATE stands for an existing link, so a node has no second one added while it
    // is set.
    if (!node || !node->flags || (node->flags & RIF_REGISTEREDUPDATE)) return;
    auto* physics = dynamic_cast<PhysicsInstancePayload*>(child.fetch(0xA0000000u, 1.0f, 0.0f, 0.0f));
    if (!physics) return;
    ResourceRef self;
    self.set(node);
    physics->linkParent(self);
    child.touchForUpdate();
}

void unlinkFromPhysics(ResourceNode* node, const ResourceRef& child) {
    auto* physics = child.node() ? dynamic_cast<PhysicsInstancePayload*>(child.node()->getPayload(1.0f)) : nullptr;
    if (!node || !physics) return;
    // The loop must leave right after the delete, since l can no longer give its successor.
    // Clearing the flag lets linkToPhysics link the node again.
    for (ListLink* l = physics->linked.first(); l; l = l->next())
        if (static_cast<InstanceLink*>(l)->node.node() == node) {
            delete l;
            node->flags &= ~RIF_REGISTEREDUPDATE;
            return;
        }
}

// The two pointers treat null differently: a null m keeps the matrix, while a null child detaches
// what is attached. To change just the matrix, pass the child already there; its equal id skips
// both branches below. An unknown bone changes nothing.
void setEntry(ResourceNode* node, NodePayload* p, int bone, const ResourceRef* child, const Matrix44* m) {
    RenderInstance* r = instanceOf(p);
    BoneEntry* e = r ? r->findBoneById(bone) : nullptr;
    if (!e) return;
    if (m) {
        e->local = *m;
        Matrix44 identity;
        identity.setIdentity();
        // Flag 2 marks a local matrix equal to the identity bit for bit, so a diagonal element of
        // 1.0000001 or a zero stored as -0.0 clears it.
        e->flags = std::memcmp(m->m, identity.m, sizeof identity.m) == 0 ? (e->flags | 2) : (e->flags & ~2u);
        e->dirty = true;
        e->updated = true;
        r->flags |= kInstanceBonesChanged;
    }
    if (child && child->id() != e->attached.id()) {
        // The old child is unlinked first, while e->attached still names it. This also clears
        // RIF_REGISTEREDUPDATE; were it still set, linkToPhysics would return at once and leave
        // the new child unlinked.
        unlinkFromPhysics(node, e->attached);
        e->attached = *child;
        e->dirty = true;
        linkToPhysics(node, *child);
    } else if (!child) {
        unlinkFromPhysics(node, e->attached);
        e->attached.release();
        e->dirty = true;
    }
    r->lastUpdateFrame = frameCounter;
}

bool getEntry(NodePayload* p, int bone, ResourceRef* outChild, Matrix44* out) {
    RenderInstance* r = instanceOf(p);
    BoneEntry* e = r ? r->findBoneById(bone) : nullptr;
    if (!e) return false;
    if (outChild) *outChild = e->attached;
    if (out) *out = e->local;
    return true;
}

void setType(NodePayload* p, ResourceNode* type) {
    RenderInstance* r = instanceOf(p);
    if (!r) return;
    ResourceRef ref;
    ref.set(type);
    r->setType(ref);
    // The kind is worked out from the same node right after the type is set, so the two change
    // together; a null type gives kRenderNone.
    r->kind = type ? renderKindOfType(type->type) : kRenderNone;
}

ResourceNode* renderTypeOf(NodePayload* p) {
    RenderInstance* r = instanceOf(p);
    return r ? r->type.node() : nullptr;
}

void setColour(NodePayload* p, std::uint32_t colour) {
    if (RenderInstance* r = instanceOf(p)) r->colour = colour;
}

// The bits the handle operations add to a text record's flag word: it owns a buffer of a fixed
// capacity (bit 0, buffered texts only), it is shown (bit 15). The rest is the alignment.
constexpr std::uint32_t kTextOwnsBuffer = 0x1;
constexpr std::uint32_t kTextShown = 0x8000;

// Fills the node's text record and keeps the whole flag word beside the alignment cut from it.
// Flags 0x8005 give alignment 5 for a plain text but 4 for a buffered one, where bit 0 is the
// ownership bit. Null without a render instance or an instance hash.
TextRecord* textRecordOf(NodePayload* p, std::uint32_t colour, float size, std::uint32_t flags, bool buffered) {
    RenderInstance* r = instanceOf(p);
    if (!r || !instanceHash()) return nullptr;
    TextRecord* t = instanceHash()->make(r->nodeId);
    t->flags = flags;
    t->scale = size;
    t->alignment = static_cast<std::int32_t>(flags & ~(kTextShown | (buffered ? kTextOwnsBuffer : 0u)));
    r->colour = colour;
    return t;
}

void* setText(NodePayload* p, const char* text, std::uint32_t colour, float size, std::uint32_t flags) {
    TextRecord* t = textRecordOf(p, colour, size, flags, false);
    if (!t) return nullptr;
    t->setText(text ? text : "");
    return t;
}

// The result is the record's own buffer, so what the caller writes there is the text itself. Null
// when there is no record or the buffer can't be made.
char* makeTextBuffer(NodePayload* p, int capacity, std::uint32_t colour, float size, std::uint32_t flags) {
    TextRecord* t = textRecordOf(p, colour, size, flags, true);
    return t && t->makeBuffer(capacity) ? t->text : nullptr;
}

// Looks the record up without making one. When the result is null, *capacity is left unwritten.
char* textBuffer(NodePayload* p, int* capacity) {
    RenderInstance* r = instanceOf(p);
    TextRecord* t = r && instanceHash() ? instanceHash()->find(r->nodeId) : nullptr;
    if (!t || !t->buffered) return nullptr;
    // The room in bytes: the characters and their terminator.
    *capacity = t->capacity + 1;
    return t->text;
}

// Works on an existing record and never makes one, so a node that has no text yet is left without.
void changeText(NodePayload* p, const char* text) {
    RenderInstance* r = instanceOf(p);
    TextRecord* t = r && instanceHash() ? instanceHash()->find(r->nodeId) : nullptr;
    if (t) t->setText(text);
}

// The alignment is stored as given, without the masking of textRecordOf, and the record's flags
// keep their old bits.
void changeAlignment(NodePayload* p, int alignment) {
    RenderInstance* r = instanceOf(p);
    if (TextRecord* t = r && instanceHash() ? instanceHash()->find(r->nodeId) : nullptr) t->alignment = alignment;
}

// The static_cast holds because addAnimation registers an AnimationChannel pointer under this same
// kind; the two must change together.
AnimationChannel* channelOf(Handle h) { return static_cast<AnimationChannel*>(handles().getRaw(h, kHandleAnimationChannel)); }

// A new channel starts at full weight and speed, at its beginning.
Handle addAnimation(NodePayload* p, const ResourceRef& animation) {
    RenderInstance* r = instanceOf(p);
    if (!r || !r->prepareAnimation()) return 0;
    AnimationChannel* c = r->addAnimation(animation);
    r->fadeAnimation(c, 1.0f, 0.0f);
    r->changeAnimationSpeed(c, 1.0f, 0.0f);
    r->setAnimationPos(c, 0.0f);
    // The handle is made last, so a caller can't reach a channel whose weight, speed and position
    // aren't set yet.
    c->handle = handles().add(c, kHandleAnimationChannel);
    return c->handle;
}

// The command is queued on the channel and not carried out here; an unknown handle is ignored.
void animationCommand(Handle h, int operation, float value) {
    if (AnimationChannel* c = channelOf(h)) c->queue(operation, value);
}

void deleteAnimation(Handle h) {
    if (AnimationChannel* c = channelOf(h); c && c->owner) c->owner->removeAnimation(c);
}

// 0 is also the position of a channel at its beginning, so it does not tell a missing channel
// apart.
float animationPos(Handle h) {
    AnimationChannel* c = channelOf(h);
    return c ? c->getPos() : 0.0f;
}

// The light of a light instance: its light type's numbers and flare texture.
LightHandleRecord lightOf(NodePayload* p) {
    // The record points into the light type's payload and copies nothing, so it is good only while
    // that payload lives, and instances of one type share it.
    RenderInstance* r = instanceOf(p);
    ResourceNode* type = r ? r->type.node() : nullptr;
    auto* light = type && type->type == U_TRLIGHT ? dynamic_cast<RenderLightPayload*>(type->fetch(0x80000001u, 1.0f, 0.0f, 0.0f)) : nullptr;
    if (!light) return LightHandleRecord{};
    return LightHandleRecord{&light->light, &light->flareTexture};
}

void* createViewport(const ResourceRef& node, ViewportPayload* payload) { return gfxEngine().createViewport(node, payload); }

void releaseRoot(void* root) { GfxEngine::releaseObject(static_cast<ViewportRoot*>(root)); }

void addResourceLink(const ResourceRef& ref, int colour) { gfxEngine().addResourceLink(ref, static_cast<std::uint32_t>(colour), 0); }

bool viewportSize(int* width, int* height) {
    if (!gfxEngine().hasDevice()) return false;
    gfxEngine().getViewportSize(width, height);
    return true;
}

const RenderView* mapView(const ResourceRef& viewport) { return GfxEngine::firstCamera(gfxEngine().findViewport(viewport)); }

Vector3 projectOnMap(const RenderView* view, const Vector3& world) {
    Vector3 out = world;
    return *GfxEngine::projectPoint(view, &out, world);
}

Vector3 unprojectFromMap(const RenderView* view, const Vector3& screen) {
    Vector3 out = screen;
    return *GfxEngine::unprojectPoint(view, &out, screen);
}

}  // namespace

// The type test has to come before the static_cast, which checks nothing, and use has to succeed
// before the payload's resource is read.
int saveMeshSideFile(ResourceNode* mesh, const char* path) {
    if (!mesh || mesh->type != U_MESH || mesh->use(0x80000000, 1.0f, 0.0f) < 0) return 0;
    auto* node = static_cast<MeshNode*>(mesh);
    auto* resource = dynamic_cast<MeshResource*>(node->payload.resource);
    return resource ? resource->save(path) : 0;
}

int saveTextureSideFile(ResourceNode* texture, const char* path) {
    if (!texture || texture->type != U_TEXTURE || texture->use(0x80000000, 1.0f, 0.0f) < 0) return 0;
    auto* node = static_cast<TextureNode*>(texture);
    auto* resource = dynamic_cast<TextureResource*>(node->payload.resource);
    return resource && resource->saveJpeg(path) ? 1 : 0;
}

void scaleMeshOfNode(ResourceNode* mesh, float x, float y, float z) {
    if (!mesh || mesh->type != U_MESH) return;
    // The node is fetched (loaded at once) before its parts are touched.
    mesh->setRequestedDetail(1.0f);
    if (mesh->use(0x80000000, 0.0f, 0.0f) < 0) return;
    auto* resource = dynamic_cast<MeshResource*>(static_cast<MeshNode*>(mesh)->payload.resource);
    // The resource itself is scaled, not one instance, so the change reaches whatever shares it.
    if (resource) scaleMesh(*resource, Vector3{x, y, z});
}

// Each hook set here has its counterpart in uninstallSceneHooks; a new one needs both, or its
// table keeps a pointer into the scene after the shutdown.
void installSceneHooks() {
    renderResourcesInit();
    // Meshes, textures, render types and viewports read their definitions into what the scene
    // draws.
    registerTypedNodes();
    SceneNodeHooks& h = sceneNodeHooks();
    h.loadAnimation = loadAnimation;
    h.freeAnimation = freeAnimation;
    h.parseSkeleton = parseSkeleton;
    h.freeSkeleton = freeSkeleton;
    h.copySkeleton = copySkeleton;
    h.createViewport = createViewport;
    h.releaseObject = releaseRoot;
    h.notifyChanged = RenderTechnique::notifyChanged;
    installViewRecordRelease();
    saveDataHooks().saveMesh = saveMeshSideFile;
    saveDataHooks().saveTexture = saveTextureSideFile;
    registerRenderInstanceNodes();
    resourceRefHooks().createRenderInstance = createRenderInstanceNode;
    resourceRefHooks().createRenderCamera = createRenderCameraNode;
    resourceRefHooks().scaleMesh = scaleMeshOfNode;
    SceneHandleHooks& r = sceneHandleHooks();
    r.getBoneId = getBoneId;
    r.removeBone = removeBone;
    r.setEntry = setEntry;
    r.getEntry = getEntry;
    r.setType = setType;
    r.setColour = setColour;
    r.setText = setText;
    r.makeTextBuffer = makeTextBuffer;
    r.textBuffer = textBuffer;
    r.lightOf = lightOf;
    r.changeText = changeText;
    r.changeAlignment = changeAlignment;
    r.addAnimation = addAnimation;
    r.animationCommand = animationCommand;
    r.deleteAnimation = deleteAnimation;
    r.animationPos = animationPos;
    r.renderTypeOf = renderTypeOf;
    r.addResourceLink = addResourceLink;
    r.viewportSize = viewportSize;
    pickHooks().castViews = castPickThroughViews;
    // The members are filled by position. projectOnMap and unprojectFromMap have the same
    // signature, so swapping them would still compile and reverse the map's projection.
    mapViewHooks() = MapViewHooks{mapView, projectOnMap, unprojectFromMap};
    installEffectHooks();
}

// Takes the hooks back before renderResourcesShutdown, so that no call through these tables can
// reach render resources that have been shut down.
void uninstallSceneHooks() {
    SceneNodeHooks& h = sceneNodeHooks();
    h.loadAnimation = nullptr;
    h.freeAnimation = nullptr;
    h.parseSkeleton = nullptr;
    h.freeSkeleton = nullptr;
    h.copySkeleton = nullptr;
    h.createViewport = nullptr;
    h.releaseObject = nullptr;
    h.notifyChanged = nullptr;
    resourceEngine().setRenderRecordRelease(nullptr);
    saveDataHooks().saveMesh = nullptr;
    saveDataHooks().saveTexture = nullptr;
    resourceRefHooks().createRenderInstance = nullptr;
    resourceRefHooks().createRenderCamera = nullptr;
    resourceRefHooks().scaleMesh = nullptr;
    SceneHandleHooks& r = sceneHandleHooks();
    r.getBoneId = nullptr;
    r.removeBone = nullptr;
    r.setEntry = nullptr;
    r.getEntry = nullptr;
    r.setType = nullptr;
    r.setColour = nullptr;
    r.setText = nullptr;
    r.makeTextBuffer = nullptr;
    r.textBuffer = nullptr;
    r.lightOf = nullptr;
    r.changeText = nullptr;
    r.changeAlignment = nullptr;
    r.addAnimation = nullptr;
    r.animationCommand = nullptr;
    r.deleteAnimation = nullptr;
    r.animationPos = nullptr;
    r.renderTypeOf = nullptr;
    r.addResourceLink = nullptr;
    r.viewportSize = nullptr;
    pickHooks().castViews = nullptr;
    mapViewHooks() = MapViewHooks{};
    uninstallEffectHooks();
    renderResourcesShutdown();
}
