// Render object types (type 14): what a render instance draws: a mesh, its textures, a skeleton,
// the flags from which the scene picks its drawing technique, shadow parameters, and the particle,
// skid-mark (trail) or welding definitions of effects. Ids in the text are pack-local; they are
// bound as references of their types (meshes 5, textures 7).
#pragma once

#include "resources/typed/typed_node.h"

#include <cstdint>
#include <vector>

inline constexpr int kRenderObjectTexturesMax = 1024;

// The shadow block: every length in render units (× 10 when read).
struct RenderObjectShadow {
    float base[3] = {};
    float up[3] = {};  // unit vector
    float upLength = 0.0f;
    float radius = 0.0f;
    float centre[3] = {};
    float dirU[3] = {10.0f, 0.0f, 0.0f};
    float dirV[3] = {0.0f, 0.0f, 10.0f};
    float uv[4] = {};
};

inline constexpr std::uint32_t kRenderParticles = 1u << 8;
inline constexpr std::uint32_t kRenderTrail = 1u << 13;
inline constexpr std::uint32_t kRenderShadowPlane = 1u << 16;
inline constexpr std::uint32_t kRenderShadowTexture = 1u << 17;
inline constexpr std::uint32_t kRenderShadowVolume = 1u << 18;
inline constexpr std::uint32_t kRenderWelding = 1u << 20;

class RenderObjectPayload : public NodePayload {
public:
    ~RenderObjectPayload() override;
    // Mesh and texture references, bone count, flags, skeleton, shadow block and texture, lod
    // values; not the effect definitions.
    int copyTo(NodePayload* other) override;
    int replaceDependencyId(std::uint32_t oldId, std::uint32_t newId) override;
    int replaceDependency(const ResourceRef& oldRef, const ResourceRef& newRef) override;
    // Frees everything: references released, skeleton and definitions deleted.
    void release();

    ResourceRef mesh;
    std::vector<ResourceRef> textures;
    std::int32_t boneCount = 0;
    std::uint32_t flags = 0;
    Skeleton* skeleton = nullptr;
    ParticleSystemDef* particleDef = nullptr;
    TrailDef* trailDef = nullptr;
    FlameAnim* weldingDef = nullptr;
    ResourceRef shadowTexture;
    RenderObjectShadow shadow;
    float lodBias = 0.0f;
    float lodAmplitude = 1.0f;
    // The scene's technique cache refers back to this render object through it.
    void* technique = nullptr;

private:
    // The reference that holds id: the mesh's, else the first texture's; null when none.
    ResourceRef* referenceOf(std::uint32_t id);
};

class RenderObjectNode : public DefinitionNode {
public:
    explicit RenderObjectNode(const ResourceDescriptor& desc);
    ~RenderObjectNode() override;

    NodePayload* getPayload(float) override { return &payload; }
    int unload(int flags) override;
    float load(void* data, float detail) override;

    RenderObjectPayload payload;

private:
    void parse(const void* data);
};
