// Drawing into textures: binding a texture as the render target and back, screen-sized textures,
// the copy of the back buffer, the full-screen quad, the tint of a texture and the screen
// rectangle of a texture. Strips run down the left edge, then the right (top left, bottom left,
// top right, bottom right): the winding of the quad indices, which the device layer's culling
// keeps.
#include "render/device/c3dlow.h"

#include "render/device/textures/texture.h"

namespace {
// The field order must match kScreenTexFormat: four floats of screen position with rhw, then one
// texture pair, 24 bytes in all. With rhw given, the vertices skip transformation, so x and y are
// already pixels of the target.
struct ScreenVertex {
    float x, y, z, rhw;
    float u, v;
};
constexpr std::uint32_t kScreenTexFormat = kGpuFvfXyzRhw | gpuFvfTex(1);

// Level 0 of a texture that has one; the caller releases it.
GpuSurface* levelZero(Texture* texture) {
    GpuSurface* s = nullptr;
    // A null texture gives null here instead of failing, which lets SetRenderTargetTexture pass
    // its optional depth texture straight in.
    if (!texture || !texture->device() || gpuFailed(texture->device()->GetSurfaceLevel(0, &s))) return nullptr;
    return s;
}
}  // namespace

Texture* C3DLow::CreateRenderTexture(std::uint32_t width, std::uint32_t height) {
    // A height of 0 asks for a square: 256 and 0 give 256 by 256.
    return CreateTexture(width, height ? height : width, 1, kTextureRenderTarget);
}

// A null colour brings back the back buffer and its depth surface. Each call with a texture should
// be paired with such a call, because nothing here remembers an earlier target to return to.
void C3DLow::SetRenderTargetTexture(Texture* colour, Texture* depth) {
    if (!device_) return;
    if (colour) {
        GpuSurface* target = levelZero(colour);
        // A colour texture without a surface leaves the previous target bound and
        // renderTargetBound_ unchanged.
        if (!target) return;
        renderTargetBound_ = true;
        device_->SetRenderTarget(0, target);
        // The device holds its own reference to a bound target, so the one taken by levelZero is
        // given back at once.
        target->Release();
        GpuSurface* depthSurface = levelZero(depth);
        // Null unbinds the depth surface, so the screen's one is not used with a target of another
        // size. Depth testing is then switched off; with a depth texture its state is left as it
        // was.
        device_->SetDepthStencilSurface(depthSurface);
        if (depthSurface)
            depthSurface->Release();
        else
            renderState(kGpuRsZEnable, kGpuZbFalse);
        return;
    }
    if (backBufferSurface_) device_->SetRenderTarget(0, backBufferSurface_);
    device_->SetDepthStencilSurface(depthSurface_);
    renderTargetBound_ = false;
    // Undoes the switch-off made for a target without depth.
    renderState(kGpuRsZEnable, kGpuZbTrue);
}

// Measures whatever is bound in slot 0, texture or back buffer, so screen quads fit the current
// target. The outputs are written only on success, and the reference from GetRenderTarget is
// released on both paths.
bool C3DLow::targetSize(std::uint32_t* width, std::uint32_t* height) {
    GpuSurface* target = nullptr;
    if (!device_ || gpuFailed(device_->GetRenderTarget(0, &target))) return false;
    GpuSurfaceDesc d;
    bool ok = !gpuFailed(target->GetDesc(&d));
    target->Release();
    if (!ok) return false;
    *width = d.width;
    *height = d.height;
    return true;
}

// The size comes from the target bound at the time of the call. A divisor of 0 or less keeps it
// whole; 4 turns 1024 by 768 into 256 by 192.
Texture* C3DLow::CreateScreenTexture(int divisor) {
    std::uint32_t w = 0, h = 0;
    if (!targetSize(&w, &h)) return nullptr;
    if (divisor > 0) {
        w /= static_cast<std::uint32_t>(divisor);
        h /= static_cast<std::uint32_t>(divisor);
    }
    // The integer division can reach 0, as 3 / 4 does, and no texture is made then.
    if (w == 0 || h == 0) return nullptr;
    return CreateTexture(w, h, 1, kTextureRenderTarget);
}

// The source is the current target, so this is the back buffer only while no texture is bound in
// its place. Both surfaces are released whether or not the copy succeeds.
bool C3DLow::CopyBackBuffer(Texture* texture) {
    GpuSurface* target = nullptr;
    if (!device_ || gpuFailed(device_->GetRenderTarget(0, &target))) return false;
    GpuSurface* level = levelZero(texture);
    bool ok = level && !gpuFailed(device_->StretchRect(target, nullptr, level, nullptr, kGpuTexfNone));
    if (level) level->Release();
    target->Release();
    return ok;
}

// Here count is in triangles, not vertices: 2 stands for a strip of four or a list of six. The
// device must exist, which the callers have checked. The vertices are read during the call, so
// arrays on the stack will do.
void C3DLow::drawScreenVertices(GpuPrimitiveType type, std::uint32_t count, const void* vertices, std::uint32_t fvf,
                                std::uint32_t stride) {
    device_->SetVertexDeclaration(nullptr);
    device_->SetFVF(fvf);
    device_->DrawPrimitiveUP(type, count, vertices, stride);
}

