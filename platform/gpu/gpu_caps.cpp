// The cards the layer can say it is. Everything the OpenGL back end can draw is in the first; the
// others take away what older cards lacked, as the engine's fallbacks expect.
#include "platform/gpu/gpu_local.h"

namespace {
// Fills in the capability record of a chosen profile and judges the current texture-stage setup
// against the device's record. gpuCapsOfProfile writes the full set first and then cuts it down,
// so a capability added to the base reaches the lower profiles too unless their case removes it.
// Operation bits are built and tested through the same gpuTexOpCap, so both sides agree on which
// bit stands for an operation. ValidateDevice draws nothing: it reads the stored states, bindings
// and caps, and gives its result to note as well as to the caller.
std::uint32_t opCaps(std::initializer_list<GpuTextureOp> ops) {
    std::uint32_t caps = 0;
    for (GpuTextureOp op : ops) caps |= gpuTexOpCap(op);
    return caps;
}
}  // namespace

// Builds the record in a local and copies it out at the end, so caps must point to a record. A
// profile value without a case gets the full set, as the switch has no default.
void gpuCapsOfProfile(GpuCapsProfile profile, GpuCaps* caps) {
    GpuCaps c;
    c.devCaps = kGpuDevCapsHwTransformAndLight;
    c.primitiveMiscCaps = kGpuMiscCapsCullNone | kGpuMiscCapsCullCw | kGpuMiscCapsCullCcw |
                          kGpuMiscCapsColorWriteEnable | kGpuMiscCapsTssArgTemp | kGpuMiscCapsBlendOp;
    c.rasterCaps = kGpuRasterFogVertex | kGpuRasterFogTable | kGpuRasterMipMapLodBias | kGpuRasterFogRange |
                   kGpuRasterWFog | kGpuRasterZFog | kGpuRasterScissorTest | kGpuRasterSlopeScaleDepthBias |
                   kGpuRasterDepthBias;
    c.textureCaps = kGpuTexCapsPerspective | kGpuTexCapsPow2 | kGpuTexCapsAlpha | kGpuTexCapsNonPow2Conditional |
                    kGpuTexCapsProjected | kGpuTexCapsCubeMap | kGpuTexCapsMipMap | kGpuTexCapsMipCubeMap |
                    kGpuTexCapsCubeMapPow2;
    c.textureOpCaps = opCaps({kGpuTopDisable, kGpuTopSelectArg1, kGpuTopSelectArg2, kGpuTopModulate,
                              kGpuTopModulate2x, kGpuTopModulate4x, kGpuTopAdd, kGpuTopAddSigned,
                              kGpuTopAddSigned2x, kGpuTopSubtract, kGpuTopAddSmooth, kGpuTopBlendDiffuseAlpha,
                              kGpuTopBlendTextureAlpha, kGpuTopBlendFactorAlpha, kGpuTopBlendCurrentAlpha,
                              kGpuTopDotProduct3, kGpuTopMultiplyAdd, kGpuTopLerp});
    c.vertexProcessingCaps = kGpuVtxCapsTexGen | kGpuVtxCapsMaterialSource7 | kGpuVtxCapsDirectionalLights |
                             kGpuVtxCapsPositionalLights | kGpuVtxCapsLocalViewer | kGpuVtxCapsTexGenSphereMap;
    c.maxTextureWidth = c.maxTextureHeight = 4096;
    c.maxTextureBlendStages = 8;
    c.maxSimultaneousTextures = 8;
    c.maxActiveLights = 8;
    c.maxVertexBlendMatrices = 4;
    c.maxVertexBlendMatrixIndex = 0;
    c.maxPointSize = 64.0f;
    c.maxPrimitiveCount = 0xFFFFF;
    c.maxVertexIndex = 0xFFFFFF;
    c.maxStreams = kGpuStreams;
    c.maxStreamStride = 255;
    c.vertexShaderVersion = gpuVsVersion(2, 0);
    c.maxVertexShaderConst = kGpuVertexShaderConstants;
    c.pixelShaderVersion = gpuPsVersion(2, 0);
    c.numSimultaneousRts = 1;
    switch (profile) {
    case kGpuCapsShaderModel2: break;
    case kGpuCapsShaderModel1:
        // Only the textures drop to 4; the blend stages stay at 8, so a longer chain still passes
        // if at most 4 of its stages sample a bound texture.
        c.maxSimultaneousTextures = 4;
        c.maxVertexBlendMatrices = 2;
        c.vertexShaderVersion = gpuVsVersion(1, 1);
        c.maxVertexShaderConst = 96;
        c.pixelShaderVersion = gpuPsVersion(1, 1);
        // kGpuTexCapsPow2 stays set, so the power-of-two limit is reported without its conditional
        // exception.
        c.textureCaps &= ~kGpuTexCapsNonPow2Conditional;
        break;
    case kGpuCapsFixedFunction:
        c.maxTextureBlendStages = 2;
        c.maxSimultaneousTextures = 2;
        c.maxVertexBlendMatrices = 0;
        c.vertexShaderVersion = 0;
        c.maxVertexShaderConst = 0;
        c.pixelShaderVersion = 0;
        c.maxTextureWidth = c.maxTextureHeight = 2048;
        c.rasterCaps &= ~(kGpuRasterFogTable | kGpuRasterScissorTest | kGpuRasterSlopeScaleDepthBias |
                          kGpuRasterDepthBias | kGpuRasterWFog);
        c.textureCaps &= ~(kGpuTexCapsNonPow2Conditional | kGpuTexCapsCubeMap | kGpuTexCapsMipCubeMap |
                           kGpuTexCapsCubeMapPow2);
        c.textureOpCaps &= ~opCaps({kGpuTopMultiplyAdd, kGpuTopLerp, kGpuTopDotProduct3});
        // Without this bit ValidateDevice refuses any enabled stage that reads or writes the
        // temporary register.
        c.primitiveMiscCaps &= ~kGpuMiscCapsTssArgTemp;
        break;
    }
    *caps = c;
}

