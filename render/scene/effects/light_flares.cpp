/*
 * Rebuilds the flare lists for one view, then draws from them. collectLightFlares() empties the
 * shared FrameFlares, makes at most one record per light group and appends one source per visible
 * light. drawLightFlares() reads the same object afterwards, so it draws whatever the latest
 * collection left there. A record names its sources by first index and count, which works because
 * a group's sources are appended one after another.
 */
#include "render/scene/effects/light_flares.h"

#include "render/device/c3dlow.h"
#include "render/device/textures/texture.h"
#include "render/scene/batches/lights.h"
#include "render/scene/views/render_view.h"
#include "resources/typed/render_type_nodes.h"

#include <algorithm>
#include <cmath>

namespace {

// Alpha goes in the top byte, then red, green and blue. Clamping first keeps a bright channel from
// spilling into its neighbour's bits; the fraction is cut off, so 0.5 gives 127.
std::uint32_t packed(const LightColour& c) {
    const auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

}  // namespace

FrameFlares& frameFlares() {
    static FrameFlares f;
    return f;
}

// Dot product of the light's direction with row 2 of the camera matrix, leaving out translation
// because a direction has no position. Lights other than spots keep the facing they had.
void LightInstance::updateFacing(const Matrix44& camera) {
    if (!def || (def->light.type != kLightSpot && def->light.type != kLightFakeSpot)) return;
    facing = camera.at(2, 0) * light.direction.x + camera.at(2, 1) * light.direction.y + camera.at(2, 2) * light.direction.z;
}

void LightInstance::fillFlare(LensFlareMaterial* record, FlareSource* source) const {
    const RenderLight* d = def ? &def->light : nullptr;
    // A light without a definition takes the default case and uses its own colour, so d is never
    // read while null.
    switch (d ? d->glowColourType : 0) {
    case 1: source->colour = d->glowColour; break;
    case 2: source->colour = packed(d->diffuse); break;
    case 3: source->colour = packed(d->ambient); break;
    default: source->colour = colour; break;  // 0, and types this light does not know
    }
    Vector3 p{light.position.x, light.position.y, light.position.z};
    // A directional light's position serves as a direction here, so only its unit vector is passed
    // on.
    if (kind() == kLightKindDirectional) p.normalize();
    source->position = p;
    source->facing = facing;
    source->facing2 = secondFacing;
    source->query = query;
    // Stays last, because the device call is given the source and needs its position and query
    // already filled in.
    if (query)
        if (C3DLow* device = c3dLow()) device->FlareOcclusionPoint(record, source);
}

LensFlareMaterial flareRecordOf(const RenderLightPayload& def, bool directional) {
    LensFlareMaterial r{};
    r.block = &def;
    Texture* texture = def.flareTexture.id() ? deviceTextureOf(def.flareTexture) : nullptr;
    // Without a texture the record goes back with enabled still zero, and drawLightFlares() skips
    // it.
    if (!texture) return r;
    const RenderLight& d = def.light;
    r.texture = texture;
    r.textureMode = d.flareTextureMode;
    r.glowMinSize = d.glowMinSize;
    r.glowMaxSize = d.glowMaxSize;
    r.rayCount = d.rayCount;
    r.rayMinWidth = d.rayMinWidth;
    r.rayMaxWidth = d.rayMaxWidth;
    r.rayMinLength = d.rayMinLength;
    r.rayMaxLength = d.rayMaxLength;
    r.rayFirstAngle = d.rayFirstAngle;
    r.rayRotation = d.rayRotating;
    r.flareCount = d.flareCount;
    r.flareMinSize = d.flareMinSize;
    r.flareMaxSize = d.flareMaxSize;
    // Up to 8 flares the steps are 0, 0.25 and so on to 1.75; with 16 they are 0.125 apart and end
    // at 0.875. The lower bound of 8 also keeps a count of 0 from dividing by zero.
    for (int k = 0; k < 8; ++k) r.ghostTable[k] = static_cast<float>(k) * 2.0f / static_cast<float>(std::max(d.flareCount, 8));
    r.minFacing = d.minNdotV;
    r.glowOffset = d.glowOffset;
    r.flags = kFlareFacing | kFlareGhostTable | (directional ? kFlareDirectional : 0u);
    r.enabled = 1;
    return r;
}

void collectLightFlares(RenderView& view) {
    FrameFlares& f = frameFlares();
    f.eye = Vector3{view.camera.at(3, 0), view.camera.at(3, 1), view.camera.at(3, 2)};
    f.records.clear();
    f.sources.clear();
    for (auto& [id, group] : view.lightGroups) {
        // Stays -1 until the first visible light, so a group with none adds no record.
        int record = -1;
        for (LightInstance* l : group) {
            if (!l || l->invisible) continue;
            if (record < 0) {
                record = static_cast<int>(f.records.size());
                LensFlareMaterial r{};
                // The first visible light supplies the definition and the directional flag for the
                // whole group. If the fetch gives no light payload, the record stays blank and is
                // not drawn, yet its sources are still collected.
                if (auto* def = dynamic_cast<RenderLightPayload*>(l->typeRef.fetch(0x80000000u, 1.0f, 0.0f, 10.0f)))
                    r = flareRecordOf(*def, l->kind() == kLightKindDirectional);
                r.firstGlowPoint = static_cast<std::int32_t>(f.sources.size());
                r.glowPointCount = 0;
                f.records.push_back(r);
            }
            FlareSource s{};
            // This pointer into records holds only for the call, since a later push_back may move
            // the vector.
            l->fillFlare(&f.records[static_cast<std::size_t>(record)], &s);
            f.sources.push_back(s);
            ++f.records[static_cast<std::size_t>(record)].glowPointCount;
        }
    }
}

void drawLightFlares(C3DLow* device) {
    FrameFlares& f = frameFlares();
    if (!device) return;
    for (LensFlareMaterial& r : f.records) {
        if (!r.enabled || r.glowPointCount <= 0) continue;
        device->FlareBegin(&r);
        // The address is formed only now, when sources has stopped growing.
        device->FlareDraw(f.sources.data() + r.firstGlowPoint, r.glowPointCount);
        device->FlareEnd();
    }
}
