// The special drawers on the OpenGL device, each against the same work drawn straight to OpenGL in
// the same run: 10,000 camera-facing sprites a frame, 100 lines of screen text a frame, and a
// shadow-map pass of 1,000 meshes a frame into a colour and a depth texture with the depth bias.
// The direct paths do on the processor what the drawers do (billboard corners, glyph quads copied
// from the font) and stream the vertices as a renderer of its own would, in one buffer and as few
// draws as it likes. Every path ends with glFinish, so the card's work is in the time. Before the
// sprites and the text are timed, one frame is drawn each way and the pictures are compared (a path
// that draws something else is reported as an error); SpritesOverDirect and TextOverDirect time the
// two a frame at a time in turns, and their ratio counters are the figures to quote. The goal is at
// most 1.2 times the direct time; the benchmark reports, it asserts nothing.
#include "bench/gl_baseline.h"
#include "render/device/c3dlow.h"
#include "render/device/cameras/target_cameras.h"
#include "render/device/drawers/drawers.h"
#include "render/device/materials/material.h"
#include "render/device/textures/texture.h"
#include "tools/font_writer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 256;
constexpr int kSprites = 10000;
constexpr int kLines = 100;
constexpr int kMeshes = 1000;
const char kLine[] = "Lap 3/5  Best 1:02.374  Speed 187 km/h";  // 38 glyphs

GLuint texture2D(int width, int height, const std::uint32_t* texels, GLint filter) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    return t;
}

// Index data of quads (0, 1, 3), (0, 3, 2), as the device layer's shared quad indices.
std::vector<std::uint32_t> quadIndices(int quads) {
    std::vector<std::uint32_t> index;
    for (std::uint32_t q = 0; q < static_cast<std::uint32_t>(quads); ++q)
        for (std::uint32_t k : {0u, 1u, 3u, 0u, 3u, 2u}) index.push_back(4 * q + k);
    return index;
}

// The sprites: a 100 x 100 grid over the screen (metres: pixels / 10), each its own colour.
std::vector<BillboardParticle> spriteRecords() {
    std::vector<BillboardParticle> r(kSprites);
    for (int i = 0; i < kSprites; ++i) {
        float x = 1.28f + 2.56f * static_cast<float>(i % 100);
        float y = 1.28f + 2.56f * static_cast<float>(i / 100);
        r[static_cast<std::size_t>(i)] =
            BillboardParticle{{x / 10.0f, y / 10.0f, 0.0f}, 0.1f, 0.0f, 0.0f,
                              0xC0000000u | static_cast<std::uint32_t>(i * 2654435761u) >> 8, 0.0f};
    }
    return r;
}

struct Scene {
    C3DLow* low = nullptr;
    Texture* spriteTexture = nullptr;
    std::vector<BillboardParticle> sprites = spriteRecords();
    // The font.
    VertexBuffer* fontBuffer = nullptr;
    Texture* fontTexture = nullptr;
    CMaterial* fontMaterial = nullptr;
    GeometryRange font;
    // The shadow pass: a box mesh, its target and depth.
    VertexBuffer* boxVertices = nullptr;
    IndexBuffer* boxIndices = nullptr;
    GeometryRange box;
    Texture* shadowColour = nullptr;
    Texture* shadowDepth = nullptr;
    bool ok = false;
    // The direct paths' objects, made on their first run.
    GLuint vao = 0, vb = 0, ib = 0, spriteTex = 0, fontTex = 0, screenProgram = 0;
    GLint screenScale = -1;
    GLuint boxVao = 0, boxVb = 0, boxIb = 0, shadowProgram = 0, fbo = 0, fboColour = 0, fboDepth = 0;
    GLint shadowMatrix = -1;
    gl_baseline::Target target;  // the screen paths' back buffer
    bool glTouched = false;      // GL was called behind the layer since it last drew

