// The render-to-texture camera: aimed along a light, or along an object's pole, and the target
// pass that draws casters into it as a silhouette.
#include "render/device/cameras/target_cameras.h"

#include "platform/gpu/gpu_math.h"
#include "platform/os/os.h"
#include "render/device/c3dlow.h"
#include "render/device/materials/material_shadow.h"
#include "render/device/textures/texture.h"

#include <cmath>

namespace {
// Sets up one camera for drawing casters into a texture and the matrix that later projects that
// texture onto the scene. TargetCameraAim or TargetCameraPole fills camera_ and publishes it to
// the projecting materials. BeginTargetRender then points the device at the target, TargetDraw
// adds casters, and EndTargetRender returns to the back buffer. The passes change the device's
// view and projection but not view_ and projection_, from which the main camera is restored.
Matrix44 inverse(const Matrix44& m) {
    GpuMatrix g = toGpuMatrix(m), out;
    // A matrix that cannot be inverted comes back unchanged, so callers get no sign of failure.
    if (!gpuMatrixInverse(&out, nullptr, &g)) return m;
    return fromGpuMatrix(out);
}

Matrix44 times(const Matrix44& a, const Matrix44& b) {
    Matrix44 out;
    matrixMultiply44(&out, &a, &b);
    return out;
}

Matrix44 zero() {
    Matrix44 m;
    m.zero();
    return m;
}
}  // namespace

// The projecting materials read the camera at their passes.
void C3DLow::publishTargetCamera() {
    // The materials see a copy, so a later change to camera_ reaches them only through another
    // call.
    MaterialShadowState& s = materialShadowState();
    s.cameraTarget = camera_.target;
    s.cameraTextureMatrix = camera_.textureMatrix;
    s.cameraScale = camera_.scale;
    for (int i = 0; i < 3; ++i) s.cameraCentre[i] = camera_.centre[i];
    s.pole = camera_.pole != 0;
    s.atlasCurrent = false;
}

Texture* C3DLow::GetCameraTarget() { return camera_.target; }

bool C3DLow::TargetCameraAim(Texture* target, const float* direction, const float* centre, float radius) {
    // Refused before camera_ is touched, because the scale below divides by the radius; the
    // previous camera stays in force.
    if (radius < 0.0001f) return false;
    float k = 0.5f / radius;
    camera_.target = target;
    camera_.scale = radius;
    for (int i = 0; i < 3; ++i) camera_.centre[i] = centre[i];
    BasisFromDirection(&camera_.view, direction[0], direction[1], direction[2]);
    // The camera at the centre looking along the direction, as world to camera.
    Matrix44 placed = inverse(camera_.view);
    // In the inverted, camera-to-world form the last row is the camera's position, so the centre
    // can be written straight in and the matrix inverted back. Only this local copy gets the
    // centre; camera_.view keeps what BasisFromDirection gave it.
    placed.at(3, 0) = centre[0], placed.at(3, 1) = centre[1], placed.at(3, 2) = centre[2];
    placed = inverse(placed);
    camera_.pole = 0;
    Matrix44 s = zero();
    // Distances from -radius to radius become 0 to 1. With radius 2, k is 0.25, so camera x of -2,
    // 0 and 2 gives 0, 0.5 and 1, while y runs the other way.
    s.at(0, 0) = k, s.at(1, 1) = -k, s.at(2, 2) = k, s.at(3, 3) = 1.0f;
    s.at(3, 0) = s.at(3, 1) = s.at(3, 2) = 0.5f;
    camera_.textureMatrix = times(times(GetInverseViewMatrix(), placed), s);
    publishTargetCamera();
    return true;
}

bool C3DLow::TargetCameraPole(Texture* texture, const float* base, const float* up, float length, float radius,
                              const float* light) {
    // Both vectors are taken as unit length, so l is the cosine between light and pole. Near 1 the
    // light runs along the pole and no sideways view of it remains. A refusal leaves camera_
    // unchanged.
    float l = light[0] * up[0] + light[1] * up[1] + light[2] * up[2];
    if (std::fabs(l) > 0.99f || length == 0.0f || radius == 0.0f) return false;
    camera_.target = texture;
    // BeginTargetRender takes its extent from this scale, so the pole camera draws 2 x 2 view
    // units.
    camera_.scale = 1.0f;
    float C[3];
    for (int i = 0; i < 3; ++i) C[i] = base[i] + up[i] * length * 0.5f;
    for (int i = 0; i < 3; ++i) camera_.centre[i] = C[i];
    // The eye stands one light vector before the middle of the pole and looks along the light.
    GpuVector eye{C[0] - light[0], C[1] - light[1], C[2] - light[2]}, at{C[0], C[1], C[2]}, u{up[0], up[1], up[2]};
    GpuMatrix v;
    gpuMatrixLookAtRH(&v, &eye, &at, &u);
    camera_.view = fromGpuMatrix(v);
    camera_.pole = 1;
    // The third column runs across the pole, scaled to its length, so that the pole's depth is the
    // shadow's second texture coordinate.
    Matrix44& V = camera_.view;
    float X[3] = {V.at(0, 0), V.at(1, 0), V.at(2, 0)};
    // X is at right angles to up, so the cross product has unit length and dividing by the pole's
    // length gives fractions of it. With the offset of 0.5 further down, a point 2 units across
    // from the centre of a pole 4 long lands at 0 or 1.
    float z[3] = {-(X[1] * up[2] - X[2] * up[1]) / length, -(X[2] * up[0] - X[0] * up[2]) / length,
                  -(X[0] * up[1] - X[1] * up[0]) / length};
    for (int i = 0; i < 3; ++i) V.at(i, 2) = z[i];
    // Puts the zero of the new column at the pole's centre.
    V.at(3, 2) = -(z[0] * C[0] + z[1] * C[1] + z[2] * C[2]);
    Matrix44 p = zero();
    p.at(0, 0) = 2.0f / radius, p.at(1, 1) = -2.0f / (length * std::fabs(l)), p.at(2, 2) = 1.0f, p.at(3, 3) = 1.0f;
    p.at(3, 0) = 0.5f, p.at(3, 2) = 0.5f;
    camera_.textureMatrix = times(times(GetInverseViewMatrix(), V), p);
    publishTargetCamera();
    return true;
}

