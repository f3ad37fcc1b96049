// States and draws as every back end keeps them: the checks, the bindings and the state record
// that each draw runs under.
#include "platform/gpu/gpu_local.h"

#include "platform/gpu/gpu_recorder.h"

#include <cstring>

// Keeps the state record that draws run under. Each setter checks its arguments, marks the
// affected groups in changes, updates the bindings and the record, and reports the call here for
// the recorder, if there is one. Objects are kept twice, as a bound pointer that holds them and as
// a plain pointer in the record, and the two must move together. programShape is a running hash of
// the state that decides the fixed program, kept up to date term by term. Draws check their
// buffers against this state before they go to the back end.
void GpuDeviceCommon::note(GpuCall call, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                           const void* object) {
    if (recorder) static_cast<GpuRecorderImpl*>(recorder)->addCall(GpuRecordedCall{call, a, b, c, d, object});
}

namespace {
// Maps each render state to the groups it affects, built at compile time. A state in none of the
// lists keeps 0, so setting it alters the record but marks nothing.
struct RenderStateChanges {
    std::uint32_t bits[kGpuRenderStateSlots] = {};
    constexpr RenderStateChanges() {
        for (GpuRenderState s : {kGpuRsVertexBlend, kGpuRsLighting, kGpuRsNormalizeNormals, kGpuRsSpecularEnable,
                                 kGpuRsLocalViewer, kGpuRsColorVertex, kGpuRsDiffuseMaterialSource,
                                 kGpuRsSpecularMaterialSource, kGpuRsAmbientMaterialSource, kGpuRsEmissiveMaterialSource,
                                 kGpuRsFogEnable, kGpuRsFogTableMode, kGpuRsFogVertexMode, kGpuRsRangeFogEnable,
                                 kGpuRsAlphaTestEnable, kGpuRsAlphaFunc})
            bits[s] |= kGpuChangeProgram;
        for (GpuRenderState s : {kGpuRsZEnable, kGpuRsZFunc, kGpuRsZWriteEnable, kGpuRsCullMode, kGpuRsAlphaBlendEnable,
                                 kGpuRsSrcBlend, kGpuRsDestBlend, kGpuRsBlendOp, kGpuRsBlendFactor,
                                 kGpuRsColorWriteEnable, kGpuRsScissorTestEnable, kGpuRsDepthBias,
                                 kGpuRsSlopeScaleDepthBias, kGpuRsFillMode})
            bits[s] |= kGpuChangeRaster;
        // The ambient colour shares a group with the fog values. These states change numbers a
        // program reads and not the program itself, so they stay out of the shape.
        for (GpuRenderState s : {kGpuRsAmbient, kGpuRsFogColor, kGpuRsFogStart, kGpuRsFogEnd, kGpuRsFogDensity})
            bits[s] |= kGpuChangeFog;
    }
};
constexpr RenderStateChanges kRenderStateChanges;
}  // namespace

// The same table for callers elsewhere; a state beyond the last slot gives 0 instead of reading
// past the array.
std::uint32_t gpuRenderStateChanges(GpuRenderState s) { return s < kGpuRenderStateSlots ? kRenderStateChanges.bits[s] : 0; }

namespace {
// No texture counts as kind 0, so putting in or taking out a texture changes the shape just as a
// change of kind does.
std::uint32_t textureKind(const GpuBaseTexture* t) { return t ? static_cast<std::uint32_t>(t->GetType()) : 0; }
// XOR undoes itself, so applying this to the shape removes the old term and adds the new one. If
// both values are equal the result is 0 and the shape stays as it is.
std::uint64_t swapTerm(std::uint32_t slot, std::uint32_t was, std::uint32_t now) {
    return gpuShapeTerm(slot, was) ^ gpuShapeTerm(slot, now);
}
}  // namespace

