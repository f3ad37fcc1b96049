// Texture tints and attachments: work queued by the render instances and the game objects that
// waits for its texture or its batch. A tint whose texture is still loading stays queued and is
// tried again every frame; an attachment stays until a batch of its instance takes it.
#include "render/device/c3dlow.h"
#include "render/scene/batches/render_batch.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/meshes/texture_resource.h"
#include "render/scene/views/view_records.h"
#include "resources/resource_node.h"
#include "resources/typed/texture_node.h"

namespace {

constexpr std::uint32_t kUseLoad = 0x80000000u;

}  // namespace

struct GfxEngine::ResourceLink : ListLink {
    ResourceRef texture;
    std::uint32_t keepBackup = 0;
    std::uint32_t colour = 0;
};

struct GfxEngine::Attachment : ListLink {
    ResourceRef instance, second, third;
    Matrix44 matrix;
    Matrix44 a, b;
    bool remove = false;
    bool mode = false;
    std::uint32_t value = 0;
};

GfxEngine::ResourceLink* GfxEngine::addResourceLink(const ResourceRef& texture, std::uint32_t colour, int keepBackup) {
    auto* link = new ResourceLink;
    link->texture.set(texture.node());
    link->colour = colour;
    link->keepBackup = static_cast<std::uint32_t>(keepBackup);
    resourceLinks.append(link);
    return link;
}

void GfxEngine::processResourceLinks() {
    for (ListLink* l = resourceLinks.first(); l;) {
        ListLink* next = l->next();
        auto* link = static_cast<ResourceLink*>(l);
        auto* node = dynamic_cast<TextureNode*>(link->texture.node());
        l = next;
        if (!node) continue;
        node->setRequestedDetail(1.0f);
        if (node->use(kUseLoad, 0.0f, 0.0f) < 0 || !node->getPayload(1.0f)) continue;
        auto* resource = dynamic_cast<TextureResource*>(node->payload.resource);
        // A texture that is still loading is tinted once all of it is there: a render copy of
        // it copies back only the levels it has.
        if (!resource || !resource->isReady() || !(resource->flags & RRF_DONE)) continue;
        if (link->keepBackup) {
            node->restore(false);
            node->backup();
        } else {
            node->restore(true);
        }
        if (resource->beginRenderCopy()) {
            if (device_) device_->TintTexture(resource->texture(), link->colour);
            resource->endRenderCopy();
        }
        delete link;
    }
}

GfxEngine::Attachment* GfxEngine::addAttachment(const ResourceRef& instance, const ResourceRef& second, const ResourceRef& third,
                                                const Matrix44& matrix, bool removeFlag, bool modeFlag, std::uint32_t value) {
    auto* a = new Attachment;
    a->instance.set(instance.node());
    a->second.set(second.node());
    a->third.set(third.node());
    a->matrix = matrix;
    a->a.setIdentity();
    a->b.setIdentity();
    a->remove = removeFlag;
    a->mode = modeFlag;
    a->value = value;
    attachments.append(a);
    return a;
}

void GfxEngine::applyAttachments(RenderView* view) {
    for (ListLink* l = attachments.first(); l;) {
        ListLink* next = l->next();
        auto* a = static_cast<Attachment*>(l);
        l = next;
        // One whose instance has gone has no batch left to take it.
        if (a->remove || !a->instance.node()) {
            delete a;
            continue;
        }
        RenderBatch* batch = batchOf(a->instance.node(), view);
        if (batch && (batch->batchFlags() & kBatchAcceptsAttachments) &&
            batch->addAttachment(a->second, a->third, a->matrix, a->a, a->b, a->mode, a->value))
            delete a;
    }
}

void GfxEngine::flushAttachments(RenderView* view) {
    for (ListLink* l = attachments.first(); l;) {
        ListLink* next = l->next();
        auto* a = static_cast<Attachment*>(l);
        l = next;
        if (!a->remove) continue;
        if (RenderBatch* batch = batchOf(a->instance.node(), view)) batch->removeAttachment(a->a, a->b, a->mode, a->value);
        delete a;
    }
}

void GfxEngine::freeLinks() {
    while (ListLink* l = resourceLinks.first()) delete static_cast<ResourceLink*>(l);
    while (ListLink* l = attachments.first()) delete static_cast<Attachment*>(l);
}
