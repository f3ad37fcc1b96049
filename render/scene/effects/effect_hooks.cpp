/*
 * Plugs the particle, trail, flame and welding code into two tables of function pointers through
 * which the layers below call it. The handle operations receive a plain NodePayload and look for
 * the RenderInstance in it; a payload of another type, or an instance without the effect in
 * question, makes them do nothing or return zero. The render instances' clock is shared state as
 * well: installing fills it only when it is empty, and uninstalling takes away only the clock set
 * here.
 */
#include "render/scene/effects/effect_hooks.h"

#include "framework/handles/handle_ops.h"
#include "framework/world/game_world.h"
#include "render/scene/effects/particle_actions.h"
#include "render/scene/effects/particle_system.h"
#include "render/scene/effects/trail.h"
#include "render/scene/effects/welding.h"
#include "render/scene/instances/render_instance.h"
#include "resources/typed/render_object_node.h"
#include "resources/typed/typed_node.h"

#include <memory>

#include <new>

namespace {

// Gives null for a null payload as well as for one of another type, so callers need a single test.
RenderInstance* instanceOf(NodePayload* p) { return dynamic_cast<RenderInstance*>(p); }

ParticleSystemDef* loadParticleDef(const char* file) { return ParticleSystemDef::load(file); }
void freeParticleDef(ParticleSystemDef* d) { delete d; }
TrailDef* loadTrailDef(const char* file) { return TrailDef::load(file); }
void freeTrailDef(TrailDef* d) { delete d; }

FlameAnim* loadFlameAnim(const char* file) {
    auto* f = new (std::nothrow) FlameAnim;
    // Creating and reading are separate steps here, so a file that fails to load must have its
    // half-made object deleted. A failed allocation skips the load and returns null as well.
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
    // The system is told to stop but is not taken off the instance here.
    if (r && r->particleSystem()) r->particleSystem()->stop();
}

void attachTrail(NodePayload* p, TrailDef* def, void* callback, void* context) {
    if (RenderInstance* r = instanceOf(p)) r->setTrail(def, callback, context);
}

void addTrailPoint(NodePayload* p, const Vector3& position, const Vector3& direction, int colour, float width) {
    RenderInstance* r = instanceOf(p);
    // The cast keeps the bits of the signed colour, so -1 arrives as 0xFFFFFFFF.
    if (r && r->trail()) r->trail()->addPoint(position, direction, static_cast<std::uint32_t>(colour), width);
}

void stopTrail(NodePayload* p) {
    RenderInstance* r = instanceOf(p);
    if (r && r->trail()) r->trail()->stop();
}

// The common way in for the operations on a running system; null covers both a payload that is no
// render instance and an instance without particles.
ParticleSystem* particlesOf(NodePayload* p) {
    RenderInstance* r = instanceOf(p);
    return r ? r->particleSystem() : nullptr;
}

void setParticleFrequency(NodePayload* p, float frequency) {
    if (ParticleSystem* s = particlesOf(p)) s->frequency = frequency;
}

void setParticleSource(NodePayload* p, const char* name, bool direct, const Vector3& position, float p1, float p2,
                       const Vector3& velocity, float v1, float v2, float rate, int bone) {
    ParticleSystem* s = particlesOf(p);
    if (!s) return;
    const int kind = direct ? kActionDirectSource : kActionSource;
    // An action found under this name is changed in place and the rate argument is ignored. To
    // change the rate, delete the action by name first and then set it again.
    if (ParticleAction* a = s->findAction(name)) {
        // A name already used by another kind of action is left alone. The test also makes the
        // static_casts below valid, as they do no check of their own.
        if (a->typeId != kind) return;
        // The emitter moves and keeps its rate.
        const auto move = [&](auto* e) {
            e->position.p = std::make_unique<SphereDomain>(position, p1, p2);
            e->velocity.p = std::make_unique<SphereDomain>(velocity, v1, v2);
            e->boneId = bone;
        };
        if (direct)
            move(static_cast<DirectSourceAction*>(a));
        else
            move(static_cast<SourceAction*>(a));
        return;
    }
    auto* pos = new SphereDomain(position, p1, p2);
    auto* vel = new SphereDomain(velocity, v1, v2);
    if (direct)
        s->actions.emplace_back(new DirectSourceAction(name, rate, pos, vel, bone));
    else
        s->actions.emplace_back(new SourceAction(name, rate, pos, vel, bone));
}

void deleteParticleAction(NodePayload* p, const char* name) {
    if (ParticleSystem* s = particlesOf(p)) s->removeAction(name);
}

// The first call returns the slot that holds the clock, the second pair of brackets calls the
// function in it. With no clock in place the time is 0.
float simulatedNow() { return renderInstanceClock() ? renderInstanceClock()() : 0.0f; }

void weldPoints(NodePayload* p, const Vector3* points, int count, const Vector3& normal) {
    // The seam is given the current simulated time, so the clock should be in place before this is
    // called.
    if (RenderInstance* r = instanceOf(p)) r->setWeldPoints(points, count, normal, simulatedNow());
}

int weld(NodePayload* p, const Vector3& from, const Vector3& to, float rate) {
    RenderInstance* r = instanceOf(p);
    // Needs a seam on the instance already; without one the result is 0, and weldProgress answers
    // 0 in the same way.
    return r && r->weldSeam() ? Welder::weld(*r->weldSeam(), from, to, rate) : 0;
}

float weldProgress(NodePayload* p) {
    RenderInstance* r = instanceOf(p);
    return r && r->weldSeam() ? Welder::progress(*r->weldSeam()) : 0.0f;
}

// The effects advance on the world's simulated clock unless a clock of its own is in place.
float worldClock() { return gameWorld().simulatedTime(); }

// One list of the hooks, set to the effects' handlers or cleared.
void setEffectHooks(bool on) {
    // Each slot has its own function pointer type, hence the generic parameters; a handler whose
    // signature does not fit its slot fails to compile. Using one list for both directions keeps
    // install and uninstall covering the same slots, so a new hook needs just one line here.
    auto set = [on](auto& slot, auto fn) { slot = on ? fn : nullptr; };
    SceneNodeHooks& h = sceneNodeHooks();
    set(h.loadParticleDef, loadParticleDef);
    set(h.freeParticleDef, freeParticleDef);
    set(h.loadTrailDef, loadTrailDef);
    set(h.freeTrailDef, freeTrailDef);
    set(h.loadFlameAnim, loadFlameAnim);
    set(h.freeFlameAnim, freeFlameAnim);
    set(h.bindTrailTexture, bindTrailTexture);
    set(h.bindFlameTexture, bindFlameTexture);
    SceneHandleHooks& r = sceneHandleHooks();
    set(r.attachParticles, attachParticles);
    set(r.stopParticles, stopParticles);
    set(r.attachTrail, attachTrail);
    set(r.addTrailPoint, addTrailPoint);
    set(r.stopTrail, stopTrail);
    set(r.setParticleFrequency, setParticleFrequency);
    set(r.setParticleSource, setParticleSource);
    set(r.deleteParticleAction, deleteParticleAction);
    set(r.weldPoints, weldPoints);
    set(r.weld, weld);
    set(r.weldProgress, weldProgress);
}

}  // namespace

void installEffectHooks() {
    // A clock set beforehand stays in use, and a second install changes nothing.
    if (!renderInstanceClock()) renderInstanceClock() = worldClock;
    setEffectHooks(true);
}

void uninstallEffectHooks() {
    // Compared first so that a clock someone else put in place survives. The hook slots, by
    // contrast, are cleared whatever they hold.
    if (renderInstanceClock() == worldClock) renderInstanceClock() = nullptr;
    setEffectHooks(false);
}