// The corners run clockwise from the top left; the triangles (1, 0, 2) and (3, 2, 0) keep the
// winding of the quad indices, so the device layer's culling keeps them.
void C3DLow::DrawFullScreenQuad(Texture* texture) {
    std::uint32_t w = 0, h = 0;
    if (!targetSize(&w, &h)) return;
    // Pixel centres lie on whole coordinates, so the quad is shifted by half a pixel: at a width
    // of 640 it runs from -0.5 to 639.5 and texels land exactly on pixels.
    float right = static_cast<float>(w) - 0.5f, bottom = static_cast<float>(h) - 0.5f;
    const ScreenVertex corner[4] = {{-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
                                    {right, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
                                    {right, bottom, 0.0f, 1.0f, 1.0f, 1.0f},
                                    {-0.5f, bottom, 0.0f, 1.0f, 0.0f, 1.0f}};
    const ScreenVertex list[6] = {corner[1], corner[0], corner[2], corner[3], corner[2], corner[0]};
    stageTexture(0, texture ? texture->device() : nullptr);
    drawScreenVertices(kGpuPtTriangleList, 2, list, kScreenTexFormat, sizeof(ScreenVertex));
    // Unbinding lets the same texture become a render target in a later pass, as the blur and glow
    // passes need.
    stageTexture(0, nullptr);
}

// Blends one colour over the whole texture by the colour's alpha: an alpha of 0x80 leaves about
// half of the old picture and adds about half of the colour.
void C3DLow::TintTexture(Texture* texture, std::uint32_t colour) {
    if (!device_ || !texture || !texture->device()) return;
    SetRenderTargetTexture(texture, nullptr);
    renderState(kGpuRsZEnable, kGpuZbFalse);
    renderState(kGpuRsAlphaBlendEnable, 1);
    renderState(kGpuRsSrcBlend, kGpuBlendSrcAlpha);
    renderState(kGpuRsDestBlend, kGpuBlendInvSrcAlpha);
    renderState(kGpuRsBlendOp, kGpuBlendOpAdd);
    renderState(kGpuRsTextureFactor, colour);
    stageOperation(0, kGpuTopSelectArg1, kGpuTaTFactor);
    if (fogOn()) renderState(kGpuRsFogEnable, 0);
    float right = static_cast<float>(texture->width()) - 0.5f, bottom = static_cast<float>(texture->height()) - 0.5f;
    struct Corner {
        // There are no texture coordinates, as the colour comes from the texture factor; the
        // stride is therefore 16 bytes and the format has the position alone.
        float x, y, z, rhw;
    } const strip[4] = {{-0.5f, -0.5f, 0, 1}, {-0.5f, bottom, 0, 1}, {right, -0.5f, 0, 1}, {right, bottom, 0, 1}};
    drawScreenVertices(kGpuPtTriangleStrip, 2, strip, kGpuFvfXyzRhw, sizeof(Corner));
    renderState(kGpuRsZEnable, kGpuZbTrue);
    stageOperation(0, kGpuTopModulate, kGpuTaTexture);
    if (fogOn()) renderState(kGpuRsFogEnable, 1);
    ApplyBlendState();
    SetRenderTargetTexture(nullptr, nullptr);
}

void C3DLow::DrawTexture2D(Texture* texture) {
    if (!device_ || !texture || !texture->device()) return;
    float w = static_cast<float>(texture->width()), h = static_cast<float>(texture->height());
    // Half a texel: at a width of 256, u runs from 0.5/256 to 255.5/256, the centres of the first
    // and last columns, so filtering does not reach past the edge.
    float du = 0.5f / w, dv = 0.5f / h;
    const ScreenVertex strip[4] = {{-0.5f, -0.5f, 0, 1, du, dv},
                                   {-0.5f, h - 0.5f, 0, 1, du, 1.0f - dv},
                                   {w - 0.5f, -0.5f, 0, 1, 1.0f - du, dv},
                                   {w - 0.5f, h - 0.5f, 0, 1, 1.0f - du, 1.0f - dv}};
    renderState(kGpuRsZFunc, kGpuCmpAlways);
    // With blending on, the target is multiplied by one minus the texture's colour: white turns it
    // black and black leaves it as it was. These two factors stay set after the call.
    renderState(kGpuRsSrcBlend, kGpuBlendZero);
    renderState(kGpuRsDestBlend, kGpuBlendInvSrcColor);
    if (fogOn()) renderState(kGpuRsFogEnable, 0);
    stageTexture(0, texture->device());
    drawScreenVertices(kGpuPtTriangleStrip, 2, strip, kScreenTexFormat, sizeof(ScreenVertex));
    if (fogOn()) renderState(kGpuRsFogEnable, 1);
    renderState(kGpuRsZFunc, kGpuCmpLessEqual);
    stageTexture(0, nullptr);
}
