// platform/gpu/gl: the OpenGL back end. Not for the engine.
//
// Targets. Every surface the device draws into is a GL texture, and the device's back buffer is
// one too; rows are stored top row first, as the engine locks and reads them, which is GL's
// bottom-up order turned over. The clip-space y of every draw is turned over to match (with the
// half-pixel shift that puts pixel centres on whole coordinates), so the winding turns too: the
// engine's clockwise front faces are GL's counter-clockwise ones here. Present draws the back
// buffer onto the window the right way up, through the gamma ramp, and keeps a copy as the front
// buffer for captures.
//
// Programs. A draw's fixed-function state (and the engine's shaders, when bound) is packed into
// a GlKey; each distinct key gets one linked program, made on first use (gl_programs.cpp). What
// changes seldom lives in one uniform block that the generated programs reading it share; what a draw
// changes (the world matrix folded into the clip transform, colours, the texture factor) is a few
// uniforms of each program's own, sent when they changed, so that a draw sends what a hand-written
// GL renderer would: a matrix and the values that moved.
//
// States reach GL by differences from what GL was last given (GlApplied); the system option
// stateCache = false sets everything before every draw. InvalidateStateCache forgets all of it.
#pragma once

#include "platform/gpu/gpu_local.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

// --- Formats and enum tables ------------------------------------------------------------------------
struct GlFormat {
    GLenum internal, format, type;
    bool compressed;
    GLint swizzle[4];
};
// How a texture of the format is kept in GL; null for formats GL cannot hold. Render targets are
// always RGBA8 (read back and converted on lock).
const GlFormat* glFormatOf(GpuFormat format, std::uint32_t usage);

extern const GLenum kGlBlend[kGpuBlendCount];
extern const GLenum kGlBlendOp[kGpuBlendOpCount];
extern const GLenum kGlCompare[kGpuCompareCount];
extern const GLenum kGlAddress[kGpuTextureAddressCount];
extern const GLenum kGlPrimitive[kGpuPrimitiveTypeCount];

// An ARGB word as RGBA floats.
inline void glColorOf(std::uint32_t argb, float* out) {
    out[0] = static_cast<float>((argb >> 16) & 255) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 255) / 255.0f;
    out[2] = static_cast<float>(argb & 255) / 255.0f;
    out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

// --- Program keys -----------------------------------------------------------------------------------
inline constexpr int kGlKeyWords = 32;

struct GlKey {
    std::uint32_t w[kGlKeyWords];
    bool operator==(const GlKey& o) const;
};

struct GlKeyHash {
    std::size_t operator()(const GlKey& k) const;
};

class GlDevice;

// The layout of the shared uniform block, mirrored in GLSL by gl_programs.cpp: what changes seldom
// (the camera, the blend matrices, texture matrices, lights, fog).
struct GlFixedBlock {
    float worldView[4][16];  // of the blend matrices; a program's first is its own uWorldView
    float normal[4][16];
    float projection[16];    // into GL's clip space (turned over, the half-pixel shift, depth -1..1)
    float texture[8][16];
    float lightDiffuse[8][4], lightSpecular[8][4], lightAmbient[8][4], lightPosition[8][4], lightDirection[8][4],
        lightAttenuation[8][4], lightSpot[8][4];
    float ambient[4];
    float fogColor[4];
    float fogParams[4];  // start, end, density, 1 / (end - start)
};

// The uniforms each program has of its own: what a draw may change. A program has only those its
// GLSL reads (the compiler drops the rest), and each goes up only when its value changed since that
// program last saw it.
enum GlUniform : int {
    kGlUClip,       // mat4: world, view, projection and GL's clip space in one
    kGlUWorldView,  // mat4
    kGlUNormal,     // mat4: the inverse transpose of the world-view
    kGlUMaterial,   // vec4[5]: diffuse, ambient, specular, emissive, (power, 0, 0, 0)
    kGlUViewport,   // vec4: x, y, width, height in pixels
    kGlUPixel,      // vec4: the half-pixel shift in clip units (1 / width, 1 / height)
    kGlUPointSize,  // float
    kGlUTFactor,    // vec4
    kGlUAlphaRef,   // float, 0..255
    kGlUniformCount
};

