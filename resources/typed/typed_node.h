// Typed nodes: the resource nodes whose data block is a short definition text, one keyword per
// line, naming a file and a few parameters (meshes, textures, sounds, viewports, animations,
// physics bodies and constraints, camera, light and object render types, microphones, mixers).
//
// Loading parses the text into the node's payload; meshes, textures and sounds hand their file to
// a render resource (render_resource.h), which the scene subsystem reads synchronously or in the
// background, and a node sees its resource finished through the resource's ready flag. What else
// the text names (animation data, skeletons, particle, trail and flame definitions, viewport roots,
// collision geometry and shapes) belongs to the scene and physics subsystems, which install the
// hooks below; a hook not installed leaves that part of the payload empty, as a file that cannot be
// opened does.
//
// Every load of a typed node: a node that is loaded already is not parsed again (it returns 1.0, or
// for meshes and textures their current state); otherwise the text is parsed from its defaults,
// the node is marked loaded, and the result becomes the node's detail. A load is immediate when the
// engine runs it with the guard value 1000.0 as the requested detail; resources are then made with
// the asynchronous switch off.
//
// Unloads return 0 (the node is unloaded) and mark the node not loaded; meshes and textures made at
// run time (RIF_UNREPRODUCABLE) refuse an unforced unload and are only touched. Destructors free
// what unload frees, without that rule.
#pragma once

#include "resources/resource_node.h"

#include <cstdint>

class AnimationData;
class RenderResource;
class FlameAnim;
class ParticleSystemDef;
class Skeleton;
class TrailDef;
class CollisionGeometry;
class PhysicsShape;
class RenderObjectPayload;
class ViewportPayload;
class PhysicsBodyPayload;

// A node whose payload is built from its definition text.
class DefinitionNode : public ResourceNode {
public:
    using ResourceNode::ResourceNode;

protected:
    // An unforced unload of a node made at run time (RIF_UNREPRODUCABLE), which cannot be read
    // again: the node is touched and keeps its data. True when that is the case.
    bool keepsUnforced(int unloadFlags);
    // The engine runs an immediate load with this requested detail.
    bool isImmediateLoad() const { return requestedDetail >= kImmediateLoadDetail; }
    // The node's block as the engine handed it to load (dataLength bytes).
    std::uint32_t blockLength() const { return dataLength; }

    static constexpr float kImmediateLoadDetail = 1000.0f;
};

// The payload of a node whose content is a render resource made from a named file.
class FileResourcePayload : public NodePayload {
public:
    ~FileResourcePayload() override;
    // Deletes the resource and frees the name.
    void releaseResource();
    // Gives to a new resource copied from this one (RenderResource::clone) and the flags; false
    // when there is no resource or it cannot be copied.
    bool copyResourceTo(FileResourcePayload* to) const;

    char* name = nullptr;  // memAlloc'd
    RenderResource* resource = nullptr;
    std::int32_t flags = 0;
};

// What the scene subsystem does for typed nodes.
struct SceneNodeHooks {
    // GfxEngine::createViewport: a new viewport root for the node (its payload given), or null.
    void* (*createViewport)(const ResourceRef& node, ViewportPayload* payload) = nullptr;
    // GfxEngine::releaseObject: deletes a viewport root.
    void (*releaseObject)(void* object) = nullptr;
    // AnimationData::load of a whole file's bytes (file names it in errors); AnimationData::clear
    // and delete.
    AnimationData* (*loadAnimation)(const void* bytes, int size, const char* file) = nullptr;
    void (*freeAnimation)(AnimationData* data) = nullptr;
    // Skeleton::parse of a skeleton text (file names it in errors); Skeleton::clear and delete; a
    // copy for a copied node.
    Skeleton* (*parseSkeleton)(const char* text, int length, const char* file) = nullptr;
    void (*freeSkeleton)(Skeleton* skeleton) = nullptr;
    Skeleton* (*copySkeleton)(const Skeleton* skeleton) = nullptr;
    // ParticleSystemDef::load, TrailDef::load, FlameAnim::load of a file, and their frees.
    ParticleSystemDef* (*loadParticleDef)(const char* file) = nullptr;
    void (*freeParticleDef)(ParticleSystemDef* def) = nullptr;
    TrailDef* (*loadTrailDef)(const char* file) = nullptr;
    void (*freeTrailDef)(TrailDef* def) = nullptr;
    FlameAnim* (*loadFlameAnim)(const char* file) = nullptr;
    void (*freeFlameAnim)(FlameAnim* anim) = nullptr;
    // Binds the texture reference of a trail definition or flame animation to a texture node.
    void (*bindTrailTexture)(TrailDef* def, ResourceNode* texture) = nullptr;
    void (*bindFlameTexture)(FlameAnim* anim, ResourceNode* texture) = nullptr;
    // RenderTechnique::notifyChanged: the render object's mesh or textures changed.
    void (*notifyChanged)(RenderObjectPayload* payload) = nullptr;
};
SceneNodeHooks& sceneNodeHooks();

// What the physics subsystem does for physics-body nodes.
struct PhysicsNodeHooks {
    // Makes the payload's geometry from its shape file (loadCollisionMesh; the definition's kind,
    // friction, coefficient and skin; a convex polyhedron for kind 6; the radius) and the shape on
    // it from the payload's mass values. True when the file produced geometry data.
    bool (*buildBody)(PhysicsBodyPayload* payload) = nullptr;
    // Deletes the payload's shape and geometry (with kind 6 or 7 also its vertex arrays).
    void (*releaseBody)(PhysicsBodyPayload* payload) = nullptr;
};
PhysicsNodeHooks& physicsNodeHooks();

// The fog that camera types take their defaults from: the values the ground's setFog last set.
// Colour 0x008BBAD8, start 15.0 and end 7000.0 (render units) at start.
struct SceneFog {
    std::uint32_t colour = 0x008BBAD8u;
    float start = 15.0f;
    float end = 7000.0f;
};
SceneFog& sceneFog();

// A colour of four floats in [0, 1] packed as a 32-bit word, the first float in the high byte,
// each × 255 truncated. clamp limits each float to [0, 1] first; without it the low eight bits of
// the truncated value are taken.
std::uint32_t packColour(float high, float second, float third, float low, bool clamp);

// Makes the typed node kinds those of their types (ResourceEngine::setNodeMaker).
void registerTypedNodes();
