// The three particle layouts: their simulation records beside the sprite records they draw, the
// running system of each, and the emission and move passes the actions call. Used by the actions
// and the systems only.
#pragma once

#include "render/scene/effects/particle_system.h"
#include "runtime/math/matrix.h"

#include <memory>

// What every simulation record holds (s, metres, colours 0..1).
struct ParticleCommon {
    Vector3 previous;
    float lifetime, age, t;
    float sourceAlpha, sourceRed, sourceGreen, sourceBlue;
    float destAlpha, destRed, destGreen, destBlue;
    float sourceSize, destSize;
};

struct BillboardLayout {
    static constexpr std::uint32_t word = kParticleBillboards;
    using Drawn = BillboardParticle;
    struct Sim {
        ParticleCommon c;
        Vector3 velocity;
        float sourceAngle, destAngle;
        float ds, dt;
    };
    static Vector3& velocity(Sim& s, Drawn&) { return s.velocity; }
};

struct StreakLayout {
    static constexpr std::uint32_t word = kParticleStreaks;
    using Drawn = StreakParticle;
    struct Sim {
        ParticleCommon c;
    };
    static Vector3& velocity(Sim&, Drawn& d) { return d.velocity; }
};

struct TriangleLayout {
    static constexpr std::uint32_t word = kParticleTriangles;
    using Drawn = TriangleParticle;
    struct Sim {
        ParticleCommon c;
        Vector3 velocity;
        Quaternion orientation;
        float angular[4];  // x, y, z, 0
    };
    static Vector3& velocity(Sim& s, Drawn&) { return s.velocity; }
};

template <class L> class LayoutParticleSystem final : public ParticleSystem {
public:
    using Sim = typename L::Sim;
    using Drawn = typename L::Drawn;

    explicit LayoutParticleSystem(int n)
        : sim(new Sim[static_cast<std::size_t>(n)]()), drawn(new Drawn[static_cast<std::size_t>(n)]()) {}
    void step() override;
    int getTriangles(TriangleParticle** out) override { return give(out); }
    int getStreaks(StreakParticle** out) override { return give(out); }
    int getBillboards(BillboardParticle** out) override { return give(out); }

    Vector3& velocity(int i) { return L::velocity(sim[i], drawn[i]); }
    // n particles from the emitter's domains at index count on; bone transforms them when given.
    void emit(int n, const ParticleDomain& position, const ParticleDomain& velocity, const Matrix44* bone,
              bool burst);
    // The move action's pass (flags: 1 colour forward, 2 colour back, 4 size forward, 8 size back).
    void move(std::uint32_t flags);

    std::unique_ptr<Sim[]> sim;
    std::unique_ptr<Drawn[]> drawn;

private:
    template <class T> int give(T** out) {
        if constexpr (std::is_same_v<T, Drawn>) {
            if (out) *out = drawn.get();
            return 1;
        } else {
            return none(out);
        }
    }
    void emitOne(const ParticleDomain& position, const ParticleDomain& velocity, const Matrix44* bone, bool burst);
};

extern template class LayoutParticleSystem<BillboardLayout>;
extern template class LayoutParticleSystem<StreakLayout>;
extern template class LayoutParticleSystem<TriangleLayout>;

// The world matrix of the bone the emitter names on the system's render instance, or null.
const Matrix44* emitterBone(const ParticleSystem& system, int boneId);
