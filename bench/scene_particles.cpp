// 10,000 live particles a frame: ten particle systems of 1,000 billboards each, kept full by their
// sources, under gravity and drag, aged and faded by their move actions. ParticleUpdate times the
// update alone (the action walk of every system at 60 frames a second); ParticleFrame also draws
// every system through the sprite batch on the OpenGL device (its drawn records go to the batch as
// they are) and ends with glFinish, so the card's work is in the time. The counters give the live
// particles and, for the update, the particles advanced a second; the benchmark reports, it asserts nothing.
#include "framework/config_settings.h"
#include "render/device/c3dlow.h"
#include "render/device/drawers/drawers.h"
#include "render/device/textures/texture.h"
#include "render/scene/effects/particle_system.h"
#include "tools/particle_writer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kSystems = 10;
constexpr int kSize = 256;
constexpr float kFrame = 1.0f / 60.0f;

std::unique_ptr<ParticleSystemDef> smokeDef() {
    using D = ParticleDomainText;
    const std::string text = ParticleTextWriter()
                                 .state()
                                 .key("source_size", D::line(0.05f, 0, 0, 0.2f, 0, 0))
                                 .key("dest_size", D::point(0.6f, 0, 0))
                                 .key("source_color", D::box(0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 0.9f))
                                 .key("source_alpha", D::point(0.8f, 0, 0))
                                 .key("dest_alpha", D::point(0, 0, 0))
                                 .key("lifetime", D::point(60, 0, 0))
                                 .actions()
                                 .action("source", "puff", {100000}, {D::box(0, 0, 0, 25.6f, 25.6f, 0), D::sphere(0, 0.5f, 0, 0.5f, 0)})
                                 .action("gravity", "rise", {0, 0.2f, 0})
                                 .action("damping", "drag", {0.9f, 0.9f, 0.9f})
                                 .action("move", "age", {1, 1})
                                 .build();
    return std::unique_ptr<ParticleSystemDef>(ParticleSystemDef::parse(text.data(), text.size(), nullptr));
}

struct Systems {
    std::unique_ptr<ParticleSystemDef> def = smokeDef();
    std::vector<std::unique_ptr<ParticleSystem>> systems;
    float now = 0.0f;

    Systems() {
        std::srand(1);
        engineSettings().particleDensity = 1.0f;
        for (int i = 0; i < kSystems; ++i) systems.emplace_back(ParticleSystem::create(def.get(), nullptr, nullptr));
        step();  // every system full from the first frame on
    }
    void step() {
        now += kFrame;
        for (auto& s : systems) s->update(now);
    }
    int live() const {
        int n = 0;
        for (const auto& s : systems) n += s->count;
        return n;
    }
};

void ParticleUpdate(benchmark::State& state) {
    Systems p;
    for (auto _ : state) {
        p.step();
        benchmark::DoNotOptimize(p.systems.front()->count);
    }
    state.counters["particles"] = p.live();
    state.counters["particles_per_second"] =
        benchmark::Counter(static_cast<double>(p.live()), benchmark::Counter::kIsIterationInvariantRate);
}

void ParticleFrame(benchmark::State& state) {
    C3DLow* low = createC3DLow();
    if (!low->Create(kSize, kSize, 32, true)) {
        state.SkipWithError("no OpenGL device");
        delete low;
        return;
    }
    {
        Systems p;
        std::vector<std::uint32_t> white(16 * 16, 0xFFFFFFFFu);
        Texture* texture = low->CreateTexture(16, 16, 1, 3);
        texture->LoadLevelFromMemory(0, white.data());
        Matrix44 identity, ortho;
        identity.setIdentity();
        ortho.setIdentity();
        ortho.at(0, 0) = 2.0f / kSize, ortho.at(1, 1) = -2.0f / kSize, ortho.at(2, 2) = 0.005f;
        ortho.at(3, 0) = -1.0f, ortho.at(3, 1) = 1.0f, ortho.at(3, 2) = 0.5f;
        long skipped = 0;
        for (auto _ : state) {
            p.step();
            skipped += low->BeginFrame() == 0;
            low->Clear(true, true, 0xFF000000u);
            low->SetProjectionMatrix(ortho);
            low->SetViewMatrix(identity, &identity);
            low->SetWorldMatrix(identity);
            for (auto& s : p.systems) {
                s->material.texture = texture;
                s->material.flags |= kSpriteUnlit;
                BillboardParticle* b = nullptr;
                if (!s->getBillboards(&b)) continue;
                low->SetBlendMode(2, 1);
                low->SpriteBatchBegin(&s->material);
                low->SpriteBatchAddBillboards(b, s->count);
                low->SpriteBatchEnd();
                low->ResetBlend();
            }
            low->EndFrame();
            glFinish();
        }
        state.counters["particles"] = p.live();
        state.counters["skipped"] = static_cast<double>(skipped);
        delete texture;
    }
    low->Destroy();
    delete low;
}

}  // namespace

BENCHMARK(ParticleUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParticleFrame)->Unit(benchmark::kMillisecond);
