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
// a GlKey; each distinct key gets one linked program, made on first use (gl_programs.cpp). The
// fixed-function constants live in one uniform block that every generated program shares, so
// switching programs uploads nothing.
//
// States reach GL by differences from what GL was last given (GlApplied); the system option
// stateCache = false sets everything before every draw.
#pragma once

#include "platform/gpu/gpu_local.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <string>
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

// The layout of the shared uniform block, mirrored in GLSL by gl_programs.cpp.
struct GlFixedBlock {
    float worldView[4][16];  // of the blend matrices; the first is in GlHot
    float normal[4][16];
    float projection[16];
    float texture[8][16];
    float lightDiffuse[8][4], lightSpecular[8][4], lightAmbient[8][4], lightPosition[8][4], lightDirection[8][4],
        lightAttenuation[8][4], lightSpot[8][4];
    float ambient[4];
    float fogColor[4];
    float fogParams[4];  // start, end, density, 1 / (end - start)
};

// The uniforms set per program (uHot): what a draw most often changes.
struct GlHot {
    float worldView[16];
    float normal[16];
    float textureFactor[4];
    float materialDiffuse[4], materialAmbient[4], materialSpecular[4], materialEmissive[4];
    float misc[4];      // alpha reference (0..255), specular power, point size
    float viewport[4];  // x, y, width, height in pixels
    float pixel[4];     // the half-pixel shift in clip units: 1 / width, 1 / height
};
static_assert(sizeof(GlHot) == 16 * 16);

struct GlProgram {
    GLuint program = 0;
    GLint hot = -1, vertexConstants = -1, pixelConstants = -1;
    GlHot hotSeen = {};
    bool hotValid = false;
    std::uint32_t constantsSeen = 0;  // the device's constant version last uploaded
    bool failed = false;
};

// Builds the key of what a draw needs; the vertex layout's facts come from the device.
struct GlVertexFacts {
    bool pretransformed, normal, diffuse, specular;
    std::uint32_t weights;       // blend weights in the vertex (0..3)
    std::uint32_t texSets;       // texture-coordinate sets present
    std::uint32_t texSizes;      // two bits per set: 0 two floats, 1 three, 2 four, 3 one
};

GlKey glMakeKey(const GpuDeviceCommon& device, const GlVertexFacts& facts);
// The program for a key: made, compiled and linked on first use; program 0 when it would not link
// (the draw is skipped, gpuShaderLog says why).
GlProgram* glProgramFor(GlDevice& device, const GlKey& key);
void glSetShaderLog(const std::string& text);
// Whether the engine's shader source compiles in its wrapper (the log says why not).
bool glCheckShader(bool vertex, const std::string& source);
void glDeletePrograms(std::unordered_map<GlKey, GlProgram, GlKeyHash>& programs);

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
    std::uint32_t samplerStates[kGpuSamplers][kGpuSamplerStateSlots] = {};
    bool samplersValid = false;
};

class GlDevice final : public GpuDeviceCommon {
public:
    GlDevice(GpuSystemCommon* system, GpuCapsProfile profile, const GpuPresentParameters& p, std::uint32_t behavior,
             bool stateCache);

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

    std::unordered_map<GlKey, GlProgram, GlKeyHash> programs;
    std::uint32_t programsMade = 0;   // programs linked since the device was made (for benchmarks)
    std::uint32_t constantsVersion = 1;
    std::unordered_map<std::uint32_t, std::string> shaderSources;  // vertex and pixel shaders by serial

private:
    bool makeCurrent();
    void bindTarget(GpuSurfaceCommon* color, GpuSurfaceCommon* depth);
    void applyRaster(bool force);
    void applyTextures(GlProgram* program, bool force);
    bool applyVertices(const GpuDrawCall& draw, GlVertexFacts* facts);
    void applyConstants(GlProgram* program);
    void uploadBuffer(GpuBufferCommon* buffer, GLenum target);
    void uploadTexture(GpuBaseTextureCommon* texture);
    void uploadSurface(GpuSurfaceCommon* surface);
    GLuint surfaceTexture(GpuSurfaceCommon* s, GLenum* target, GLint* level, GLint* face);
    void makeOwnTextures();
    void present(GLuint texture, std::uint32_t width, std::uint32_t height);

    void* context_ = nullptr;
    bool stateCache_;
    std::uint32_t shaderSerial_ = 0;
    GLuint vao_ = 0, drawFbo_ = 0, readFbo_ = 0, ubo_ = 0, upBuffer_ = 0, samplers_[kGpuSamplers] = {};
    GLuint frontTexture_ = 0, gammaTexture_ = 0, presentProgram_ = 0;
    std::uint32_t frontWidth_ = 0, frontHeight_ = 0;
    GpuGammaRamp gammaUploaded_ = {};
    bool gammaValid_ = false;
    GlFixedBlock block_ = {}, uploaded_ = {};
    GlHot hot_ = {};
    bool blockValid_ = false;
    GlApplied gl_;
    // Inputs of the uniform block as last computed, so that unchanged parts are not recomputed.
    GpuMatrix lastView_ = {}, lastProjection_ = {}, lastWorld_[4] = {};
    GpuLight lastLights_[8] = {};
    bool transformsValid_ = false, lightsValid_ = false;
    // The vertex input as last set up.
    struct VertexSetup {
        const void* layout = nullptr;
        std::uint32_t fvf = 0;
        GLuint buffers[kGpuStreams] = {};
        std::uint32_t offsets[kGpuStreams] = {}, strides[kGpuStreams] = {};
        std::int64_t base = -1;
        std::uint32_t enabled = 0;
        GLuint indices = 0;
    } vertex_;
    GlVertexFacts facts_ = {};
    GLuint activeQuery_ = 0;
    float lastVertexConstants_[kGpuVertexShaderConstants][4] = {};
    float lastPixelConstants_[kGpuPixelShaderConstants][4] = {};
};

GpuSystem* gpuCreateGlSystem(const GpuSystemOptions& options);
