// The batches of the effect techniques: each draws the effect object its render instance carries
// (a particle system, a trail, a weld seam) from its own list of the view, with the world at the
// identity and the technique's first texture. Each has one drawable, queued by its constructor;
// its prepare is empty (the effect sets its own states), and the batch reports no drawables.
#pragma once

#include "render/scene/batches/batch_drawable.h"
#include "render/scene/batches/render_batch.h"

class EffectTechnique;
class Texture;
class ParticleSystem;
class Trail;
class WeldSeam;

class EffectDrawable : public BatchDrawable {
public:
    void prepare() override {}
};

class EffectBatch : public RenderBatch {
public:
    EffectBatch(const ResourceRef& instance, EffectTechnique* technique, RenderView* view);
    ~EffectBatch() override;

protected:
    Texture* firstTexture() const;
    EffectDrawable drawable_;
};

class ParticleBatch : public EffectBatch {
public:
    ParticleBatch(const ResourceRef& instance, EffectTechnique* technique, RenderView* view);
    void setParams(const InstanceQuery& q) override;
    void getParams(InstanceQuery& q) const override;
    void update() override { refreshFromInstance(0x1000, true); }
    void draw(BatchDrawable& d) override;

    ParticleSystem* system = nullptr;
};

class SkidmarkBatch : public EffectBatch {
public:
    SkidmarkBatch(const ResourceRef& instance, EffectTechnique* technique, RenderView* view);
    void setParams(const InstanceQuery& q) override;
    void getParams(InstanceQuery& q) const override;
    // The node's bound takes the bound of the trail the batch held before this update.
    void update() override;
    void draw(BatchDrawable& d) override;

    Trail* trail = nullptr;
};

class WeldingBatch : public EffectBatch {
public:
    WeldingBatch(const ResourceRef& instance, EffectTechnique* technique, RenderView* view);
    void setParams(const InstanceQuery& q) override;
    void getParams(InstanceQuery& q) const override;
    void update() override { refreshFromInstance(0x4000, false); }
    // Welding seams only in the second pass; a flame cutter in both, with its inner corners first.
    void draw(BatchDrawable& d) override;

    WeldSeam* seam = nullptr;
};
