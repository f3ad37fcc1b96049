// The batch of the mesh technique: one render instance's mesh in one view. It keeps the object
// matrix (the instance's "bone00" entry, or its only entry) and the bone matrices of a skinned
// mesh, and one drawable per mesh part, over all groups in order, which it puts into the view's
// queues by its group material: opaque materials into the opaque buckets, second-pass (prelit)
// ones into the dynamic-light and second-pass buckets, blended ones into the depth-sorted lists,
// and every part of a sky object into the sky queue. It joins the light set of its instance's key
// every frame it is updated, as a plain member (drawn with the set's device lights) or, for a
// render object lit in software, as a pre-lit member with a lit copy of the mesh of its own.
//
// An occluder mesh gives the batch an occluder shape, and any mesh with a finite box an
// occludee shape, for the angular occlusion of its view.
#pragma once

#include "render/scene/batches/batch_drawable.h"
#include "render/scene/batches/render_batch.h"

#include <cstdint>
#include <memory>
#include <vector>

class MeshResource;
class MeshTechnique;
class RenderView;

class MeshBatch : public RenderBatch {
public:
    MeshBatch(const ResourceRef& instance, MeshTechnique* technique, RenderView* view);
    ~MeshBatch() override;

    void setParams(const InstanceQuery& q) override;
    void getParams(InstanceQuery& q) const override;
    int drawableCount() const override { return static_cast<int>(drawables.size()); }
    BatchDrawable* getDrawable(int i) override { return drawables[static_cast<std::size_t>(i)].get(); }
    void update() override;
    void draw(BatchDrawable& d) override;
    void project(const ResourceRef& texture, const Matrix44& projector, std::uint32_t b, std::uint32_t c) override;
    bool projectTexture(const ResourceRef& texture, const ResourceRef& target, const Matrix44& projector, std::uint32_t b,
                        std::uint32_t c) override;
    // Takes attachments: each is a decal painted into the target texture through its matrix
    // (facing from the mode, tint from the value).
    std::uint32_t batchFlags() const override { return kBatchAcceptsAttachments; }
    bool addAttachment(const ResourceRef& target, const ResourceRef& decal, const Matrix44& matrix, const Matrix44& a,
                       const Matrix44& b, bool mode, std::uint32_t value) override;
    void lightVertices(const std::int32_t* lights, int count, int weighted) override;

    // The lit copy when there is one, else the technique's mesh.
    MeshResource* meshInUse() const;

    int boneCount = 0;
    std::vector<Matrix44> boneMatrices;
    Matrix44 objectMatrix;
    std::vector<std::unique_ptr<BatchDrawable>> drawables;
    std::uint32_t seenChange = 0;
    float groundPlane[4] = {0, 1, 0, 0};
    // The per-instance lit copy of a render object lit in software.
    std::unique_ptr<MeshResource> litMesh;
    // Whether the lit copy draws through the instance pools of its mesh's parts.
    bool pooledCopy = false;

private:
    MeshTechnique* mesh() const;
    void updateMatrices();
    void makeLitCopy();
    void setLightSet(std::uint32_t key);
    bool softwareLit() const;
};
