// The batch of the mesh technique: one render instance's mesh in one view. It keeps the object
// matrix (the instance's "bone00" entry, or its only entry) and the bone matrices of a skinned
// mesh, and one drawable per mesh part, over all groups in order, which it puts into the view's
// queues by its group material: opaque materials into the opaque buckets, prelit ones into the
// second-pass buckets, blended ones into the depth-sorted lists, and every part of a sky object
// into the sky queue.
#pragma once

#include "render/scene/batches/render_batch.h"
#include "render/scene/meshes/mesh_part.h"

#include <cstdint>
#include <vector>

class MeshResource;
class MeshTechnique;
class RenderQueue;
class RenderView;
class SceneMaterial;

class BatchDrawable {
public:
    virtual ~BatchDrawable();
    void init(MeshTechnique* technique, RenderBatch* batch, int group, int part, std::uint32_t extra);
    void prepare();
    void draw();
    // The technique's textures bound to the material's texture parameters by their index.
    void bindTextures();

    int group = 0;
    int part = 0;
    RenderBatch* batch = nullptr;
    MeshTechnique* technique = nullptr;
    SceneMaterial* material = nullptr;
    DrawRecord record;
    std::uint32_t extra = 0;
    // The queues that hold it.
    std::vector<RenderQueue*> queues;
};

class MeshBatch : public RenderBatch {
public:
    MeshBatch(const ResourceRef& instance, MeshTechnique* technique, RenderView* view);
    ~MeshBatch() override;

    void update() override;
    int drawableCount() const { return static_cast<int>(drawables.size()); }
    BatchDrawable* getDrawable(int i) { return &drawables[static_cast<std::size_t>(i)]; }

    int boneCount = 0;
    std::vector<Matrix44> boneMatrices;
    Matrix44 objectMatrix;
    std::vector<BatchDrawable> drawables;
    int colourMode = 0;
    float groundPlane[4] = {0, 1, 0, 0};
    std::uint32_t constructing = 1;
    std::uint32_t seenRebuild = 0;

private:
    void updateMatrices();
    MeshTechnique* mesh() const;
    RenderView* view_;
};
