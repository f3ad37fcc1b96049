/*
 * Runs particle systems from creation to their end. create builds a running system from a
 * definition, and update then drives it: first the callback, then step, which walks the action
 * list, and the actions come back in through emit to add particles and through move to age, shift
 * and remove them. The three layouts share these bodies as one template, with compile-time
 * branches where their records differ. The stages talk through state.timeStep, which update sets
 * before step, and through the status bits of state.layout, by which step learns that no source is
 * left.
 */
#include "render/scene/effects/particle_layouts.h"

#include "framework/config_settings.h"
#include "render/scene/effects/particle_math.h"
#include "render/scene/instances/render_instance.h"
#include "runtime/core/strings.h"

#include <cstring>
#include <new>

using namespace pmath;

float particleDensity() { return engineSettings().particleDensity; }

// Most of these are read by sampleLength, which takes the length of the vector and not one
// component: the default lifetime (2, 2, 2) gives sqrt(12), about 3.46 s, and the source size
// about 0.17. Alphas and angles are clamped to 0..1 afterwards, so (1, 1, 1) counts as 1.
ParticleState::ParticleState() {
    const auto point = [](float x, float y, float z) { return std::make_unique<PointDomain>(Vector3{x, y, z}); };
    domains[kSourceSize] = point(0.1f, 0.1f, 0.1f);
    domains[kDestSize] = point(0.5f, 0.5f, 0.5f);
    domains[kSourceColour] = std::make_unique<LineDomain>(Vector3{0, 1, 0}, Vector3{1, 0, 0});
    domains[kDestColour] = std::make_unique<LineDomain>(Vector3{0, 1, 0}, Vector3{1, 0, 0});
    domains[kSourceAlpha] = point(1, 1, 1);
    domains[kDestAlpha] = point(0, 0, 0);
    domains[kSourceAngle] = point(0, 0, 0);
    domains[kDestAngle] = point(1, 1, 1);
    domains[kTextureOffset] = point(0, 0, 0);
    domains[kAngularVelocity] = point(1.6f, 1.6f, 1.6f);
    domains[kLifetime] = point(2, 2, 2);
}

// The domains start out null here, without the defaults above, and the assignment fills them.
ParticleState::ParticleState(const ParticleState& o) { *this = o; }

// Domains are owned, so each is cloned and the two states share none. A field added to
// ParticleState must be copied here too, or create would leave it at its default in running
// systems.
ParticleState& ParticleState::operator=(const ParticleState& o) {
    if (this == &o) return *this;
    timeStep = o.timeStep;
    for (int a = 0; a < kParticleAttributes; ++a) domains[a] = cloneDomain(o.domains[a].get());
    velocityScale = o.velocityScale;
    layout = o.layout;
    spriteFlags = o.spriteFlags;
    rows = o.rows;
    columns = o.columns;
    cellS = o.cellS;
    cellT = o.cellT;
    cellWidth = o.cellWidth;
    cellHeight = o.cellHeight;
    return *this;
}

ParticleSystem* ParticleSystem::create(const ParticleSystem* def, ParticleCallback cb, void* ctx) {
    if (!def) return nullptr;
    // A negative capacity becomes 0: the arrays are then empty and emit adds nothing.
    const int n = def->capacity > 0 ? def->capacity : 0;
    ParticleSystem* s = nullptr;
    // Only the layout bits choose the class, so status bits in the word do not disturb the switch;
    // an unknown value falls back to billboards.
    switch (def->state.layout & kParticleLayoutMask) {
    case kParticleStreaks: s = new (std::nothrow) LayoutParticleSystem<StreakLayout>(n); break;
    case kParticleTriangles: s = new (std::nothrow) LayoutParticleSystem<TriangleLayout>(n); break;
    default: s = new (std::nothrow) LayoutParticleSystem<BillboardLayout>(n); break;
    }
    if (!s) return nullptr;
    s->capacity = n;
    s->count = 0;
    s->frequency = def->frequency;
    s->state = def->state;
    s->material = def->material;
    s->instance = def->instance;
    s->lastTime = s->startTime = renderInstanceClock() ? renderInstanceClock()() : 0.0f;
    s->callback = cb;
    s->context = ctx;
    // Order is kept, since step applies the actions in list order. An action whose clone is null,
    // as the base's is, is left out.
    for (const auto& a : def->actions)
        if (ParticleAction* copy = a ? a->clone() : nullptr) s->actions.emplace_back(copy);
    return s;
}

