// Queries over the device layer's active lights: the projected and directional lights that passes
// draw with, and all lights folded into one.
#include "render/device/materials/material_states.h"

#include <cmath>

namespace {
constexpr std::uint32_t kTypeProjectedPoint = 4;
constexpr std::uint32_t kTypeProjectedSpot = 5;

// The n-th record among the first eight active lights that matches.
template <class Match> const LightRecord* nthActive(int n, Match match) {
    C3DLow* low = c3dLow();
    if (n < 0 || !low || !low->LightRecords() || !low->ActiveLights()) return nullptr;
    // Entries past the eighth are not looked at here, while CombineLights goes through the whole
    // active list.
    int count = low->ActiveLightCount() < 8 ? low->ActiveLightCount() : 8;
    for (int i = 0; i < count; ++i) {
        std::int32_t index = low->ActiveLights()[i];
        if (index < 0 || index >= low->LightRecordCount()) continue;
        const LightRecord* r = &low->LightRecords()[index];
        // The count drops only on a match, since && stops early: with n = 1 the first match brings
        // n to 0 and the second is returned.
        if (match(*r) && n-- == 0) return r;
    }
    return nullptr;
}

// The translation row of the current world matrix, so a light is weighed at one point for the
// whole object; the world matrix must be set before lights are combined.
GpuVector lightingPoint() {
    const Matrix44& w = c3dLow()->GetWorldMatrix();
    return GpuVector{w.at(3, 0), w.at(3, 1), w.at(3, 2)};
}

// The weight of a point or spot light at p (0 beyond its range or its cone); rho is the cosine of
// the angle between the light's direction and the way to the point.
float reach(const GpuLight& l, float d, float rho) {
    if (d > l.range) return 0.0f;
    // With attenuations 1, 0 and 0.01 a distance of 10 gives 1 / (1 + 10 * 0.1) = 0.5.
    float w = 1.0f / (l.attenuation0 + d * (l.attenuation1 + d * l.attenuation2));
    if (l.type == kGpuLightSpot || l.type == kTypeProjectedSpot) {
        // Theta and phi are full cone angles, hence the halves. For 60 and 90 degrees ci is 0.866
        // and co 0.707, so a rho of 0.8 keeps about 0.58 of w. Equal cones never reach the
        // division, as no rho is then above co without being above ci.
        float ci = std::cos(l.theta * 0.5f), co = std::cos(l.phi * 0.5f);
        if (rho > ci) return w;
        if (rho > co) return w * (rho - co) / (ci - co);
        return 0.0f;
    }
    return w;
}

bool positional(std::uint32_t type) {
    return type == kGpuLightPoint || type == kGpuLightSpot || type == kTypeProjectedPoint || type == kTypeProjectedSpot;
}
}  // namespace

const LightRecord* GetProjectedLight(int n) {
    return nthActive(n, [](const LightRecord& r) {
        // A projected light lacking either attenuation texture is passed over and does not count
        // towards n.
        return (r.light.type == kTypeProjectedPoint || r.light.type == kTypeProjectedSpot) &&
               textureLoaded(r.attenuationV) && textureLoaded(r.attenuationH);
    });
}

const LightRecord* GetDirectionalLight(int n) {
    return nthActive(n, [](const LightRecord& r) { return r.light.type == kGpuLightDirectional; });
}

// Adds one light into the running sums and returns the weight its diffuse, specular and position
// were given, which CombineLights totals as its divisor. Cubing favours the strong lights: weights
// 1 and 0.5 count as 1 and 0.125. Ambient takes the plain weight.
float AccumulateLight(LightRecord& combined, const LightRecord& record) {
    const GpuLight& l = record.light;
    float w = 0.0f;
    if (positional(l.type)) {
        GpuVector p = lightingPoint();
        float dx = p.x - l.position.x, dy = p.y - l.position.y, dz = p.z - l.position.z;
        float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // At the light's own position there is no direction to measure, so the point counts as on
        // the cone's axis and the division by zero is avoided.
        float rho = d > 0.0f ? (l.direction.x * dx + l.direction.y * dy + l.direction.z * dz) / d : 1.0f;
        w = reach(l, d, rho);
        if (w == 0.0f) return 0.0f;
    } else if (l.type == kGpuLightDirectional) {
        // No distance applies here, so the mean of the diffuse channels serves as the weight.
        w = (l.diffuse.r + l.diffuse.g + l.diffuse.b) * 0.33333334f;
    } else {
        return 0.0f;
    }
    GpuLight& c = combined.light;
    c.ambient.r += w * l.ambient.r;
    c.ambient.g += w * l.ambient.g;
    c.ambient.b += w * l.ambient.b;
    float w3 = w * w * w;
    c.diffuse.r += w3 * l.diffuse.r;
    c.diffuse.g += w3 * l.diffuse.g;
    c.diffuse.b += w3 * l.diffuse.b;
    c.specular.r += w3 * l.specular.r;
    c.specular.g += w3 * l.specular.g;
    c.specular.b += w3 * l.specular.b;
    c.position.x += w3 * l.position.x;
    c.position.y += w3 * l.position.y;
    c.position.z += w3 * l.position.z;
    return w3;
}

void C3DLow::CombineLights(LightRecord* out) {
    *out = LightRecord{};
    GpuLight& l = out->light;
    l.type = kGpuLightPoint;
    l.diffuse = l.specular = l.ambient = GpuColorValue{0, 0, 0, 1};
    l.direction = GpuVector{0, -1, 0};
    l.range = 100000000.0f;
    l.falloff = 1.0f;
    l.attenuation0 = 1.0f;
    out->intensity = 1.0f;
    if (!lights_ || !activeLights_) return;
    float sum = 0.0f;
    for (int i = 0; i < activeCount_; ++i) {
        std::int32_t index = activeLights_[i];
        if (index < 0 || index >= lightCount_) continue;
        sum += AccumulateLight(*out, lights_[index]);
    }
    // Makes the cubed sums a weighted mean; ambient stays a plain sum. A lone light of weight 0.5
    // sums to 0.125 and gets its full diffuse back, while one of weight 0.2 sums to 0.008, is not
    // divided and stays faint.
    if (sum > 0.01f) {
        l.position.x /= sum;
        l.position.y /= sum;
        l.position.z /= sum;
        l.diffuse.r /= sum;
        l.diffuse.g /= sum;
        l.diffuse.b /= sum;
        l.specular.r /= sum;
        l.specular.g /= sum;
        l.specular.b /= sum;
    }
}
