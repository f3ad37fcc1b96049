// 1,000 objects of mixed materials a frame (the base texture, the lit colour, the colour with a
// sphere-mapped reflection, two textures mixed by the second's alpha, and the prelit vertex
// colours), each drawn through C3DLow::DrawWithMaterial on the OpenGL device, against the same
// objects drawn straight to OpenGL in the same run with one hand-written program per material
// that computes what the material's passes ask, the layer's conventions folded into its matrix.
// The device-state calls a frame makes are counted on the recording back end and reported beside
// the time. Both paths end with glFinish, so the card's work is in the time. Before any timing one
// frame is drawn each way and the pictures are compared; MaterialsOverDirect times the two a frame
// at a time in turns, and its ratio counter is the figure to quote. The goal is at most 1.2 times
// the direct time; the benchmark reports, it asserts nothing.
#include "bench/gl_baseline.h"
#include "platform/gpu/gpu_recording.h"
#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"
#include "render/device/textures/texture.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr int kObjects = 1000;
constexpr int kKinds = 5;
constexpr int kSize = 256;
const std::int32_t kMaterialKinds[kKinds] = {0, 48, 50, 1, 48};  // the last one prelit

struct Vertex {
    float x, y, z, nx, ny, nz;
    std::uint32_t diffuse, specular;
    float u, v;
};
constexpr std::uint32_t kFormat = kGpuFvfXyz | kGpuFvfNormal | kGpuFvfDiffuse | kGpuFvfSpecular | gpuFvfTex(2);
struct Vertex2 {
    Vertex v;
    float u1, v1;
};

// A small square facing the camera.
void makeQuad(Vertex2* out) {
    const float s = 0.3f;
    const float corners[6][2] = {{-s, s}, {-s, -s}, {s, s}, {s, s}, {-s, -s}, {s, -s}};
    for (int i = 0; i < 6; ++i) {
        float x = corners[i][0], y = corners[i][1];
        out[i] = Vertex2{{x, y, 0, 0, 0, 1, 0xFFC08040u, 0xFF808080u, x > 0 ? 1.0f : 0.0f, y > 0 ? 0.0f : 1.0f},
                         x > 0 ? 1.0f : 0.0f, y > 0 ? 0.0f : 1.0f};
    }
}

Matrix44 worldOf(int i) {
    Matrix44 m;
    m.setIdentity();
    m.at(3, 0) = -9.0f + 18.0f * static_cast<float>(i % 40) / 40.0f;
    m.at(3, 1) = -9.0f + 18.0f * static_cast<float>(i / 40 % 25) / 25.0f;
    m.at(3, 2) = -10.0f;
    return m;
}

std::uint32_t texel(int t, int i) { return 0xFF000000u | static_cast<std::uint32_t>(t * 70 + i) * 0x010305u; }

struct Scene {
    C3DLow* low = nullptr;
    GeometryRange range;
    CMaterial* materials[kKinds] = {};
    Texture* textures[3] = {};
    LightRecord sun{};
    std::int32_t active[1] = {0};
    GLuint vao = 0, vb = 0, tex[3] = {}, program[kKinds] = {};
    GLint matrixAt[kKinds], worldViewAt[kKinds];
    gl_baseline::Target target;
    bool ok = false;
    bool glTouched = false;  // GL was called behind the layer since it last drew
    long mismatched = -1;    // pixels of the layer's picture that differ from the direct one
    double drawn = 0;        // pixels not black in the direct path's picture

    explicit Scene(const GpuSystemOptions& options) {
        low = createC3DLow(options);
        if (!low->Create(kSize, kSize, 32, true)) return;
        VertexBuffer* vertices = low->CreateVertexBuffer(6, kFormat, kBufferWriteOnly);
        Vertex2 quad[6];
        makeQuad(quad);
        void* p = nullptr;
        if (!vertices->LockWhole(&p, 0)) return;
        std::memcpy(p, quad, sizeof quad);
        vertices->Unlock();
        range.vertices = vertices;
        range.vertexCount = 6;
        range.primitiveCount = 2;
        for (int t = 0; t < 3; ++t) {
            textures[t] = low->CreateTexture(16, 16, 1, 3);
            std::uint32_t pixels[256];
            for (int i = 0; i < 256; ++i) pixels[i] = t == 2 ? 0x80000000u | (texel(t, i) & 0xFFFFFF) : texel(t, i);
            textures[t]->LoadLevelFromMemory(0, pixels);
        }
        for (int k = 0; k < kKinds; ++k) {
            MaterialParam diffuse = MaterialParam::Color(MP_DIFFUSE, 0.8f, 0.6f, 0.4f, 1.0f);
            materials[k] = low->CreateMaterial(kMaterialKinds[k], &diffuse, 1, k == 4 ? MCF_PRELIT : 0);
            materials[k]->SetParamInt(MP_TEX_BASE, textures[0]->handle());
            materials[k]->SetParamInt(MP_TEX_SECOND, textures[2]->handle());
            materials[k]->SetParamInt(MP_TEX_ENVIRONMENT, textures[1]->handle());
        }
        sun.light.type = kGpuLightDirectional;
        sun.light.diffuse = GpuColorValue{1, 1, 1, 1};
        sun.light.direction = GpuVector{0, 0, -1};
        sun.light.range = 1000;
        sun.intensity = 1;
        low->SetLights(&sun, 1);
        low->SetNearPlane(1.0f);
        low->SetFarPlane(100.0f);
        low->SetPerspective(std::numbers::pi_v<float> / 2, 1.0f);
        Matrix44 view;
        view.setIdentity();
        low->SetViewMatrix(view, &view);
        ok = true;
    }

