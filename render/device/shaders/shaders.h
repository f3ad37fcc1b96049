// render/device: vertex and pixel programs, the shader constants and the vertex declarations.
//
// Programs. Six vertex programs are built into the program (builtin_programs.cpp): the four
// skinning programs "skinmesh1_diffenvmap.vsh" to "skinmesh4_diffenvmap.vsh" and the two prelit
// specular ones. Every other program is a file of the shader folder, "system\shaders\<name>",
// read through the file layer (so the archive and the overlay serve it too) and handed to the GPU
// layer, which compiles it. All of them are GLSL in the GPU layer's one convention
// (platform/gpu/gpu_shaders.h): the constant registers are c[N] and p[N] exactly as they are set
// here. A name matches a built-in program without regard to case; a program that is missing,
// does not compile or is refused by the device gives none, silently, and the classes test for it.
//
// Constants. One ShaderConstantCache, made by C3DLow::Create, holds 192 vertex and 32 pixel
// registers and the range of each written since the last upload. Classes store registers by
// value or name a derived quantity (a kind: transforms, the skinning matrices, irradiance, fog,
// the camera) that the cache computes from the device layer's state. Kinds queued by a material
// are recomputed before each draw when the change bits of the device layer say their inputs
// moved; the upload then sends each store's written range in one call and clears the bits.
//
// Declarations. C3DLow::GetVertexDeclaration builds a declaration from one or two material vertex
// formats (one stream each) and keeps it by the pair until C3DLow::Destroy.
#pragma once

#include "platform/gpu/gpu.h"

#include <cstdint>

// What ShaderConstantCache::SetKind computes (W world, V view, P projection, row vectors; T()
// transposed).
enum ShaderConstantKind : int {
    kConstWorldViewProjection = 1,        // W V P
    kConstViewProjection = 2,             // V P
    kConstWorld = 3,                      // W
    kConstWorldInverse = 4,               // W^-1
    kConstWorldInverseTransposed = 5,     // T(W^-1)
    kConstBlendMatrices = 6,              // three registers (columns 0..2) per blend matrix in use
    kConstViewProjectionTransposed = 7,   // T(V P)
    kConstWorldViewProjectionTransposed = 8,  // T(W V P)
    kConstIrradiance = 9,                 // red, green and blue irradiance matrices
    kConstFog = 10,                       // 1 / (end - start), end / (end - start)
    kConstViewColumn = 11,                // the third column of V
    kConstWorldView = 12,                 // W V
    kConstWorldViewTransposed = 13,       // T(W V)
    kConstProjection = 14,                // P
    kConstProjectionTransposed = 15,      // T(P)
    kConstCameraPosition = 16,            // the translation row of V^-1, w = 1
};

inline constexpr int kVertexConstantRegisters = 192;
inline constexpr int kPixelConstantRegisters = 32;
inline constexpr int kQueuedConstantKinds = 192;

class ShaderConstantCache {
public:
    ShaderConstantCache();

    // After every device creation and reset; the stores, ranges and queue stay as they are.
    void Reset();
    void SetVS(int reg, float x, float y, float z, float w);
    void SetVSVector(int reg, const float* v);
    void SetPS(int reg, float x, float y, float z, float w);
    // Computes the kind into the vertex store from reg on; the registers it counts (even when it
    // writes nothing). With queue, the kind is recomputed by each upload whose change bits need it.
    int SetKind(int reg, int kind, bool queue);
    // Before every draw (C3DLow::DrawGeometry).
    void Upload();
    // Clears the change bits and sends both written ranges.
    void Flush();
    // C3DLow::BeginMaterial.
    void ClearQueue() { queued_ = 0; }

    const float* vertexRegister(int reg) const { return vs_[reg]; }
    const float* pixelRegister(int reg) const { return ps_[reg]; }
    int queuedCount() const { return queued_; }
    void vertexRange(int* lowest, int* highest) const {
        *lowest = vsLow_;
        *highest = vsHigh_;
    }

private:
    struct Queued {
        std::int32_t reg, kind;
    };
    // The four floats of register reg, or null for a register outside the store.
    float* vertexStore(int reg);
    void writeMatrix(int reg, const float* m16, bool transposed);

    float vs_[kVertexConstantRegisters][4] = {};
    float ps_[kPixelConstantRegisters][4] = {};
    std::int32_t vsLow_ = -1, vsHigh_ = -2;
    std::int32_t psLow_ = -1, psHigh_ = -2;
    Queued queue_[kQueuedConstantKinds] = {};
    std::int32_t queued_ = 0;
};

// The cache of the device layer (null without a device).
ShaderConstantCache* shaderConstantCache();
void setShaderConstantCache(ShaderConstantCache* cache);

// Whether the device's shader versions reach major.minor.
bool SupportsVertexShader(int major, int minor);
bool SupportsPixelShader(int major, int minor);
GpuVertexShader* LoadVertexShader(const char* name);
GpuPixelShader* LoadPixelShader(const char* name);
// None is allowed.
void ReleaseShader(GpuObject* shader);

// The source of a built-in vertex program by its name (any case), or null.
const char* builtinVertexProgram(const char* name);