    Scene() {
        low = createC3DLow();
        if (!low->Create(kSize, kSize, 32, true)) return;
        std::vector<std::uint32_t> white(16 * 16, 0xFFFFFFFFu);
        spriteTexture = low->CreateTexture(16, 16, 1, 3);
        spriteTexture->LoadLevelFromMemory(0, white.data());

        std::vector<FontVertex> glyphs = fontVertices();
        fontBuffer = low->CreateVertexBuffer(static_cast<int>(glyphs.size()), kGpuFvfXyz | gpuFvfTex(1),
                                               kBufferWriteOnly);
        void* p = nullptr;
        if (!fontBuffer->LockWhole(&p, 0)) return;
        std::memcpy(p, glyphs.data(), glyphs.size() * sizeof(FontVertex));
        fontBuffer->Unlock();
        font.vertices = fontBuffer;
        font.vertexCount = static_cast<std::uint16_t>(glyphs.size());
        fontTexture = low->CreateTexture(kFontTextureWidth, kFontTextureHeight, 1, 3);
        fontTexture->LoadLevelFromMemory(0, fontTexels().data());
        fontMaterial = low->CreateMaterial(0, nullptr, 0, 0);
        fontMaterial->SetParamInt(MP_TEX_BASE, fontTexture->handle());

        const float s = 0.5f;
        float corners[8][4];
        for (int i = 0; i < 8; ++i) {
            corners[i][0] = (i & 1) ? s : -s, corners[i][1] = (i & 2) ? s : -s, corners[i][2] = (i & 4) ? s : -s;
            std::uint32_t white32 = 0xFFFFFFFFu;
            std::memcpy(&corners[i][3], &white32, 4);
        }
        static const std::uint16_t faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                                2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
        boxVertices = low->CreateVertexBuffer(8, kGpuFvfXyz | kGpuFvfDiffuse, kBufferWriteOnly);
        boxIndices = low->CreateIndexBuffer(12, kBufferWriteOnly);
        if (!boxVertices->LockWhole(&p, 0)) return;
        std::memcpy(p, corners, sizeof corners);
        boxVertices->Unlock();
        if (!boxIndices->Lock(0, 36, &p, 0)) return;
        std::memcpy(p, faces, sizeof faces);
        boxIndices->Unlock();
        box.vertices = boxVertices;
        box.indices = boxIndices;
        box.vertexCount = 8;
        box.primitiveCount = 12;
        shadowColour = low->CreateRenderTexture(kSize, kSize);
        shadowDepth = low->CreateTexture(kSize, kSize, 1, kTextureDepth);
        ok = spriteTexture && fontMaterial && shadowColour && shadowDepth;
    }

    ~Scene() {
        if (vao) {
            target.destroy();
            glDeleteVertexArrays(1, &vao);
            glDeleteBuffers(1, &vb);
            glDeleteBuffers(1, &ib);
            glDeleteTextures(1, &spriteTex);
            glDeleteTextures(1, &fontTex);
            glDeleteProgram(screenProgram);
        }
        if (boxVao) {
            glDeleteVertexArrays(1, &boxVao);
            glDeleteBuffers(1, &boxVb);
            glDeleteBuffers(1, &boxIb);
            glDeleteProgram(shadowProgram);
            glDeleteFramebuffers(1, &fbo);
            glDeleteTextures(1, &fboColour);
            glDeleteTextures(1, &fboDepth);
        }
        if (fontMaterial) fontMaterial->Delete(1);
        delete fontTexture;
        delete fontBuffer;
        delete spriteTexture;
        delete shadowColour;
        delete shadowDepth;
        delete boxVertices;
        delete boxIndices;
        low->Destroy();
        delete low;
    }

    // The engine's camera for the sprites: world units are pixels from the top left.
    void pixelCamera() {
        Matrix44 identity, ortho;
        identity.setIdentity();
        ortho.setIdentity();
        ortho.at(0, 0) = 2.0f / kSize;
        ortho.at(1, 1) = -2.0f / kSize;
        ortho.at(2, 2) = 0.005f;
        ortho.at(3, 0) = -1.0f;
        ortho.at(3, 1) = 1.0f;
        ortho.at(3, 2) = 0.5f;
        low->SetProjectionMatrix(ortho);
        low->SetViewMatrix(identity, &identity);
        low->SetWorldMatrix(identity);
    }

