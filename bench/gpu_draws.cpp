// 10,000 draws of small meshes with state changes between them (world matrix, texture, blending,
// culling, texture factor), through the GPU layer's OpenGL device and, in the same run, issued
// straight to OpenGL as a renderer of its own would (one hand-written program, a vertex array
// object a mesh, the layer's conventions folded into the matrix it sends a draw). Every frame ends
// with glFinish, so the card's work is in the time. Before the first direct frame is timed, one
// frame is drawn each way and the pictures are compared: a direct path that draws something else
// measures nothing, and is reported as an error. LayerOverDirect times the two a frame at a time in
// turns; its ratio counter is the figure to quote. The goal is at most 1.2 times the direct time;
// the benchmark reports, it asserts nothing.
#include "bench/gl_baseline.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_math.h"
#include "platform/window/window.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kDraws = 10000;
constexpr int kMeshes = 64;
constexpr int kTextures = 4;
constexpr int kSize = 256;

struct Vertex {
    float x, y, z;
    std::uint32_t color;
    float u, v;
};
constexpr std::uint32_t kFvf = kGpuFvfXyz | kGpuFvfDiffuse | gpuFvfTex(1);

// A small box of 12 triangles, a little different for each mesh.
void makeMesh(int m, std::vector<Vertex>& v, std::vector<std::uint16_t>& idx) {
    float s = 0.02f + 0.0005f * static_cast<float>(m);
    for (int i = 0; i < 8; ++i)
        v.push_back(Vertex{(i & 1) ? s : -s, (i & 2) ? s : -s, (i & 4) ? s : -s,
                           0xFF000000u | static_cast<std::uint32_t>(m * 4) << 16 | 0x8080u,
                           static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1)});
    static const std::uint16_t box[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                          2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    idx.assign(box, box + 36);
}

GpuMatrix worldOf(int i) {
    GpuMatrix m;
    gpuMatrixTranslation(&m, -0.9f + 1.8f * static_cast<float>(i % 100) / 100.0f,
                         -0.9f + 1.8f * static_cast<float>(i / 100 % 100) / 100.0f, 0.5f);
    return m;
}

struct Scene {
    Window* window = nullptr;
    GpuSystem* system = nullptr;
    GpuDevice* device = nullptr;
    GpuVertexBuffer* vb[kMeshes] = {};
    GpuIndexBuffer* ib[kMeshes] = {};
    GpuTexture* tex[kTextures] = {};
    // The same data for the direct path, and its target.
    GLuint glVao[kMeshes] = {}, glVb[kMeshes] = {}, glIb[kMeshes] = {}, glTex[kTextures] = {}, glProgram = 0;
    GLint glMatrix = -1, glFactor = -1;
    gl_baseline::Target target;
    GpuMatrix clip = gl_baseline::clipOf(kSize, kSize);
    bool ok = false;
    bool glTouched = false;  // GL was called behind the layer since it last drew
    long mismatched = -1;    // pixels that differ between the two paths' pictures; -1 not yet compared
    double drawn = 0;        // pixels not black in the direct path's picture

    Scene() {
        window = windowCreate("bench", 0, 0, kSize, kSize, kWindowHidden);
        if (!window) return;
        GpuSystemOptions o;
        system = gpuCreateSystem(o);
        if (!system) return;
        GpuPresentParameters p;
        p.windowed = true;
        p.backBufferFormat = kGpuFmtX8R8G8B8;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = kGpuFmtD24X8;
        p.presentationInterval = kGpuPresentIntervalImmediate;
        if (system->CreateDevice(0, kGpuDevHal, window, kGpuCreateMixedVertexProcessing, &p, &device) != kGpuOk) return;
        for (int m = 0; m < kMeshes; ++m) {
            std::vector<Vertex> v;
            std::vector<std::uint16_t> idx;
            makeMesh(m, v, idx);
            void* data;
            device->CreateVertexBuffer(static_cast<std::uint32_t>(v.size() * sizeof(Vertex)), kGpuUsageWriteOnly, kFvf,
                                       kGpuPoolManaged, &vb[m]);
            vb[m]->Lock(0, 0, &data, 0);
            std::memcpy(data, v.data(), v.size() * sizeof(Vertex));
            vb[m]->Unlock();
            device->CreateIndexBuffer(static_cast<std::uint32_t>(idx.size() * 2), kGpuUsageWriteOnly, kGpuFmtIndex16,
                                      kGpuPoolManaged, &ib[m]);
            ib[m]->Lock(0, 0, &data, 0);
            std::memcpy(data, idx.data(), idx.size() * 2);
            ib[m]->Unlock();
        }
        for (int t = 0; t < kTextures; ++t) {
            device->CreateTexture(16, 16, 1, 0, kGpuFmtA8R8G8B8, kGpuPoolManaged, &tex[t]);
            GpuLockedRect r;
            tex[t]->LockRect(0, &r, nullptr, 0);
            for (int i = 0; i < 256; ++i) static_cast<std::uint32_t*>(r.bits)[i] = 0xFF000000u | static_cast<std::uint32_t>(t * 60 + i) * 0x010203u;
            tex[t]->UnlockRect(0);
        }
        makeDirect();
        ok = true;
    }