// Computes the shape from nothing. It must cover exactly the inputs that the setters swap: program
// render states, stage states, texture kinds, and the lights' switches and types. An input added
// here needs the same term in its setter, or the running value drifts away from the state.
std::uint64_t GpuDeviceCommon::shapeOfState() const {
    std::uint64_t h = 0;
    for (std::uint32_t s = 0; s < kGpuRenderStateSlots; ++s)
        if (kRenderStateChanges.bits[s] & kGpuChangeProgram) h ^= gpuShapeTerm(s, state.renderStates[s]);
    for (std::uint32_t t = 0; t < kGpuStages; ++t) {
        // Every stage gets its own run of slots, so equal values in different stages give
        // different terms: state 2 of stage 1 sits at kGpuShapeStageSlot + kGpuStageStateSlots +
        // 2.
        for (std::uint32_t s = 0; s < kGpuStageStateSlots; ++s)
            h ^= gpuShapeTerm(kGpuShapeStageSlot + t * kGpuStageStateSlots + s, state.stageStates[t][s]);
        h ^= gpuShapeTerm(kGpuShapeTextureSlot + t, textureKind(state.textures[t]));
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        h ^= gpuShapeTerm(kGpuShapeLightOnSlot + i, state.lightEnabled[i] ? 1 : 0);
        h ^= gpuShapeTerm(kGpuShapeLightTypeSlot + i, state.lights[i].type);
    }
    return h;
}