    // The direct paths' screen program: pixels to clip space, the texture times the colour.
    void makeScreenPath() {
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vb);
        glBindBuffer(GL_ARRAY_BUFFER, vb);
        glGenBuffers(1, &ib);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib);
        std::vector<std::uint32_t> index = quadIndices(kSprites);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(index.size() * 4), index.data(), GL_STATIC_DRAW);
        for (GLuint l : {0u, 1u, 2u}) glEnableVertexAttribArray(l);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 20, nullptr);
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 20, reinterpret_cast<void*>(8));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
        glBindVertexArray(0);
        std::vector<std::uint32_t> white(16 * 16, 0xFFFFFFFFu);
        spriteTex = texture2D(16, 16, white.data(), GL_LINEAR);
        fontTex = texture2D(kFontTextureWidth, kFontTextureHeight, fontTexels().data(), GL_NEAREST);
        // Rows top first, as the layer keeps its back buffer.
        screenProgram = gl_baseline::makeProgram(
            "#version 330 core\nlayout(location=0) in vec2 p; layout(location=1) in vec4 c;"
            "layout(location=2) in vec2 t; uniform vec2 k; out vec4 vc; out vec2 vt;"
            "void main() { gl_Position = vec4(p.x * k.x - 1.0, p.y * k.y - 1.0, 0.0, 1.0); vc = c; vt = t; }\n",
            "#version 330 core\nuniform sampler2D s; in vec4 vc; in vec2 vt; out vec4 o;"
            "void main() { o = texture(s, vt) * vc; }\n");
        screenScale = glGetUniformLocation(screenProgram, "k");
        target.make(kSize, kSize);
    }

    // The layer is told that GL was called behind it.
    void handBack() {
        c3dDevice()->InvalidateStateCache();
        glTouched = false;
    }

    // The back buffer of the direct paths' own, states of their own.
    void directScreenStates() {
        if (!vao) makeScreenPath();
        glTouched = true;
        gl_baseline::plainStates(target);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquation(GL_FUNC_ADD);
        glActiveTexture(GL_TEXTURE0);
        glBindSampler(0, 0);
        glUseProgram(screenProgram);
        glUniform2f(screenScale, 2.0f / kSize, 2.0f / kSize);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vb);
    }

    void makeShadowPath() {
        glGenVertexArrays(1, &boxVao);
        glBindVertexArray(boxVao);
        glGenBuffers(1, &boxVb);
        glBindBuffer(GL_ARRAY_BUFFER, boxVb);
        void* p = nullptr;
        boxVertices->LockWhole(&p, 1);
        glBufferData(GL_ARRAY_BUFFER, 8 * 16, p, GL_STATIC_DRAW);
        boxVertices->Unlock();
        glGenBuffers(1, &boxIb);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, boxIb);
        boxIndices->Lock(0, 36, &p, 1);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, 72, p, GL_STATIC_DRAW);
        boxIndices->Unlock();
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<void*>(12));
        glBindVertexArray(0);
        shadowProgram = gl_baseline::makeProgram("#version 330 core\nlayout(location=0) in vec3 p; layout(location=1) in vec4 c;"
                                "uniform mat4 m; out vec4 vc; void main() { gl_Position = m * vec4(p, 1.0); vc = c; }\n",
                                "#version 330 core\nin vec4 vc; out vec4 o; void main() { o = vc; }\n");
        shadowMatrix = glGetUniformLocation(shadowProgram, "m");
        glGenTextures(1, &fboColour);
        glBindTexture(GL_TEXTURE_2D, fboColour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenTextures(1, &fboDepth);
        glBindTexture(GL_TEXTURE_2D, fboDepth);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kSize, kSize, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                     nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fboColour, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, fboDepth, 0);
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

// Where the casters of the shadow pass stand: a 40 x 25 grid on the ground, a little apart.
Matrix44 casterWorld(int i) {
    Matrix44 m;
    m.setIdentity();
    m.at(3, 0) = -9.75f + 0.5f * static_cast<float>(i % 40);
    m.at(3, 1) = 0.1f * static_cast<float>(i % 7);
    m.at(3, 2) = -6.0f + 0.5f * static_cast<float>(i / 40);
    m.at(0, 0) = m.at(1, 1) = m.at(2, 2) = 0.4f;
    return m;
}
constexpr TargetBox kShadowBox{-10.0f, 10.0f, -1.0f, 2.0f, -7.0f, 7.0f};

struct ScreenVertex2D {
    float x, y;
    std::uint32_t colour;
    float s, t;
};