    void makeDirect() {
        // One vertex array object a mesh, made once, as a renderer of its own keeps them.
        glGenVertexArrays(kMeshes, glVao);
        for (int m = 0; m < kMeshes; ++m) {
            std::vector<Vertex> v;
            std::vector<std::uint16_t> idx;
            makeMesh(m, v, idx);
            glBindVertexArray(glVao[m]);
            glGenBuffers(1, &glVb[m]);
            glBindBuffer(GL_ARRAY_BUFFER, glVb[m]);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(Vertex)), v.data(), GL_STATIC_DRAW);
            glGenBuffers(1, &glIb[m]);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, glIb[m]);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 2), idx.data(), GL_STATIC_DRAW);
            for (GLuint l : {0u, 4u, 6u}) glEnableVertexAttribArray(l);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
            glVertexAttribPointer(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(12));
            glVertexAttribPointer(6, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
        }
        glBindVertexArray(0);
        std::vector<std::uint32_t> pixels(256);
        for (int t = 0; t < kTextures; ++t) {
            for (int i = 0; i < 256; ++i) pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(t * 60 + i) * 0x010203u;
            glGenTextures(1, &glTex[t]);
            glBindTexture(GL_TEXTURE_2D, glTex[t]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
        const char* vs = "#version 330 core\nlayout(location=0) in vec3 p; layout(location=4) in vec4 c;"
                         "layout(location=6) in vec2 t; uniform mat4 m; out vec4 vc; out vec2 vt;"
                         "void main() { gl_Position = m * vec4(p, 1.0); vc = c; vt = t; }\n";
        const char* fs = "#version 330 core\nuniform sampler2D s; uniform vec4 f; in vec4 vc; in vec2 vt; out vec4 o;"
                         "void main() { o = clamp(texture(s, vt) * vc + vec4(f.rgb, 0.0), 0.0, 1.0); }\n";
        glProgram = gl_baseline::makeProgram(vs, fs);
        glMatrix = glGetUniformLocation(glProgram, "m");
        glFactor = glGetUniformLocation(glProgram, "f");
        target.make(kSize, kSize);
        glTouched = true;
    }

    // The layer is told that GL was called behind it.
    void handBack() {
        device->InvalidateStateCache();
        glTouched = false;
    }

    void layerFrame() {
        GpuDevice* d = device;
        if (glTouched) handBack();
        d->SetFVF(kFvf);
        d->SetRenderState(kGpuRsLighting, 0);
        d->SetRenderState(kGpuRsSrcBlend, kGpuBlendSrcAlpha);
        d->SetRenderState(kGpuRsDestBlend, kGpuBlendInvSrcAlpha);
        d->SetTextureStageState(0, kGpuTssColorOp, kGpuTopModulate);
        d->SetTextureStageState(0, kGpuTssColorArg2, kGpuTaDiffuse);
        d->SetTextureStageState(1, kGpuTssColorOp, kGpuTopAdd);
        d->SetTextureStageState(1, kGpuTssColorArg1, kGpuTaCurrent);
        d->SetTextureStageState(1, kGpuTssColorArg2, kGpuTaTFactor);
        GpuMatrix id;
        gpuMatrixIdentity(&id);
        d->SetTransform(kGpuTsView, &id);
        d->SetTransform(kGpuTsProjection, &id);
        d->Clear(0, nullptr, kGpuClearTarget | kGpuClearZBuffer, 0xFF000000u, 1.0f, 0);
        d->BeginScene();
        for (int i = 0; i < kDraws; ++i) {
            int m = i % kMeshes;
            GpuMatrix w = worldOf(i);
            d->SetTransform(kGpuTsWorld, &w);
            d->SetTexture(0, tex[i % kTextures]);
            d->SetRenderState(kGpuRsAlphaBlendEnable, i & 1);
            d->SetRenderState(kGpuRsCullMode, (i & 2) ? kGpuCullNone : kGpuCullCcw);
            d->SetRenderState(kGpuRsTextureFactor, static_cast<std::uint32_t>(i & 0xFF) * 0x010101u);
            d->SetStreamSource(0, vb[m], 0, sizeof(Vertex));
            d->SetIndices(ib[m]);
            d->DrawIndexedPrimitive(kGpuPtTriangleList, 0, 0, 8, 0, 12);
        }
        d->EndScene();
        glFinish();
    }

    void directFrame() {
        if (!glProgram) makeDirect();
        glTouched = true;
        // What the frame relies on, set once (the layer's draws in between change any of it).
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
        glViewport(0, 0, kSize, kSize);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);  // the engine's clockwise, turned over with the picture
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquation(GL_FUNC_ADD);
        glUseProgram(glProgram);
        glActiveTexture(GL_TEXTURE0);
        glBindSampler(0, 0);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int i = 0; i < kDraws; ++i) {
            int m = i % kMeshes;
            GpuMatrix w = worldOf(i), mvp;
            gpuMatrixMultiply(&mvp, &w, &clip);
            glUniformMatrix4fv(glMatrix, 1, GL_FALSE, &mvp.m[0][0]);
            glBindTexture(GL_TEXTURE_2D, glTex[i % kTextures]);
            (i & 1) ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
            (i & 2) ? glDisable(GL_CULL_FACE) : glEnable(GL_CULL_FACE);
            float f = static_cast<float>(i & 0xFF) / 255.0f;
            glUniform4f(glFactor, f, f, f, 0.0f);
            glBindVertexArray(glVao[m]);
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }

    // One frame each way, outside any timing, and the pixels that differ.
    long compare() {
        if (mismatched >= 0) return mismatched;
        layerFrame();
        std::vector<std::uint32_t> layer = gl_baseline::readBackBuffer(device);
        directFrame();
        std::vector<std::uint32_t> direct = target.read();
        mismatched = static_cast<long>(gl_baseline::differingPixels(layer, direct, 2));
        drawn = static_cast<double>(gl_baseline::drawnPixels(direct));
        return mismatched;
    }

    ~Scene() {
        if (glProgram) {
            target.destroy();
            glDeleteVertexArrays(kMeshes, glVao);
            glDeleteBuffers(kMeshes, glVb);
            glDeleteBuffers(kMeshes, glIb);
            glDeleteTextures(kTextures, glTex);
            glDeleteProgram(glProgram);
        }
        for (auto* b : vb)
            if (b) b->Release();
        for (auto* b : ib)
            if (b) b->Release();
        for (auto* t : tex)
            if (t) t->Release();
        if (device) device->Release();
        if (system) system->Release();
        windowDestroy(window);
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void LayerDraws(benchmark::State& state) {
    gl_baseline::frames(state, scene(), &Scene::layerFrame, kDraws);
}
BENCHMARK(LayerDraws)->Unit(benchmark::kMillisecond);

void DirectDraws(benchmark::State& state) {
    gl_baseline::frames(state, scene(), &Scene::directFrame, kDraws);
}
BENCHMARK(DirectDraws)->Unit(benchmark::kMillisecond);

void LayerOverDirect(benchmark::State& state) {
    Scene& s = scene();
    if (!gl_baseline::ready(state, s)) return;
    gl_baseline::pairedFrames(
        state, [&] { s.layerFrame(); }, [&] { s.directFrame(); }, [&] { s.handBack(); });
}
BENCHMARK(LayerOverDirect)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
