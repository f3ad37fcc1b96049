// platform/gpu: what the recording back end keeps, for tests that check what the engine asked of
// the device. The back end draws nothing. It keeps every state as the OpenGL back end does (the
// same state record, the same checks, the same results, loss and reset rules included), lists
// every call that sets state or draws in the order it came, and for every draw the whole state it
// ran under. Resources keep their contents in memory, so locks, copies and captures work.
#pragma once

#include "platform/gpu/gpu.h"

#include <cstdint>
#include <vector>

// Everything a draw runs under. Pointers identify the bound objects; they are not owned.
struct GpuStateSnapshot {
    std::uint32_t renderStates[kGpuRenderStateSlots];
    std::uint32_t stageStates[kGpuStages][kGpuStageStateSlots];
    std::uint32_t samplerStates[kGpuSamplers][kGpuSamplerStateSlots];
    const GpuBaseTexture* textures[kGpuStages];
    GpuMatrix view, projection;
    GpuMatrix world[kGpuWorldMatrices];
    GpuMatrix texture[kGpuStages];
    GpuMaterial material;
    GpuLight lights[8];
    bool lightEnabled[8];
    GpuViewport viewport;
    GpuRect scissor;
    std::uint32_t fvf;
    const GpuVertexDeclaration* declaration;
    const GpuVertexBuffer* streams[kGpuStreams];
    std::uint32_t streamOffsets[kGpuStreams];
    std::uint32_t streamStrides[kGpuStreams];
    const GpuIndexBuffer* indices;
    const GpuVertexShader* vertexShader;
    const GpuPixelShader* pixelShader;
    float vertexConstants[kGpuVertexShaderConstants][4];
    float pixelConstants[kGpuPixelShaderConstants][4];
    const GpuSurface* renderTarget;
    const GpuSurface* depthStencil;
    bool softwareVertexProcessing;
    bool inScene;
};

// The calls the recorder lists. Arguments: a, b, c, d as the call's own, in its order; floats as
// their bits; objects by their address in object.
enum GpuCall : int {
    kGpuCallSetRenderState,         // a state, b value
    kGpuCallSetTextureStageState,   // a stage, b state, c value
    kGpuCallSetSamplerState,        // a sampler, b state, c value
    kGpuCallSetTexture,             // a stage, object texture
    kGpuCallSetTransform,           // a transform state
    kGpuCallSetMaterial,
    kGpuCallSetLight,               // a index, b type
    kGpuCallLightEnable,            // a index, b enable
    kGpuCallSetViewport,            // a x, b y, c width, d height
    kGpuCallSetScissorRect,         // a left, b top, c right, d bottom
    kGpuCallSetFvf,                 // a fvf
    kGpuCallSetVertexDeclaration,   // object declaration
    kGpuCallSetStreamSource,        // a stream, b offset, c stride, object buffer
    kGpuCallSetIndices,             // object buffer
    kGpuCallSetVertexShader,        // object shader
    kGpuCallSetPixelShader,         // object shader
    kGpuCallSetVertexShaderConstant,// a start, b count
    kGpuCallSetPixelShaderConstant, // a start, b count
    kGpuCallSetRenderTarget,        // a index, object surface
    kGpuCallSetDepthStencilSurface, // object surface
    kGpuCallSetSoftwareVertexProcessing, // a on
    kGpuCallSetGammaRamp,
    kGpuCallClear,                  // a flags, b colour, c z bits, d stencil
    kGpuCallBeginScene,
    kGpuCallEndScene,
    kGpuCallPresent,
    kGpuCallReset,                  // a result
    kGpuCallDraw,                   // a index into the draws
    kGpuCallStretchRect,            // object destination
    kGpuCallValidateDevice,         // a result
};

struct GpuRecordedCall {
    GpuCall call;
    std::uint32_t a, b, c, d;
    const void* object;
};

enum GpuDrawKind : int { kGpuDrawPrimitive, kGpuDrawIndexedPrimitive, kGpuDrawPrimitiveUp };

struct GpuRecordedDraw {
    GpuDrawKind kind;
    GpuPrimitiveType type;
    std::int32_t baseVertex;     // indexed draws
    std::uint32_t minIndex;      // indexed draws
    std::uint32_t vertexCount;   // indexed draws: the range the indices reach; others: vertices read
    std::uint32_t start;         // first vertex, or first index for indexed draws
    std::uint32_t primitiveCount;
    std::uint32_t stride;        // DrawPrimitiveUP
    GpuStateSnapshot state;
};

class GpuRecorder {
public:
    virtual ~GpuRecorder() = default;
    virtual const std::vector<GpuRecordedCall>& calls() const = 0;
    virtual const std::vector<GpuRecordedDraw>& draws() const = 0;
    // How many calls of a kind were listed; with a state number (SetRenderState,
    // SetTextureStageState, SetSamplerState: the state; SetTexture: the stage) only those.
    virtual std::size_t count(GpuCall call) const = 0;
    virtual std::size_t countState(GpuCall call, std::uint32_t state) const = 0;
    // Forgets the lists (the states stay).
    virtual void clear() = 0;
    // Calls and draws past the limits are counted in dropped() but not kept (defaults: a million
    // calls, a hundred thousand draws), so a long headless run cannot grow without bound.
    virtual void setLimits(std::size_t calls, std::size_t draws) = 0;
    virtual std::size_t dropped() const = 0;
    // Presents since the device was made.
    virtual std::uint32_t presentCount() const = 0;
    virtual std::uint32_t resetCount() const = 0;
};

// The recorder of a recording device; null for a device of another back end.
GpuRecorder* gpuRecorderOf(GpuDevice* device);