struct GlProgram {
    GLuint program = 0;
    GLint at[kGlUniformCount] = {};
    std::uint64_t seen[kGlUniformCount] = {};  // the serial of the value last looked at; 0 none
    // What the program holds of each uniform, so that a value that moved and came back (a material
    // drawn again after another) does not go up again.
    float held[kGlUniformCount][20] = {};
    std::uint32_t holds = 0;  // bit u: held[u] is what GL has
    // The engine's constant registers, for programs of its own shaders: how many the program reads.
    GLint vertexConstants = -1, pixelConstants = -1;
    GLsizei vertexConstantCount = 0, pixelConstantCount = 0;
    std::uint64_t vertexConstantsSeen = 0, pixelConstantsSeen = 0;
    std::uint64_t lastUsed = 0;  // the device's count of program look-ups when it was last looked up
    bool failed = false;
};

// A program as the driver's own binary, of one of the formats it offers.
struct GlProgramBinary {
    GLenum format;
    const void* bytes;
    std::size_t size;
};

// Builds the key of what a draw needs; the vertex layout's facts come from the device.
struct GlVertexFacts {
    bool pretransformed, normal, diffuse, specular;
    std::uint32_t weights;       // blend weights in the vertex (0..3)
    std::uint32_t texSets;       // texture-coordinate sets present
    std::uint32_t texSizes;      // two bits per set: 0 two floats, 1 three, 2 four, 3 one
};

// points: the draw makes points (a point list, or polygons drawn as points), which alone read the
// point size.
GlKey glMakeKey(const GpuDeviceCommon& device, const GlVertexFacts& facts, bool points);
// The program for a key: made, compiled and linked on first use; program 0 when it would not link
// (the draw is skipped, gpuShaderLog says why). kept, when given, gets the device's own copy of the
// key, which lives as long as the program.
GlProgram* glProgramFor(GlDevice& device, const GlKey& key, const GlKey** kept = nullptr);
// Makes the program of a key: from the binary when one is given and the driver takes it, else from
// its source.
GlProgram* glMakeProgram(GlDevice& device, const GlKey& key, const GlProgramBinary* binary);
// Whether a key is the fixed function's alone (no shader of the engine's, whose names last one run),
// and a hash of the source the layer generates for it.
bool glFixedKey(const GlKey& key);
std::uint64_t glFixedSourceHash(const GlKey& key);
void glSetShaderLog(const std::string& text);
// Whether the engine's shader source compiles in its wrapper (the log says why not).
bool glCheckShader(bool vertex, const std::string& source);
void glDeletePrograms(GlDevice& device);

// --- Vertex input ---------------------------------------------------------------------------------------
// What a vertex array object holds: the layout, the buffers with their offsets and strides, and
// the indices. One object is made for each distinct input and kept, as a renderer of its own keeps
// one per mesh.
struct GlVertexInput {
    const void* declaration;  // or null, with fvf
    std::uint32_t fvf;
    GLuint buffers[kGpuStreams];
    std::uint32_t offsets[kGpuStreams], strides[kGpuStreams];
    GLuint indices;
    bool operator==(const GlVertexInput& o) const;
};

static_assert(std::has_unique_object_representations_v<GlVertexInput>, "compared and hashed as bytes");

struct GlVertexInputHash {
    std::size_t operator()(const GlVertexInput& v) const;
};

struct GlVertexArray {
    GLuint name = 0;
    GlVertexFacts facts = {};
};

