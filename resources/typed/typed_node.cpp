/*
 * Holds what the typed nodes share: the hook tables and the fog, ownership of a resource made from
 * a file, the rule that keeps run-time nodes loaded, colour packing, and the makers that tie node
 * kinds to their classes. The hook tables start out null and are filled in through the references
 * returned here.
 */
#include "resources/typed/typed_node.h"

#include "resources/resource_engine.h"
#include "resources/typed/mesh_node.h"
#include "resources/typed/physics_body_node.h"
#include "resources/typed/render_object_node.h"
#include "resources/typed/render_type_nodes.h"
#include "resources/typed/scene_nodes.h"
#include "resources/typed/sound_node.h"
#include "resources/typed/texture_node.h"

#include "resources/typed/render_resource.h"
#include "runtime/core/memory.h"

#include <cmath>
#include <new>

// Built on the first call, so code that runs during static initialisation can use it too; callers
// share one object and see the hooks installed so far.
SceneNodeHooks& sceneNodeHooks() {
    static SceneNodeHooks hooks;
    return hooks;
}

PhysicsNodeHooks& physicsNodeHooks() {
    static PhysicsNodeHooks hooks;
    return hooks;
}

SceneFog& sceneFog() {
    static SceneFog fog;
    return fog;
}

FileResourcePayload::~FileResourcePayload() { releaseResource(); }

void FileResourcePayload::releaseResource() {
    delete resource;
    resource = nullptr;
    memFree(name);
    name = nullptr;
}

bool FileResourcePayload::copyResourceTo(FileResourcePayload* to) const {
    if (!to || !resource) return false;
    // The clone is made before the target is released, so a failed copy leaves the target
    // untouched. After a successful copy the target has no name, since its old one is freed and
    // none is copied.
    RenderResource* copy = resource->clone();
    if (!copy) return false;
    to->releaseResource();
    to->resource = copy;
    to->flags = flags;
    return true;
}

bool DefinitionNode::keepsUnforced(int unloadFlags) {
    if ((unloadFlags & kUnloadForced) || !(flags & RIF_UNREPRODUCABLE)) return false;
    resourceEngine().touch(this);
    return true;
}

namespace {

// The low eight bits of x × 255 truncated toward zero; 0 for a value that is no number or too
// large for any integer.
std::uint32_t colourByte(float x, bool clamp) {
    if (clamp) x = x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
    double v = std::trunc(static_cast<double>(x) * 255.0);
    // The negated test also catches NaN, which passes through the clamp unchanged, and the bound
    // keeps the cast to a 64-bit integer defined.
    if (!(std::fabs(v) < 9.0e15)) return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(v)) & 0xFFu;
}

template <class Node> ResourceNode* make(const ResourceDescriptor& desc, const BoundVolume*, int) {
    // A failed allocation of the node gives null instead of throwing.
    return new (std::nothrow) Node(desc);
}

}  // namespace

// With clamp, 0.5 gives 127 (0x7F) and 1.5 gives 0xFF; without it 1.5 becomes 382, whose low byte
// is 0x7E.
std::uint32_t packColour(float high, float second, float third, float low, bool clamp) {
    return colourByte(high, clamp) << 24 | colourByte(second, clamp) << 16 | colourByte(third, clamp) << 8 |
           colourByte(low, clamp);
}

void registerTypedNodes() {
    ResourceEngine& engine = resourceEngine();
    engine.setNodeMaker(U_MESH, make<MeshNode>);
    engine.setNodeMaker(U_SOUND, make<SoundNode>);
    engine.setNodeMaker(U_TEXTURE, make<TextureNode>);
    engine.setNodeMaker(U_TPHYSICSBODY, make<PhysicsBodyNode>);
    engine.setNodeMaker(U_TPHYSICSCONSTRAINT, make<MarkerNode>);
    engine.setNodeMaker(U_TRCAMERA, make<RenderCameraNode>);
    engine.setNodeMaker(U_TRLIGHT, make<RenderLightNode>);
    engine.setNodeMaker(U_TROBJECT, make<RenderObjectNode>);
    engine.setNodeMaker(U_VIEWPORT, make<ViewportNode>);
    engine.setNodeMaker(U_ANIMATION, make<AnimationNode>);
    engine.setNodeMaker(U_TRMICROPHONE, make<MicrophoneNode>);
    engine.setNodeMaker(U_SOUNDMIXER, make<MarkerNode>);
}
