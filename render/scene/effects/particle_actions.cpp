/*
 * Each run() applies one action to a whole particle system for one step. Gravity, damping,
 * explosion and bounce only rewrite velocities, so their order in the list changes the result;
 * movement is left to the system's move(). The explosion's age and the source's accumulator carry
 * over between steps, so an action object belongs to one running effect. Emitters set deleteFlag
 * once they have finished.
 */
#include "render/scene/effects/particle_actions.h"

#include "render/scene/effects/particle_layouts.h"
#include "render/scene/effects/particle_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace pmath;

// The last byte is not written here, so a name that is cut short relies on the field starting out
// zeroed.
ParticleAction::ParticleAction(const char* text) {
    if (text) std::strncpy(name, text, sizeof name - 1);
}

// Takes ownership of d, which must come from new.
BounceAction::BounceAction(const char* n, float f, float r, float c, ParticleDomain* d)
    : ParticleActionOf(n), friction(f), resilience(r), cutoff(c), domain(d) {
    typeId = kActionBounce;
}

template <class L> void BounceAction::run(LayoutParticleSystem<L>& s) {
    if (!domain.p) return;
    const float dt = s.state.timeStep;
    const float cutoff2 = cutoff * cutoff;
    for (int i = 0; i < s.count; ++i) {
        Vector3& v = s.velocity(i);
        Vector3 normal{0, 0, 0};
        float t = 0.0f;
        // A positive t means the surface is still ahead, so a particle bounces only once it has
        // reached or passed it. With a floor at y = 0, a particle at y = -0.1 and a step of -0.2,
        // t is -0.5 and it bounces. Its velocity then points away, so the next step finds no hit.
        if (!domain.p->intersect(normal, t, s.drawn[i].position, mul(v, dt)) || t > 0.0f) continue;
        const Vector3 vn = mul(normal, dot(normal, v));
        Vector3 vt = sub(v, vn);
        // Friction slows only sliding faster than cutoff; slower sliding is kept whole. Comparing
        // squares saves a root.
        if (dot(vt, vt) > cutoff2) vt = mul(vt, 1.0f - friction);
        // The part along the normal is reversed and scaled: -2 with a resilience of 0.5 becomes 1.
        v = sub(vt, mul(vn, resilience));
    }
}

DampingAction::DampingAction(const char* n, const Vector3& d, float lo, float hi)
    : ParticleActionOf(n), damping(d), low(lo), high(hi) {
    typeId = kActionDamping;
}

template <class L> void DampingAction::run(LayoutParticleSystem<L>& s) {
    // Long steps count as 0.1 s, so one slow frame cannot wipe out or reverse the velocity when
    // damping lies between 0 and 1.
    const float a = std::min(s.state.timeStep, 0.1f);
    // Damping is the share of speed kept per second, applied linearly: 0.5 over 0.1 s gives a
    // factor of 0.95, and 1 changes nothing.
    const Vector3 k{1.0f - a * (1.0f - damping.x), 1.0f - a * (1.0f - damping.y), 1.0f - a * (1.0f - damping.z)};
    const float low2 = low * low, high2 = high * high;
    for (int i = 0; i < s.count; ++i) {
        Vector3& v = s.velocity(i);
        const float speed2 = dot(v, v);
        // Both limits are exclusive, so a particle moving at exactly low or high is left alone.
        if (speed2 > low2 && speed2 < high2) v = {v.x * k.x, v.y * k.y, v.z * k.z};
    }
}

ExplosionAction::ExplosionAction(const char* n, const Vector3& c, float front, float m, float dev, float eps, float a)
    : ParticleActionOf(n), centre(c), frontSpeed(front), magnitude(m), deviation(dev), epsilon(eps), age(a) {
    typeId = kActionExplosion;
}

// Pushes particles outward, hardest where a bell curve around the expanding front peaks, and
// weaker with the square of the distance. With a front speed of 10 and an age of 0.5 the front is
// at 5; a particle there, with deviation 1, magnitude 100 and a step of 0.1, gains about 0.16.
template <class L> void ExplosionAction::run(LayoutParticleSystem<L>& s) {
    const float dt = s.state.timeStep;
    if (deviation != 0.0f) {
        const float front = frontSpeed * age;
        const float m = magnitude * dt;
        for (int i = 0; i < s.count; ++i) {
            const Vector3 d = sub(s.drawn[i].position, centre);
            const float q = dot(d, d);
            const float dist = std::sqrt(q);
            // A particle at the centre has no direction to be pushed in.
            if (!(dist > 0.0f)) continue;
            const float x = (front - dist) / deviation;
            const float g = std::exp(-0.5f * x * x) * 0.398942f / deviation;
            s.velocity(i).addScaled(d, m * g / (dist * (q + epsilon)));
        }
    }
    // Advances after the push, so the first step uses the starting age, and also when a zero
    // deviation skips the push.
    age += dt;
}

