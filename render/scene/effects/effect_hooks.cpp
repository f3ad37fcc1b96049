#include "render/scene/effects/effect_hooks.h"

#include "framework/handles/handle_ops.h"
#include "render/scene/effects/particle_system.h"
#include "render/scene/effects/trail.h"
#include "render/scene/effects/welding.h"
#include "render/scene/instances/render_instance.h"
#include "resources/typed/typed_node.h"

#include <new>

namespace {

RenderInstance* instanceOf(NodePayload* p) { return dynamic_cast<RenderInstance*>(p); }

ParticleSystemDef* loadParticleDef(const char* file) { return ParticleSystemDef::load(file); }
void freeParticleDef(ParticleSystemDef* d) { delete d; }
TrailDef* loadTrailDef(const char* file) { return TrailDef::load(file); }
void freeTrailDef(TrailDef* d) { delete d; }

FlameAnim* loadFlameAnim(const char* file) {
    auto* f = new (std::nothrow) FlameAnim;
    if (f && !f->load(file)) {
        delete f;
        return nullptr;
    }
    return f;
}

void freeFlameAnim(FlameAnim* f) { delete f; }
void bindTrailTexture(TrailDef* d, ResourceNode* t) { d->texture.set(t); }
void bindFlameTexture(FlameAnim* f, ResourceNode* t) { f->texture.set(t); }

void attachParticles(NodePayload* p, ParticleSystemDef* def, void* callback, void* context, float age) {
    if (RenderInstance* r = instanceOf(p)) r->setParticleSystem(def, callback, context, age);
}

void stopParticles(NodePayload* p) {
    RenderInstance* r = instanceOf(p);
    if (r && r->particleSystem()) r->particleSystem()->stop();
}

void attachTrail(NodePayload* p, TrailDef* def, void* callback, void* context) {
    if (RenderInstance* r = instanceOf(p)) r->setTrail(def, callback, context);
}

void addTrailPoint(NodePayload* p, const Vector3& position, const Vector3& direction, int colour, float width) {
    RenderInstance* r = instanceOf(p);
    if (r && r->trail()) r->trail()->addPoint(position, direction, static_cast<std::uint32_t>(colour), width);
}

void stopTrail(NodePayload* p) {
    RenderInstance* r = instanceOf(p);
    if (r && r->trail()) r->trail()->stop();
}

}  // namespace

void installEffectHooks() {
    SceneNodeHooks& h = sceneNodeHooks();
    h.loadParticleDef = loadParticleDef;
    h.freeParticleDef = freeParticleDef;
    h.loadTrailDef = loadTrailDef;
    h.freeTrailDef = freeTrailDef;
    h.loadFlameAnim = loadFlameAnim;
    h.freeFlameAnim = freeFlameAnim;
    h.bindTrailTexture = bindTrailTexture;
    h.bindFlameTexture = bindFlameTexture;
    SceneHandleHooks& r = sceneHandleHooks();
    r.attachParticles = attachParticles;
    r.stopParticles = stopParticles;
    r.attachTrail = attachTrail;
    r.addTrailPoint = addTrailPoint;
    r.stopTrail = stopTrail;
}

void uninstallEffectHooks() {
    SceneNodeHooks& h = sceneNodeHooks();
    h.loadParticleDef = nullptr;
    h.freeParticleDef = nullptr;
    h.loadTrailDef = nullptr;
    h.freeTrailDef = nullptr;
    h.loadFlameAnim = nullptr;
    h.freeFlameAnim = nullptr;
    h.bindTrailTexture = nullptr;
    h.bindFlameTexture = nullptr;
    SceneHandleHooks& r = sceneHandleHooks();
    r.attachParticles = nullptr;
    r.stopParticles = nullptr;
    r.attachTrail = nullptr;
    r.addTrailPoint = nullptr;
    r.stopTrail = nullptr;
}
