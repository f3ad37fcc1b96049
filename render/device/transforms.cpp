// Transforms, the viewport, the projection and the frustum planes.
#include "render/device/c3dlow.h"

#include "platform/gpu/gpu_math.h"

#include <cmath>

namespace {
// The three floats of row r of m as a vector.
struct Row {
    float x, y, z;
};
Row row(const Matrix44& m, int r) { return Row{m.at(r, 0), m.at(r, 1), m.at(r, 2)}; }
float dot(Row a, Row b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Row combine(float a, Row u, float b, Row v) { return Row{a * u.x + b * v.x, a * u.y + b * v.y, a * u.z + b * v.z}; }

FrustumPlane plane(Row n, float d) { return FrustumPlane{n.x, n.y, n.z, d}; }
}  // namespace

// The product is built in a local, so out may be the same matrix as a or b. Vectors are rows here,
// with the translation in row 3, so a is applied first and b second.
Matrix44* matrixMultiply44(Matrix44* out, const Matrix44* a, const Matrix44* b) {
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a->at(i, k) * b->at(k, j);
            r.at(i, j) = sum;
        }
    *out = r;
    return out;
}

// Gives the render size, not the rectangle set by SetViewport.
void C3DLow::GetViewportSize(int* width, int* height) {
    *width = renderWidth_;
    *height = renderHeight_;
}

// The rectangle is kept even without a device, so ApplyViewport can send it again later.
void C3DLow::SetViewport(const ViewportRect& rect) {
    viewport_ = rect;
    ApplyViewport();
}

void C3DLow::ApplyViewport() {
    if (!device_) return;
    // The members are cast to unsigned, so they must not be negative: -1 would become 4294967295.
    // Depth covers the full 0 to 1 range.
    GpuViewport v{static_cast<std::uint32_t>(viewport_.x), static_cast<std::uint32_t>(viewport_.y),
                  static_cast<std::uint32_t>(viewport_.width), static_cast<std::uint32_t>(viewport_.height), 0.0f, 1.0f};
    fatalD3DError(device_->SetViewport(&v));
}

// The stored distance is a tenth longer than asked: 100 becomes 110, for the projection and the
// frustum planes alike. The projection picks up a new near or far distance only at the next
// SetPerspective.
void C3DLow::SetFarPlane(float far) { farPlane_ = far * 1.1f; }
void C3DLow::SetNearPlane(float near) { nearPlane_ = near; }

void C3DLow::SetPerspective(float fov, float aspect) {
    // An aspect of 0 means the viewport's own, for example 1280 / 720 = 1.78, so the viewport must
    // be set, with a nonzero height, before such a call.
    if (aspect == 0.0f) aspect = static_cast<float>(viewport_.width) / static_cast<float>(viewport_.height);
    fov_ = fov;
    aspect_ = aspect;
    BuildPerspective(&projection_, fov, aspect, nearPlane_, farPlane_);
    transform(kGpuTsProjection, projection_);
    changes_ |= kChangedViewProjection;
    // Tangent of half the angle: a field of view of 90 degrees gives 1.
    fovScale_ = std::tan(fov * 0.5f);
}

// Leaves fov_, aspect_ and fovScale_ alone, so GetFovScale and ComputeFrustumPlanes go on
// answering from the last SetPerspective.
void C3DLow::SetProjectionMatrix(const Matrix44& matrix) {
    projection_ = matrix;
    transform(kGpuTsProjection, projection_);
    changes_ |= kChangedViewProjection;
}

void C3DLow::SetOrthoProjection() {
    GpuMatrix m;
    // A volume 2 wide and 2 high maps x and y from -1 to 1 straight onto the viewport.
    gpuMatrixOrthoRH(&m, 2.0f, 2.0f, 0.0f, 1.0f);
    projection_ = fromGpuMatrix(m);
    transform(kGpuTsProjection, projection_);
    changes_ |= kChangedViewProjection;
}

Matrix44* C3DLow::BuildPerspective(Matrix44* out, float fov, float aspect, float near, float far) {
    GpuMatrix m;
    gpuMatrixPerspectiveFovRH(&m, fov, aspect, near, far);
    *out = fromGpuMatrix(m);
    return out;
}

void C3DLow::SetWorldMatrix(const Matrix44& matrix) {
    world_ = matrix;
    worldIsSphere_ = false;
    transform(kGpuTsWorld, world_);
    changes_ |= kChangedWorldOrBlend | kChangedWorld;
}

// A caller that already has the inverse can pass it and save the inversion; with null,
// GetInverseViewMatrix works it out on first use.
void C3DLow::SetViewMatrix(const Matrix44& view, const Matrix44* inverse) {
    view_ = view;
    transform(kGpuTsView, view_);
    inverseValid_ = inverse != nullptr;
    if (inverse) inverseView_ = *inverse;
    changes_ |= kChangedViewProjection;
}

const Matrix44& C3DLow::GetViewMatrix() { return view_; }
const Matrix44& C3DLow::GetProjectionMatrix() { return projection_; }
const Matrix44& C3DLow::GetWorldMatrix() { return world_; }

