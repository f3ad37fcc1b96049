// Blend kinds, the depth and sky presets, and fog.
#include "render/device/c3dlow.h"

#include "platform/gpu/gpu_math.h"

namespace {
// Turns blend kinds, depth presets, the sky pass and fog into device render states. SetBlendMode
// copies a table row into members and sends them, and ApplyBlendState can send the stored blend
// again. ResetBlend undoes the blend and depth switches, EnableDepth undoes DisableDepth, and
// EndSky must follow BeginSky to restore the view. SetFog also raises a change bit that makes
// queued fog constants stale.
struct BlendKind {
    std::uint32_t source, destination, operation;
    bool alphaTest;
};

// The eight kinds of SetBlendMode, by kind.
constexpr BlendKind kBlendKinds[] = {
    {kGpuBlendSrcAlpha, kGpuBlendOne, kGpuBlendOpAdd, true},            // 0 additive
    {kGpuBlendSrcAlpha, kGpuBlendOne, kGpuBlendOpSubtract, true},       // 1 subtractive
    {kGpuBlendSrcAlpha, kGpuBlendInvSrcAlpha, kGpuBlendOpAdd, true},    // 2 alpha
    {kGpuBlendZero, kGpuBlendSrcColor, kGpuBlendOpAdd, false},          // 3 multiply
    {kGpuBlendOne, kGpuBlendOne, kGpuBlendOpMax, false},                // 4 lighten
    {kGpuBlendOne, kGpuBlendOne, kGpuBlendOpMin, false},                // 5 darken
    {kGpuBlendBlendFactor, kGpuBlendInvBlendFactor, kGpuBlendOpAdd, false},  // 6 constant
    {kGpuBlendZero, kGpuBlendOne, kGpuBlendOpAdd, false},               // 7 nothing drawn
};
constexpr int kBlendKindCount = sizeof kBlendKinds / sizeof kBlendKinds[0];
static_assert(kBlendKindCount == 8);

// Each channel times 4 below 64, else full; the multiply preset draws with it in place of the fog.
std::uint32_t brightened(std::uint32_t colour) {
    // The largest scaled channel is 63 * 4 = 252, so nothing spills into the next byte. 0x204080
    // gives 0x80FFFF, and bits 24 to 31 come out zero.
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        std::uint32_t c = (colour >> shift) & 0xFF;
        out |= (c < 64 ? c * 4 : 255u) << shift;
    }
    return out;
}
}  // namespace

// Depth mode 0 turns the depth test off, 1 stops only depth writes, and other values leave depth
// as it is; ResetBlend turns both back on. A kind outside 0 to 7 keeps the stored factors,
// operation and alpha test but still enables blending.
void C3DLow::SetBlendMode(int kind, int depthMode) {
    if (depthMode == 0) renderState(kGpuRsZEnable, kGpuZbFalse);
    if (depthMode == 1) renderState(kGpuRsZWriteEnable, 0);
    blendEnabled_ = 1;
    if (kind >= 0 && kind < kBlendKindCount) {
        const BlendKind& k = kBlendKinds[kind];
        srcBlend_ = k.source;
        destBlend_ = k.destination;
        blendOp_ = k.operation;
        alphaTest_ = k.alphaTest;
        if (kind == 6) renderState(kGpuRsBlendFactor, blendFactor_);
    }
    if (alphaTest_) {
        renderState(kGpuRsAlphaTestEnable, 1);
        renderState(kGpuRsAlphaFunc, kGpuCmpGreater);
        // With the greater-than test, alpha 0 to 4 is discarded and 5 passes.
        renderState(kGpuRsAlphaRef, 4);
    } else {
        // A kind without the test must not inherit the last kind's.
        renderState(kGpuRsAlphaTestEnable, 0);
    }
    renderState(kGpuRsAlphaBlendEnable, blendEnabled_);
    renderState(kGpuRsSrcBlend, srcBlend_);
    renderState(kGpuRsDestBlend, destBlend_);
    renderState(kGpuRsBlendOp, blendOp_);
}

