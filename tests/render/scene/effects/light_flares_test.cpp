// The flare source each light fills for the lens-flare drawer, a spot light's facing, and the
// flare record of a light definition.
#include "render/scene/batches/lights.h"
#include "render/scene/effects/light_flares.h"
#include "resources/typed/render_type_nodes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The instance is built on the address of the payload beside it, so changes made to def later
// reach it. Keep def declared first, so that it is constructed before its address is handed on,
// and don't copy a Light: the copy's instance would still use the first one's def.
struct Light {
    RenderLightPayload def;
    LightInstance light{ResourceRef(), ResourceRef(), &def, nullptr};
};

TEST(LightFlares, TheSourceTakesItsColourByTheGlowColourType) {
    Light l;
    l.def.light.diffuse = LightColour{1, 0.5f, 0, 1};
    l.def.light.ambient = LightColour{0.5f, 0, 1, 0};
    l.def.light.glowColour = 0x80112233u;
    l.light.colour = 0xFFABCDEFu;
    // Types 2 and 3 pack the four components in order from the top byte down and drop the
    // fraction: 0.5 * 255 = 127.5 becomes 0x7F, so diffuse 1, 0.5, 0, 1 gives 0xFF7F00FF. An
    // unknown type such as 7 falls back to the light's own colour, as type 0 does.
    const struct {
        int type;
        std::uint32_t colour;
    } cases[] = {{0, 0xFFABCDEFu}, {1, 0x80112233u}, {2, 0xFF7F00FFu}, {3, 0x7F00FF00u}, {7, 0xFFABCDEFu}};
    for (const auto& c : cases) {
        l.def.light.glowColourType = c.type;
        LensFlareMaterial record{};
        FlareSource s{};
        l.light.fillFlare(&record, &s);
        EXPECT_EQ(s.colour, c.colour) << c.type;
        EXPECT_EQ(s.query, nullptr);
    }
}

TEST(LightFlares, ADirectionalLightsSourceIsItsNormalisedPosition) {
    Light l;
    l.light.light.type = static_cast<decltype(l.light.light.type)>(kLightKindDirectional);
    l.light.facing = 0.25f;
    l.light.secondFacing = 0.5f;
    // The first position is 50 long, so 30 / 50 = 0.6 and 40 / 50 = 0.8. The zero position has no
    // direction and must stay zero instead of dividing by its length.
    const struct {
        Vector3 position, source;
    } cases[] = {{{0, 30, 40}, {0, 0.6f, 0.8f}}, {{0, 0, 0}, {0, 0, 0}}};
    for (const auto& c : cases) {
        l.light.light.position = {c.position.x, c.position.y, c.position.z};
        LensFlareMaterial record{};
        FlareSource s{};
        l.light.fillFlare(&record, &s);
        EXPECT_NEAR(s.position.x, c.source.x, 1e-6);
        EXPECT_NEAR(s.position.y, c.source.y, 1e-6);
        EXPECT_NEAR(s.position.z, c.source.z, 1e-6);
        EXPECT_FALSE(std::isnan(s.position.x));
        EXPECT_FLOAT_EQ(s.facing, 0.25f);
        EXPECT_FLOAT_EQ(s.facing2, 0.5f);
    }
    // A point light's source is its position as it is.
    l.light.light.type = static_cast<decltype(l.light.light.type)>(kLightKindPoint);
    l.light.light.position = {30, 0, 40};
    FlareSource s{};
    LensFlareMaterial record{};
    l.light.fillFlare(&record, &s);
    EXPECT_FLOAT_EQ(s.position.x, 30.0f);
}

TEST(LightFlares, ASpotFacesTheCameraByItsDirection) {
    Matrix44 camera;
    camera.setIdentity();  // the back axis is +z
    // Facing is the direction's share along the camera's back axis: (0, 0.6, 0.8) against (0, 0,
    // 1) gives 0.8. The point light keeps the 1.0 set before the call.
    const struct {
        std::int32_t type;
        Vector3 direction;
        float facing;
    } cases[] = {{kLightSpot, {0, 0, 1}, 1.0f}, {kLightSpot, {0, 0, -1}, -1.0f}, {kLightFakeSpot, {0, 0.6f, 0.8f}, 0.8f},
                 {kLightPoint, {0, 0, -1}, 1.0f}};
    for (const auto& c : cases) {
        Light l;
        // The kind is read from the definition, the direction from the instance's own light.
        l.def.light.type = c.type;
        l.light.light.direction = {c.direction.x, c.direction.y, c.direction.z};
        l.light.facing = 1.0f;
        l.light.updateFacing(camera);
        EXPECT_FLOAT_EQ(l.light.facing, c.facing) << c.type;
    }
}

TEST(LightFlares, ARecordWithoutItsTextureStaysDisabled) {
    RenderLightPayload def;
    // A flare count alone does not enable the record, though it still points back at its
    // definition.
    def.light.flareCount = 4;
    const LensFlareMaterial r = flareRecordOf(def, true);
    EXPECT_EQ(r.enabled, 0u);
    EXPECT_EQ(r.block, &def);
    EXPECT_EQ(r.texture, nullptr);
}

}  // namespace
