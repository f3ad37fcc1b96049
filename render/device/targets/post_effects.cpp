// The two post-effect pixel programs (a four-tap blur and a threshold that clears what is darker)
// and the glow chain built from them.
#include "render/device/c3dlow.h"

#include "render/device/shaders/shaders.h"
#include "render/device/textures/texture.h"

namespace {
struct BlurVertex {
    float x, y, z, rhw;
    float uv[4][2];
};
constexpr std::uint32_t kBlurFormat = kGpuFvfXyzRhw | gpuFvfTex(4);
}  // namespace

void C3DLow::loadPostEffects() {
    releasePostEffects();
    clearBelowShader_ = LoadPixelShader("clear_below.psh");
    blurShader_ = LoadPixelShader("blur.psh");
}

void C3DLow::releasePostEffects() {
    ReleaseShader(clearBelowShader_);
    ReleaseShader(blurShader_);
    clearBelowShader_ = nullptr;
    blurShader_ = nullptr;
}

// Four passes over the target, one per direction, each with the source on stages 0 to 3 at 0.5,
// 1.5, 2.5 and 3.5 texels from the pixel centre; the first pass blends as the states say, the
// others are added on top. How the taps weigh is the program's.
void C3DLow::BlurTexture(Texture* target, Texture* source) {
    if (!device_ || !target || !target->device() || !source || !source->device()) return;
    SetRenderTargetTexture(target, nullptr);
    device_->SetPixelShader(blurShader_);
    std::uint32_t w = 0, h = 0;
    if (targetSize(&w, &h)) {
        for (std::uint32_t s = 0; s < 4; ++s) stageTexture(s, source->device());
        float right = static_cast<float>(w) - 0.5f, bottom = static_cast<float>(h) - 0.5f;
        float du = 1.0f / static_cast<float>(source->width()), dv = 1.0f / static_cast<float>(source->height());
        const float directions[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (int pass = 0; pass < 4; ++pass) {
            if (pass == 1) {
                SetBlendMode(0, 0);
                renderState(kGpuRsSrcBlend, kGpuBlendOne);
            }
            const float corners[4][4] = {
                {-0.5f, -0.5f, 0, 0}, {-0.5f, bottom, 0, 1}, {right, -0.5f, 1, 0}, {right, bottom, 1, 1}};
            BlurVertex strip[4];
            for (int c = 0; c < 4; ++c) {
                strip[c] = BlurVertex{corners[c][0], corners[c][1], 0.0f, 1.0f, {}};
                for (int tap = 0; tap < 4; ++tap) {
                    float along = 0.5f + static_cast<float>(tap);
                    strip[c].uv[tap][0] = corners[c][2] + directions[pass][0] * along * du;
                    strip[c].uv[tap][1] = corners[c][3] + directions[pass][1] * along * dv;
                }
            }
            drawScreenVertices(kGpuPtTriangleStrip, 2, strip, kBlurFormat, sizeof(BlurVertex));
        }
        for (std::uint32_t s = 0; s < 4; ++s) stageTexture(s, nullptr);
    }
    ResetBlend();
    device_->SetPixelShader(nullptr);
    SetRenderTargetTexture(nullptr, nullptr);
}

// The colour is the threshold the chain asks for; the program keeps its own.
void C3DLow::ClearBelow(Texture* target, Texture* source, std::uint32_t) {
    if (!device_ || !target || !target->device()) return;
    SetRenderTargetTexture(target, nullptr);
    device_->SetPixelShader(clearBelowShader_);
    DrawFullScreenQuad(source);
    device_->SetPixelShader(nullptr);
    SetRenderTargetTexture(nullptr, nullptr);
}

// The screen's bright parts, blurred at a quarter of its size, added back over it.
bool C3DLow::GlowChain() {
    const int divisors[3] = {0, 4, 4};
    for (int i = 0; i < 3; ++i)
        if (!glowTextures_[i]) glowTextures_[i] = CreateScreenTexture(divisors[i]);
    Texture* full = glowTextures_[0];
    Texture* first = glowTextures_[1];
    Texture* second = glowTextures_[2];
    CopyBackBuffer(full);
    ClearBelow(second, full, 0xB0B0B0B0u);
    BlurTexture(first, second);
    BlurTexture(second, first);
    BlurTexture(first, second);
    SetBlendMode(0, 0);
    stageState(0, kGpuTssColorOp, kGpuTopModulate);
    stageState(0, kGpuTssColorArg2, kGpuTaTFactor);
    renderState(kGpuRsTextureFactor, 0xAABBBBBBu);
    DrawFullScreenQuad(first);
    ResetBlend();
    stageState(0, kGpuTssColorOp, kGpuTopModulate);
    stageState(0, kGpuTssColorArg2, kGpuTaCurrent);
    return true;
}