// A drawer's two paths over the shared scene, as gl_baseline pairs them: the layer's frame, the
// direct one, and their pictures compared once before any timing.
struct ScreenPaths {
    Scene& s;
    void (*layerDraws)(Scene&);
    // Fills the vertices of a frame and returns the texture they are drawn with.
    GLuint (*directVertices)(Scene&, std::vector<ScreenVertex2D>&);
    long items;  // drawn a frame
    std::vector<ScreenVertex2D> v = {};
    bool ok = s.ok;
    long mismatched = -1;
    double drawn = 0;
    int skipped = 0;

    void layerFrame() {
        if (s.glTouched) s.handBack();
        skipped += s.low->BeginFrame() == 0;
        s.low->Clear(true, true, 0xFF000000u);
        layerDraws(s);
        s.low->EndFrame();
        glFinish();
    }
    void directFrame() {
        s.directScreenStates();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLuint texture = directVertices(s, v);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof v[0]), v.data(), GL_STREAM_DRAW);
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(v.size() / 4 * 6), GL_UNSIGNED_INT, nullptr);
        glFinish();
    }
    long compare() {
        if (mismatched >= 0) return mismatched;
        layerFrame();
        std::vector<std::uint32_t> layer = gl_baseline::readBackBuffer(c3dDevice());
        directFrame();
        std::vector<std::uint32_t> direct = s.target.read();
        mismatched = static_cast<long>(gl_baseline::differingPixels(layer, direct, 2));
        drawn = static_cast<double>(gl_baseline::drawnPixels(direct));
        return mismatched;
    }
};

// --- Sprites --------------------------------------------------------------------------------------
void spriteDraws(Scene& s) {
    static SpriteMaterial material;
    material.texture = s.spriteTexture;
    material.flags = kSpriteOwnColour | kSpriteOwnSize | kSpriteUnlit;
    s.pixelCamera();
    s.low->SetBlendMode(2, 1);
    s.low->SpriteBatchBegin(&material);
    s.low->SpriteBatchAddBillboards(s.sprites.data(), kSprites);
    s.low->SpriteBatchEnd();
    s.low->ResetBlend();
}

// The camera-facing corners, as the batch builds them (the camera looks down the view's z), with
// pixel centres on whole coordinates as the layer puts them.
GLuint spriteVertices(Scene& s, std::vector<ScreenVertex2D>& v) {
    v.resize(4 * kSprites);
    for (int i = 0; i < kSprites; ++i) {
        const BillboardParticle& b = s.sprites[static_cast<std::size_t>(i)];
        float x = 10.0f * b.position.x + 0.5f, y = 10.0f * b.position.y + 0.5f, h = 10.0f * b.size;
        ScreenVertex2D* q = &v[4 * static_cast<std::size_t>(i)];
        q[0] = {x - h, y - h, b.colour, 0, 0};
        q[1] = {x + h, y - h, b.colour, 1, 0};
        q[2] = {x - h, y + h, b.colour, 0, 1};
        q[3] = {x + h, y + h, b.colour, 1, 1};
    }
    return s.spriteTex;
}

ScreenPaths& sprites() {
    static ScreenPaths p{scene(), spriteDraws, spriteVertices, kSprites};
    return p;
}


// --- Screen text ----------------------------------------------------------------------------------
void textDraws(Scene& s) {
    s.low->SetBlendMode(2, 1);
    s.low->SetFontTexture(&s.font, s.fontMaterial);
    s.low->SetTextMode(2);
    for (int line = 0; line < kLines; ++line)
        s.low->DrawText(kLine, 2.0f + static_cast<float>(line % 2) * 20.0f, static_cast<float>(line % 32) * 8.0f,
                        0xFFFFFFFFu, 1.0f);
    s.low->ResetBlend();
}

// The glyph quads copied from the font with the pen, as the text queue does.
GLuint textVertices(Scene& s, std::vector<ScreenVertex2D>& v) {
    static const std::vector<FontVertex> glyphs = fontVertices();
    const int perLine = static_cast<int>(std::strlen(kLine));
    v.resize(static_cast<std::size_t>(4 * perLine * kLines));
    ScreenVertex2D* out = v.data();
    for (int line = 0; line < kLines; ++line) {
        float pen = 2.0f + static_cast<float>(line % 2) * 20.0f, y = static_cast<float>(line % 32) * 8.0f;
        for (const char* c = kLine; *c; ++c) {
            const FontVertex* g = &glyphs[4 * static_cast<std::size_t>(static_cast<unsigned char>(*c))];
            for (int k = 0; k < 4; ++k) *out++ = {pen + g[k].x, y + g[k].y, 0xFFFFFFFFu, g[k].u, g[k].v};
            pen += g[1].x;
        }
    }
    return s.fontTex;
}

