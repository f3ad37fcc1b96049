// Particle texts of any bytes: read, and when accepted run as a system of their layout for a few
// steps with and without a burst added. A damaged text is refused; nothing loops, reads past the
// input, divides into NaNs that are cast to integers, or keeps more than its capacity of particles.
#include "fuzz/fuzz_support.h"
#include "render/scene/effects/particle_actions.h"
#include "render/scene/effects/particle_system.h"

#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    std::srand(static_cast<unsigned>(size));
    std::unique_ptr<ParticleSystemDef> def(ParticleSystemDef::parse(reinterpret_cast<const char*>(data), size, nullptr));
    if (!def) return 0;
    std::unique_ptr<ParticleSystem> system(ParticleSystem::create(def.get(), nullptr, nullptr));
    if (!system) return 0;
    system->actions.emplace_back(new DirectSourceAction("extra", 50.0f, new PointDomain({0, 0, 0}),
                                                        new SphereDomain({0, 1, 0}, 1.0f, 0.5f)));
    float now = system->lastTime;
    for (int k = 0; k < 24; ++k) {
        now += k % 5 == 0 ? 0.5f : 0.05f;
        if (system->update(now)) break;
        if (system->count < 0 || system->count > system->capacity) std::abort();
    }
    return 0;
}
