// Render techniques: the drawing strategy that every render instance of one render object shares.
// A technique resolves the render object's mesh and textures into loaded render data, keeps them
// in use while its batches live, and makes one batch for each pair of render instance and view.
//
// Techniques are made on first use (get), cached by the render object's node id, and deleted by
// the walk of the first frame that finds no batch using them. A technique whose sub-resources are
// still loading is not ready: get answers null and tries again on the next call; a failed or
// missing sub-resource asks for its pack and lets the technique go on without it where it can.
//
// The render object's flags choose the kind, once, in this order: text (0x4), particles (0x100),
// skid marks (0x2000), welding (0x100000), merged geometry (0x800), else mesh. The mesh, text and
// merged-geometry techniques make their batches (mesh_batch.h, text_batch.h, merged_batch.h); the
// effect techniques resolve their textures but make no batch yet.
#pragma once

#include "render/scene/batches/batch_drawable.h"
#include "resources/resource_ref.h"

#include <cstdint>
#include <memory>
#include <vector>

class CMaterial;
class MeshResource;
class MeshResourceSCY;
class RenderBatch;
class RenderObjectPayload;
class RenderView;
class SceneMaterial;
class Texture;
class TextureResource;

// Render object flags that techniques and batches read.
inline constexpr std::uint32_t kObjectSky = 0x1;
inline constexpr std::uint32_t kObjectText = 0x4;
inline constexpr std::uint32_t kObjectProjectedShadow = 0x8;
inline constexpr std::uint32_t kObjectTint = 0x80;
inline constexpr std::uint32_t kObjectParticle = 0x100;
inline constexpr std::uint32_t kObjectTintTag0 = 0x200;
inline constexpr std::uint32_t kObjectTintTag2 = 0x400;
inline constexpr std::uint32_t kObjectMerged = 0x800;
inline constexpr std::uint32_t kObjectLowPriority = 0x1000;
inline constexpr std::uint32_t kObjectSkidmark = 0x2000;
inline constexpr std::uint32_t kObjectSoftwareLit = 0x8000;
inline constexpr std::uint32_t kObjectShadowTexture = 0x20000;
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
    // Merged geometry: its group drawables into the view's world-space list, once per view.
    virtual void addToView(RenderView* view) { (void)view; }
    virtual void refreshMaterials() {}
    // The material and draw record of a drawable of this technique's batches.
    virtual void prepareDrawable(BatchDrawable& d) { (void)d; }
    // A batch for the instance in the view; the caller has counted it in batchCount. Null when
    // none is made.
    virtual RenderBatch* createBatch(const ResourceRef& instance, RenderView* view) = 0;
    virtual SceneMaterial* getMaterial(int group) const {
        (void)group;
        return nullptr;
    }
    virtual void touchResources() = 0;
    float lodFactor() const { return 0.2f; }

    ResourceRef ref;
    RenderObjectPayload* object = nullptr;
    std::uint32_t flags = 0;
    std::uint32_t ready = 0;
    std::uint32_t pending = 0;
    int kind = kTechniqueMesh;
    char name[128] = {};
    std::uint32_t createdFrame = 0;
    std::uint32_t rebuiltFrame = 0;
    std::uint32_t lastUseFrame = 0;
    std::uint32_t nodeId = 0;
    int batchCount = 0;
    int visibleCount = 0;

    // One entry per texture reference; null where it did not resolve.
    std::vector<TextureResource*> textures;
    std::vector<Texture*> deviceTextures;

protected:
    RenderTechnique();
    // Asks for the pack of id and marks the technique pending.
    void request(std::uint32_t id);
    // The render object's textures by the mesh technique's rules (missing and failed ones are
    // requested and let it go on) or by the effects' (a failed one holds it back); false while one
    // is still loading.
    bool resolveTextures(const RenderObjectPayload& object, float priority, bool meshRules);
    void touchTextures() const;
    // The technique's device textures into a material's texture parameters, by index.
    void bindTextures(SceneMaterial* material) const;
};

