// 10,000 draws of small meshes with state changes between them (world matrix, blend kind, depth
// preset, texture, texture factor), through C3DLow and its pooled buffers on the OpenGL device,
// the same device calls made to the GPU layer by hand (what C3DLow itself costs), and, in the same
// run, the same draws issued straight to OpenGL as a renderer of its own would: two hand-written
// programs that do what the fixed-function state asks (texture times colour plus the factor; one
// of them with the alpha test of the blend kind), a vertex array object a mesh, and the layer's
// conventions folded into the matrix it sends a draw. Every frame ends with glFinish, so the card's
// work is in the time. Before any timing one frame is drawn each way and the pictures are compared;
// a path that draws something else is reported as an error. The Over benchmarks time a layer path
// and the direct one a frame at a time in turns; their ratio counters are the figures to quote. The
// goal is at most 1.2 times the direct time; the benchmark reports, it asserts nothing.
#include "bench/gl_baseline.h"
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

struct Scene {
    C3DLow* low = nullptr;
    GeometryRange ranges[kMeshes];
    GpuTexture* textures[kTextures] = {};
    GLuint vao[kMeshes] = {}, vb[kMeshes] = {}, ib[kMeshes] = {}, tex[kTextures] = {};
    GLuint program[2] = {};  // without and with the alpha test
    GLint matrix[2] = {-1, -1}, factor[2] = {-1, -1};
    gl_baseline::Target target;
    GpuMatrix clip = gl_baseline::clipOf(kSize, kSize);
    bool ok = false;
    bool glTouched = false;  // GL was called behind the layer since it last drew
    long mismatched = -1;    // pixels of the worse layer path that differ from the direct picture
    double drawn = 0;        // pixels not black in the direct path's picture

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
            program[k] = gl_baseline::makeProgram(vs, fs[k]);
            matrix[k] = glGetUniformLocation(program[k], "m");
            factor[k] = glGetUniformLocation(program[k], "f");
        }
        target.make(kSize, kSize);
    }

    // The layer is told that GL was called behind it.
    void handBack() {
        c3dDevice()->InvalidateStateCache();
        glTouched = false;
    }

    // What a material of two stages sets: the texture times the colour, the factor added.
    static void stages(GpuDevice* d) {
        d->SetTextureStageState(0, kGpuTssColorOp, kGpuTopModulate);
        d->SetTextureStageState(0, kGpuTssColorArg2, kGpuTaDiffuse);
        d->SetTextureStageState(0, kGpuTssAlphaOp, kGpuTopModulate);
        d->SetTextureStageState(0, kGpuTssAlphaArg2, kGpuTaDiffuse);
        d->SetTextureStageState(1, kGpuTssColorOp, kGpuTopAdd);
        d->SetTextureStageState(1, kGpuTssColorArg1, kGpuTaCurrent);
        d->SetTextureStageState(1, kGpuTssColorArg2, kGpuTaTFactor);
    }

    void deviceFrame() {
        if (glTouched) handBack();
        GpuDevice* d = c3dDevice();
        Matrix44 identity;
        identity.setIdentity();
        low->BeginFrame();
        low->Clear(true, true, 0xFF000000u);
        stages(d);
        low->SetViewMatrix(identity, &identity);
        low->SetProjectionMatrix(identity);
        for (int i = 0; i < kDraws; ++i) {
            int m = i % kMeshes;
            low->SetWorldMatrix(worldOf(i));
            d->SetTexture(0, textures[i % kTextures]);
            if (i & 1)
                low->SetBlendMode(2, 2);
            else
                low->ResetBlend();
            if (i & 2)
                low->DisableDepth();
            else
                low->EnableDepth();
            d->SetRenderState(kGpuRsTextureFactor, static_cast<std::uint32_t>(i & 0xFF) * 0x010101u);
            low->DrawGeometry(&ranges[m]);
        }
        d->SetTexture(0, nullptr);
        low->EndFrame();
        glFinish();
    }

    // The device calls that deviceFrame's operations make, made by hand.
    void gpuFrame() {
        if (glTouched) handBack();
        GpuDevice* d = c3dDevice();
        GpuMatrix identity;
        gpuMatrixIdentity(&identity);
        low->BeginFrame();
        low->Clear(true, true, 0xFF000000u);
        stages(d);
        d->SetTransform(kGpuTsView, &identity);
        d->SetTransform(kGpuTsProjection, &identity);
        for (int i = 0; i < kDraws; ++i) {
            const GeometryRange& r = ranges[i % kMeshes];
            GpuMatrix w = toGpuMatrix(worldOf(i));
            d->SetTransform(kGpuTsWorld, &w);
            d->SetTexture(0, textures[i % kTextures]);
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

    void directFrame() {
        if (!vao[0]) makeDirect();
        glTouched = true;
        // What the frame relies on, set once (the layer's draws in between change any of it).
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
        glViewport(0, 0, kSize, kSize);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthRange(0.0, 1.0);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        // C3DLow culls the faces the engine sees clockwise, which the turned-over picture shows GL
        // as its front faces.
        glCullFace(GL_FRONT);
        glFrontFace(GL_CCW);
        glActiveTexture(GL_TEXTURE0);
        glBindSampler(0, 0);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquation(GL_FUNC_ADD);
        glDepthMask(GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int i = 0; i < kDraws; ++i) {
            int m = i % kMeshes, k = i & 1;
            glUseProgram(program[k]);
            GpuMatrix w = toGpuMatrix(worldOf(i)), mvp;
            gpuMatrixMultiply(&mvp, &w, &clip);
            glUniformMatrix4fv(matrix[k], 1, GL_FALSE, &mvp.m[0][0]);
            glBindTexture(GL_TEXTURE_2D, tex[i % kTextures]);
            k ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
            glDepthFunc((i & 2) ? GL_ALWAYS : GL_LEQUAL);
            glDepthMask((i & 2) ? GL_FALSE : GL_TRUE);
            float f = static_cast<float>(i & 0xFF) / 255.0f;
            glUniform4f(factor[k], f, f, f, 0.0f);
            glBindVertexArray(vao[m]);
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }

    // One frame each way, outside any timing, and the pixels that differ.
    long compare() {
        if (mismatched >= 0) return mismatched;
        deviceFrame();
        std::vector<std::uint32_t> device = gl_baseline::readBackBuffer(c3dDevice());
        gpuFrame();
        std::vector<std::uint32_t> gpu = gl_baseline::readBackBuffer(c3dDevice());
        directFrame();
        std::vector<std::uint32_t> direct = target.read();
        mismatched = static_cast<long>(std::max(gl_baseline::differingPixels(device, direct, 2),
                                                gl_baseline::differingPixels(gpu, direct, 2)));
        drawn = static_cast<double>(gl_baseline::drawnPixels(direct));
        return mismatched;
    }
    ~Scene() {
        if (vao[0]) {
            target.destroy();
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
    gl_baseline::frames(state, scene(), &Scene::deviceFrame, kDraws);
}
BENCHMARK(DeviceLayerDraws)->Unit(benchmark::kMillisecond);

void GpuLayerDraws(benchmark::State& state) {
    gl_baseline::frames(state, scene(), &Scene::gpuFrame, kDraws);
}
BENCHMARK(GpuLayerDraws)->Unit(benchmark::kMillisecond);

void DirectDraws(benchmark::State& state) {
    gl_baseline::frames(state, scene(), &Scene::directFrame, kDraws);
}
BENCHMARK(DirectDraws)->Unit(benchmark::kMillisecond);

void DeviceLayerOverDirect(benchmark::State& state) {
    Scene& s = scene();
    if (!gl_baseline::ready(state, s)) return;
    gl_baseline::pairedFrames(
        state, [&] { s.deviceFrame(); }, [&] { s.directFrame(); }, [&] { s.handBack(); });
}
BENCHMARK(DeviceLayerOverDirect)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

void GpuLayerOverDirect(benchmark::State& state) {
    Scene& s = scene();
    if (!gl_baseline::ready(state, s)) return;
    gl_baseline::pairedFrames(
        state, [&] { s.gpuFrame(); }, [&] { s.directFrame(); }, [&] { s.handBack(); });
}
BENCHMARK(GpuLayerOverDirect)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