// Decided from the profile itself, not from a capability bit; both shader profiles answer true.
bool gpuProfileHasQueries(GpuCapsProfile profile) { return profile != kGpuCapsFixedFunction; }

// Whether the stages can be drawn in one pass: the ops and arguments of the enabled stages, the
// count of stages and of textures they sample.
GpuResult GpuDeviceCommon::ValidateDevice(std::uint32_t* passes) {
    // Stays 0 on every failure; passes may be null.
    if (passes) *passes = 0;
    GpuResult result = kGpuOk;
    std::uint32_t stages = 0, textures = 0;
    // With a pixel shader bound the stages are not looked at: both counts stay 0 and the result is
    // kGpuOk.
    if (!boundPixelShader) {
        for (std::uint32_t s = 0; s < kGpuStages && result == kGpuOk; ++s) {
            const std::uint32_t* ts = state.stageStates[s];
            std::uint32_t colorOp = ts[kGpuTssColorOp];
            // The first disabled colour operation ends the chain; later stages are neither checked
            // nor counted, whatever they hold.
            if (colorOp == kGpuTopDisable) break;
            ++stages;
            std::uint32_t alphaOp = ts[kGpuTssAlphaOp];
            // The range test comes first so that an operation number beyond the table never
            // reaches gpuTexOpCap.
            if (colorOp >= kGpuTextureOpCount || !(caps.textureOpCaps & gpuTexOpCap(colorOp)))
                result = kGpuErrUnsupportedColorOperation;
            else if (alphaOp >= kGpuTextureOpCount || !(caps.textureOpCaps & gpuTexOpCap(alphaOp)))
                result = kGpuErrUnsupportedAlphaOperation;
            bool temp = false, texture = false;
            for (GpuTextureStageState arg : {kGpuTssColorArg0, kGpuTssColorArg1, kGpuTssColorArg2, kGpuTssResultArg}) {
                std::uint32_t v = ts[arg] & kGpuTaSelectMask;
                // Keeps the first failure found, so an unsupported operation is reported ahead of
                // a bad argument of the same stage. This relies on kGpuOk being 0.
                if (v > kGpuTaTemp) result = result ? result : kGpuErrUnsupportedColorArg;
                temp |= v == kGpuTaTemp;
                texture |= v == kGpuTaTexture;
            }
            for (GpuTextureStageState arg : {kGpuTssAlphaArg0, kGpuTssAlphaArg1, kGpuTssAlphaArg2}) {
                std::uint32_t v = ts[arg] & kGpuTaSelectMask;
                if (v > kGpuTaTemp) result = result ? result : kGpuErrUnsupportedAlphaArg;
                temp |= v == kGpuTaTemp;
                texture |= v == kGpuTaTexture;
            }
            if (temp && !(caps.primitiveMiscCaps & kGpuMiscCapsTssArgTemp))
                result = result ? result : kGpuErrUnsupportedColorArg;
            // Counts once per stage, however many arguments name the texture, and only when one is
            // bound there.
            if (texture && state.textures[s]) ++textures;
        }
    }
    // The limits are inclusive: with a maximum of 2 stages, a chain of 2 passes and a chain of 3
    // gives kGpuErrTooManyOperations. An earlier, more specific failure is not overwritten.
    if (result == kGpuOk && (stages > caps.maxTextureBlendStages || textures > caps.maxSimultaneousTextures))
        result = kGpuErrTooManyOperations;
    if (result == kGpuOk && passes) *passes = 1;
    note(kGpuCallValidateDevice, static_cast<std::uint32_t>(result));
    return result;
}