class MeshTechnique : public RenderTechnique {
public:
    explicit MeshTechnique(const ResourceRef& renderObject);
    ~MeshTechnique() override;

    bool rebuild(const ResourceRef& renderObject) override;
    void refreshMaterials() override;
    void prepareDrawable(BatchDrawable& d) override;
    RenderBatch* createBatch(const ResourceRef& instance, RenderView* view) override;
    SceneMaterial* getMaterial(int group) const override;
    void touchResources() override;

    ResourceRef meshRef;
    ResourceRef materialMeshRef;
    MeshResource* mesh = nullptr;
    TextureResource* shadowTexture = nullptr;
    Texture* shadowDeviceTexture = nullptr;
    std::uint32_t sky = 0;
    float shadowParams[21] = {};
    // The group materials' private copies.
    std::vector<SceneMaterial*> materials;

private:
    bool resolve(const ResourceRef& renderObject);
    void destroyMaterials();
};

class TextTechnique : public RenderTechnique {
public:
    explicit TextTechnique(const ResourceRef& renderObject);
    bool rebuild(const ResourceRef& renderObject) override;
    void prepareDrawable(BatchDrawable& d) override;
    RenderBatch* createBatch(const ResourceRef& instance, RenderView* view) override;
    SceneMaterial* getMaterial(int group) const override;
    void touchResources() override;

    ResourceRef meshRef;
    MeshResource* mesh = nullptr;
    TextureResource* texture = nullptr;
};

class MergedGeometryTechnique;

// A group of a merged-geometry technique: the dynamic part into which the batches put their
// instances' geometry, drawn prelit in world space from the world-space list.
class GroupDrawable : public BatchDrawable {
public:
    void prepare() override {}
    void draw() override;
};

class MergedGeometryTechnique : public RenderTechnique {
public:
    explicit MergedGeometryTechnique(const ResourceRef& renderObject);
    ~MergedGeometryTechnique() override;
    bool rebuild(const ResourceRef& renderObject) override;
    void addToView(RenderView* view) override;
    RenderBatch* createBatch(const ResourceRef& instance, RenderView* view) override;
    SceneMaterial* getMaterial(int group) const override;
    void touchResources() override;
    // Resolves the group material's textures and writes them into it.
    void bindGroupTextures(SceneMaterial* material);

    ResourceRef meshRef;
    MeshResourceSCY* mesh = nullptr;
    std::vector<std::unique_ptr<GroupDrawable>> groups;

    // Every merged-geometry technique that lives.
    static std::vector<MergedGeometryTechnique*>& all();

private:
    bool resolve(const ResourceRef& renderObject);
};

// What the techniques of the effects share: particles, skid marks and welding resolve only their
// textures.
class EffectTechnique : public RenderTechnique {
public:
    EffectTechnique(const ResourceRef& renderObject, int kind);
    ~EffectTechnique() override;
    bool rebuild(const ResourceRef& renderObject) override;
    RenderBatch* createBatch(const ResourceRef& instance, RenderView* view) override;
    void touchResources() override { touchTextures(); }

    // The welding technique's weld material, with the first texture once it is resolved.
    CMaterial* weldMaterial = nullptr;

private:
    bool resolve(const ResourceRef& renderObject);
};

class ParticleTechnique : public EffectTechnique {
public:
    explicit ParticleTechnique(const ResourceRef& renderObject) : EffectTechnique(renderObject, kTechniqueParticle) {}
};

class SkidmarkTechnique : public EffectTechnique {
public:
    explicit SkidmarkTechnique(const ResourceRef& renderObject) : EffectTechnique(renderObject, kTechniqueSkidmark) {}
};

class WeldingTechnique : public EffectTechnique {
public:
    explicit WeldingTechnique(const ResourceRef& renderObject) : EffectTechnique(renderObject, kTechniqueWelding) {}
};
