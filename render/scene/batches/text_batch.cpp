/*
 * Draws one instance's text from values it keeps itself. setParams copies in the fields a query
 * flags, getParams hands them back, and draw reads them when the view's alpha queue reaches the
 * batch's single drawable.
 */
#include "render/scene/batches/text_batch.h"

#include "render/device/c3dlow.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/instances/instance_query.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/views/render_queue.h"
#include "render/scene/views/render_view.h"
#include "resources/instance_node.h"

namespace {

// Leaves out kQueryInvisible, so update does not ask for it; setParams takes it from a query that
// carries it.
constexpr std::uint32_t kUpdateQuery = kQueryText | kQueryAlignment | kQueryColour | kQueryScreenPosition | kQueryTextScale;

}  // namespace

TextBatch::TextBatch(const ResourceRef& inst, TextTechnique* t, RenderView* view) : RenderBatch(inst, t, view) {
    colour = 0xFFFFFFFFu;
    drawable_.init(t, this, 0, 0, 0);
    // The queue gets the address of a member, so the batch must stay where it was allocated.
    view->queues().alpha.add(&drawable_);
    constructing = 0;
}

TextBatch::~TextBatch() = default;

void TextBatch::setParams(const InstanceQuery& q) {
    if (q.flags & kQueryText) {
        // Null text and empty text differ: only null clears hasText and skips the draw call.
        hasText = q.text != nullptr;
        text = q.text ? std::string(q.text).substr(0, kMaxText) : std::string();
    }
    if (q.flags & kQueryAlignment) alignment = q.alignment;
    if (q.flags & kQueryColour) colour = q.colour;
    if (q.flags & kQueryScreenPosition) x = q.screen[0], y = q.screen[1];
    if (q.flags & kQueryTextScale) scale = q.textScale;
    if (q.flags & kQueryInvisible) invisible = q.invisible;
}

void TextBatch::getParams(InstanceQuery& q) const {
    // Points into the batch's own string, so it holds only until the text changes.
    q.text = hasText ? text.c_str() : nullptr;
    q.alignment = alignment;
    q.colour = colour;
    q.screen[0] = x, q.screen[1] = y;
    q.textScale = scale;
    q.invisible = invisible;
    q.flags |= kQueryText | kQueryAlignment | kQueryColour | kQueryScreenPosition | kQueryTextScale | kQueryInvisible;
}

void TextBatch::update() { refreshFromInstance(kUpdateQuery, true); }

void TextBatch::draw(BatchDrawable&) {
    C3DLow* device = c3dLow();
    if (!device || invisible) return;
    device->SetTextMode(alignment);
    if (hasText) device->DrawTextScaled(text.c_str(), x, y, colour, scale);
}