// The finished test comes first, so a system that stops and empties during a step still returns 0
// for that update and 1 at the next.
int ParticleSystem::update(float now) {
    if (stopped() && count == 0) return 1;
    if (!stopped() && callback) callback(this, context, now);
    const float dt = now - lastTime;
    // Stored before step because emitOne and move read it from the state. When the clock has not
    // advanced, step is skipped and lastTime stays, so the next positive difference covers the
    // whole gap.
    state.timeStep = dt;
    if (dt > 0.0f) {
        step();
        lastTime = now;
    }
    return 0;
}

ParticleAction* ParticleSystem::findAction(const char* text) const {
    for (const auto& a : actions)
        if (text && strCompare(a->name, text, true) == 0) return a.get();
    return nullptr;
}

// Marking leaves the list intact, so this can be called while step is walking it.
void ParticleSystem::deleteActions(const char* text) {
    for (const auto& a : actions)
        if (text && strCompare(a->name, text, true) == 0) a->deleteFlag = 1;
}

// Erases at once. step walks the same list by index, so a call from inside an action's apply would
// shift the entries under it or destroy the action that is running.
bool ParticleSystem::removeAction(const char* text) {
    for (auto it = actions.begin(); it != actions.end(); ++it)
        if (text && strCompare((*it)->name, text, true) == 0) {
            actions.erase(it);
            return true;
        }
    return false;
}

// Id 0 means no bone. The result points into the instance's own entry, so it is for use at once,
// not for keeping.
const Matrix44* emitterBone(const ParticleSystem& system, int boneId) {
    if (!boneId || !system.instance) return nullptr;
    const BoneEntry* e = system.instance->findBoneById(boneId);
    return e ? &e->world : nullptr;
}

