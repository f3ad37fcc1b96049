// 10,000 draws of small meshes with state changes between them (world matrix, blend kind, depth
// preset, texture, texture factor), through C3DLow and its pooled buffers on the OpenGL device,
// the same device calls made to the GPU layer by hand (what C3DLow itself costs), and, in the same
// run, the same draws issued straight to OpenGL with two hand-written programs that
// do what the fixed-function state asks (texture times colour plus the factor; one of them with the
// alpha test of the blend kind). Both end with glFinish, so the card's work is in the time. The goal is at most
// 1.2 times the direct time; the benchmark reports, it asserts nothing.
#include "render/device/c3dlow.h"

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
    std::uint32_t colour;
    float u, v;
};
constexpr std::uint32_t kFormat = kGpuFvfXyz | kGpuFvfDiffuse | gpuFvfTex(1);

// A small box of 12 triangles, a little different for each mesh.
void makeMesh(int m, Vertex* v, std::uint16_t* index) {
    float s = 0.02f + 0.0005f * static_cast<float>(m);
    for (int i = 0; i < 8; ++i)
        v[i] = Vertex{(i & 1) ? s : -s, (i & 2) ? s : -s, (i & 4) ? s : -s,
                      0xC0000000u | static_cast<std::uint32_t>(m * 4) << 16 | 0x8080u, static_cast<float>(i & 1),
                      static_cast<float>((i >> 1) & 1)};
    static const std::uint16_t box[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                          2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    std::memcpy(index, box, sizeof box);
}

Matrix44 worldOf(int i) {
    Matrix44 m;
    m.setIdentity();
    m.at(3, 0) = -0.9f + 1.8f * static_cast<float>(i % 100) / 100.0f;
    m.at(3, 1) = -0.9f + 1.8f * static_cast<float>(i / 100 % 100) / 100.0f;
    m.at(3, 2) = 0.5f;
    return m;
}

std::uint32_t texel(int t, int i) { return 0xFF000000u | static_cast<std::uint32_t>(t * 60 + i) * 0x010203u; }

// Pixels of the bound target that are not black: both paths must draw the same picture.
double drawnPixels() {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kSize) * kSize);
    glReadPixels(0, 0, kSize, kSize, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    double n = 0;
    for (std::uint32_t p : pixels) n += (p & 0xFFFFFF) != 0;
    return n;
}

struct Scene {
    C3DLow* low = nullptr;
    GeometryRange ranges[kMeshes];
    GpuTexture* textures[kTextures] = {};
    GLuint vao[kMeshes] = {}, vb[kMeshes] = {}, ib[kMeshes] = {}, tex[kTextures] = {};
    GLuint program[2] = {};  // without and with the alpha test
    GLint matrix[2] = {-1, -1}, factor[2] = {-1, -1};
    bool ok = false;

    Scene() {
        low = createC3DLow();
        if (!low->Create(kSize, kSize, 32, true)) return;
        Vertex v[8];
        std::uint16_t index[36];
        for (int m = 0; m < kMeshes; ++m) {
            makeMesh(m, v, index);
            VertexBuffer* vertices = low->CreateVertexBuffer(8, kFormat, kBufferWriteOnly);
            IndexBuffer* indices = low->CreateIndexBuffer(12, kBufferWriteOnly);
            void* p = nullptr;
            if (!vertices->LockWhole(&p, 0)) return;
            std::memcpy(p, v, sizeof v);
            vertices->Unlock();
            if (!indices->Lock(0, 36, &p, 0)) return;
            std::memcpy(p, index, sizeof index);
            indices->Unlock();
            ranges[m].vertices = vertices;
            ranges[m].indices = indices;
            ranges[m].vertexCount = 8;
            ranges[m].primitiveCount = 12;
        }
        GpuDevice* d = c3dDevice();
        for (int t = 0; t < kTextures; ++t) {
            d->CreateTexture(16, 16, 1, 0, kGpuFmtA8R8G8B8, kGpuPoolManaged, &textures[t]);
            GpuLockedRect r;
            textures[t]->LockRect(0, &r, nullptr, 0);
            for (int i = 0; i < 256; ++i) static_cast<std::uint32_t*>(r.bits)[i] = texel(t, i);
            textures[t]->UnlockRect(0);
        }
        ok = true;
    }