// --- The device -------------------------------------------------------------------------------------
// What GL was last given, so that only differences go out.
struct GlApplied {
    bool valid = false;
    GLuint program = 0;
    GLuint fboColor = 0;
    GLint fboLevel = 0, fboFace = -1;
    GLuint fboDepth = 0;
    bool depthTest = false, depthWrite = true, blend = false, scissor = false, cull = false, alphaToCoverage = false;
    GLenum depthFunc = GL_LESS, cullFace = GL_BACK;
    GLenum blendSrc = GL_ONE, blendDst = GL_ZERO, blendOp = GL_FUNC_ADD;
    std::uint32_t blendFactor = 0xFFFFFFFFu;
    std::uint32_t colorMask = 0xF;
    GpuViewport viewport = {};
    GpuRect scissorRect = {};
    float depthBias = 0.0f, slopeBias = 0.0f;
    GLenum fillMode = GL_FILL;
    GLuint textures[16] = {};
    GLuint activeUnit = ~0u;
    std::uint32_t samplerStates[kGpuSamplers][kGpuSamplerStateSlots] = {};
    bool samplersValid = false;
};

class GlDevice final : public GpuDeviceCommon {
public:
    GlDevice(GpuSystemCommon* system, GpuCapsProfile profile, const GpuPresentParameters& p, std::uint32_t behavior,
             const GpuSystemOptions& options);

    bool backendStart() override;
    void backendStop() override;
    GpuResult backendDraw(const GpuDrawCall& draw) override;
    GpuResult backendClear(std::uint32_t rectCount, const GpuRect* rects, std::uint32_t flags, std::uint32_t color,
                           float z, std::uint32_t stencil) override;
    GpuResult backendPresent() override;
    GpuResult backendReset() override;
    GpuResult backendStretchRect(GpuSurfaceCommon* source, const GpuRect& sourceRect, GpuSurfaceCommon* destination,
                                 const GpuRect& destinationRect, GpuTextureFilter filter) override;
    GpuResult backendReadSurface(GpuSurfaceCommon* surface) override;
    GpuResult backendFrontBuffer(GpuSurfaceCommon* destination) override;
    GpuResult backendCompile(GpuResourceLink* shader, bool vertex) override;
    void backendQuery(GpuQueryCommon* query, std::uint32_t issue) override;
    GpuResult backendQueryResult(GpuQueryCommon* query, std::uint32_t* count, bool flush) override;
    void backendCreated(GpuResourceLink* resource) override;
    void backendDestroyed(GpuResourceLink* resource) override;
    void backendPreLoad(GpuResourceLink* resource) override;
    void backendInvalidate() override;
    GpuProgramCounts backendProgramCounts() const override {
        return {programsMade, programsFromBinaries, programsAtStart};
    }

    std::unordered_map<GlKey, GlProgram, GlKeyHash> programs;
    // The programs looked up last, in slots chosen by a few of their key's words: draws that switch
    // between a handful of programs find theirs without hashing the key.
    struct RecentProgram {
        const GlKey* key = nullptr;
        GlProgram* program = nullptr;
    };
    RecentProgram recentPrograms[16];
    // The programs of the shapes met last (GpuDeviceCommon::programShape), in slots chosen by the
    // shape: a draw whose states were all met before finds its program without its key being made.
    struct ShapedProgram {
        std::uint64_t shape = 0;
        GlVertexFacts facts = {};
        bool points = false;
        const GlKey* key = nullptr;
        GlProgram* program = nullptr;
    };
    ShapedProgram shapedPrograms[64];
    std::uint32_t programsMade = 0;          // programs compiled from source since the device was made
    std::uint32_t programsFromBinaries = 0;  // programs taken from the driver's binaries
    std::uint32_t programsAtStart = 0;       // of both, those the program cache made at the start
    std::uint64_t programUses = 0;
    bool programBinaries = false;  // the driver offers binary formats and hands binaries out
    std::unordered_map<std::uint32_t, std::string> shaderSources;  // vertex and pixel shaders by serial

private:
    bool makeCurrent();
    // The context's states that the device sets once and relies on.
    void setBaseline();
    // gl_program_cache.cpp: the programs of earlier runs made at the start, and this run's kept.
    void loadPrograms();
    void savePrograms();
    void bindTarget(GpuSurfaceCommon* color, GpuSurfaceCommon* depth);
    void applyRaster(bool force);
    void applyTextures(bool force);
    void activeUnit(GLuint unit);
    // gl_vertices.cpp
    const GlVertexArray* applyVertices(const GpuDrawCall& draw, GLint* first);
    GLuint upload(const GpuDrawCall& draw, GLint* first);
    void uploadBuffer(GpuBufferCommon* buffer);
    void dropVertexArrays(GLuint buffer, const void* declaration, bool all);
    // gl_constants.cpp
    void applyUniforms(GlProgram* program, const GlKey& key);
    void updateCamera();
    void updateBlock(const GlKey& key);
    const float* uniformValue(int uniform);
    void forgetUniforms();
    // gl_resources.cpp
    void uploadTexture(GpuBaseTextureCommon* texture);
    void uploadSurface(GpuSurfaceCommon* surface);
    GLuint surfaceTexture(GpuSurfaceCommon* s, GLenum* target, GLint* level, GLint* face);
    void present(GLuint texture, std::uint32_t width, std::uint32_t height);