void C3DLow::BeginTargetRender() {
    Texture* target = camera_.target;
    // Nothing is set when this returns early, targetPass_ included.
    if (!target || !target->device() || !device_) return;
    targetPass_ = true;
    camera_.drawing = target;
    GpuSurface* level = nullptr;
    if (gpuFailed(target->device()->GetSurfaceLevel(0, &level))) {
        osDebugOutput("Error\n");
    } else {
        device_->SetRenderTarget(0, level);
        level->Release();
    }
    device_->SetDepthStencilSurface(nullptr);
    transform(kGpuTsView, camera_.view);
    if (camera_.scale > 0.0001f) {
        GpuMatrix ortho;
        // The view volume is twice the scale each way, matching the texture matrix of
        // TargetCameraAim. The negative near plane takes in casters behind the view's origin as
        // well.
        gpuMatrixOrthoRH(&ortho, 2.0f * camera_.scale, 2.0f * camera_.scale, -100.0f, 100.0f);
        transform(kGpuTsProjection, fromGpuMatrix(ortho));
    }
    renderState(kGpuRsZEnable, kGpuZbFalse);
    SetLighting(false, false);
    renderState(kGpuRsZFunc, kGpuCmpAlways);
    renderState(kGpuRsAlphaBlendEnable, 0);
    renderState(kGpuRsTextureFactor, 0xFFFFFFFFu);
    stageState(0, kGpuTssColorOp, kGpuTopSelectArg1);
    stageState(0, kGpuTssColorArg1, kGpuTaTFactor);
}

// Pass clear for the first caster of a target only; later ones add to the same silhouette.
void C3DLow::TargetDraw(const GeometryRange* range, const float* offset, bool clear) {
    if (!range || !range->vertices || !device_) return;
    if (clear) {
        device_->Clear(0, nullptr, kGpuClearTarget, 0, 1.0f, 0);
        // The border texels stay clear, so that the clamped projection does not smear.
        if (caps_.rasterCaps & kGpuRasterScissorTest) {
            GpuViewport v;
            device_->GetViewport(&v);
            // A 256 x 256 viewport at 0, 0 gives the rectangle 1 to 255 each way. The test stays
            // on for the following casters until EndTargetRender.
            GpuRect r{static_cast<std::int32_t>(v.x) + 1, static_cast<std::int32_t>(v.y) + 1,
                      static_cast<std::int32_t>(v.x + v.width) - 1, static_cast<std::int32_t>(v.y + v.height) - 1};
            device_->SetScissorRect(&r);
            renderState(kGpuRsScissorTestEnable, 1);
        }
    }
    // The caster keeps the rotation and scale of world_, but its position comes from offset. The
    // member itself is not changed.
    Matrix44 world = world_;
    world.at(3, 0) = offset[0], world.at(3, 1) = offset[1], world.at(3, 2) = offset[2];
    transform(kGpuTsWorld, world);
    stageTexture(0, nullptr);
    // Both sides are drawn, so the silhouette fills whichever way the triangles wind.
    renderState(kGpuRsCullMode, kGpuCullNone);
    DrawGeometry(range);
    renderState(kGpuRsCullMode, cullMode_);
}

// The common last step of all three kinds of pass. The viewport is applied after the back buffer
// is bound again, because an atlas pass leaves the viewport of its last entry behind.
void C3DLow::backToTheBackBuffer() {
    if (!device_) return;
    if (backBufferSurface_) device_->SetRenderTarget(0, backBufferSurface_);
    device_->SetDepthStencilSurface(depthSurface_);
    ApplyViewport();
    RestoreViewProjection();
}

// There is no check for an open pass, so the states are reset on every call. The target and its
// texture matrix stay in camera_ for projecting.
void C3DLow::EndTargetRender() {
    stageState(0, kGpuTssColorOp, kGpuTopModulate);
    stageState(0, kGpuTssColorArg1, kGpuTaTexture);
    renderState(kGpuRsAlphaBlendEnable, blendEnabled_);
    SetLighting(true, false);
    renderState(kGpuRsZEnable, kGpuZbTrue);
    renderState(kGpuRsZFunc, kGpuCmpLessEqual);
    renderState(kGpuRsScissorTestEnable, 0);
    backToTheBackBuffer();
    targetPass_ = false;
}

void C3DLow::RestoreViewProjection() {
    transform(kGpuTsView, view_);
    transform(kGpuTsProjection, projection_);
}