    // One frame of the objects through the device layer.
    void frame() {
        low->BeginFrame();
        low->Clear(true, true, 0xFF000000u);
        low->SetActiveLights(active, 1);
        for (int i = 0; i < kObjects; ++i) {
            low->SetLighting(true, false);
            low->SetWorldMatrix(worldOf(i));
            low->DrawWithMaterial(&range, materials[i % kKinds], 0);
        }
        low->EndFrame();
    }

    // The layer is told that GL was called behind it.
    void handBack() {
        c3dDevice()->InvalidateStateCache();
        glTouched = false;
    }

    void layerFrame() {
        if (glTouched) handBack();
        frame();
        glFinish();
    }

    void makeDirect() {
        Vertex2 quad[6];
        makeQuad(quad);
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vb);
        glBindBuffer(GL_ARRAY_BUFFER, vb);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        for (GLuint l : {0u, 1u, 2u, 3u, 4u}) glEnableVertexAttribArray(l);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex2), nullptr);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex2), reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex2), reinterpret_cast<void*>(24));
        glVertexAttribPointer(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex2), reinterpret_cast<void*>(28));
        glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2), reinterpret_cast<void*>(32));
        glBindVertexArray(0);
        for (int t = 0; t < 3; ++t) {
            std::vector<std::uint32_t> pixels(256);
            for (int i = 0; i < 256; ++i) pixels[i] = t == 2 ? 0x80000000u | (texel(t, i) & 0xFFFFFF) : texel(t, i);
            glGenTextures(1, &tex[t]);
            glBindTexture(GL_TEXTURE_2D, tex[t]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
        const char* vs = "#version 330 core\nlayout(location=0) in vec3 p; layout(location=1) in vec3 n;"
                         "layout(location=2) in vec4 c0; layout(location=3) in vec4 c1; layout(location=4) in vec2 t;"
                         "uniform mat4 m; uniform mat4 wv; out vec4 vc0; out vec4 vc1; out vec2 vt; out vec2 ve;"
                         "out float lit; void main() { gl_Position = m * vec4(p, 1.0); vec3 e = mat3(wv) * n;"
                         " lit = max(dot(normalize(e), vec3(0.0, 0.0, 1.0)), 0.0);"
                         " vec3 r = reflect(normalize((wv * vec4(p, 1.0)).xyz), normalize(e));"
                         " ve = vec2(0.5 * r.x, 0.5 - 0.5 * r.y); vc0 = c0; vc1 = c1; vt = t; }\n";
        // What each material's passes compute, with its diffuse colour (0.8, 0.6, 0.4).
        const char* fs[kKinds] = {
            "void main() { o = texture(s0, vt) * vec4(vec3(lit), 1.0); }",
            "void main() { o = vec4(vec3(0.8, 0.6, 0.4) * lit, 1.0); }",
            "void main() { o = vec4(clamp(vec3(0.8, 0.6, 0.4) * lit + texture(s1, ve).rgb * 0.498, 0.0, 1.0), 1.0); }",
            "void main() { vec4 a = texture(s0, vt), b = texture(s2, vt);"
            " o = vec4(mix(a.rgb, b.rgb, b.a) * lit, 1.0); }",
            "void main() { o = vec4(vc0.rgb * vc1.rgb, 1.0); }"};
        for (int k = 0; k < kKinds; ++k) {
            std::string f = std::string("#version 330 core\nuniform sampler2D s0, s1, s2; in vec4 vc0; in vec4 vc1;"
                                        " in vec2 vt; in vec2 ve; in float lit; out vec4 o;\n") + fs[k] + "\n";
            program[k] = gl_baseline::makeProgram(vs, f.c_str());
            glUseProgram(program[k]);
            for (int s = 0; s < 3; ++s) {
                char name[4] = {'s', static_cast<char>('0' + s), 0};
                glUniform1i(glGetUniformLocation(program[k], name), s);
            }
            matrixAt[k] = glGetUniformLocation(program[k], "m");
            worldViewAt[k] = glGetUniformLocation(program[k], "wv");
        }
        glUseProgram(0);
        target.make(kSize, kSize);
    }

    // The same objects straight to OpenGL; calls, when given, counts the state calls of the frame.
    void directFrame(std::size_t* calls = nullptr) {
        if (!vao) makeDirect();
        glTouched = true;
        // The engine's matrices are row-vector ones; as column-major GL data they are the product
        // GL wants, the layer's clip conventions folded in.
        GpuMatrix engine = toGpuMatrix(low->GetProjectionMatrix()), clip = gl_baseline::clipOf(kSize, kSize), projection;
        gpuMatrixMultiply(&projection, &engine, &clip);
        std::size_t n = 0;
        gl_baseline::plainStates(target);
        glDepthFunc(GL_LEQUAL);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glBindVertexArray(vao);
        for (int t = 0; t < 3; ++t) {
            glActiveTexture(GL_TEXTURE0 + t);
            glBindSampler(static_cast<GLuint>(t), 0);
            glBindTexture(GL_TEXTURE_2D, tex[t == 1 ? 1 : t]);
        }
        for (int i = 0; i < kObjects; ++i) {
            int k = i % kKinds;
            GpuMatrix world = toGpuMatrix(worldOf(i)), wvp;
            gpuMatrixMultiply(&wvp, &world, &projection);
            glUseProgram(program[k]);
            glUniformMatrix4fv(matrixAt[k], 1, GL_FALSE, &wvp.m[0][0]);
            glUniformMatrix4fv(worldViewAt[k], 1, GL_FALSE, &world.m[0][0]);
            if (k == 3) {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                ++n;
            } else {
                glDisable(GL_BLEND);
            }
            n += 4;
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
        glBindVertexArray(0);
        glUseProgram(0);
        glFinish();
        n += 24;  // the frame's own: target, viewport, states, clear, vertex arrays, textures, program
        if (calls) *calls = n;
    }

    // One frame each way, outside any timing, and the pixels that differ.
    long compare() {
        if (mismatched >= 0) return mismatched;
        // The layer compiles a program the first time it meets a state set; the direct path
        // compiles its own before it is timed too.
        for (int i = 0; i < 3; ++i) layerFrame();
        std::vector<std::uint32_t> layer = gl_baseline::readBackBuffer(c3dDevice());
        directFrame();
        std::vector<std::uint32_t> direct = target.read();
        mismatched = static_cast<long>(gl_baseline::differingPixels(layer, direct, 2));
        drawn = static_cast<double>(gl_baseline::drawnPixels(direct));
        return mismatched;
    }

    ~Scene() {
        if (vao) {
            target.destroy();
            glDeleteVertexArrays(1, &vao);
            glDeleteBuffers(1, &vb);
            glDeleteTextures(3, tex);
            for (GLuint p : program) glDeleteProgram(p);
        }
        for (CMaterial* m : materials)
            if (m) m->Delete(1);
        for (Texture* t : textures) delete t;
        delete range.vertices;
        low->Destroy();
        delete low;
    }
};

Scene& scene() {
    static Scene s{GpuSystemOptions{}};
    return s;
}

// The device-state calls of one frame, as the recording back end lists them.
std::size_t stateCallsPerFrame() {
    GpuSystemOptions o;
    o.backend = kGpuBackendRecording;
    static std::size_t calls = [&o] {
        Scene* s = new Scene(o);
        std::size_t n = 0;
        if (s->ok) {
            GpuRecorder* r = gpuRecorderOf(c3dDevice());
            s->frame();
            r->clear();
            s->frame();
            for (const GpuRecordedCall& c : r->calls()) n += c.call != kGpuCallDraw;
        }
        delete s;
        return n;
    }();
    return calls;
}

void objectCounter(benchmark::State& state) {
    state.counters["objects"] =
        benchmark::Counter(kObjects * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void MaterialDraws(benchmark::State& state) {
    std::size_t calls = stateCallsPerFrame();
    gl_baseline::frames(state, scene(), &Scene::layerFrame, kObjects);
    objectCounter(state);
    state.counters["state_calls_per_frame"] = static_cast<double>(calls);
}
BENCHMARK(MaterialDraws)->Unit(benchmark::kMillisecond);

void DirectOpenGLDraws(benchmark::State& state) {
    Scene& s = scene();
    if (!gl_baseline::ready(state, s)) return;
    std::size_t calls = 0;
    for (auto _ : state) s.directFrame(&calls);
    state.SetItemsProcessed(state.iterations() * kObjects);
    objectCounter(state);
    state.counters["state_calls_per_frame"] = static_cast<double>(calls);
}
BENCHMARK(DirectOpenGLDraws)->Unit(benchmark::kMillisecond);

void MaterialsOverDirect(benchmark::State& state) {
    Scene& s = scene();
    if (!gl_baseline::ready(state, s)) return;
    gl_baseline::pairedFrames(
        state, [&] { s.layerFrame(); }, [&] { s.directFrame(); }, [&] { s.handBack(); });
}
BENCHMARK(MaterialsOverDirect)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace
