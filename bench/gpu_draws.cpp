// 10,000 draws of small meshes with state changes between them (world matrix, texture, blending,
// culling, texture factor), through the GPU layer's OpenGL device and, in the same run, issued
// straight to OpenGL with one hand-written program. Both end with glFinish, so the card's work is
// in the time. The goal is at most 1.2 times the direct time; the benchmark reports, it asserts
// nothing.
#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_math.h"
#include "platform/window/window.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kDraws = 10000;
constexpr int kMeshes = 64;
constexpr int kTextures = 4;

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
    // The same data for the direct path.
    GLuint glVao = 0, glVb[kMeshes] = {}, glIb[kMeshes] = {}, glTex[kTextures] = {}, glProgram = 0;
    GLint glMatrix = -1, glFactor = -1;
    bool ok = false;

    Scene() {
        window = windowCreate("bench", 0, 0, 256, 256, kWindowHidden);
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
        glGenVertexArrays(1, &glVao);
        for (int m = 0; m < kMeshes; ++m) {
            std::vector<Vertex> v;
            std::vector<std::uint16_t> idx;
            makeMesh(m, v, idx);
            glGenBuffers(1, &glVb[m]);
            glBindBuffer(GL_ARRAY_BUFFER, glVb[m]);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(Vertex)), v.data(), GL_STATIC_DRAW);
            glGenBuffers(1, &glIb[m]);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, glIb[m]);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 2), idx.data(), GL_STATIC_DRAW);
        }
        std::vector<std::uint32_t> pixels(256);
        for (int t = 0; t < kTextures; ++t) {
            for (int i = 0; i < 256; ++i) pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(t * 60 + i) * 0x010203u;
            glGenTextures(1, &glTex[t]);
            glBindTexture(GL_TEXTURE_2D, glTex[t]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        const char* vs = "#version 330 core\nlayout(location=0) in vec3 p; layout(location=4) in vec4 c;"
                         "layout(location=6) in vec2 t; uniform mat4 m; out vec4 vc; out vec2 vt;"
                         "void main() { gl_Position = m * vec4(p, 1.0); vc = c; vt = t; }\n";
        const char* fs = "#version 330 core\nuniform sampler2D s; uniform vec4 f; in vec4 vc; in vec2 vt; out vec4 o;"
                         "void main() { o = clamp(texture(s, vt) * vc + vec4(f.rgb, 0.0), 0.0, 1.0); }\n";
        glProgram = glCreateProgram();
        for (auto [kind, src] : {std::pair{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
            GLuint s = glCreateShader(kind);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            glAttachShader(glProgram, s);
            glDeleteShader(s);
        }
        glLinkProgram(glProgram);
        glMatrix = glGetUniformLocation(glProgram, "m");
        glFactor = glGetUniformLocation(glProgram, "f");
    }

    ~Scene() {
        if (glVao) {
            glDeleteVertexArrays(1, &glVao);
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
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    GpuDevice* d = s.device;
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
    for (auto _ : state) {
        d->Clear(0, nullptr, kGpuClearTarget | kGpuClearZBuffer, 0xFF000000u, 1.0f, 0);
        d->BeginScene();
        for (int i = 0; i < kDraws; ++i) {
            int m = i % kMeshes;
            GpuMatrix w = worldOf(i);
            d->SetTransform(kGpuTsWorld, &w);
            d->SetTexture(0, s.tex[i % kTextures]);
            d->SetRenderState(kGpuRsAlphaBlendEnable, i & 1);
            d->SetRenderState(kGpuRsCullMode, (i & 2) ? kGpuCullNone : kGpuCullCcw);
            d->SetRenderState(kGpuRsTextureFactor, static_cast<std::uint32_t>(i & 0xFF) * 0x010101u);
            d->SetStreamSource(0, s.vb[m], 0, sizeof(Vertex));
            d->SetIndices(s.ib[m]);
            d->DrawIndexedPrimitive(kGpuPtTriangleList, 0, 0, 8, 0, 12);
        }
        d->EndScene();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(LayerDraws)->Unit(benchmark::kMillisecond);

void DirectDraws(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    // The layer's device draws into its own target; the direct path gets one of the same kind.
    GLuint fbo = 0, color = 0, depth = 0;
    glGenFramebuffers(1, &fbo);
    glGenTextures(1, &color);
    glBindTexture(GL_TEXTURE_2D, color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenTextures(1, &depth);
    glBindTexture(GL_TEXTURE_2D, depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 256, 256, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    glBindVertexArray(s.glVao);
    glUseProgram(s.glProgram);
    glViewport(0, 0, 256, 256);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, 0);
    for (int l = 0; l < 16; ++l) glDisableVertexAttribArray(static_cast<GLuint>(l));
    for (GLuint l : {0u, 4u, 6u}) glEnableVertexAttribArray(l);
    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int i = 0; i < kDraws; ++i) {
            int m = i % kMeshes;
            GpuMatrix w = worldOf(i);
            glUniformMatrix4fv(s.glMatrix, 1, GL_TRUE, &w.m[0][0]);
            glBindTexture(GL_TEXTURE_2D, s.glTex[i % kTextures]);
            (i & 1) ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
            (i & 2) ? glDisable(GL_CULL_FACE) : glEnable(GL_CULL_FACE);
            float f = static_cast<float>(i & 0xFF) / 255.0f;
            glUniform4f(s.glFactor, f, f, f, 0.0f);
            glBindBuffer(GL_ARRAY_BUFFER, s.glVb[m]);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
            glVertexAttribPointer(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(12));
            glVertexAttribPointer(6, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.glIb[m]);
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &color);
    glDeleteTextures(1, &depth);
    // The layer's cached view of GL no longer holds: a reset gives it a fresh start.
    GpuPresentParameters p;
    p.windowed = true;
    p.backBufferFormat = kGpuFmtX8R8G8B8;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = kGpuFmtD24X8;
    p.presentationInterval = kGpuPresentIntervalImmediate;
    s.device->Reset(&p);
}
BENCHMARK(DirectDraws)->Unit(benchmark::kMillisecond);

}  // namespace