    void* context_ = nullptr;
    bool stateCache_;
    bool programCache_, binariesAllowed_;
    bool cacheCurrent_ = false;  // the cache file holds what this run has made
    std::uint32_t shaderSerial_ = 0;
    GLuint drawFbo_ = 0, readFbo_ = 0, ubo_ = 0, samplers_[kGpuSamplers] = {};
    GLuint frontTexture_ = 0, gammaTexture_ = 0, presentProgram_ = 0;
    std::uint32_t frontWidth_ = 0, frontHeight_ = 0;
    GpuGammaRamp gammaUploaded_ = {};
    bool gammaValid_ = false;
    GlApplied gl_;
    bool rasterApplied_ = false;  // gl_'s raster states are the state's (a clear changes some behind them)
    // The program of the last draw and the key and vertex facts it was found by.
    void findProgram(const GlVertexFacts& facts, bool points);
    GlProgram* program_ = nullptr;
    const GlKey* key_ = nullptr;
    GlVertexFacts keyFacts_ = {};
    bool keyPoints_ = false;

    // The vertex input: an object for each input met, the one bound, and the buffer that draws from
    // the engine's memory fill, written on from draw to draw and given afresh when full.
    std::unordered_map<GlVertexInput, GlVertexArray, GlVertexInputHash> vertexArrays_;
    GlVertexInput boundInput_ = {};
    const GlVertexArray* boundArray_ = nullptr;
    GLuint upBuffer_ = 0, emptyArray_ = 0;  // the latter for the present, which reads no vertices
    std::uint32_t upSize_ = 0, upUsed_ = 0;

    // The uniform values as last worked out. Each value has a serial that advances when it changes;
    // those that follow the transforms are worked out only when a program reads them.
    GlFixedBlock block_ = {}, uploaded_ = {};
    bool blockValid_ = false, blockDirty_ = true;
    std::uint64_t serials_ = 0;  // the last serial given
    std::uint64_t serial_[kGlUniformCount] = {}, computed_[kGlUniformCount] = {};
    float values_[kGlUniformCount][20] = {};
    GpuMatrix viewProjection_ = {};  // view, projection and GL's clip space
    GpuMatrix lastView_ = {}, lastProjection_ = {}, lastWorld_[kGpuWorldMatrices] = {};
    GpuViewport lastViewport_ = {};
    GpuMaterial lastMaterial_ = {};
    // Texture factor, alpha reference, point size; ambient, fog colour, fog start, end and density.
    std::uint32_t lastWords_[8] = {};
    bool cameraValid_ = false, blendValid_ = false, wordsValid_ = false, materialValid_ = false;
    std::uint64_t vertexConstantsSerial_ = 1, pixelConstantsSerial_ = 1;
    GLuint activeQuery_ = 0;
};

GpuSystem* gpuCreateGlSystem(const GpuSystemOptions& options);
