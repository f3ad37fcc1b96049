// Box-fitted cameras: the atlas of shadow targets with big and small entries, and the hardware
// shadow-map pass with its depth bias and the texture matrix of the shadow.
#include "render/device/cameras/target_cameras.h"

#include "platform/gpu/gpu_math.h"
#include "render/device/c3dlow.h"
#include "render/device/textures/texture.h"

#include <algorithm>
#include <cmath>

namespace {
// Aims orthographic cameras along a direction, fits each projection to the eight corners of a box,
// and leaves view times projection behind so that the shadow can be looked up later. The atlas
// path is CreateTargetAtlas, BeginAtlasRender, AtlasEntryCamera before each entry's casters, then
// EndAtlasRender. The hardware path is BeginShadowPass, the casters, EndShadowPass, and
// SetShadowTextureMatrix with the two matrices that the pass handed out. Both paths share
// targetPass_ and the device's render target, so one pass must end before another begins. Matrices
// multiply row vectors, so in a product the leftmost is applied first.
struct V {
    float x, y, z;
};

Matrix44 times(const Matrix44& a, const Matrix44& b) {
    Matrix44 out;
    matrixMultiply44(&out, &a, &b);
    return out;
}

// The unit axis of the box's largest extent; when the direction runs within 0.98 of it, another.
V upOfBox(const TargetBox& box, const float* d) {
    // The comparisons are strict, so a tie for the largest extent falls to x: a 2 x 6 x 4 box
    // gives y, a cube gives x.
    float ex = box.x1 - box.x0, ey = box.y1 - box.y0, ez = box.z1 - box.z0;
    int axis = ey > ex && ey > ez ? 1 : ez > ex && ez > ey ? 2 : 0;
    float along[3] = {d[0], d[1], d[2]};
    // An up axis nearly parallel to the view direction would leave the look-at without a usable
    // sideways axis. The larger of the other two extents takes over. This expects a direction of
    // unit length.
    if (std::fabs(along[axis]) > 0.98f) {
        if (axis == 0)
            axis = ez < ey ? 1 : 2;
        else if (axis == 1)
            axis = ez < ex ? 0 : 2;
        else
            axis = ex > ey ? 0 : 1;
    }
    return V{axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
}

// A left-handed orthographic projection over the box's corners seen through view.
Matrix44 fitBox(const Matrix44& view, const TargetBox& box) {
    // The bounds start inverted, so the first corner replaces both ends on each axis.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    GpuMatrix v = toGpuMatrix(view);
    for (int c = 0; c < 8; ++c) {
        // The three low bits of c choose the x, y and z side: c = 5 is binary 101 and gives x1,
        // y0, z1.
        GpuVector corner{c & 1 ? box.x1 : box.x0, c & 2 ? box.y1 : box.y0, c & 4 ? box.z1 : box.z0}, out;
        gpuVec3TransformCoord(&out, &corner, &v);
        const float p[3] = {out.x, out.y, out.z};
        for (int i = 0; i < 3; ++i) {
            if (p[i] < lo[i]) lo[i] = p[i];
            if (p[i] > hi[i]) hi[i] = p[i];
        }
    }
    GpuMatrix ortho;
    // The smallest and largest view z become the near and far planes, so the box fills the whole
    // depth range. The projection divides by each extent, so the box must not be flat along a view
    // axis.
    gpuMatrixOrthoOffCenterLH(&ortho, lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
    return fromGpuMatrix(ortho);
}

// Normally the eye sits at the origin and looks along d. With eyeAt it sits there and looks back
// at the origin instead, and d has no effect.
Matrix44 lookFromOrigin(const float* d, V up, bool rightHanded, const float* eyeAt = nullptr) {
    GpuVector eye{0, 0, 0}, at{d[0], d[1], d[2]}, u{up.x, up.y, up.z};
    if (eyeAt) {
        eye = GpuVector{eyeAt[0], eyeAt[1], eyeAt[2]};
        at = GpuVector{0, 0, 0};
    }
    GpuMatrix m;
    if (rightHanded)
        gpuMatrixLookAtRH(&m, &eye, &at, &u);
    else
        gpuMatrixLookAtLH(&m, &eye, &at, &u);
    return fromGpuMatrix(m);
}

// The smallest power of two not below n, so 1344 gives 2048, and 1 for n of 1 or less. The limit
// of 2^30 keeps the shift from running to zero, which would loop forever.
std::uint32_t powerOfTwo(std::int64_t n) {
    std::uint32_t p = 1;
    while (p < n && p < (1u << 30)) p <<= 1;
    return p;
}
}  // namespace

// Only the textures need deleting: entries and textures point into the two vectors, which free
// their own storage.
TargetAtlas::~TargetAtlas() {
    for (Texture* t : textureStore) delete t;
}

// Leaves the device's view and projection set to the fitted camera; RestoreViewProjection puts the
// kept ones back. The texture matrix stored here starts from world space, whereas
// TargetCameraAim's starts from the main view's camera space.
int C3DLow::TargetCameraFit(Texture* target, const float* direction, const TargetBox* box) {
    camera_.target = target;
    Matrix44 view = lookFromOrigin(direction, upOfBox(*box, direction), false);
    transform(kGpuTsView, view);
    Matrix44 projection = fitBox(view, *box);
    transform(kGpuTsProjection, projection);
    camera_.textureMatrix = times(view, projection);
    return 1;
}

// Big entries are h x b pixels wide, small ones h / b; each texture h tall and at most as wide as
// the device allows, holding as many big entries as fit, then small ones, its width the power of
// two that covers them.
TargetAtlas* C3DLow::CreateTargetAtlas(int h, int b, int c, int d) {
    if (h <= 0 || b <= 0 || c < 0 || d < 0) return nullptr;
    std::int64_t W = caps_.maxTextureWidth, H = caps_.maxTextureHeight;
    std::int64_t f = static_cast<std::int64_t>(h) * b, g = h / b;
    // The width of a big entry matters only when some are asked for. These checks run before
    // anything is allocated, so a refusal leaves nothing to free.
    if ((W < f && c != 0) || H < h) return nullptr;
    // The integer division h / b is zero when b exceeds h, and a small entry would then have no
    // width.
    if (d != 0 && (g <= 0 || g > W)) return nullptr;
    auto* atlas = new TargetAtlas;
    atlas->entryHeight = h;
    atlas->entryCount = c + d;
    atlas->entryStore.resize(static_cast<std::size_t>(c + d));
    int big = c, small = d, placed = 0;
    for (int i = 0; big > 0 || small > 0; ++i) {
        std::int64_t bigHere = big < W / f ? big : W / f;
        // Small entries get only the width that the big ones leave free in the same texture.
        std::int64_t smallHere = g > 0 ? std::min<std::int64_t>(small, (W - f * bigHere) / g) : 0;
        if (bigHere + smallHere == 0) break;  // the checks above leave room for one at least
        std::uint32_t width = powerOfTwo(f * bigHere + static_cast<std::int64_t>(h) * smallHere / b);
        atlas->textureStore.push_back(CreateTexture(width, static_cast<std::uint32_t>(h), 1, kTextureRenderTarget16));
        std::int32_t x = 0;
        for (std::int64_t k = 0; k < bigHere; ++k, ++placed, --big) {
            atlas->entryStore[static_cast<std::size_t>(placed)] = TargetAtlasEntry{x, static_cast<std::int32_t>(f), i, {}};
            x += static_cast<std::int32_t>(f);
        }
        for (std::int64_t k = 0; k < smallHere; ++k, --small) {
            // Small entries are stored after all c big ones. As small counts down across textures,
            // d - small is the number already placed.
            std::size_t e = static_cast<std::size_t>(c + (d - small));
            atlas->entryStore[e] = TargetAtlasEntry{x, static_cast<std::int32_t>(g), i, {}};
            x += static_cast<std::int32_t>(g);
        }
    }
    // The raw pointers are taken once both vectors have their final size; growing either one later
    // would leave them dangling.
    atlas->entries = atlas->entryStore.data();
    atlas->textureCount = static_cast<std::int32_t>(atlas->textureStore.size());
    atlas->textures = atlas->textureStore.data();
    return atlas;
}

// EndAtlasRender clears the atlas but not the entry, so a selection must be made again after a
// pass.
void C3DLow::SetTargetAtlasEntry(TargetAtlas* atlas, int entry) {
    camera_.atlas = atlas;
    camera_.entry = entry;
}

void C3DLow::BeginAtlasRender(TargetAtlas* atlas) {
    // No texture has index -1, so the first AtlasEntryCamera of the pass is sure to bind its
    // target.
    camera_.boundTexture = -1;
    if (!atlas) {
        camera_.atlas = nullptr;
        targetPass_ = false;
        return;
    }
    targetPass_ = true;
    camera_.atlas = atlas;
    renderState(kGpuRsZEnable, kGpuZbFalse);
    renderState(kGpuRsZFunc, kGpuCmpAlways);
    renderState(kGpuRsLighting, 0);
    renderState(kGpuRsAlphaBlendEnable, 0);
    // Casters take their colour from this factor alone: white, with zero in the alpha byte, over
    // the zero that AtlasEntryCamera clears to.
    renderState(kGpuRsTextureFactor, 0x00FFFFFFu);
    stageState(0, kGpuTssColorOp, kGpuTopSelectArg1);
    stageState(0, kGpuTssColorArg1, kGpuTaTFactor);
}

void C3DLow::AtlasEntryCamera(int entry, const float* direction, const TargetBox* box) {
    TargetAtlas* atlas = camera_.atlas;
    if (!atlas || !device_ || entry < 0 || entry >= atlas->entryCount) return;
    TargetAtlasEntry& e = atlas->entries[entry];
    // The target changes only when the entry lies in another texture, so going through entries in
    // index order within each size keeps rebinding low.
    if (e.texture != camera_.boundTexture && e.texture >= 0 && e.texture < atlas->textureCount) {
        Texture* t = atlas->textures[e.texture];
        GpuSurface* level = nullptr;
        if (t && t->device() && !gpuFailed(t->device()->GetSurfaceLevel(0, &level))) {
            device_->SetRenderTarget(0, level);
            level->Release();
        }
        device_->SetDepthStencilSurface(nullptr);
        camera_.boundTexture = e.texture;
    }
    GpuViewport whole{static_cast<std::uint32_t>(e.x), 0, static_cast<std::uint32_t>(e.width),
                      static_cast<std::uint32_t>(atlas->entryHeight), 0.0f, 1.0f};
    device_->SetViewport(&whole);
    // The clear uses the full entry and the drawing a viewport one pixel smaller on each side, so
    // a cleared border separates neighbours. An entry 64 x 256 at x 1024 is drawn at 1025, 1 with
    // 62 x 254 pixels.
    device_->Clear(0, nullptr, kGpuClearTarget, 0, 1.0f, 0);
    GpuViewport inner{whole.x + 1, 1, whole.width > 2 ? whole.width - 2 : 1, whole.height > 2 ? whole.height - 2 : 1,
                      0.0f, 1.0f};
    device_->SetViewport(&inner);
    V up = upOfBox(*box, direction);
    // In an entry wider than tall, the box's long axis should run horizontally. Crossing up with
    // the direction turns the camera a quarter: up y with direction z becomes up x.
    if (atlas->entryHeight < e.width)
        up = V{up.y * direction[2] - up.z * direction[1], up.z * direction[0] - up.x * direction[2],
               up.x * direction[1] - up.y * direction[0]};
    Matrix44 view = lookFromOrigin(direction, up, false);
    transform(kGpuTsView, view);
    Matrix44 projection = fitBox(view, *box);
    transform(kGpuTsProjection, projection);
    e.matrix = times(view, projection);
}

void C3DLow::EndAtlasRender() {
    // Without an open pass nothing is touched, so a second call does no harm.
    if (!camera_.atlas || !targetPass_) return;
    stageState(0, kGpuTssColorOp, kGpuTopModulate);
    stageState(0, kGpuTssColorArg1, kGpuTaTexture);
    renderState(kGpuRsAlphaBlendEnable, blendEnabled_);
    renderState(kGpuRsLighting, lighting_ ? 1 : 0);
    renderState(kGpuRsZEnable, kGpuZbTrue);
    renderState(kGpuRsZFunc, kGpuCmpLessEqual);
    backToTheBackBuffer();
    targetPass_ = false;
    camera_.atlas = nullptr;
    camera_.boundTexture = -1;
}

void C3DLow::ShadowMapFit(Matrix44* viewOut, Matrix44* projectionOut, const TargetBox* box) {
    // This direction stands in when there is no device, or when light 0 is off or cannot be read.
    float D[3] = {0.0f, 1.0f, 0.0f};
    bool enabled = false;
    GpuLight light;
    if (device_ && !gpuFailed(device_->GetLightEnable(0, &enabled)) && enabled &&
        !gpuFailed(device_->GetLight(0, &light)))
        D[0] = light.direction.x, D[1] = light.direction.y, D[2] = light.direction.z;
    camera_.depthCompare = 0;
    // A horizontal vector at right angles to D. For a vertical D both parts vanish, so x is used
    // instead, which also keeps the division by n defined.
    V w{-D[2], 0.0f, D[0]};
    if (std::fabs(D[2]) < 0.00001f && std::fabs(D[0]) < 0.00001f) w.x = 1.0f;
    float n = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
    w = V{w.x / n, w.y / n, w.z / n};
    // The cross product w x D: D = (0.6, -0.8, 0) gives w = (0, 0, 1) and up = (0.8, 0.6, 0). With
    // the eye at D looking back at the origin, right-handed view z grows along D, and so does the
    // fitted depth.
    V up{w.y * D[2] - w.z * D[1], w.z * D[0] - w.x * D[2], w.x * D[1] - w.y * D[0]};
    *viewOut = lookFromOrigin(D, up, true, D);
    *projectionOut = fitBox(*viewOut, *box);
}

void C3DLow::BeginShadowPass(const ShadowPass* pass) {
    // An early return leaves targetPass_ as it was, so EndShadowPass then does nothing unless
    // another pass is open.
    if (!pass || !pass->colour || !pass->colour->device() || !device_) return;
    targetPass_ = true;
    GpuSurface* level = nullptr;
    if (!gpuFailed(pass->colour->device()->GetSurfaceLevel(0, &level))) {
        device_->SetRenderTarget(0, level);
        level->Release();
    }
    GpuSurface* depth = nullptr;
    if (pass->depth && pass->depth->device() && !gpuFailed(pass->depth->device()->GetSurfaceLevel(0, &depth))) {
        device_->SetDepthStencilSurface(depth);
        depth->Release();
    } else {
        device_->SetDepthStencilSurface(depthSurface_);
    }
    bool reversed = camera_.depthCompare == -1;
    device_->Clear(0, nullptr, kGpuClearTarget | kGpuClearZBuffer, 0x80008F00u, reversed ? 0.0f : 1.0f, 0);
    renderState(kGpuRsCullMode, kGpuCullNone);
    if (reversed) renderState(kGpuRsZFunc, kGpuCmpGreater);
    Matrix44 view, projection;
    ShadowMapFit(&view, &projection, &pass->box);
    // SetShadowTextureMatrix needs these same two matrices later, so a caller that projects the
    // shadow should ask for both.
    if (pass->viewOut) *pass->viewOut = view;
    if (pass->projectionOut) *pass->projectionOut = projection;
    transform(kGpuTsProjection, projection);
    transform(kGpuTsView, view);
    // Render states carry integers, so the float biases go in as their raw bits. The constant part
    // and the slope part together keep lit surfaces from shadowing themselves.
    renderState(kGpuRsDepthBias, gpuFloatBits(0.0005f));
    renderState(kGpuRsSlopeScaleDepthBias, gpuFloatBits(4.0f));
}

void C3DLow::EndShadowPass() {
    if (!targetPass_) return;
    renderState(kGpuRsCullMode, cullMode_);
    if (camera_.depthCompare == -1) renderState(kGpuRsZFunc, kGpuCmpLessEqual);
    backToTheBackBuffer();
    targetPass_ = false;
    renderState(kGpuRsDepthBias, 0);
    renderState(kGpuRsSlopeScaleDepthBias, 0);
}

void C3DLow::SetShadowTextureMatrix(Texture* depth, const Matrix44& lightView, const Matrix44& lightProjection) {
    camera_.shadowDepth = depth;
    // From the main view's camera space back to world, then through the light's view and
    // projection. The result depends on the main view and must be rebuilt when that changes.
    Matrix44 m = times(times(GetInverseViewMatrix(), lightView), lightProjection);
    int bits = textureKindFormats()[kTextureDepth] == kGpuFmtD16 ? 16 : 24;
    // Depth is scaled to the format's integer range: 65535 for 16 bits, 16777215 for 24.
    float range = static_cast<float>((1u << bits) - 1u);
    float w = 1.0f, h = 1.0f;
    if (depth) {
        w = static_cast<float>(depth->width() ? depth->width() : 1);
        h = static_cast<float>(depth->height() ? depth->height() : 1);
    }
    Matrix44 t;
    t.zero();
    // Clip x and y from -1 to 1 become 0 to 1, with y flipped because texture rows run downwards,
    // plus half a texel. For a width of 1024, clip x 0 lands at 0.50048828.
    t.at(0, 0) = 0.5f, t.at(1, 1) = -0.5f, t.at(2, 2) = range, t.at(3, 3) = 1.0f;
    t.at(3, 0) = 0.5f + 0.5f / w, t.at(3, 1) = 0.5f + 0.5f / h;
    camera_.shadowMatrix = times(m, t);
}
