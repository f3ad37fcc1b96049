// The eight device light slots fed from the scene's light table, and lighting on the processor
// for geometry that is lit once and drawn prelit.
#include "render/device/c3dlow.h"

#include "platform/gpu/gpu_math.h"

#include <cmath>

namespace {
// The scene marks its dynamic point and spot lights 4 and 5; the device knows them as 1 and 2.
GpuLight deviceLight(const GpuLight& light) {
    GpuLight l = light;
    if (l.type == 4) l.type = kGpuLightPoint;
    if (l.type == 5) l.type = kGpuLightSpot;
    return l;
}
}  // namespace

void C3DLow::SetAmbient(std::uint32_t colour) {
    renderState(kGpuRsAmbient, colour);
    ambient_ = colour;
    changes_ |= kChangedLights;
}

int C3DLow::SetLights(LightRecord* records, int count) {
    // The table is not copied and must stay alive while it is set.
    lights_ = records;
    lightCount_ = count;
    // The same index may now mean another light, so the slots forget their records and
    // SetActiveLights uploads again. slotEnabled_ stays, since the device's switches have not
    // changed.
    for (std::int32_t& r : slotRecord_) r = -1;
    changes_ |= kChangedLights;
    return -1;
}

void C3DLow::SetActiveLights(const std::int32_t* indices, int count) {
    // The array is kept by pointer: SetLighting and sunTint read it later. With lighting off
    // nothing reaches the device until SetLighting(true) calls this method again.
    activeLights_ = indices;
    activeCount_ = count;
    if (lighting_ && device_) {
        int used = count < 8 ? (count > 0 ? count : 0) : 8;
        for (int i = 0; i < used; ++i) {
            std::int32_t index = indices[i];
            // An index outside the table (none is set after a mode change) leaves the slot dark.
            if (!lights_ || index < 0 || index >= lightCount_) {
                if (slotEnabled_[i]) device_->LightEnable(static_cast<std::uint32_t>(i), false);
                slotEnabled_[i] = false;
                slotRecord_[i] = -1;
                continue;
            }
            // The upload is skipped while the slot keeps its record, so a light edited in place in
            // the table is not sent again until the slot is cleared, as SetLights does.
            if (slotRecord_[i] != index) {
                GpuLight l = deviceLight(lights_[index].light);
                device_->SetLight(static_cast<std::uint32_t>(i), &l);
                slotRecord_[i] = index;
            }
            if (!slotEnabled_[i]) {
                device_->LightEnable(static_cast<std::uint32_t>(i), true);
                slotEnabled_[i] = true;
            }
        }
        // slotRecord_ is left alone: the device still holds that light, and switching the slot on
        // again needs no upload.
        for (int i = used; i < 8; ++i)
            if (slotEnabled_[i]) {
                device_->LightEnable(static_cast<std::uint32_t>(i), false);
                slotEnabled_[i] = false;
            }
    }
    changes_ |= kChangedLights;
}

void C3DLow::setNeutralLight(std::uint32_t slot) {
    GpuLight neutral{};
    neutral.type = kGpuLightDirectional;
    neutral.direction = GpuVector{1, 0, 0};
    neutral.range = 200.0f;
    device_->SetLight(slot, &neutral);
}

void C3DLow::SetLighting(bool on, bool forced) {
    if (on == lighting_ && !forced) return;
    // Set before the call to SetActiveLights below, which touches the device only while lighting_
    // is true.
    lighting_ = on;
    renderState(kGpuRsLighting, on ? 1u : 0u);
    if (on) {
        SetActiveLights(activeLights_, activeCount_);
    } else if (device_) {
        for (std::uint32_t i = 0; i < 8; ++i)
            if (slotEnabled_[i]) {
                device_->LightEnable(i, false);
                slotEnabled_[i] = false;
                // setNeutralLight overwrites the slot's light, so the record must be forgotten, or
                // the next SetActiveLights could skip the upload.
                slotRecord_[i] = -1;
                setNeutralLight(i);
            }
    }
    changes_ |= kChangedLights;
}

