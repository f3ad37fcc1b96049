// The irradiance of the active lights at the object being drawn, as three quadratic forms (red,
// green, blue) over nine spherical-harmonic coefficients, after Ramamoorthi and Hanrahan's
// irradiance environment maps. The skinning programs read them through the constant cache.
#include "render/device/c3dlow.h"

#include <cmath>
#include <cstring>

namespace {
// Sums the active lights into nine coefficients per colour channel, then packs each channel into a
// symmetric 4x4 matrix M, so that the irradiance at a unit normal n is the dot product of (n, 1)
// with M(n, 1). Lights are measured from the translation of the world matrix, so one result serves
// the whole object and goes stale when the object or a light moves.
struct V3 {
    float x, y, z;
};

// The distance weight of a positional light: 0 beyond its range.
float attenuation(const GpuLight& l, float d) {
    if (d > l.range) return 0.0f;
    // With factors 1, 0 and 0.01 at distance 10, the denominator is 1 + 10 * (0 + 10 * 0.01) = 2
    // and the weight 0.5.
    float denominator = l.attenuation0 + d * (l.attenuation1 + d * l.attenuation2);
    return denominator > 0.0f ? 1.0f / denominator : 1.0f;
}
}  // namespace

// Needs room for 48 floats: red, green and blue, 16 each. Without active lights all of them are
// zero.
void C3DLow::ComputeIrradianceMatrices(float* out) {
    float L[9][3] = {};
    V3 P{world_.at(3, 0), world_.at(3, 1), world_.at(3, 2)};
    int count = activeLights_ && lights_ ? activeCount_ : 0;
    for (int i = 0; i < count; ++i) {
        std::int32_t index = activeLights_[i];
        if (index < 0 || index >= lightCount_) continue;
        const GpuLight& l = lights_[index].light;
        V3 v{0, 0, 0};
        float w = 1.0f;
        float c[3] = {l.diffuse.r, l.diffuse.g, l.diffuse.b};
        std::uint32_t type = static_cast<std::uint32_t>(l.type);
        if (type == kGpuLightDirectional) {
            float n = std::sqrt(l.direction.x * l.direction.x + l.direction.y * l.direction.y +
                                l.direction.z * l.direction.z);
            if (n > 0.0f) v = V3{-l.direction.x / n, -l.direction.y / n, -l.direction.z / n};
        } else if (type == 1 || type == 2 || type == 4 || type == 5) {
            V3 to{l.position.x - P.x, l.position.y - P.y, l.position.z - P.z};
            float d = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
            if (d > l.range) continue;
            if (d > 0.0f) v = V3{to.x / d, to.y / d, to.z / d};
            w = attenuation(l, d);
            if (type == 2 || type == 5) {
                // The cosine between the spot's axis and the line to the object; the axis is not
                // normalized here, so it must have unit length.
                float rho = -(v.x * l.direction.x + v.y * l.direction.y + v.z * l.direction.z);
                float inner = std::cos(l.theta * 0.5f), outer = std::cos(l.phi * 0.5f);
                if (rho <= outer) continue;
                // Fades between the cones: with theta 60 and phi 90 degrees, inner is 0.866 and
                // outer 0.707, so rho 0.8 gives about 0.58. Equal cones never reach this division,
                // since rho is then already above inner.
                if (rho <= inner) w *= (rho - outer) / (inner - outer);
            }
            for (float& ch : c) ch *= w;
        } else {
            continue;
        }
        const float Y[9] = {0.282095f,
                            0.488603f * v.y,
                            0.488603f * v.z,
                            0.488603f * v.x,
                            1.092548f * v.x * v.y,
                            1.092548f * v.y * v.z,
                            0.315392f * (3.0f * v.z * v.z - 1.0f),
                            1.092548f * v.x * v.z,
                            0.546274f * (v.x * v.x - v.y * v.y)};
        const float ambient[3] = {l.ambient.r, l.ambient.g, l.ambient.b};
        for (int ch = 0; ch < 3; ++ch) {
            for (int j = 0; j < 9; ++j) L[j][ch] += c[ch] * Y[j];
            // 1.1283791 is the inverse of c4 below, so the ambient colour, weighted by w, reaches
            // the result unchanged for every normal.
            L[0][ch] += w * ambient[ch] * 1.1283791f;
        }
    }
    const float c1 = 0.429043f, c2 = 0.511664f, c3 = 0.743125f, c4 = 0.886227f, c5 = 0.247708f;
    for (int ch = 0; ch < 3; ++ch) {
        float L00 = L[0][ch], L1m1 = L[1][ch], L10 = L[2][ch], L11 = L[3][ch], L2m2 = L[4][ch], L2m1 = L[5][ch],
              L20 = L[6][ch], L21 = L[7][ch], L22 = L[8][ch];
        // For a white light along +z, a normal facing it gets 0.469 + 0.5 + 0.25 - 0.156 = 1.0625,
        // and one facing away 0.0625.
        const float m[16] = {c1 * L22,  c1 * L2m2, c1 * L21,  c2 * L11,  c1 * L2m2, -c1 * L22, c1 * L2m1, c2 * L1m1,
                             c1 * L21,  c1 * L2m1, c3 * L20,  c2 * L10,  c2 * L11,  c2 * L1m1, c2 * L10,
                             c4 * L00 - c5 * L20};
        std::memcpy(out + 16 * ch, m, sizeof m);
    }
}
