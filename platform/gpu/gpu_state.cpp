// The state a device starts with and returns to at every reset.
#include "platform/gpu/gpu_local.h"

#include <cstring>

namespace {
// Fills the state block that a device starts from and comes back to at a reset. gpuDefaultState
// first clears the whole snapshot, then writes the values whose default is not zero: render
// states, texture stages, samplers, transforms, lights, viewport and scissor. The clear has to
// stay first, since it would wipe anything set before it. The matrices come from identity(),
// because a zeroed one would collapse every point to the origin.
GpuMatrix identity() {
    GpuMatrix m = {};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}
}  // namespace

void gpuDefaultState(GpuStateSnapshot* s, std::uint32_t width, std::uint32_t height, bool depth) {
    // Whatever is not set below stays 0, which leaves alpha test, blending, fog and stencil off.
    std::memset(s, 0, sizeof *s);
    std::uint32_t* rs = s->renderStates;
    rs[kGpuRsZEnable] = depth ? kGpuZbTrue : kGpuZbFalse;
    rs[kGpuRsFillMode] = kGpuFillSolid;
    rs[kGpuRsShadeMode] = kGpuShadeGouraud;
    rs[kGpuRsZWriteEnable] = 1;
    rs[16] = 1;  // last pixel
    rs[kGpuRsSrcBlend] = kGpuBlendOne;
    rs[kGpuRsDestBlend] = kGpuBlendZero;
    rs[kGpuRsCullMode] = kGpuCullCcw;
    rs[kGpuRsZFunc] = kGpuCmpLessEqual;
    rs[kGpuRsAlphaFunc] = kGpuCmpAlways;
    // Float states live in 32-bit slots, so 1.0f goes in as its bits, 0x3F800000; a plain
    // conversion would store the integer 1.
    rs[kGpuRsFogEnd] = gpuFloatBits(1.0f);
    rs[kGpuRsFogDensity] = gpuFloatBits(1.0f);
    rs[kGpuRsTextureFactor] = 0xFFFFFFFFu;
    rs[kGpuRsClipping] = 1;
    rs[kGpuRsLighting] = 1;
    rs[kGpuRsColorVertex] = 1;
    rs[kGpuRsLocalViewer] = 1;
    rs[kGpuRsDiffuseMaterialSource] = kGpuMcsColor1;
    rs[kGpuRsSpecularMaterialSource] = kGpuMcsColor2;
    rs[kGpuRsPointSize] = gpuFloatBits(1.0f);
    rs[kGpuRsColorWriteEnable] = 0xF;
    rs[kGpuRsBlendOp] = kGpuBlendOpAdd;
    rs[kGpuRsBlendFactor] = 0xFFFFFFFFu;
    for (std::uint32_t i = 0; i < kGpuStages; ++i) {
        std::uint32_t* ts = s->stageStates[i];
        // Only stage 0 works at first: colour is texture times current, alpha is the texture's
        // alone.
        ts[kGpuTssColorOp] = i == 0 ? kGpuTopModulate : kGpuTopDisable;
        ts[kGpuTssColorArg1] = kGpuTaTexture;
        ts[kGpuTssColorArg2] = kGpuTaCurrent;
        ts[kGpuTssAlphaOp] = i == 0 ? kGpuTopSelectArg1 : kGpuTopDisable;
        ts[kGpuTssAlphaArg1] = kGpuTaTexture;
        ts[kGpuTssAlphaArg2] = kGpuTaCurrent;
        // Stage i reads coordinate set i; the zero high bits mean pass-through, without generated
        // coordinates.
        ts[kGpuTssTexCoordIndex] = i;
        ts[kGpuTssColorArg0] = kGpuTaCurrent;
        ts[kGpuTssAlphaArg0] = kGpuTaCurrent;
        ts[kGpuTssResultArg] = kGpuTaCurrent;
        s->texture[i] = identity();
    }
    for (std::uint32_t i = 0; i < kGpuSamplers; ++i) {
        std::uint32_t* ss = s->samplerStates[i];
        ss[kGpuSampAddressU] = ss[kGpuSampAddressV] = ss[kGpuSampAddressW] = kGpuTaddressWrap;
        ss[kGpuSampMagFilter] = ss[kGpuSampMinFilter] = kGpuTexfPoint;
        ss[kGpuSampMipFilter] = kGpuTexfNone;
        ss[kGpuSampMaxAnisotropy] = 1;
    }
    s->view = s->projection = identity();
    for (GpuMatrix& w : s->world) w = identity();
    for (GpuLight& l : s->lights) {
        l = GpuLight{};
        l.type = kGpuLightDirectional;
        l.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        l.direction = {0.0f, 0.0f, 1.0f};
    }
    s->viewport = GpuViewport{0, 0, width, height, 0.0f, 1.0f};
    s->scissor = GpuRect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}
