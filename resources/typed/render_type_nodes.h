// The camera (type 12) and light (type 13) render types: records of numbers that the scene reads
// when it sets up a view or a light. Their meaning beyond what is read here is the scene's.
#pragma once

#include "resources/typed/typed_node.h"

#include <cstdint>

// Camera: every keyword "%s %f" but "fog_color" (four floats, clamped and packed with alpha in the
// high byte) and "occlusion" ("%s %d"). The fog values default to the scene's current fog.
class RenderCameraPayload : public NodePayload {
public:
    float aspect = 0.75f;
    float aov = 90.0f;
    float nearPlane = 1.0f;
    float farPlane = 100.0f;
    float fogStart = 15.0f;
    float fogEnd = 7000.0f;
    float fogEnable = 1.0f;
    std::uint32_t fogColour = 0x008BBAD8u;
    std::uint32_t sceneAtOrigin = 0;
    std::int32_t occlusion = 0;
    float lodBias = 0.0f;
    float lodAmplitude = 1.0f;

    // The defaults, with the fog the scene has now.
    void reset();
};

class RenderCameraNode : public DefinitionNode {
public:
    explicit RenderCameraNode(const ResourceDescriptor& desc);

    NodePayload* getPayload(float) override { return &payload; }
    int unload(int flags) override;
    float load(void* data, float detail) override;

    RenderCameraPayload payload;
};

struct LightColour {
    float a = 0.0f, r = 1.0f, g = 1.0f, b = 1.0f;
};

enum LightType : std::int32_t {
    kLightNone = 0,
    kLightPoint = 1,
    kLightSpot = 2,
    kLightDirectional = 3,
    kLightFakePoint = 4,
    kLightFakeSpot = 5,
};

// The numbers of a light.
struct RenderLight {
    std::int32_t type = kLightNone;
    LightColour diffuse, specular, ambient;
    float position[3] = {};
    float direction[3] = {};
    float range = 0.0f;
    float falloff = 0.0f;
    float attenuation[3] = {1.0f, 0.0f, 0.0f};
    float theta = 0.0f;
    float phi = 0.0f;
    float plane[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    std::uint32_t lightFlags = 1;  // bit 0: not lit dynamically
    std::int32_t litStaticObjects = 4;
    std::int32_t litDynamicObjects = 1;
    std::int32_t shadowStaticCasterStaticReceiver = 3;
    std::int32_t shadowStaticCasterDynamicReceiver = 0;
    std::int32_t shadowDynamicCasterStaticReceiver = 1;
    std::int32_t shadowDynamicCasterDynamicReceiver = 0;
    float glowOffset = 0.0f;
    std::int32_t flareTextureMode = 2;
    float minNdotV = 0.0f;
    std::int32_t useNdotH = 0;
    float glowMinSize = 0.0f;
    float glowMaxSize = 10.0f;
    std::uint32_t glowColour = 0xFFFF00FFu;
    std::int32_t glowColourType = 0;
    std::int32_t rayCount = 0;
    float rayMinWidth = 0.0f, rayMaxWidth = 0.0f, rayMinLength = 0.0f, rayMaxLength = 0.0f;
    float rayFirstAngle = 0.0f, rayRotating = 0.0f;
    std::int32_t flareCount = 0;
    float flareMinSize = 0.0f, flareMaxSize = 0.0f;
    float flareDistance = 1.0f;
};

// Light: colours are read as four floats a, r, g, b; textures are pack-local ids bound as texture
// references.
class RenderLightPayload : public NodePayload {
public:
    // Everything but the two attenuation textures and the colourable mark.
    int copyTo(NodePayload* other) override;
    // The defaults; references released.
    void reset();

    RenderLight light;
    bool colourable = false;
    ResourceRef attenuationH;
    ResourceRef attenuationV;
    ResourceRef flareTexture;
};

class RenderLightNode : public DefinitionNode {
public:
    explicit RenderLightNode(const ResourceDescriptor& desc);
    ~RenderLightNode() override;

    NodePayload* getPayload(float) override { return &payload; }
    int unload(int flags) override;
    float load(void* data, float detail) override;

    RenderLightPayload payload;

private:
    void parse(const void* data);
};
