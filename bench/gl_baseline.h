// What the GPU benchmarks' direct OpenGL paths share: the layer's conventions folded into one
// matrix, a target of the kind the layer draws into, programs from source, the pictures read back
// for the check that both paths draw the same, and the paired timing of two frames.
#pragma once

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_math.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace gl_baseline {

// The engine's clip space (row vectors, y up, depth 0..1, pixel centres on whole coordinates) as
// GL's in a target kept top row first, as the layer draws. A renderer of its own with the same
// conventions folds this into its view-projection; uploaded as it lies in memory (no transpose),
// the row-vector matrix reads as GL's column-vector one.
inline GpuMatrix clipOf(int width, int height) {
    GpuMatrix c = {};
    c.m[0][0] = 1.0f;
    c.m[1][1] = -1.0f;
    c.m[2][2] = 2.0f;
    c.m[3][0] = 1.0f / static_cast<float>(width);
    c.m[3][1] = 1.0f / static_cast<float>(height);
    c.m[3][2] = -1.0f;
    c.m[3][3] = 1.0f;
    return c;
}

inline GLuint makeProgram(const char* vertex, const char* pixel) {
    GLuint program = glCreateProgram();
    for (auto [kind, src] : {std::pair{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, pixel}}) {
        GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        glAttachShader(program, s);
        glDeleteShader(s);
    }
    glLinkProgram(program);
    return program;
}

// A colour and depth target of the back buffer's kind, for the direct path.
struct Target {
    GLuint fbo = 0, colour = 0, depth = 0;
    int width = 0, height = 0;

    void make(int w, int h) {
        width = w, height = h;
        glGenFramebuffers(1, &fbo);
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenTextures(1, &depth);
        glBindTexture(GL_TEXTURE_2D, depth);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    }
    void destroy() {
        if (!fbo) return;
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &colour);
        glDeleteTextures(1, &depth);
        fbo = 0;
    }
    // Top row first, as ARGB words: the clip matrix keeps the picture that way round.
    std::vector<std::uint32_t> read() const {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        return pixels;
    }
};

// The direct paths' target and the states they all rely on, set at the start of a frame (the
// layer's draws in between change any of them): no scissor, stencil, depth bias or culling, every
// channel and depth written.
inline void plainStates(const Target& t) {
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, t.width, t.height);
    for (GLenum off : {GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL, GL_CULL_FACE}) glDisable(off);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
}

// The layer's back buffer as ARGB words, top row first, read through the layer.
inline std::vector<std::uint32_t> readBackBuffer(GpuDevice* d) {
    std::vector<std::uint32_t> pixels;
    GpuSurface *back = nullptr, *copy = nullptr;
    GpuSurfaceDesc desc;
    if (d->GetBackBuffer(0, &back) != kGpuOk) return pixels;
    back->GetDesc(&desc);
    GpuLockedRect r;
    if (d->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, kGpuPoolSystemMem, &copy) == kGpuOk &&
        d->GetRenderTargetData(back, copy) == kGpuOk && copy->LockRect(&r, nullptr, 0) == kGpuOk) {
        pixels.resize(static_cast<std::size_t>(desc.width) * desc.height);
        for (std::uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(&pixels[y * desc.width], static_cast<const std::uint8_t*>(r.bits) + y * r.pitch, desc.width * 4);
        copy->UnlockRect();
    }
    if (copy) copy->Release();
    back->Release();
    return pixels;
}

// Pixels whose colour differs by more than the tolerance in a channel (the two programs may round
// differently); every pixel when the sizes differ.
inline std::size_t differingPixels(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                                   int tolerance) {
    if (a.size() != b.size() || a.empty()) return std::max(a.size(), b.size()) + (a.empty() ? 1 : 0);
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((a[i] >> shift) & 255) - static_cast<int>((b[i] >> shift) & 255)) > tolerance) {
                ++n;
                break;
            }
    return n;
}

inline std::size_t drawnPixels(const std::vector<std::uint32_t>& pixels) {
    return static_cast<std::size_t>(
        std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p & 0xFFFFFF) != 0; }));
}

// The OpenGL calls one frame makes, draws and glFinish aside: libepoxy dispatches every GL call
// through a public function pointer, which is swapped for a counting one while the frame runs.
// Count after the paths have drawn once, so that every pointer a frame uses is resolved.
namespace detail {
inline long g_glCalls = 0;
inline void* g_glReal[64];
template <class F> struct Counted;
template <class R, class... A> struct Counted<R(EPOXY_CALLSPEC*)(A...)> {
    template <int I> static R EPOXY_CALLSPEC call(A... a) {
        ++g_glCalls;
        return reinterpret_cast<R(EPOXY_CALLSPEC*)(A...)>(g_glReal[I])(a...);
    }
};
}  // namespace detail

