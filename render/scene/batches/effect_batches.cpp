/*
 * Draws particles, skid marks and welding flames, each through a batch that owns a single
 * drawable. The base constructor prepares that drawable and the derived one adds it to its own
 * queue in the view. Effect pointers and visibility come in through setParams, which takes just
 * the fields whose flag bits are set. When drawn, a batch returns early if it is hidden or has no
 * effect; otherwise it sets an identity world matrix and a blend mode, submits its geometry and
 * resets the blend.
 */
#include "render/scene/batches/effect_batches.h"

#include "render/device/c3dlow.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/effects/particle_system.h"
#include "render/scene/effects/trail.h"
#include "render/scene/effects/welding.h"
#include "render/scene/instances/instance_query.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/views/render_queue.h"
#include "render/scene/views/render_view.h"
#include "resources/instance_node.h"

namespace {

Matrix44 identity() {
    Matrix44 m;
    m.setIdentity();
    return m;
}

}  // namespace

EffectBatch::EffectBatch(const ResourceRef& inst, EffectTechnique* t, RenderView* view) : RenderBatch(inst, t, view) {
    // Done in the base, so the drawable is ready when a derived constructor puts it in a queue.
    drawable_.init(t, this, 0, 0, 0);
}

EffectBatch::~EffectBatch() = default;


Texture* EffectBatch::firstTexture() const {
    // Null when there is no technique or it has no textures; the draw methods pass that on as the
    // material's texture.
    return technique && !technique->deviceTextures.empty() ? technique->deviceTextures.front() : nullptr;
}

// ---- Particles -----------------------------------------------------------------------------------

ParticleBatch::ParticleBatch(const ResourceRef& inst, EffectTechnique* t, RenderView* view) : EffectBatch(inst, t, view) {
    view->queues().particles.add(&drawable_);
    constructing = 0;
}

void ParticleBatch::setParams(const InstanceQuery& q) {
    // A field whose flag is missing keeps its earlier value, so a query can change visibility
    // without touching the system.
    if (q.flags & kQueryParticles) system = static_cast<ParticleSystem*>(q.particles);
    if (q.flags & kQueryInvisible) invisible = q.invisible;
}

void ParticleBatch::getParams(InstanceQuery& q) const {
    q.particles = system;
    q.invisible = invisible;
    // The bits are added to those already set, so one query can gather answers from several
    // sources.
    q.flags |= kQueryParticles | kQueryInvisible;
}

void ParticleBatch::draw(BatchDrawable&) {
    C3DLow* device = c3dLow();
    // Tested before any device state is changed, so returning here leaves nothing to reset.
    if (!device || invisible || occluded || !system) return;
    system->material.texture = firstTexture();
    // Identity means that particle positions are used as they stand, without the instance's own
    // transform.
    device->SetWorldMatrix(identity());
    // All three start null, and the Add calls below go by which ones the getters filled in.
    BillboardParticle* billboards = nullptr;
    StreakParticle* streaks = nullptr;
    TriangleParticle* triangles = nullptr;
    if (system->getBillboards(&billboards)) device->SetBlendMode(2, 1);
    if (system->getStreaks(&streaks)) device->SetBlendMode(0, 1);
    if (system->getTriangles(&triangles)) device->SetBlendMode(2, 1);
    device->SpriteBatchBegin(&system->material);
    if (billboards) device->SpriteBatchAddBillboards(billboards, system->count);
    if (streaks) device->SpriteBatchAddStreaks(streaks, system->count);
    if (triangles) device->SpriteBatchAddTriangles(triangles, system->count);
    device->SpriteBatchEnd();
    // Undoes the blend mode set above, so that it does not carry over into what is drawn next.
    device->ResetBlend();
}

// ---- Skid marks ----------------------------------------------------------------------------------

SkidmarkBatch::SkidmarkBatch(const ResourceRef& inst, EffectTechnique* t, RenderView* view) : EffectBatch(inst, t, view) {
    view->queues().skidmarks.add(&drawable_);
    constructing = 0;
    // Fetches the trail and sets the bound at once, without waiting for a later update.
    update();
}

void SkidmarkBatch::setParams(const InstanceQuery& q) {
    if (q.flags & kQueryTrail) trail = static_cast<Trail*>(q.trail);
    if (q.flags & kQueryInvisible) invisible = q.invisible;
}

void SkidmarkBatch::getParams(InstanceQuery& q) const {
    q.trail = trail;
    q.invisible = invisible;
    q.flags |= kQueryTrail | kQueryInvisible;
}

void SkidmarkBatch::update() {
    // The instance's trail first: a trail that has faded out is gone, and so is the batch's pointer.
    refreshFromInstance(kQueryTrail, false);
    // Without a node, a trail or valid trail bounds, the node keeps the bound it had.
    if (auto* node = instanceNodeOf(instance.node()); node && trail && trail->boundsValid) {
        const Vector3 c = trail->centre, h = trail->halfExtents;
        node->bound.mode = kBoundBox;
        // The box is stored as centre, then half extents: centre (10, 0, 5) with half extents (2,
        // 1, 3) becomes 10, 0, 5, 2, 1, 3.
        const float box[6] = {c.x, c.y, c.z, h.x, h.y, h.z};
        for (int i = 0; i < 6; ++i) node->bound.v[i] = box[i];
    }
}

void SkidmarkBatch::draw(BatchDrawable&) {
    C3DLow* device = c3dLow();
    if (!device || invisible || occluded || !trail) return;
    device->SetWorldMatrix(identity());
    device->SetBlendMode(2, 1);
    trail->skid.texture = firstTexture();
    device->SkidmarkBegin(&trail->skid);
    device->SkidmarkAdd(&trail->ring);
    device->SkidmarkEnd();
    device->ResetBlend();
}

// ---- Welding -------------------------------------------------------------------------------------

WeldingBatch::WeldingBatch(const ResourceRef& inst, EffectTechnique* t, RenderView* view) : EffectBatch(inst, t, view) {
    view->queues().welding.add(&drawable_);
    constructing = 0;
    refreshFromInstance(kQueryWeldSeam, false);
}

void WeldingBatch::setParams(const InstanceQuery& q) {
    if (q.flags & kQueryWeldSeam) seam = static_cast<WeldSeam*>(q.weldSeam);
    if (q.flags & kQueryInvisible) invisible = q.invisible;
}

void WeldingBatch::getParams(InstanceQuery& q) const {
    q.weldSeam = seam;
    q.invisible = invisible;
    q.flags |= kQueryWeldSeam | kQueryInvisible;
}

void WeldingBatch::draw(BatchDrawable&) {
    C3DLow* device = c3dLow();
    if (!device || invisible || occluded || !seam) return;
    device->SetWorldMatrix(identity());
    const int type = seam->flameType();
    const std::uint32_t pass = weldingPass();
    // A welding flame has nothing to draw in pass 0. Leaving before SetBlendMode means there is no
    // blend to reset.
    if (type == kFlameWelding && pass == 0) return;
    if (pass == 0)
        device->SetBlendMode(7, 2);
    else
        device->SetBlendMode(2, 0);
    // The cast holds because the constructor accepts nothing but an EffectTechnique.
    auto* t = static_cast<EffectTechnique*>(technique);
    if (t->weldMaterial) {
        device->DynamicBatchBegin(t->weldMaterial);
        // The argument is 1 just for a cutter flame in pass 0. The same cutter in a later pass,
        // and a welding flame in any pass it reaches, get 0.
        seam->draw(type == kFlameCutter && pass == 0 ? 1 : 0);
        device->DynamicBatchEnd();
    }
    device->ResetBlend();
}