ScreenPaths& text() {
    static ScreenPaths p{scene(), textDraws, textVertices, kLines};
    return p;
}

// Each drawer's layer frames, direct frames, and the two in turns.
template <ScreenPaths& (*Paths)()> void layerFrames(benchmark::State& state) {
    ScreenPaths& p = Paths();
    gl_baseline::frames(state, p, &ScreenPaths::layerFrame, p.items);
    state.counters["skipped"] = p.skipped;
}

template <ScreenPaths& (*Paths)()> void directFrames(benchmark::State& state) {
    ScreenPaths& p = Paths();
    gl_baseline::frames(state, p, &ScreenPaths::directFrame, p.items);
}

template <ScreenPaths& (*Paths)()> void inTurns(benchmark::State& state) {
    ScreenPaths& p = Paths();
    if (!gl_baseline::ready(state, p)) return;
    gl_baseline::pairedFrames(
        state, [&] { p.layerFrame(); }, [&] { p.directFrame(); }, [&] { p.s.handBack(); });
}

// --- The shadow-map pass --------------------------------------------------------------------------
void DeviceShadowPass(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    Matrix44 view, projection;
    ShadowPass pass{s.shadowColour, s.shadowDepth, kShadowBox, &view, &projection};
    if (s.glTouched) s.handBack();
    int skipped = 0;
    for (auto _ : state) {
        skipped += s.low->BeginFrame() == 0;
        s.low->SetLighting(false, false);
        s.low->BeginShadowPass(&pass);
        for (int i = 0; i < kMeshes; ++i) {
            s.low->SetWorldMatrix(casterWorld(i));
            s.low->DrawGeometry(&s.box);
        }
        s.low->EndShadowPass();
        s.low->EndFrame();
        glFinish();
    }
    state.counters["skipped"] = skipped;
    state.SetItemsProcessed(state.iterations() * kMeshes);
}

void DirectShadowPass(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    if (!s.boxVao) s.makeShadowPath();
    if (s.glTouched) s.handBack();
    // The light's camera as the layer fits it (kept from its own pass), as one column-major matrix.
    Matrix44 view, projection, viewProjection;
    ShadowPass pass{s.shadowColour, s.shadowDepth, kShadowBox, &view, &projection};
    s.low->BeginFrame();
    s.low->BeginShadowPass(&pass);
    s.low->EndShadowPass();
    s.low->EndFrame();
    s.glTouched = true;
    matrixMultiply44(&viewProjection, &view, &projection);
    glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    glViewport(0, 0, kSize, kSize);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(4.0f, 0.0005f * 16777215.0f);
    glUseProgram(s.shadowProgram);
    glBindVertexArray(s.boxVao);
    for (auto _ : state) {
        glClearColor(0.0f, 0x8F / 255.0f, 0.0f, 0x80 / 255.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int i = 0; i < kMeshes; ++i) {
            Matrix44 world = casterWorld(i), m;
            matrixMultiply44(&m, &world, &viewProjection);
            glUniformMatrix4fv(s.shadowMatrix, 1, GL_FALSE, m.m);  // row vectors: the rows are its columns
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kMeshes);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

BENCHMARK(layerFrames<sprites>)->Name("DeviceSprites")->Unit(benchmark::kMillisecond);
BENCHMARK(directFrames<sprites>)->Name("DirectSprites")->Unit(benchmark::kMillisecond);
BENCHMARK(inTurns<sprites>)->Name("SpritesOverDirect")->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(layerFrames<text>)->Name("DeviceText")->Unit(benchmark::kMillisecond);
BENCHMARK(directFrames<text>)->Name("DirectText")->Unit(benchmark::kMillisecond);
BENCHMARK(inTurns<text>)->Name("TextOverDirect")->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(DeviceShadowPass)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectShadowPass)->Unit(benchmark::kMillisecond);

}  // namespace