const Matrix44& C3DLow::GetInverseViewMatrix() {
    if (!inverseValid_) {
        GpuMatrix v = toGpuMatrix(view_), inverse;
        // A view matrix that cannot be inverted leaves the previous inverse in place, and it is
        // not tried again until the next SetViewMatrix.
        if (gpuMatrixInverse(&inverse, nullptr, &v)) inverseView_ = fromGpuMatrix(inverse);
        inverseValid_ = true;
    }
    return inverseView_;
}

float C3DLow::GetFovScale() { return fovScale_; }

// Reads inverseView_ directly, so the inverse must be current: passed to SetViewMatrix or already
// computed by GetInverseViewMatrix. Its rows are the camera's axes and, in row 3, its position.
void C3DLow::ComputeFrustumPlanes(FrustumPlane out[6]) {
    Row x = row(inverseView_, 0), y = row(inverseView_, 1), z = row(inverseView_, 2), p = row(inverseView_, 3);
    Row minusZ{-z.x, -z.y, -z.z};
    float f = fov_, a = aspect_;
    // The camera looks along -z and the normals point out of the view. At the origin, unrotated,
    // with near 1 and far 110, the first two planes are (0, 0, 1, -0.1) and (0, 0, -1, 11); the
    // distances carry the factor 0.1.
    out[0] = plane(z, (dot(z, p) - nearPlane_) * 0.1f);
    out[1] = plane(minusZ, (dot(minusZ, p) + farPlane_) * 0.1f);
    Row sides[4] = {combine(std::cos(f), x, std::sin(f), z), combine(-std::cos(f), x, std::sin(f), z),
                    combine(std::cos(f / a), y, std::sin(f / a), z), combine(-std::cos(f / a), y, std::sin(f / a), z)};
    for (int i = 0; i < 4; ++i) out[2 + i] = plane(sides[i], dot(sides[i], p) * 0.1f);
}

// --- Vertex blending ---------------------------------------------------------------------------------
void C3DLow::SetBlendMatrices(const Matrix44* matrices, std::uint32_t value) {
    // Only the pointer is kept, here and in SetBlendIndices, so both arrays must stay alive until
    // drawing with them is over.
    blendMatrices_ = matrices;
    blendValue_ = value;
    changes_ |= kChangedWorldOrBlend;
}

void C3DLow::SetBlendIndices(const std::int32_t* indices, int count) {
    blendIndices_ = indices;
    blendCount_ = count;
    changes_ |= kChangedWorldOrBlend;
}

void C3DLow::ApplyBlendMatrices() {
    if (!blendMatrices_ || !blendIndices_ || blendCount_ <= 0 || !device_) return;
    // Two matrices are the most set here, so a device that blends fewer has its vertices processed
    // in software.
    if (caps_.maxVertexBlendMatrices < 2) device_->SetSoftwareVertexProcessing(true);
    transform(gpuTsWorldMatrix(0), blendMatrices_[blendIndices_[0]]);
    if (blendCount_ == 2) {
        transform(gpuTsWorldMatrix(1), blendMatrices_[blendIndices_[1]]);
        renderState(kGpuRsVertexBlend, kGpuVbf1Weights);
    }
}

void C3DLow::ClearBlendMatrices() {
    // Same guard as ApplyBlendMatrices, so the matrices and indices must still be set at this
    // call, or blending stays on.
    if (!blendMatrices_ || !blendIndices_ || blendCount_ <= 0 || !device_) return;
    renderState(kGpuRsVertexBlend, kGpuVbfDisable);
    if (caps_.maxVertexBlendMatrices < static_cast<std::uint32_t>(blendCount_))
        device_->SetSoftwareVertexProcessing(false);
}

void C3DLow::BasisFromDirection(Matrix44* out, float x, float y, float z) {
    auto normalised = [](float& a, float& b, float& c) {
        float length = std::sqrt(a * a + b * b + c * c);
        // A zero vector stays zero, which avoids a division by zero.
        if (length == 0.0f) {
            a = b = c = 0.0f;
            return;
        }
        a /= length;
        b /= length;
        c /= length;
    };
    // The first axis is (-z, 0, x), which is level and perpendicular to the direction, since -z *
    // x + x * z = 0.
    float h = -z;
    // Straight up or down leaves that axis with no length, so x is used: (0, 1, 0) gives (1, 0, 0)
    // as first axis and (0, 0, -1) as the cross product.
    if (std::fabs(h) < 0.00001f && std::fabs(x) < 0.00001f) h = 1.0f;
    float ux = h, uy = 0.0f, uz = x;
    normalised(ux, uy, uz);
    float vx = x, vy = y, vz = z;
    normalised(vx, vy, vz);
    float wx = vy * uz - vz * uy, wy = vz * ux - vx * uz, wz = vx * uy - vy * ux;
    normalised(wx, wy, wz);
    // Each group of four holds one component of the three axes, in the order first axis, cross
    // product, direction; there is no translation.
    const float m[16] = {ux, wx, vx, 0, uy, wy, vy, 0, uz, wz, vz, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) out->m[i] = m[i];
}
