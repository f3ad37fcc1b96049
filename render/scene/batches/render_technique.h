// Render techniques: the drawing strategy that every render instance of one render object shares.
// A technique resolves the render object's mesh and textures into loaded render data, keeps them
// in use while its batches live, and makes one batch for each pair of render instance and view.
//
// Techniques are made on first use (get), cached by the render object's node id, and deleted by
// the walk of the first frame that finds no batch using them. A technique whose sub-resources are
// still loading is not ready: get answers null and tries again on the next call; a failed or
// missing sub-resource asks for its pack and lets the technique go on without it where it can.
// The render object's flags choose the kind; this system builds the mesh kind, and a render object
// of another kind gets no technique.
#pragma once

#include "resources/resource_ref.h"

#include <cstdint>
#include <vector>

class MeshResource;
class RenderBatch;
class RenderObjectPayload;
class RenderView;
class SceneMaterial;
class Texture;
class TextureResource;

// Render object flags that techniques read.
inline constexpr std::uint32_t kObjectSky = 0x1;
inline constexpr std::uint32_t kObjectText = 0x4;
inline constexpr std::uint32_t kObjectTint = 0x80;
inline constexpr std::uint32_t kObjectParticle = 0x100;
inline constexpr std::uint32_t kObjectTintTag0 = 0x200;
inline constexpr std::uint32_t kObjectTintTag2 = 0x400;
inline constexpr std::uint32_t kObjectMerged = 0x800;
inline constexpr std::uint32_t kObjectLowPriority = 0x1000;
inline constexpr std::uint32_t kObjectSkidmark = 0x2000;
inline constexpr std::uint32_t kObjectWelding = 0x100000;

enum TechniqueKind { kTechniqueMerged = 0, kTechniqueMesh = 2, kTechniqueText = 3, kTechniqueParticle = 4,
                     kTechniqueSkidmark = 5, kTechniqueWelding = 6 };

class RenderTechnique {
public:
    virtual ~RenderTechnique();
    RenderTechnique(const RenderTechnique&) = delete;
    RenderTechnique& operator=(const RenderTechnique&) = delete;

    // The ready technique of the render object, or null.
    static RenderTechnique* get(const ResourceRef& renderObject);
    // The render object's references were rebound: its technique resolves again and remakes its
    // materials.
    static void notifyChanged(RenderObjectPayload* payload);
    // Once a frame: techniques without batches go, the others keep their resources in use.
    static void walk();
    // Every technique goes (the scene engine's shutdown).
    static void clearCache();
    static int cachedCount();
    // The kind a render object's flags choose.
    static int kindOf(std::uint32_t flags);

    // Resolves again; true when ready afterwards.
    virtual bool rebuild(const ResourceRef& renderObject) = 0;
    virtual void refreshMaterials() {}
    // A batch for the instance in the view; the caller has counted it in batchCount.
    virtual RenderBatch* createBatch(const ResourceRef& instance, RenderView* view) = 0;
    virtual SceneMaterial* getMaterial(int group) const = 0;
    virtual void touchResources() = 0;
    float lodFactor() const { return 0.2f; }

    ResourceRef ref;
    std::uint32_t flags = 0;
    std::uint32_t ready = 0;
    std::uint32_t pending = 0;
    int kind = kTechniqueMesh;
    char name[128] = {};
    std::uint32_t createdFrame = 0;
    std::uint32_t rebuiltFrame = 0;
    std::uint32_t nodeId = 0;
    int batchCount = 0;
    int visibleCount = 0;

protected:
    RenderTechnique();
    // Asks for the pack of id and marks the technique pending.
    void request(std::uint32_t id);
};

class MeshTechnique : public RenderTechnique {
public:
    explicit MeshTechnique(const ResourceRef& renderObject);
    ~MeshTechnique() override;

    bool rebuild(const ResourceRef& renderObject) override;
    void refreshMaterials() override;
    RenderBatch* createBatch(const ResourceRef& instance, RenderView* view) override;
    SceneMaterial* getMaterial(int group) const override;
    void touchResources() override;

    ResourceRef meshRef;
    ResourceRef materialMeshRef;
    MeshResource* mesh = nullptr;
    // One entry per texture reference; null where it did not resolve.
    std::vector<TextureResource*> textures;
    std::vector<Texture*> deviceTextures;
    std::uint32_t sky = 0;
    // The group materials' private copies.
    std::vector<SceneMaterial*> materials;

private:
    bool resolve(const ResourceRef& renderObject);
    void destroyMaterials();
};