// Setting a value that is already there marks nothing, but the call is still recorded.
GpuResult GpuDeviceCommon::SetRenderState(GpuRenderState s, std::uint32_t value) {
    if (s >= kGpuRenderStateSlots) return kGpuErrInvalidCall;
    std::uint32_t& slot = state.renderStates[s];
    if (slot != value) {
        changes |= kRenderStateChanges.bits[s];
        // The old value is needed to take its term out, so this must come before the slot is
        // overwritten.
        if (kRenderStateChanges.bits[s] & kGpuChangeProgram) programShape ^= swapTerm(s, slot, value);
    }
    slot = value;
    note(kGpuCallSetRenderState, s, value);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetRenderState(GpuRenderState s, std::uint32_t* value) const {
    if (s >= kGpuRenderStateSlots || !value) return kGpuErrInvalidCall;
    *value = state.renderStates[s];
    return kGpuOk;
}

// Every stage state feeds the program, so no table is needed here: any real change marks the
// program and swaps one term.
GpuResult GpuDeviceCommon::SetTextureStageState(std::uint32_t stage, GpuTextureStageState s, std::uint32_t value) {
    if (stage >= kGpuStages || s >= kGpuStageStateSlots) return kGpuErrInvalidCall;
    std::uint32_t& slot = state.stageStates[stage][s];
    if (slot != value) {
        changes |= kGpuChangeProgram;
        programShape ^= swapTerm(kGpuShapeStageSlot + stage * kGpuStageStateSlots + s, slot, value);
    }
    slot = value;
    note(kGpuCallSetTextureStageState, stage, s, value);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetTextureStageState(std::uint32_t stage, GpuTextureStageState s,
                                                std::uint32_t* value) const {
    if (stage >= kGpuStages || s >= kGpuStageStateSlots || !value) return kGpuErrInvalidCall;
    *value = state.stageStates[stage][s];
    return kGpuOk;
}

// Besides the general mark, one bit per sampler tells which of them changed: sampler 3 sets the
// bit with value 8.
GpuResult GpuDeviceCommon::SetSamplerState(std::uint32_t sampler, GpuSamplerState s, std::uint32_t value) {
    if (sampler >= kGpuSamplers || s >= kGpuSamplerStateSlots) return kGpuErrInvalidCall;
    if (state.samplerStates[sampler][s] != value) {
        changes |= kGpuChangeSamplers;
        samplerChanges |= 1u << sampler;
    }
    state.samplerStates[sampler][s] = value;
    note(kGpuCallSetSamplerState, sampler, s, value);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetSamplerState(std::uint32_t sampler, GpuSamplerState s, std::uint32_t* value) const {
    if (sampler >= kGpuSamplers || s >= kGpuSamplerStateSlots || !value) return kGpuErrInvalidCall;
    *value = state.samplerStates[sampler][s];
    return kGpuOk;
}

GpuResult GpuDeviceCommon::SetTexture(std::uint32_t stage, GpuBaseTexture* texture) {
    if (stage >= kGpuStages) return kGpuErrInvalidCall;
    // Textures in system or scratch memory cannot be sampled from, so they are refused before any
    // state changes.
    if (texture && (texture->GetPool() == kGpuPoolSystemMem || texture->GetPool() == kGpuPoolScratch))
        return kGpuErrInvalidCall;
    // A stage's program follows whether it has a texture and of which kind, not which one.
    const GpuBaseTexture* old = state.textures[stage];
    if (old != texture) {
        std::uint32_t was = textureKind(old), now = textureKind(texture);
        if (was != now) {
            changes |= kGpuChangeProgram;
            programShape ^= swapTerm(kGpuShapeTextureSlot + stage, was, now);
        }
    }
    // The binding takes hold of the new texture and lets go of the old one. The kinds were
    // compared above, while the old texture was still held.
    gpuRebind(boundTextures[stage], texture);
    state.textures[stage] = texture;
    // One bit per stage that has a texture: binding to stage 2 sets the bit with value 4, and
    // binding null there clears it.
    textureStages = texture ? textureStages | 1u << stage : textureStages & ~(1u << stage);
    note(kGpuCallSetTexture, stage, 0, 0, 0, texture);
    return kGpuOk;
}

// An empty stage is not an error: the call succeeds with null. Otherwise the caller gets a
// reference it must release.
GpuResult GpuDeviceCommon::GetTexture(std::uint32_t stage, GpuBaseTexture** texture) {
    if (stage >= kGpuStages || !texture) return kGpuErrInvalidCall;
    *texture = boundTextures[stage];
    if (*texture) (*texture)->AddRef();
    return kGpuOk;
}

namespace {
// Finds the matrix for a transform number: view, projection, one per texture stage or one of the
// world matrices. Numbers outside those ranges give null, which both callers turn into an error.
GpuMatrix* transformSlot(GpuStateSnapshot& s, std::uint32_t t) {
    if (t == kGpuTsView) return &s.view;
    if (t == kGpuTsProjection) return &s.projection;
    if (t >= kGpuTsTexture0 && t < kGpuTsTexture0 + kGpuStages) return &s.texture[t - kGpuTsTexture0];
    if (t >= kGpuTsWorld && t < kGpuTsWorld + kGpuWorldMatrices) return &s.world[t - kGpuTsWorld];
    return nullptr;
}
}  // namespace

GpuResult GpuDeviceCommon::SetTransform(std::uint32_t t, const GpuMatrix* matrix) {
    GpuMatrix* slot = transformSlot(state, t);
    if (!slot || !matrix) return kGpuErrInvalidCall;
    *slot = *matrix;
    if (t >= kGpuTsTexture0 && t < kGpuTsTexture0 + kGpuStages) changes |= kGpuChangeTextureMatrices;
    if (t == kGpuTsView || t == kGpuTsProjection) changes |= kGpuChangeCamera;
    if (t == kGpuTsWorld) changes |= kGpuChangeWorld;
    // The recorder gets the transform's number but not the matrix.
    note(kGpuCallSetTransform, t);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetTransform(std::uint32_t t, GpuMatrix* matrix) const {
    // The cast lets the getter share transformSlot with the setter; the matrix is only read
    // through it.
    const GpuMatrix* slot = transformSlot(const_cast<GpuStateSnapshot&>(state), t);
    if (!slot || !matrix) return kGpuErrInvalidCall;
    *matrix = *slot;
    return kGpuOk;
}

GpuResult GpuDeviceCommon::SetMaterial(const GpuMaterial* material) {
    if (!material) return kGpuErrInvalidCall;
    state.material = *material;
    changes |= kGpuChangeMaterial;
    note(kGpuCallSetMaterial);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetMaterial(GpuMaterial* material) const {
    if (!material) return kGpuErrInvalidCall;
    *material = state.material;
    return kGpuOk;
}

// Indices are limited by the capabilities. Directional lights have no range, so theirs is not
// checked.
GpuResult GpuDeviceCommon::SetLight(std::uint32_t index, const GpuLight* light) {
    if (index >= caps.maxActiveLights || !light || light->type < kGpuLightPoint || light->type > kGpuLightDirectional)
        return kGpuErrInvalidCall;
    // Written as a negated comparison so that a range that is not a number fails too.
    if (light->type != kGpuLightDirectional && !(light->range >= 0.0f)) return kGpuErrInvalidCall;
    // The old type is read from the record, so the swap has to come before the new light is
    // stored.
    programShape ^= swapTerm(kGpuShapeLightTypeSlot + index, state.lights[index].type, light->type);
    state.lights[index] = *light;
    changes |= kGpuChangeLights | kGpuChangeProgram;  // the program follows the lights' types
    note(kGpuCallSetLight, index, light->type);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetLight(std::uint32_t index, GpuLight* light) const {
    if (index >= caps.maxActiveLights || !light) return kGpuErrInvalidCall;
    *light = state.lights[index];
    return kGpuOk;
}

GpuResult GpuDeviceCommon::LightEnable(std::uint32_t index, bool enable) {
    if (index >= caps.maxActiveLights) return kGpuErrInvalidCall;
    // The switch goes in as 0 or 1, the same values shapeOfState uses; other values would make the
    // two hashes disagree.
    programShape ^= swapTerm(kGpuShapeLightOnSlot + index, state.lightEnabled[index] ? 1 : 0, enable ? 1 : 0);
    state.lightEnabled[index] = enable;
    changes |= kGpuChangeLights | kGpuChangeProgram;
    note(kGpuCallLightEnable, index, enable);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetLightEnable(std::uint32_t index, bool* enable) const {
    if (index >= caps.maxActiveLights || !enable) return kGpuErrInvalidCall;
    *enable = state.lightEnabled[index];
    return kGpuOk;
}

GpuResult GpuDeviceCommon::SetViewport(const GpuViewport* v) {
    // A viewport needs a bound target to be measured against. The depth range must run upwards
    // within 0 to 1, and the negated test also refuses values that are not numbers.
    if (!v || !boundTarget || v->width == 0 || v->height == 0 || v->x + v->width > boundTarget->desc.width ||
        v->y + v->height > boundTarget->desc.height || v->x > boundTarget->desc.width ||
        v->y > boundTarget->desc.height || !(v->minZ >= 0.0f && v->maxZ <= 1.0f && v->minZ <= v->maxZ))
        return kGpuErrInvalidCall;
    state.viewport = *v;
    changes |= kGpuChangeCamera | kGpuChangeRaster;
    note(kGpuCallSetViewport, v->x, v->y, v->width, v->height);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetViewport(GpuViewport* v) const {
    if (!v) return kGpuErrInvalidCall;
    *v = state.viewport;
    return kGpuOk;
}

GpuResult GpuDeviceCommon::SetScissorRect(const GpuRect* r) {
    // Empty rectangles are allowed, and the rectangle is not compared with the target.
    // SetRenderTarget replaces it with the whole of the new target.
    if (!r || r->left > r->right || r->top > r->bottom) return kGpuErrInvalidCall;
    state.scissor = *r;
    changes |= kGpuChangeRaster;
    // The recorder keeps unsigned values, so a negative edge wraps: -1 is recorded as 4294967295.
    note(kGpuCallSetScissorRect, static_cast<std::uint32_t>(r->left), static_cast<std::uint32_t>(r->top),
         static_cast<std::uint32_t>(r->right), static_cast<std::uint32_t>(r->bottom));
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetScissorRect(GpuRect* r) const {
    if (!r) return kGpuErrInvalidCall;
    *r = state.scissor;
    return kGpuOk;
}

// A vertex format and a declaration exclude each other: setting a format other than 0 drops the
// declaration, and SetVertexDeclaration clears the format. A format of 0 leaves a bound
// declaration in place.
GpuResult GpuDeviceCommon::SetFVF(std::uint32_t fvf) {
    // The stride is worked out again only when the format changes, because fvfStride belongs to
    // the format in the record.
    std::uint32_t stride = fvf == state.fvf ? fvfStride : gpuFvfStride(fvf);
    if (fvf && stride == 0) return kGpuErrInvalidCall;
    if (state.fvf != fvf) changes |= kGpuChangeVertexInput;
    state.fvf = fvf;
    fvfStride = stride;
    if (fvf) {
        gpuRebind(boundDeclaration, static_cast<GpuDeclarationCommon*>(nullptr));
        state.declaration = nullptr;
    }
    note(kGpuCallSetFvf, fvf);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetFVF(std::uint32_t* fvf) const {
    if (!fvf) return kGpuErrInvalidCall;
    *fvf = state.fvf;
    return kGpuOk;
}

// Null unbinds the declaration but brings back no earlier format, since that was cleared when the
// declaration was set. Draws then fail until one of the two is set.
GpuResult GpuDeviceCommon::SetVertexDeclaration(GpuVertexDeclaration* declaration) {
    auto* d = static_cast<GpuDeclarationCommon*>(declaration);
    if (boundDeclaration != d) changes |= kGpuChangeVertexInput;
    gpuRebind(boundDeclaration, d);
    state.declaration = d;
    // fvfStride must go to 0 with the format, as SetFVF trusts it whenever the format it is given
    // equals the one in the record.
    if (d) state.fvf = fvfStride = 0;
    note(kGpuCallSetVertexDeclaration, 0, 0, 0, 0, d);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetVertexDeclaration(GpuVertexDeclaration** declaration) {
    if (!declaration) return kGpuErrInvalidCall;
    *declaration = boundDeclaration;
    if (boundDeclaration) boundDeclaration->AddRef();
    return kGpuOk;
}

// The offset must lie inside the buffer, but with a null buffer it is not checked. A stride of 0
// is accepted here and refused later by checkStreams.
GpuResult GpuDeviceCommon::SetStreamSource(std::uint32_t stream, GpuVertexBuffer* buffer, std::uint32_t offset,
                                           std::uint32_t stride) {
    auto* b = static_cast<GpuVertexBufferCommon*>(buffer);
    if (stream >= kGpuStreams || stride > caps.maxStreamStride || (b && offset >= b->size)) return kGpuErrInvalidCall;
    // Offset and stride count as vertex input as well, so moving within the same buffer marks a
    // change.
    if (boundStreams[stream] != b || state.streamOffsets[stream] != offset || state.streamStrides[stream] != stride)
        changes |= kGpuChangeVertexInput;
    gpuRebind(boundStreams[stream], b);
    state.streams[stream] = b;
    state.streamOffsets[stream] = offset;
    state.streamStrides[stream] = stride;
    note(kGpuCallSetStreamSource, stream, offset, stride, 0, b);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetStreamSource(std::uint32_t stream, GpuVertexBuffer** buffer, std::uint32_t* offset,
                                           std::uint32_t* stride) {
    if (stream >= kGpuStreams || !buffer || !offset || !stride) return kGpuErrInvalidCall;
    *buffer = boundStreams[stream];
    if (*buffer) (*buffer)->AddRef();
    *offset = state.streamOffsets[stream];
    *stride = state.streamStrides[stream];
    return kGpuOk;
}

GpuResult GpuDeviceCommon::SetIndices(GpuIndexBuffer* indices) {
    auto* b = static_cast<GpuIndexBufferCommon*>(indices);
    if (boundIndices != b) changes |= kGpuChangeVertexInput;
    gpuRebind(boundIndices, b);
    state.indices = b;
    note(kGpuCallSetIndices, 0, 0, 0, 0, b);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetIndices(GpuIndexBuffer** indices) {
    if (!indices) return kGpuErrInvalidCall;
    *indices = boundIndices;
    if (boundIndices) boundIndices->AddRef();
    return kGpuOk;
}

// Null unbinds the shader. The program is marked as changed on every call, even if the same shader
// is set again.
GpuResult GpuDeviceCommon::SetVertexShader(GpuVertexShader* shader) {
    auto* s = static_cast<GpuVertexShaderCommon*>(shader);
    gpuRebind(boundVertexShader, s);
    state.vertexShader = s;
    changes |= kGpuChangeProgram;
    note(kGpuCallSetVertexShader, 0, 0, 0, 0, s);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetVertexShader(GpuVertexShader** shader) {
    if (!shader) return kGpuErrInvalidCall;
    *shader = boundVertexShader;
    if (boundVertexShader) boundVertexShader->AddRef();
    return kGpuOk;
}

GpuResult GpuDeviceCommon::SetPixelShader(GpuPixelShader* shader) {
    auto* s = static_cast<GpuPixelShaderCommon*>(shader);
    gpuRebind(boundPixelShader, s);
    state.pixelShader = s;
    changes |= kGpuChangeProgram;
    note(kGpuCallSetPixelShader, 0, 0, 0, 0, s);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetPixelShader(GpuPixelShader** shader) {
    if (!shader) return kGpuErrInvalidCall;
    *shader = boundPixelShader;
    if (boundPixelShader) boundPixelShader->AddRef();
    return kGpuOk;
}

// Start and count are in registers of four floats, 16 bytes each, so a count of 3 copies 48 bytes.
GpuResult GpuDeviceCommon::SetVertexShaderConstantF(std::uint32_t start, const float* data, std::uint32_t count) {
    // Subtracting start from the limit, after start itself has been checked, avoids the sum start
    // + count, which could wrap round and pass.
    if (!data || start > kGpuVertexShaderConstants || count > kGpuVertexShaderConstants - start)
        return kGpuErrInvalidCall;
    std::memcpy(state.vertexConstants[start], data, count * 16);
    changes |= kGpuChangeVertexConstants;
    note(kGpuCallSetVertexShaderConstant, start, count);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetVertexShaderConstantF(std::uint32_t start, float* data, std::uint32_t count) const {
    if (!data || start > kGpuVertexShaderConstants || count > kGpuVertexShaderConstants - start)
        return kGpuErrInvalidCall;
    std::memcpy(data, state.vertexConstants[start], count * 16);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::SetPixelShaderConstantF(std::uint32_t start, const float* data, std::uint32_t count) {
    if (!data || start > kGpuPixelShaderConstants || count > kGpuPixelShaderConstants - start)
        return kGpuErrInvalidCall;
    std::memcpy(state.pixelConstants[start], data, count * 16);
    changes |= kGpuChangePixelConstants;
    note(kGpuCallSetPixelShaderConstant, start, count);
    return kGpuOk;
}

GpuResult GpuDeviceCommon::GetPixelShaderConstantF(std::uint32_t start, float* data, std::uint32_t count) const {
    if (!data || start > kGpuPixelShaderConstants || count > kGpuPixelShaderConstants - start)
        return kGpuErrInvalidCall;
    std::memcpy(data, state.pixelConstants[start], count * 16);
    return kGpuOk;
}

// --- Draws --------------------------------------------------------------------------------------------------
namespace {
// The bytes one vertex of stream s takes, as the vertex input reads it.
std::uint32_t elementsEnd(const GpuDeclarationCommon* d, std::uint32_t stream) {
    static constexpr std::uint32_t kBytes[] = {4, 8, 12, 16, 4, 4, 4, 8};
    std::uint32_t end = 0;
    for (const GpuVertexElement& e : d->elements)
        if (e.stream == stream && e.offset + kBytes[e.type] > end) end = e.offset + kBytes[e.type];
    return end;
}
}  // namespace

// Every vertex a draw reads lies inside its buffer, and the vertex input is complete.
bool GpuDeviceCommon::checkStreams(const GpuDrawCall& call) const {
    if (!state.fvf && !boundDeclaration) return false;
    std::uint32_t first, last;  // vertices read, relative to the stream's start
    if (call.kind == kGpuDrawIndexedPrimitive) {
        // Done in signed 64 bits because the base may be negative. With a base of -10, a lowest
        // index of 12 and 4 vertices, lo is 2 and hi is 6, so vertices 2 to 5 are read.
        std::int64_t lo = static_cast<std::int64_t>(call.baseVertex) + call.minIndex;
        std::int64_t hi = lo + call.vertexCount;
        if (lo < 0 || hi > 0xFFFFFFFFll || call.vertexCount == 0) return false;
        first = static_cast<std::uint32_t>(lo);
        last = static_cast<std::uint32_t>(hi);
    } else {
        first = call.start;
        std::uint64_t end = static_cast<std::uint64_t>(call.start) + gpuPrimitiveVertexCount(call.type, call.count);
        if (end > 0xFFFFFFFFull) return false;
        last = static_cast<std::uint32_t>(end);
    }
    for (std::uint32_t s = 0; s < kGpuStreams; ++s) {
        // Stream 0 must be bound for every draw from buffers, even if a declaration takes nothing
        // from it. The others matter only when the declaration reads them.
        bool used = s == 0 || (boundDeclaration && elementsEnd(boundDeclaration, s) > 0);
        if (!used) continue;
        const GpuVertexBufferCommon* b = boundStreams[s];
        std::uint32_t stride = state.streamStrides[s];
        // With a declaration the size comes from its elements, otherwise from the vertex format,
        // which describes stream 0 alone.
        std::uint32_t need = boundDeclaration ? elementsEnd(boundDeclaration, s) : fvfStride;
        if (!b || stride == 0 || need > stride || b->locked) return false;
        // The last vertex needs only the bytes that are read, not a full stride. With offset 0,
        // stride 32, 24 bytes read and 4 vertices this gives 3 * 32 + 24 = 120, so a buffer of 120
        // bytes is enough.
        std::uint64_t bytes = state.streamOffsets[s] + static_cast<std::uint64_t>(last - 1) * stride + need;
        // An empty range is refused first. That also covers last being 0, where the subtraction
        // above wraps, because first is then 0 as well.
        if (last == first || bytes > b->size) return false;
    }
    return true;
}

// The common end of all draws. On a lost device a valid draw succeeds without reaching the back
// end, so the engine can finish its frame and learn of the loss from Present.
GpuResult GpuDeviceCommon::draw(const GpuDrawCall& call) {
    if (!state.inScene || call.count == 0 || call.type < kGpuPtPointList || call.type > kGpuPtTriangleFan ||
        call.count > caps.maxPrimitiveCount)
        return kGpuErrInvalidCall;
    if (loss != kGpuNotLost) return kGpuOk;
    // Each query that is counting notes the draw, but only draws that are handed to the back end.
    for (GpuQueryCommon* q : countingQueries) ++q->recordedDraws;
    return backendDraw(call);
}

// The streams are checked before the general rules in draw, so a draw with bad buffers fails even
// on a lost device.
GpuResult GpuDeviceCommon::DrawPrimitive(GpuPrimitiveType type, std::uint32_t startVertex, std::uint32_t count) {
    GpuDrawCall call{kGpuDrawPrimitive, type, 0, 0, 0, startVertex, count, nullptr, 0};
    if (!checkStreams(call)) return kGpuErrInvalidCall;
    return draw(call);
}

GpuResult GpuDeviceCommon::DrawIndexedPrimitive(GpuPrimitiveType type, std::int32_t baseVertex,
                                                std::uint32_t minIndex, std::uint32_t vertexCount,
                                                std::uint32_t startIndex, std::uint32_t count) {
    GpuDrawCall call{kGpuDrawIndexedPrimitive, type, baseVertex, minIndex, vertexCount, startIndex, count, nullptr, 0};
    GpuIndexBufferCommon* ib = boundIndices;
    // Three things are checked in turn: the vertices the caller names, the span of indices inside
    // the index buffer, and the largest index actually stored in that span.
    if (!ib || ib->locked || !checkStreams(call)) return kGpuErrInvalidCall;
    std::uint64_t indices = gpuPrimitiveVertexCount(type, count);
    // The 64-bit sum cannot wrap. With a start of 6, 6 indices and 2 bytes each, the buffer must
    // hold at least 24 bytes.
    if ((startIndex + indices) * ib->indexBytes() > ib->size) return kGpuErrInvalidCall;
    // Indices that reach past the vertices the draw may read would read outside the buffer.
    std::uint32_t top = ib->maxIndex(startIndex, static_cast<std::uint32_t>(indices));
    // Both sides leave out the base vertex. With a lowest index of 10 and 4 vertices, index 13 is
    // accepted and 14 is refused.
    if (top >= minIndex + vertexCount) return kGpuErrInvalidCall;
    return draw(call);
}

// Draws from the caller's memory instead of a bound buffer. Its length is not known here, so the
// caller must supply stride bytes for every vertex the primitives use.
GpuResult GpuDeviceCommon::DrawPrimitiveUP(GpuPrimitiveType type, std::uint32_t count, const void* vertices,
                                           std::uint32_t stride) {
    if (!vertices || stride == 0 || stride > caps.maxStreamStride) return kGpuErrInvalidCall;
    if (boundDeclaration) {
        // One block of memory can feed only stream 0, so a declaration that also reads stream 1 is
        // refused.
        if (elementsEnd(boundDeclaration, 0) > stride || elementsEnd(boundDeclaration, 1) > 0) return kGpuErrInvalidCall;
    } else if (!state.fvf || fvfStride > stride) {
        return kGpuErrInvalidCall;
    }
    GpuDrawCall call{kGpuDrawPrimitiveUp, type, 0, 0, gpuPrimitiveVertexCount(type, count), 0, count, vertices, stride};
    GpuResult r = draw(call);
    // A successful call leaves stream 0 empty, in the binding and in the record, so the next draw
    // from buffers needs SetStreamSource first. A failed call leaves the stream as it was.
    if (r == kGpuOk) {
        changes |= kGpuChangeVertexInput;
        gpuRebind(boundStreams[0], static_cast<GpuVertexBufferCommon*>(nullptr));
        state.streams[0] = nullptr;
        state.streamOffsets[0] = state.streamStrides[0] = 0;
    }
    return r;
}
