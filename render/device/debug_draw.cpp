// Debug primitives: lines in the world and on the screen, crosses at the lights, a wire sphere.
#include "render/device/c3dlow.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {
// Draws debugging shapes as line lists straight from memory, with no vertex buffer of their own.
// The two vertex structs must match, field by field, the vertex format set before each draw, which
// is why their size matters. The crosses at the lights are built from world lines, while the
// sphere is built once per default-state setup and then scaled through the world matrix at each
// draw. The world-space calls change the lighting or ambient state and put it back from the
// members that hold the current setting.
struct LineVertex {
    float x, y, z;
    std::uint32_t colour;
};
static_assert(sizeof(LineVertex) == 16);

struct ScreenVertex {
    float x, y, z, rhw;
    std::uint32_t colour;
};

constexpr int kSphereFamilies = 3, kSphereCircles = 5, kCirclePoints = 50;
constexpr int kSphereVertices = kSphereFamilies * kSphereCircles * kCirclePoints;
static_assert(kSphereVertices == 750);

// Clamps before the cast, because converting an out-of-range float to unsigned is undefined; the
// fraction is cut, so 0.5 gives 127.
std::uint32_t channel(float c) {
    float v = c * 255.0f;
    return v <= 0 ? 0u : v >= 255 ? 255u : static_cast<std::uint32_t>(v);
}
}  // namespace

// Three families of five dashed circles, one family around each axis, at polar angles 0.1 pi to
// 0.9 pi; each circle's 50 points make 25 segments.
void C3DLow::buildWireSphere() {
    wireSphere_.assign(kSphereVertices * 4, 0.0f);
    const float pi = std::numbers::pi_v<float>;
    // The fourth float carries the colour as raw bits, so four floats have the same 16-byte layout
    // as LineVertex.
    const float white = gpuBitsFloat(0xFFFFFFFFu);
    int n = 0;
    for (int axis = 0; axis < kSphereFamilies; ++axis)
        for (int c = 0; c < kSphereCircles; ++c) {
            float polar = (0.1f + 0.2f * static_cast<float>(c)) * pi;
            for (int k = 0; k < kCirclePoints; ++k) {
                // Fifty steps of 0.04 pi make a full turn. A line list joins points 0-1, 2-3 and
                // so on, which leaves a gap after each dash.
                float around = 0.04f * pi * static_cast<float>(k);
                float a = std::sin(polar) * std::cos(around), b = std::sin(polar) * std::sin(around),
                      h = std::cos(polar);
                float p[3];
                // The axes rotate cyclically: for axis 1, h goes to y, a to z and b to x.
                p[axis] = h;
                p[(axis + 1) % 3] = a;
                p[(axis + 2) % 3] = b;
                float* out = &wireSphere_[static_cast<std::size_t>(n++) * 4];
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
                out[3] = white;
            }
        }
}

void C3DLow::DrawLine3D(float x1, float y1, float z1, float x2, float y2, float z2, std::uint32_t colour) {
    if (!device_) return;
    renderState(kGpuRsLighting, 0);
    device_->SetFVF(kGpuFvfXyz | kGpuFvfDiffuse);
    stageTexture(0, nullptr);
    const LineVertex line[2] = {{x1, y1, z1, colour}, {x2, y2, z2, colour}};
    device_->DrawPrimitiveUP(kGpuPtLineList, 1, line, sizeof(LineVertex));
    renderState(kGpuRsLighting, lighting_ ? 1u : 0u);
}

void C3DLow::DrawLine2D(float x1, float y1, float, float x2, float y2, float, std::uint32_t colour) {
    if (!device_) return;
    device_->SetFVF(kGpuFvfXyzRhw | kGpuFvfDiffuse);
    float w = static_cast<float>(renderWidth_), h = static_cast<float>(renderHeight_);
    // Input runs from 0 to 1 with y pointing up, while the screen's y points down: on 800 by 600,
    // (0.25, 0.25) lands at pixel (200, 450).
    const ScreenVertex line[2] = {{x1 * w, (1 - y1) * h, 0, 1, colour}, {x2 * w, (1 - y2) * h, 0, 1, colour}};
    device_->DrawPrimitiveUP(kGpuPtLineList, 1, line, sizeof(ScreenVertex));
}

void C3DLow::DrawDebugLights() {
    Matrix44 identity;
    identity.setIdentity();
    // Light positions are already in world space, so the world matrix must be identity before the
    // crosses are drawn.
    SetWorldMatrix(identity);
    if (!lights_) return;
    for (int i = 0; i < activeCount_; ++i) {
        std::int32_t index = activeLights_[i];
        if (index < 0 || index >= lightCount_) continue;
        const GpuLight& l = lights_[index].light;
        // A directional light has no position at which to draw a cross.
        if (l.type == kGpuLightDirectional || l.type < 1 || l.type > 5) continue;
        std::uint32_t colour = channel(l.diffuse.r) << 16 | channel(l.diffuse.g) << 8 | channel(l.diffuse.b);
        const GpuVector& p = l.position;
        DrawLine3D(p.x - 5, p.y, p.z, p.x + 5, p.y, p.z, colour);
        DrawLine3D(p.x, p.y - 5, p.z, p.x, p.y + 5, p.z, colour);
        DrawLine3D(p.x, p.y, p.z - 5, p.x, p.y, p.z + 5, colour);
    }
}

void C3DLow::DrawWireSphere(float radius, std::uint32_t colour) {
    if (!device_ || wireSphere_.empty()) return;
    renderState(kGpuRsAmbient, colour);
    // The world stays scaled after the draw; the next sphere starts again from the world the last
    // one was scaled from, so that radii do not multiply.
    const Matrix44 base = worldIsSphere_ ? sphereBase_ : world_;
    Matrix44 scale, world;
    scale.setIdentity();
    scale.at(0, 0) = scale.at(1, 1) = scale.at(2, 2) = radius;
    matrixMultiply44(&world, &scale, &base);
    SetWorldMatrix(world);
    sphereBase_ = base;
    worldIsSphere_ = true;
    device_->SetFVF(kGpuFvfXyz | kGpuFvfDiffuse);
    stageTexture(0, nullptr);
    device_->DrawPrimitiveUP(kGpuPtLineList, kSphereVertices / 2, wireSphere_.data(), sizeof(LineVertex));
    renderState(kGpuRsAmbient, ambient_);
}
