// Render batches: what one render instance becomes in one view. The instance's technique makes
// the batch (render_technique.h), the view's collection updates it every frame it is visible, and
// its drawables sit in the view's queues, which draw them.
#pragma once

#include "resources/resource_ref.h"
#include "resources/resource_types.h"
#include "runtime/math/matrix.h"

#include <cstdint>

class RenderTechnique;

// The radius of a bound: a sphere's, the length of a box's half extents, 0 for the other modes.
float boundRadius(const BoundVolume& b);

// Batches whose drawables take attachments (marks left by contacts) say so with this bit.
inline constexpr std::uint32_t kBatchAcceptsAttachments = 1u << 28;

class RenderBatch {
public:
    RenderBatch();
    virtual ~RenderBatch();
    RenderBatch(const RenderBatch&) = delete;
    RenderBatch& operator=(const RenderBatch&) = delete;

    // Refresh from the instance; called by the collection when the batch is visible.
    virtual void update() {}
    virtual std::uint32_t batchFlags() const { return 0; }
    // An attachment offered to the batch's drawable; true when it took it.
    virtual bool addAttachment(const Matrix44& matrix, const Matrix44& a, const Matrix44& b, bool mode, std::uint32_t value) {
        (void)matrix, (void)a, (void)b, (void)mode, (void)value;
        return false;
    }
    virtual void removeAttachment(const Matrix44& a, const Matrix44& b, bool mode, std::uint32_t value) {
        (void)a, (void)b, (void)mode, (void)value;
    }

    BoundVolume bound;
    Matrix44 world;
    RenderTechnique* technique = nullptr;
    ResourceRef instance;
    std::uint32_t invisible = 0;
    std::uint32_t occluded = 0;
    float depth = 0.0f;
    std::uint32_t colour = 0;
};