    void makeDirect() {
        // One vertex array object a mesh, made once, as a renderer of its own would keep them.
        glGenVertexArrays(kMeshes, vao);
        Vertex v[8];
        std::uint16_t index[36];
        for (int m = 0; m < kMeshes; ++m) {
            makeMesh(m, v, index);
            glBindVertexArray(vao[m]);
            glGenBuffers(1, &vb[m]);
            glBindBuffer(GL_ARRAY_BUFFER, vb[m]);
            glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STATIC_DRAW);
            glGenBuffers(1, &ib[m]);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib[m]);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof index, index, GL_STATIC_DRAW);
            for (GLuint l : {0u, 4u, 6u}) glEnableVertexAttribArray(l);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
            glVertexAttribPointer(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(12));
            glVertexAttribPointer(6, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
        }
        glBindVertexArray(0);
        std::vector<std::uint32_t> pixels(256);
        for (int t = 0; t < kTextures; ++t) {
            for (int i = 0; i < 256; ++i) pixels[i] = texel(t, i);
            glGenTextures(1, &tex[t]);
            glBindTexture(GL_TEXTURE_2D, tex[t]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        const char* vs = "#version 330 core\nlayout(location=0) in vec3 p; layout(location=4) in vec4 c;"
                         "layout(location=6) in vec2 t; uniform mat4 m; out vec4 vc; out vec2 vt;"
                         "void main() { gl_Position = m * vec4(p, 1.0); vc = c; vt = t; }\n";
        const char* fs[2] = {
            "#version 330 core\nuniform sampler2D s; uniform vec4 f; in vec4 vc; in vec2 vt; out vec4 o;"
            "void main() { vec4 c = texture(s, vt) * vc; o = vec4(clamp(c.rgb + f.rgb, 0.0, 1.0), c.a); }\n",
            "#version 330 core\nuniform sampler2D s; uniform vec4 f; in vec4 vc; in vec2 vt; out vec4 o;"
            "void main() { vec4 c = texture(s, vt) * vc; if (c.a * 255.0 <= 4.0) discard;"
            " o = vec4(clamp(c.rgb + f.rgb, 0.0, 1.0), c.a); }\n"};
        for (int k = 0; k < 2; ++k) {
            program[k] = glCreateProgram();
            for (auto [kind, src] : {std::pair{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs[k]}}) {
                GLuint sh = glCreateShader(kind);
                glShaderSource(sh, 1, &src, nullptr);
                glCompileShader(sh);
                glAttachShader(program[k], sh);
                glDeleteShader(sh);
            }
            glLinkProgram(program[k]);
            matrix[k] = glGetUniformLocation(program[k], "m");
            factor[k] = glGetUniformLocation(program[k], "f");
        }
    }

    ~Scene() {
        if (vao[0]) {
            glDeleteVertexArrays(kMeshes, vao);
            glDeleteBuffers(kMeshes, vb);
            glDeleteBuffers(kMeshes, ib);
            glDeleteTextures(kTextures, tex);
            glDeleteProgram(program[0]);
            glDeleteProgram(program[1]);
        }
        for (GeometryRange& r : ranges) {
            delete r.vertices;
            delete r.indices;
        }
        for (GpuTexture* t : textures)
            if (t) t->Release();
        low->Destroy();
        delete low;
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void DeviceLayerDraws(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    C3DLow* low = s.low;
    GpuDevice* d = c3dDevice();
    Matrix44 identity;
    identity.setIdentity();
    for (auto _ : state) {
        low->BeginFrame();
        low->Clear(true, true, 0xFF000000u);
        // What a material of two stages sets: the texture times the colour, the factor added.
        d->SetTextureStageState(0, kGpuTssColorOp, kGpuTopModulate);
        d->SetTextureStageState(0, kGpuTssColorArg2, kGpuTaDiffuse);
        d->SetTextureStageState(0, kGpuTssAlphaOp, kGpuTopModulate);
        d->SetTextureStageState(0, kGpuTssAlphaArg2, kGpuTaDiffuse);
        d->SetTextureStageState(1, kGpuTssColorOp, kGpuTopAdd);
        d->SetTextureStageState(1, kGpuTssColorArg1, kGpuTaCurrent);
        d->SetTextureStageState(1, kGpuTssColorArg2, kGpuTaTFactor);
        low->SetViewMatrix(identity, &identity);
        low->SetProjectionMatrix(identity);
        for (int i = 0; i < kDraws; ++i) {
            int m = i % kMeshes;
            low->SetWorldMatrix(worldOf(i));
            d->SetTexture(0, s.textures[i % kTextures]);
            if (i & 1)
                low->SetBlendMode(2, 2);
            else
                low->ResetBlend();
            if (i & 2)
                low->DisableDepth();
            else
                low->EnableDepth();
            d->SetRenderState(kGpuRsTextureFactor, static_cast<std::uint32_t>(i & 0xFF) * 0x010101u);
            low->DrawGeometry(&s.ranges[m]);
        }
        d->SetTexture(0, nullptr);
        low->EndFrame();
        glFinish();
    }
    state.counters["drawn"] = drawnPixels();
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(DeviceLayerDraws)->Unit(benchmark::kMillisecond);

// The device calls that the operations above make, made by hand.
void GpuLayerDraws(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    C3DLow* low = s.low;
    GpuDevice* d = c3dDevice();
    GpuMatrix identity;
    std::memset(&identity, 0, sizeof identity);
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1.0f;
    for (auto _ : state) {
        low->BeginFrame();
        low->Clear(true, true, 0xFF000000u);
        d->SetTextureStageState(0, kGpuTssColorOp, kGpuTopModulate);
        d->SetTextureStageState(0, kGpuTssColorArg2, kGpuTaDiffuse);
        d->SetTextureStageState(0, kGpuTssAlphaOp, kGpuTopModulate);
        d->SetTextureStageState(0, kGpuTssAlphaArg2, kGpuTaDiffuse);
        d->SetTextureStageState(1, kGpuTssColorOp, kGpuTopAdd);
        d->SetTextureStageState(1, kGpuTssColorArg1, kGpuTaCurrent);
        d->SetTextureStageState(1, kGpuTssColorArg2, kGpuTaTFactor);
        d->SetTransform(kGpuTsView, &identity);
        d->SetTransform(kGpuTsProjection, &identity);
        for (int i = 0; i < kDraws; ++i) {
            const GeometryRange& r = s.ranges[i % kMeshes];
            GpuMatrix w = toGpuMatrix(worldOf(i));
            d->SetTransform(kGpuTsWorld, &w);
            d->SetTexture(0, s.textures[i % kTextures]);
            bool blend = i & 1;
            d->SetRenderState(kGpuRsAlphaBlendEnable, blend);
            d->SetRenderState(kGpuRsAlphaTestEnable, blend);
            if (blend) {
                d->SetRenderState(kGpuRsAlphaFunc, kGpuCmpGreater);
                d->SetRenderState(kGpuRsAlphaRef, 4);
                d->SetRenderState(kGpuRsSrcBlend, kGpuBlendSrcAlpha);
                d->SetRenderState(kGpuRsDestBlend, kGpuBlendInvSrcAlpha);
                d->SetRenderState(kGpuRsBlendOp, kGpuBlendOpAdd);
            }
            d->SetRenderState(kGpuRsZFunc, (i & 2) ? kGpuCmpAlways : kGpuCmpLessEqual);
            d->SetRenderState(kGpuRsZWriteEnable, (i & 2) ? 0u : 1u);
            d->SetRenderState(kGpuRsTextureFactor, static_cast<std::uint32_t>(i & 0xFF) * 0x010101u);
            d->SetFVF(kFormat);
            d->SetStreamSource(0, r.vertices->buffer, 0, r.vertices->stride);
            d->SetIndices(r.indices->buffer);
            d->DrawIndexedPrimitive(kGpuPtTriangleList, 0, 0, 8, 0, 12);
        }
        d->SetTexture(0, nullptr);
        low->EndFrame();
        glFinish();
    }
    state.counters["drawn"] = drawnPixels();
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(GpuLayerDraws)->Unit(benchmark::kMillisecond);

void DirectDraws(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    // Made here, behind the layer's back, after the layer's own run.
    if (!s.vao[0]) s.makeDirect();
    // The device draws into its own target; the direct path gets one of the same kind.
    GLuint fbo = 0, colour = 0, depth = 0;
    glGenFramebuffers(1, &fbo);
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenTextures(1, &depth);
    glBindTexture(GL_TEXTURE_2D, depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kSize, kSize, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    glViewport(0, 0, kSize, kSize);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthRange(0.0, 1.0);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);  // a closed box keeps half its triangles whichever way it is culled
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, 0);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    for (auto _ : state) {
        glDepthMask(GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int i = 0; i < kDraws; ++i) {
            int m = i % kMeshes, k = i & 1;
            glUseProgram(s.program[k]);
            Matrix44 w = worldOf(i);
            glUniformMatrix4fv(s.matrix[k], 1, GL_FALSE, w.m);  // row vectors: the rows are its columns
            glBindTexture(GL_TEXTURE_2D, s.tex[i % kTextures]);
            k ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
            glDepthFunc((i & 2) ? GL_ALWAYS : GL_LEQUAL);
            glDepthMask((i & 2) ? GL_FALSE : GL_TRUE);
            float f = static_cast<float>(i & 0xFF) / 255.0f;
            glUniform4f(s.factor[k], f, f, f, 0.0f);
            glBindVertexArray(s.vao[m]);
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }
    state.counters["drawn"] = drawnPixels();
    state.SetItemsProcessed(state.iterations() * kDraws);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &colour);
    glDeleteTextures(1, &depth);
    // The layer's cached view of GL no longer holds: a reset (the device layer's own, at the next
    // frame) gives it a fresh start.
    c3dDevice()->SimulateLoss(kGpuLostResettable);
}
BENCHMARK(DirectDraws)->Unit(benchmark::kMillisecond);

}  // namespace