template <class Frame> long glCallsOf(Frame frame) {
    int n = 0;
    std::vector<std::pair<void**, void*>> swapped;
    auto swap = [&](auto& pointer, auto counted) {
        detail::g_glReal[n++] = reinterpret_cast<void*>(pointer);
        swapped.emplace_back(reinterpret_cast<void**>(&pointer), reinterpret_cast<void*>(pointer));
        pointer = counted;
    };
#define GL_BASELINE_COUNT(name) swap(epoxy_##name, &detail::Counted<decltype(epoxy_##name)>::template call<__COUNTER__ - kFirst>)
    enum { kFirst = __COUNTER__ + 1 };
    GL_BASELINE_COUNT(glActiveTexture);
    GL_BASELINE_COUNT(glBindBuffer);
    GL_BASELINE_COUNT(glBindBufferBase);
    GL_BASELINE_COUNT(glBindFramebuffer);
    GL_BASELINE_COUNT(glBindSampler);
    GL_BASELINE_COUNT(glBindTexture);
    GL_BASELINE_COUNT(glBindVertexArray);
    GL_BASELINE_COUNT(glBlendColor);
    GL_BASELINE_COUNT(glBlendEquation);
    GL_BASELINE_COUNT(glBlendFunc);
    GL_BASELINE_COUNT(glBufferData);
    GL_BASELINE_COUNT(glBufferSubData);
    GL_BASELINE_COUNT(glClear);
    GL_BASELINE_COUNT(glClearColor);
    GL_BASELINE_COUNT(glClearDepth);
    GL_BASELINE_COUNT(glColorMask);
    GL_BASELINE_COUNT(glCullFace);
    GL_BASELINE_COUNT(glDepthFunc);
    GL_BASELINE_COUNT(glDepthMask);
    GL_BASELINE_COUNT(glDepthRange);
    GL_BASELINE_COUNT(glDisable);
    GL_BASELINE_COUNT(glEnable);
    GL_BASELINE_COUNT(glFramebufferTexture2D);
    GL_BASELINE_COUNT(glMapBufferRange);
    GL_BASELINE_COUNT(glPolygonMode);
    GL_BASELINE_COUNT(glPolygonOffset);
    GL_BASELINE_COUNT(glSamplerParameterf);
    GL_BASELINE_COUNT(glSamplerParameterfv);
    GL_BASELINE_COUNT(glSamplerParameteri);
    GL_BASELINE_COUNT(glScissor);
    GL_BASELINE_COUNT(glTexParameteri);
    GL_BASELINE_COUNT(glTexSubImage2D);
    GL_BASELINE_COUNT(glUniform1f);
    GL_BASELINE_COUNT(glUniform1i);
    GL_BASELINE_COUNT(glUniform2f);
    GL_BASELINE_COUNT(glUniform4f);
    GL_BASELINE_COUNT(glUniform4fv);
    GL_BASELINE_COUNT(glUniformMatrix4fv);
    GL_BASELINE_COUNT(glUnmapBuffer);
    GL_BASELINE_COUNT(glUseProgram);
    GL_BASELINE_COUNT(glVertexAttribPointer);
    GL_BASELINE_COUNT(glViewport);
#undef GL_BASELINE_COUNT
    detail::g_glCalls = 0;
    frame();
    for (auto& [pointer, real] : swapped) *pointer = real;
    return detail::g_glCalls;
}

// What a benchmark of the paths needs first: the scene, and the same picture from each path (a
// path that draws something else measures nothing). Scene has ok, compare() (the pixels that
// differ, once) and drawn.
template <class Scene>
bool ready(benchmark::State& state, Scene& s) {
    if (!s.ok) {
        state.SkipWithError("no OpenGL device");
        return false;
    }
    if (long n = s.compare(); n != 0) {
        std::string why = "the paths drew different pictures: " + std::to_string(n) + " pixels differ";
        state.SkipWithError(why.c_str());
        return false;
    }
    state.counters["drawn"] = s.drawn;
    return true;
}

// One path's frames, timed whole, once the scene is ready; items is the draws a frame.
template <class Scene>
void frames(benchmark::State& state, Scene& s, void (Scene::*frame)(), long items) {
    if (!ready(state, s)) return;
    for (auto _ : state) (s.*frame)();
    state.SetItemsProcessed(state.iterations() * items);
}

// The two paths a frame at a time, in turns (which goes first alternates), so that the noise of a
// shared machine falls on both alike: the counters are each path's median frame and the median of
// the frame pairs' ratios, and the GL calls of a frame of each (layer_gl_calls, direct_gl_calls).
// Each frame ends with glFinish, so the card's work is in it. handBack runs untimed after each
// direct frame (the layer is told that GL was called behind it).
template <class Layer, class Direct, class HandBack>
void pairedFrames(benchmark::State& state, Layer layer, Direct direct, HandBack handBack) {
    state.counters["layer_gl_calls"] = static_cast<double>(glCallsOf(layer));
    state.counters["direct_gl_calls"] = static_cast<double>(glCallsOf(direct));
    handBack();
    using Clock = std::chrono::steady_clock;
    std::vector<double> a, b, ratio;
    auto time = [](auto& frame) {
        auto t0 = Clock::now();
        frame();
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    for (auto _ : state) {
        double ta, tb;
        if (a.size() & 1) {
            tb = time(direct);
            handBack();
            ta = time(layer);
        } else {
            ta = time(layer);
            tb = time(direct);
            handBack();
        }
        a.push_back(ta);
        b.push_back(tb);
        ratio.push_back(ta / tb);
        state.SetIterationTime((ta + tb) / 1000.0);
    }
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    state.counters["layer_ms"] = median(a);
    state.counters["direct_ms"] = median(b);
    state.counters["ratio"] = median(ratio);
}

}  // namespace gl_baseline