void C3DLow::LightVertices(LitVertex* vertices, int vertexCount, const std::int32_t* lights, int lightCount,
                           int weightedLight, const Matrix44* object) {
    float ar = static_cast<float>((ambient_ >> 16) & 0xFF) / 255.0f;
    float ag = static_cast<float>((ambient_ >> 8) & 0xFF) / 255.0f;
    float ab = static_cast<float>(ambient_ & 0xFF) / 255.0f;
    for (int v = 0; v < vertexCount; ++v) {
        // Earlier vertex colours are overwritten with the ambient colour. The lights are then
        // summed without an upper limit, so a channel can pass 1.
        vertices[v].r = ar;
        vertices[v].g = ag;
        vertices[v].b = ab;
    }
    GpuMatrix toObject;
    bool inObject = false;
    if (object) {
        GpuMatrix m = toGpuMatrix(*object);
        // Moving the lights into object space once saves moving the vertices. An object matrix
        // without an inverse leaves the lights where they are.
        inObject = gpuMatrixInverse(&toObject, nullptr, &m) != nullptr;
    }
    for (int l = 0; l < lightCount; ++l) {
        std::int32_t index = lights[l];
        if (!lights_ || index < 0 || index >= lightCount_) continue;
        const LightRecord& record = lights_[index];
        const GpuLight& light = record.light;
        GpuVector position = light.position, direction = light.direction;
        if (inObject) {
            gpuVec3TransformCoord(&position, &light.position, &toObject);
            gpuVec3TransformNormal(&direction, &light.direction, &toObject);
        }
        float s = record.intensity;
        GpuColorValue diffuse{light.diffuse.r * s, light.diffuse.g * s, light.diffuse.b * s, 0};
        GpuColorValue ambient{light.ambient.r * s, light.ambient.g * s, light.ambient.b * s, 0};
        // The vertex weight scales the diffuse part of this one light; its ambient part is added
        // unweighted.
        bool weighted = index == weightedLight;
        float cosTheta = std::cos(light.theta * 0.5f), cosPhi = std::cos(light.phi * 0.5f);
        for (int v = 0; v < vertexCount; ++v) {
            LitVertex& vx = vertices[v];
            auto add = [&vx](float k, const GpuColorValue& c) {
                vx.r += k * c.r;
                vx.g += k * c.g;
                vx.b += k * c.b;
            };
            if (light.type == kGpuLightDirectional) {
                float nl = -(direction.x * vx.nx + direction.y * vx.ny + direction.z * vx.nz);
                if (weighted) nl *= vx.weight;
                if (nl > 0) add(nl, diffuse);
                add(1.0f, ambient);
                continue;
            }
            // Scene types 4 and 5 are not converted here as deviceLight does, so those lights add
            // nothing.
            if (light.type != kGpuLightPoint && light.type != kGpuLightSpot) continue;
            float lx = position.x - vx.x, ly = position.y - vx.y, lz = position.z - vx.z;
            float d = std::sqrt(lx * lx + ly * ly + lz * lz);
            if (d <= 0.00001f) {
                // A vertex on the light has no direction to it; a distance of 1 stands in, so that
                // the attenuation does not work with a near-zero d.
                d = 1.0f;
            } else {
                lx /= d;
                ly /= d;
                lz /= d;
            }
            if (d > light.range) continue;
            // With factors 1, 0 and 0.25 a distance of 2 gives 1 / (1 + 0 + 1) = 0.5.
            float att = 1.0f / (light.attenuation0 + light.attenuation1 * d + light.attenuation2 * d * d);
            if (light.type == kGpuLightSpot) {
                // rho is the cosine of the angle off the spot's axis. The light is full inside the
                // inner cone, absent outside the outer one and linear between: cosTheta 0.9,
                // cosPhi 0.7 and rho 0.8 give half. The divisor is positive there, since rho lies
                // above cosPhi and not above cosTheta.
                float rho = -(lx * direction.x + ly * direction.y + lz * direction.z);
                if (rho <= cosTheta) {
                    if (rho <= cosPhi) continue;
                    att *= (rho - cosPhi) / (cosTheta - cosPhi);
                }
            }
            float nl = lx * vx.nx + ly * vx.ny + lz * vx.nz;
            if (weighted) nl *= vx.weight;
            if (nl >= 0) {
                add(att * nl, diffuse);
                add(att, ambient);
            } else {
                add(att, ambient);
            }
        }
    }
}
