// The particle actions a definition's action section lists, and scripts and vehicles add at run
// time: forces on the particles' velocities (gravity, damping, explosion, bounce), the move pass,
// and the two emitters (a continuous source and a one-burst direct source). Each is applied once
// per step, in list order, with dt the state's time step.
#pragma once

#include "render/scene/effects/particle_system.h"

#include <memory>

// Binds an action's one templated run() to the three layout operations.
template <class D> class ParticleActionOf : public ParticleAction {
public:
    using ParticleAction::ParticleAction;
    ParticleAction* clone() const override { return new D(static_cast<const D&>(*this)); }
    void applyTriangles(LayoutParticleSystem<TriangleLayout>& s) override { static_cast<D*>(this)->run(s); }
    void applyStreaks(LayoutParticleSystem<StreakLayout>& s) override { static_cast<D*>(this)->run(s); }
    void applyBillboards(LayoutParticleSystem<BillboardLayout>& s) override { static_cast<D*>(this)->run(s); }
};

// A domain member that copies as a clone.
struct OwnedDomain {
    OwnedDomain() = default;
    explicit OwnedDomain(ParticleDomain* d) : p(d) {}
    OwnedDomain(const OwnedDomain& o) : p(cloneDomain(o.p.get())) {}
    OwnedDomain& operator=(const OwnedDomain& o) {
        if (this != &o) p = cloneDomain(o.p.get());
        return *this;
    }
    OwnedDomain(OwnedDomain&&) = default;
    OwnedDomain& operator=(OwnedDomain&&) = default;
    std::unique_ptr<ParticleDomain> p;
};

class BounceAction final : public ParticleActionOf<BounceAction> {
public:
    BounceAction(const char* name, float friction, float resilience, float cutoff, ParticleDomain* domain);
    template <class L> void run(LayoutParticleSystem<L>& s);
    float friction, resilience, cutoff;
    OwnedDomain domain;
};

class DampingAction final : public ParticleActionOf<DampingAction> {
public:
    DampingAction(const char* name, const Vector3& damping, float low = 0.0f, float high = 1000000.0f);
    template <class L> void run(LayoutParticleSystem<L>& s);
    Vector3 damping;
    float low, high;
};

class ExplosionAction final : public ParticleActionOf<ExplosionAction> {
public:
    ExplosionAction(const char* name, const Vector3& centre, float frontSpeed, float magnitude, float deviation,
                    float epsilon = 0.000001f, float age = 0.0f);
    template <class L> void run(LayoutParticleSystem<L>& s);
    Vector3 centre;
    float frontSpeed, magnitude, deviation, epsilon, age;
};

class GravityAction final : public ParticleActionOf<GravityAction> {
public:
    GravityAction(const char* name, const Vector3& acceleration);
    template <class L> void run(LayoutParticleSystem<L>& s);
    Vector3 acceleration;
};

class MoveAction final : public ParticleActionOf<MoveAction> {
public:
    // Directions 1 and -1 interpolate from source to dest and back; others leave the look as emitted.
    MoveAction(const char* name, int colourDirection = 0, int sizeDirection = 0);
    template <class L> void run(LayoutParticleSystem<L>& s);
    std::uint32_t flags;
};

// What both emitters hold: a rate, the domains particles are emitted from and with, and a bone
// (0 none) of the system's render instance whose world matrix moves them.
template <class D> class EmitterAction : public ParticleActionOf<D> {
public:
    EmitterAction(const char* name, int type, float r, ParticleDomain* p, ParticleDomain* v, int bone)
        : ParticleActionOf<D>(name), rate(r), position(p), velocity(v), boneId(bone) {
        this->typeId = type;
    }
    float rate;
    OwnedDomain position, velocity;
    int boneId;
};

class SourceAction final : public EmitterAction<SourceAction> {
public:
    SourceAction(const char* name, float rate, ParticleDomain* position, ParticleDomain* velocity, int boneId = 0)
        : EmitterAction(name, kActionSource, rate, position, velocity, boneId) {}
    template <class L> void run(LayoutParticleSystem<L>& s);
    float accumulator = 0.0f;  // s since the last emission
};

class DirectSourceAction final : public EmitterAction<DirectSourceAction> {
public:
    DirectSourceAction(const char* name, float rate, ParticleDomain* position, ParticleDomain* velocity, int boneId = 0)
        : EmitterAction(name, kActionDirectSource, rate, position, velocity, boneId) {}
    template <class L> void run(LayoutParticleSystem<L>& s);
};
