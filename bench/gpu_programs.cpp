// The cost of a draw whose fixed-function state the OpenGL device has not seen (a new program is
// generated, compiled and linked: a key miss), one small triangle with glFinish so the card's work
// is in the time; and of draws whose state it has seen (a key hit), a hundred a frame switching
// between two programs that exist, so that every draw makes its key and finds its program.
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

namespace {

struct Vertex {
    float x, y, z, rhw;
    std::uint32_t color;
    float u, v;
};
constexpr std::uint32_t kFvf = kGpuFvfXyzRhw | kGpuFvfDiffuse | gpuFvfTex(1);
const Vertex kTriangle[3] = {{1, 1, 0.5f, 1, 0xFFFFFFFFu, 0, 0}, {9, 1, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                             {1, 9, 0.5f, 1, 0xFFFFFFFFu, 0, 1}};

struct Device {
    Window* window = nullptr;
    GpuSystem* system = nullptr;
    GpuDevice* device = nullptr;
    GpuTexture* texture = nullptr;

    Device() {
        window = windowCreate("bench", 0, 0, 64, 64, kWindowHidden);
        // Misses are the point: no program of an earlier run is made at the start.
        GpuSystemOptions o;
        o.programCache = false;
        if (!window || !(system = gpuCreateSystem(o))) return;
        GpuPresentParameters p;
        p.windowed = true;
        p.backBufferFormat = kGpuFmtX8R8G8B8;
        p.presentationInterval = kGpuPresentIntervalImmediate;
        if (system->CreateDevice(0, kGpuDevHal, window, kGpuCreateMixedVertexProcessing, &p, &device) != kGpuOk) return;
        device->CreateTexture(8, 8, 1, 0, kGpuFmtA8R8G8B8, kGpuPoolManaged, &texture);
        for (std::uint32_t s = 0; s < 3; ++s) device->SetTexture(s, texture);
        device->SetFVF(kFvf);
    }
    ~Device() {
        if (device)
            for (std::uint32_t s = 0; s < 3; ++s) device->SetTexture(s, nullptr);
        if (texture) texture->Release();
        if (device) device->Release();
        if (system) system->Release();
        windowDestroy(window);
    }
    void draw() {
        device->BeginScene();
        device->DrawPrimitiveUP(kGpuPtTriangleList, 1, kTriangle, sizeof(Vertex));
        device->EndScene();
        glFinish();
    }
};

// Stage operations from a number: each number gives a state no earlier number gave.
void stagesOf(GpuDevice* d, int n) {
    static const GpuTextureOp kOps[] = {kGpuTopSelectArg1, kGpuTopSelectArg2, kGpuTopModulate, kGpuTopModulate2x,
                                        kGpuTopAdd,        kGpuTopAddSigned,  kGpuTopSubtract, kGpuTopAddSmooth,
                                        kGpuTopBlendTextureAlpha, kGpuTopMultiplyAdd, kGpuTopLerp, kGpuTopModulate4x};
    for (std::uint32_t s = 0; s < 3; ++s) {
        d->SetTextureStageState(s, kGpuTssColorOp, kOps[n % 12]);
        n /= 12;
    }
}

void ProgramMiss(benchmark::State& state) {
    static Device d;
    if (!d.device) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    static int next = 0;
    for (auto _ : state) {
        stagesOf(d.device, next++);
        d.draw();
    }
}
BENCHMARK(ProgramMiss)->Iterations(300)->Unit(benchmark::kMillisecond);

constexpr int kHitDraws = 100;

void ProgramHit(benchmark::State& state) {
    static Device d;
    if (!d.device) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    for (int n : {7, 8}) {
        stagesOf(d.device, n);
        d.draw();
    }
    std::uint32_t made = 0;
    for (auto _ : state) {
        d.device->BeginScene();
        for (int i = 0; i < kHitDraws; ++i) {
            stagesOf(d.device, 7 + (i & 1));
            d.device->DrawPrimitiveUP(kGpuPtTriangleList, 1, kTriangle, sizeof(Vertex));
        }
        d.device->EndScene();
        glFinish();
        ++made;
    }
    state.counters["per_draw"] = benchmark::Counter(static_cast<double>(made) * kHitDraws,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ProgramHit)->Unit(benchmark::kMicrosecond);

}  // namespace