void C3DLow::ResetBlend() {
    // Runs before the state changes, so anything it draws still gets the blend set until now.
    FlushText();
    blendEnabled_ = 0;
    alphaTest_ = 0;
    renderState(kGpuRsAlphaBlendEnable, 0);
    renderState(kGpuRsZEnable, kGpuZbTrue);
    renderState(kGpuRsZWriteEnable, 1);
    renderState(kGpuRsAlphaTestEnable, 0);
}

void C3DLow::ApplyBlendState() {
    renderState(kGpuRsAlphaBlendEnable, blendEnabled_);
    if (!blendEnabled_) return;
    renderState(kGpuRsSrcBlend, srcBlend_);
    renderState(kGpuRsDestBlend, destBlend_);
    renderState(kGpuRsBlendOp, blendOp_);
}

void C3DLow::SetBlendFactor(std::uint32_t colour) {
    blendFactor_ = colour;
    renderState(kGpuRsBlendFactor, colour);
}

void C3DLow::SetGlobalAlpha(float value) { globalAlpha_ = value; }

// Leaves the depth-enable state alone and changes the comparison instead, which ResetBlend does
// not restore; EnableDepth does.
void C3DLow::DisableDepth() {
    renderState(kGpuRsZFunc, kGpuCmpAlways);
    renderState(kGpuRsZWriteEnable, 0);
}

void C3DLow::EnableDepth() {
    renderState(kGpuRsZFunc, kGpuCmpLessEqual);
    renderState(kGpuRsZWriteEnable, 1);
}

// The sky is drawn around the camera: the view without its translation, behind everything.
void C3DLow::BeginSky() {
    Matrix44 rotation = GetInverseViewMatrix();
    // Row 3 of the inverse view is the camera position. Zeroing it and inverting back leaves only
    // the camera's rotation; if the inversion fails, the current view stays set.
    rotation.at(3, 0) = rotation.at(3, 1) = rotation.at(3, 2) = 0.0f;
    GpuMatrix m = toGpuMatrix(rotation), view;
    if (gpuMatrixInverse(&view, nullptr, &m)) transform(kGpuTsView, fromGpuMatrix(view));
    // The sky passes the depth test everywhere and writes no depth, so it covers what is already
    // drawn and later geometry covers it.
    renderState(kGpuRsZFunc, kGpuCmpAlways);
    renderState(kGpuRsZWriteEnable, 0);
    if (fogOn()) renderState(kGpuRsFogEnable, 0);
}

void C3DLow::EndSky() {
    renderState(kGpuRsZFunc, kGpuCmpLessEqual);
    transform(kGpuTsView, view_);
    renderState(kGpuRsZWriteEnable, 1);
    if (fogOn()) renderState(kGpuRsFogEnable, 1);
}

void C3DLow::SetFog(const FogRecord& fog) {
    fogEnabled_ = fog.enabled;
    fogStart_ = fog.start;
    fogEnd_ = fog.end;
    fogColour_ = fog.colour;
    if (fogOn()) {
        // Render states take 32-bit integers, so the distances go in as the bit patterns of their
        // floats.
        renderState(kGpuRsFogStart, gpuFloatBits(fogStart_));
        renderState(kGpuRsFogEnd, gpuFloatBits(fogEnd_));
        renderState(kGpuRsFogColor, fogColour_);
        renderState(kGpuRsFogEnable, 1);
        fogBright_ = brightened(fogColour_);
    } else {
        renderState(kGpuRsFogEnable, 0);
    }
    // Raised when fog goes off as well; ShaderConstantCache::Upload tests it for queued fog
    // constants.
    changes_ |= kChangedFog;
}

void C3DLow::GetFog(FogRecord* out) {
    *out = FogRecord{fogEnabled_, fogStart_, fogEnd_, fogColour_};
}

void C3DLow::SetEnvironmentTexture(Texture* texture) { environmentTexture_ = texture; }
