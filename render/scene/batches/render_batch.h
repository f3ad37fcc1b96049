// Render batches: what one render instance becomes in one view. The instance's technique makes
// the batch (render_technique.h), the view's collection updates it every frame it is visible, and
// its drawables sit in the view's render queues, which draw them. A batch is a member of the
// view's batch registry and of the light set its instance's key names (lights.h), and leaves them
// when it goes.
//
// The kinds: the mesh batch (mesh_batch.h), the text and merged-geometry batches
// (text_batch.h, merged_batch.h) and the batches of the effects (particles, skid marks, welding:
// effect_batches.h).
#pragma once

#include "render/scene/batches/member_set.h"
#include "resources/resource_ref.h"
#include "resources/resource_types.h"
#include "runtime/math/matrix.h"

#include <cstdint>
#include <memory>

class BatchDrawable;
class MeshResource;
class RenderTechnique;
class RenderView;
struct InstanceQuery;

// The radius of a bound: a sphere's, the length of a box's half extents, 0 for the other modes.
float boundRadius(const BoundVolume& b);

// Batches whose drawables take attachments (marks left by contacts) say so with this bit.
inline constexpr std::uint32_t kBatchAcceptsAttachments = 1u << 28;

// An occluder or occludee shape of a batch: the box of the mesh (centre and half extents in mesh
// units) and the four corners in the x-z plane (metres) that the angular occlusion computes
// from it; a fixed record (a pre-lit object, which never moves) is computed once.
struct OcclusionRecord {
    float centre[3] = {};
    float half[3] = {};
    float corners[4][2] = {};
    std::uint32_t fixed = 0;
    std::uint32_t computed = 0;
    float radius = 0.0f;
};

class RenderBatch : public SetMember {
public:
    // The common construction: infinite bounds, identity world, the instance bound and its bound
    // copied; constructing stays set until the kind's constructor ends.
    RenderBatch(const ResourceRef& instance, RenderTechnique* technique, RenderView* view);
    // Takes one off the technique's batch count and leaves every set.
    ~RenderBatch() override;

    virtual void setParams(const InstanceQuery& q) { (void)q; }
    virtual void getParams(InstanceQuery& q) const { (void)q; }
    // The drawables the batch reports (a batch whose drawable its constructor queued reports none).
    virtual int drawableCount() const { return 0; }
    virtual BatchDrawable* getDrawable(int i) {
        (void)i;
        return nullptr;
    }
    // Refresh from the instance; called by the collection when the batch is visible.
    virtual void update() {}
    // Draws one of its drawables; the queue has set the material pass.
    virtual void draw(BatchDrawable& d) { (void)d; }
    // Projects a texture onto the batch's mesh (an overlay drawn now), or paints it into a render
    // texture (false when it could not be painted).
    virtual void project(const ResourceRef& texture, const Matrix44& projector, std::uint32_t b, std::uint32_t c) {
        (void)texture, (void)projector, (void)b, (void)c;
    }
    virtual bool projectTexture(const ResourceRef& texture, const ResourceRef& target, const Matrix44& projector,
                                std::uint32_t b, std::uint32_t c) {
        (void)texture, (void)target, (void)projector, (void)b, (void)c;
        return true;
    }
    virtual void appendGeometry(MeshResource* mesh) { (void)mesh; }
    // Software lighting by a light set: the batch's vertices lit by the device lights of the
    // table indices given (weighted: the index whose light the vertices' weights scale, -1 none).
    virtual void lightVertices(const std::int32_t* lights, int count, int weighted) {
        (void)lights, (void)count, (void)weighted;
    }

    virtual std::uint32_t batchFlags() const { return 0; }
    // An attachment offered to the batch's drawable: a mark (decal) painted through the matrix into
    // the target texture; true when it took it (false: offer it again next frame).
    virtual bool addAttachment(const ResourceRef& target, const ResourceRef& decal, const Matrix44& matrix,
                               const Matrix44& a, const Matrix44& b, bool mode, std::uint32_t value) {
        (void)target, (void)decal, (void)matrix, (void)a, (void)b, (void)mode, (void)value;
        return false;
    }
    virtual void removeAttachment(const Matrix44& a, const Matrix44& b, bool mode, std::uint32_t value) {
        (void)a, (void)b, (void)mode, (void)value;
    }

    // The id of the instance's render type (0 when the instance payload is not usable), and a
    // reference bound to that type.
    std::uint32_t instanceTypeId() const;
    void bindInstanceType(ResourceRef& out) const;
    RenderView* view() const { return view_; }

    BoundVolume bound;
    std::uint32_t boundFrame = 0;
    Matrix44 world;
    BoundVolume boundCopy;
    std::unique_ptr<OcclusionRecord> occluderBox;
    std::unique_ptr<OcclusionRecord> occludeeBox;
    RenderTechnique* technique = nullptr;
    std::uint32_t lightSetKey = 0;
    ResourceRef instance;
    std::uint32_t invisible = 0;
    std::uint32_t occluded = 0;
    float depth = 0.0f;
    std::uint32_t constructing = 1;
    std::uint32_t seenRebuild = 0;
    std::uint32_t colour = 0;
    // 0 none, 1 the colour tints the material's colour of tag 0, 2 that of tag 2.
    int colourMode = 0;

protected:
    // The instance's answers to the query's asks, with the invisible bit of its node; the node's
    // bound goes into boundCopy when takeBound is set. Then setParams.
    void refreshFromInstance(std::uint32_t asks, bool takeBound);

    RenderView* view_;
};