GravityAction::GravityAction(const char* n, const Vector3& a) : ParticleActionOf(n), acceleration(a) {
    typeId = kActionGravity;
}

template <class L> void GravityAction::run(LayoutParticleSystem<L>& s) {
    const Vector3 dv = mul(acceleration, s.state.timeStep);
    for (int i = 0; i < s.count; ++i) s.velocity(i).add(dv);
}

MoveAction::MoveAction(const char* n, int colourDirection, int sizeDirection) : ParticleActionOf(n) {
    typeId = kActionMove;
    flags = (colourDirection == 1 ? kMoveColourForward : colourDirection == -1 ? kMoveColourBack : 0u) |
            (sizeDirection == 1 ? kMoveSizeForward : sizeDirection == -1 ? kMoveSizeBack : 0u);
}

template <class L> void MoveAction::run(LayoutParticleSystem<L>& s) { s.move(flags); }

namespace {
// int(want) at most room (want may be huge or infinite); 0 for a negative or NaN want.
int emissionCount(float want, int room) {
    // Written as a negated test so that NaN also ends here.
    if (!(want > 0.0f) || room <= 0) return 0;
    // Compared as floats before the cast, because converting a float too large for int is
    // undefined.
    return want < static_cast<float>(room) ? static_cast<int>(want) : room;
}
}  // namespace

template <class L> void SourceAction::run(LayoutParticleSystem<L>& s) {
    if (!position.p || !velocity.p) return;
    if (s.stopped()) {
        deleteFlag = 1;
        return;
    }
    // While the system is full the accumulator stands still, so no backlog bursts out when room
    // returns.
    if (s.count >= s.capacity) {
        s.state.layout |= kParticleSourceActive;
        return;
    }
    accumulator += s.state.timeStep;
    const float r = rate * s.frequency * particleDensity();
    if (!(r > 0.0f)) return;
    // At 50 particles a second and steps of 0.016 s, the first step wants 0.8 and emits none, the
    // second wants 1.6 and emits one.
    const int n = emissionCount(accumulator * r, s.capacity - s.count);
    if (n > 0) {
        s.emit(n, *position.p, *velocity.p, boneId ? emitterBone(s, boneId) : nullptr, false);
        // Cleared only after an emission, so that low rates can build up to a whole particle; the
        // leftover fraction is dropped.
        accumulator = 0.0f;
    }
    s.state.layout |= kParticleSourceActive;
}

template <class L> void DirectSourceAction::run(LayoutParticleSystem<L>& s) {
    if (!position.p || !velocity.p) return;
    // Here rate is a number of particles, not a number per second, so neither the time step nor
    // the frequency enters. Whatever exceeds the free room is lost, as the action is marked for
    // deletion after this one run.
    const int n = emissionCount(rate * particleDensity(), s.capacity - s.count);
    if (n > 0) s.emit(n, *position.p, *velocity.p, boneId ? emitterBone(s, boneId) : nullptr, true);
    s.state.layout |= kParticleSourceActive;
    deleteFlag = 1;
}

// The run() bodies are visible only in this file, while the header's apply methods call them from
// elsewhere. A new action or layout must be added here or it will not link.
#define PARTICLE_ACTION_RUNS(A)                                              \
    template void A::run(LayoutParticleSystem<BillboardLayout>&);           \
    template void A::run(LayoutParticleSystem<StreakLayout>&);              \
    template void A::run(LayoutParticleSystem<TriangleLayout>&);
PARTICLE_ACTION_RUNS(BounceAction)
PARTICLE_ACTION_RUNS(DampingAction)
PARTICLE_ACTION_RUNS(ExplosionAction)
PARTICLE_ACTION_RUNS(GravityAction)
PARTICLE_ACTION_RUNS(MoveAction)
PARTICLE_ACTION_RUNS(SourceAction)
PARTICLE_ACTION_RUNS(DirectSourceAction)
#undef PARTICLE_ACTION_RUNS