namespace {

// Channels are clamped and then truncated, not rounded: 0.5 becomes 127. Alpha takes the top byte.
std::uint32_t packArgb(float a, float r, float g, float b) {
    const auto byte = [](float v) { return static_cast<std::uint32_t>(clamp01(v) * 255.0f); };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// A missing domain yields 0 here and the zero vector in sample, so a null entry needs no test at
// the call.
float sampleLength(const ParticleDomain* d) {
    Vector3 v{0, 0, 0};
    if (d) d->generate(v);
    return length(v);
}

Vector3 sample(const ParticleDomain* d) {
    Vector3 v{0, 0, 0};
    if (d) d->generate(v);
    return v;
}

}  // namespace

template <class L> void LayoutParticleSystem<L>::step() {
    // Cleared before the walk so that a source has to set it again in this very step; if none
    // does, the system is marked stopped below.
    state.layout &= ~kParticleSourceActive;
    for (std::size_t k = 0; k < actions.size();) {
        // Flagged actions go before they are applied. k stays put after an erase because the next
        // action has moved into that place.
        if (actions[k]->deleteFlag) {
            actions.erase(actions.begin() + static_cast<std::ptrdiff_t>(k));
            continue;
        }
        ParticleAction& a = *actions[k++];
        if constexpr (L::word == kParticleTriangles)
            a.applyTriangles(*this);
        else if constexpr (L::word == kParticleStreaks)
            a.applyStreaks(*this);
        else
            a.applyBillboards(*this);
    }
    if (!(state.layout & kParticleSourceActive)) state.layout |= kParticleStopped;
}

template <class L>
void LayoutParticleSystem<L>::emit(int n, const ParticleDomain& position, const ParticleDomain& velocity,
                                   const Matrix44* bone, bool burst) {
    // Particles beyond the capacity are dropped: with room for 1000 and 998 alive, a request for 5
    // adds 2.
    for (int k = 0; k < n && count < capacity; ++k) emitOne(position, velocity, bone, burst);
}

template <class L>
void LayoutParticleSystem<L>::emitOne(const ParticleDomain& positionDomain, const ParticleDomain& velocityDomain,
                                      const Matrix44* bone, bool burst) {
    constexpr bool triangles = L::word == kParticleTriangles;
    Sim& s = sim[count];
    Drawn& d = drawn[count];
    // Slots are reused after deaths, so both records are reset before they are filled.
    s = Sim{};
    d = Drawn{};
    ++count;

    Vector3 p = sample(&positionDomain);
    Vector3 v = sample(&velocityDomain);
    if (bone) {
        // Bones are in render units, emitters in metres.
        p = mul(transformPoint(*bone, mul(p, 10.0f)), 0.1f);
        // A direction takes no translation, so it needs no change of units.
        v = transformDirection(*bone, v);
    }
    const auto* domains = state.domains;
    ParticleCommon& c = s.c;
    c.lifetime = sampleLength(domains[kLifetime].get());
    const float offset = clamp01(sampleLength(domains[kTextureOffset].get()));
    Vector3 angular{0, 0, 0};
    if constexpr (triangles) angular = sample(domains[kAngularVelocity].get());
    const Vector3 sourceColour = sample(domains[kSourceColour].get());
    c.sourceAlpha = clamp01(sampleLength(domains[kSourceAlpha].get()));
    float sourceAngle = 0.0f, destAngle = 0.0f;
    if constexpr (!triangles) sourceAngle = clamp01(sampleLength(domains[kSourceAngle].get()));
    const Vector3 destColour = sample(domains[kDestColour].get());
    c.destAlpha = clamp01(sampleLength(domains[kDestAlpha].get()));
    if constexpr (!triangles) destAngle = clamp01(sampleLength(domains[kDestAngle].get()));
    c.sourceSize = sampleLength(domains[kSourceSize].get());
    c.destSize = sampleLength(domains[kDestSize].get());
    c.sourceRed = clamp01(sourceColour.x);
    c.sourceGreen = clamp01(sourceColour.y);
    c.sourceBlue = clamp01(sourceColour.z);
    c.destRed = clamp01(destColour.x);
    c.destGreen = clamp01(destColour.y);
    c.destBlue = clamp01(destColour.z);
    c.age = 0.0f;
    c.t = 0.0f;
    c.previous = p;

    d.position = p;
    d.size = c.sourceSize;
    d.colour = packArgb(c.sourceAlpha, c.sourceRed, c.sourceGreen, c.sourceBlue);
    const std::uint32_t columns = state.columns ? state.columns : 1;
    const std::uint32_t rows = state.rows ? state.rows : 1;
    const std::uint32_t cells = rows * columns;
    if constexpr (L::word == kParticleBillboards) {
        // The offset picks a cell, counted along the rows. With 4 columns, 2 rows and offset 0.5,
        // 7 * 0.5 truncates to frame 3, giving ds 0.75 and dt 0; the last frame is reached only at
        // offset 1.
        const auto frame = static_cast<std::uint32_t>(static_cast<float>(cells - 1) * offset);
        s.velocity = v;
        s.sourceAngle = sourceAngle;
        s.destAngle = destAngle;
        s.ds = static_cast<float>(frame % columns) / static_cast<float>(columns);
        s.dt = static_cast<float>(frame / columns) / static_cast<float>(rows);
        d.ds = s.ds;
        d.dt = s.dt;
        d.angle = burst ? 0.0f : sourceAngle * 360.0f;
    } else if constexpr (L::word == kParticleStreaks) {
        d.velocity = v;
        d.lengthFactor = state.velocityScale * state.timeStep;
    } else {
        // Each cell holds two triangles, so there are twice as many frames. In a 2 by 2 sheet
        // offset 0.5 gives 7 * 0.5, truncated to 3: cell 1, and being odd, its second half, whose
        // corners are the first half's turned by 180 degrees.
        const auto frame = static_cast<std::uint32_t>(static_cast<float>(2 * cells - 1) * offset);
        const std::uint32_t cell = frame >> 1;
        const float s0 = static_cast<float>(cell % columns) / static_cast<float>(columns);
        const float t0 = static_cast<float>(cell / columns) / static_cast<float>(rows);
        const float w = state.cellWidth, h = state.cellHeight;
        if (frame % 2 == 0) {
            d.s0 = s0, d.t0 = t0, d.s1 = s0 + w, d.t1 = t0, d.s2 = s0, d.t2 = t0 + h;
        } else {
            d.s0 = s0 + w, d.t0 = t0 + h, d.s1 = s0, d.t1 = t0 + h, d.s2 = s0 + w, d.t2 = t0;
        }
        s.velocity = v;
        // The start orientation follows the velocity. The constant w keeps the length above zero,
        // so a particle at rest gets the identity rotation.
        Quaternion q{v.x, v.y, v.z, 0.3f};
        q.normalize();
        s.orientation = q;
        d.orientation = q;
        s.angular[0] = angular.x;
        s.angular[1] = angular.y;
        s.angular[2] = angular.z;
        s.angular[3] = 0.0f;
    }
}

template <class L> void LayoutParticleSystem<L>::move(std::uint32_t flags) {
    const float dt = state.timeStep;
    for (int i = 0; i < count; ++i) {
        Sim& s = sim[i];
        Drawn& d = drawn[i];
        ParticleCommon& c = s.c;
        // Tested before ageing, so a particle is still drawn once past its lifetime: with a life
        // of 1 and steps of 0.4 it reaches t = 1.2 and goes in the following pass.
        if (c.age > c.lifetime) {
            if (--count == 0) break;
            // The last particle takes the slot and is advanced in the next pass.
            if (i != count) {
                sim[i] = sim[count];
                drawn[i] = drawn[count];
            }
            continue;
        }
        c.age += dt;
        // A particle of no life lives one step at its end looks, not at infinite ones.
        c.t = c.lifetime > 0.0f ? c.age / c.lifetime : 1.0f;
        const float t = c.t, u = 1.0f - t;
        c.previous = d.position;
        d.position.addScaled(velocity(i), dt);
        if (flags & (kMoveColourForward | kMoveColourBack)) {
            // Back swaps the weights, running from dest to source; if both bits are set, forward
            // wins.
            const float a = flags & kMoveColourForward ? t : u, b = 1.0f - a;
            d.colour = packArgb(b * c.sourceAlpha + a * c.destAlpha, b * c.sourceRed + a * c.destRed,
                                b * c.sourceGreen + a * c.destGreen, b * c.sourceBlue + a * c.destBlue);
        }
        if (flags & (kMoveSizeForward | kMoveSizeBack)) {
            const float a = flags & kMoveSizeForward ? t : u;
            d.size = (1.0f - a) * c.sourceSize + a * c.destSize;
        }
        if constexpr (L::word == kParticleBillboards) {
            d.angle = (u * s.sourceAngle + t * s.destAngle) * 360.0f;
        } else if constexpr (L::word == kParticleStreaks) {
            d.lengthFactor = state.velocityScale * dt;
        } else {
            // One Euler step of the spin, q += dt / 2 * (omega * q). The sum drifts off unit
            // length, hence the normalize before it is copied to the drawn record.
            Quaternion omega{s.angular[0], s.angular[1], s.angular[2], 0.0f};
            Quaternion spin;
            spin.setProduct(omega, s.orientation);
            s.orientation.x += 0.5f * dt * spin.x;
            s.orientation.y += 0.5f * dt * spin.y;
            s.orientation.z += 0.5f * dt * spin.z;
            s.orientation.w += 0.5f * dt * spin.w;
            s.orientation.normalize();
            d.orientation = s.orientation;
        }
    }
}

// The member bodies above are visible only here, so a new layout needs its own line as well as the
// extern one in the header.
template class LayoutParticleSystem<BillboardLayout>;
template class LayoutParticleSystem<StreakLayout>;
template class LayoutParticleSystem<TriangleLayout>;
