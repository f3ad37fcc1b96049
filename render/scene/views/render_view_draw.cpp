// Drawing a view.
#include "render/device/c3dlow.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/views/render_queue.h"
#include "render/scene/views/render_view.h"
#include "render/scene/views/viewport_root.h"

namespace {

// The colour a view clears its target to when its clear flags ask for it.
constexpr std::uint32_t kViewClearColour = 0xFF0000FFu;

Matrix44 identity() {
    Matrix44 m;
    m.setIdentity();
    return m;
}

}  // namespace

void RenderView::render(ViewportRoot& root) {
    GfxEngine& engine = gfxEngine();
    C3DLow* device = engine.device();
    if (!warming && device) {
        const std::uint32_t m = root.clearFlags & clearFlags;
        if (m) device->Clear((m & 2) != 0, (m & 1) != 0, kViewClearColour);
        ViewQueues& q = queues();
        q.sky.run();
        q.secondPass.run();
        q.opaque.run();
        engine.flushAttachments(this);
        q.unlitSorted.run();
        q.litSorted.run();
        device->SetBlendMode(0, 1);
        device->ResetBlend();
        engine.applyAttachments(this);
        device->SetWorldMatrix(identity());
    }
    currentView() = nullptr;
}
