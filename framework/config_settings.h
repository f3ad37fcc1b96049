// The game's settings: the fields of the script object of the game object "Config", which the game
// world creates at start-up from game type 71 of "system.rpk".
//
// Settings are read by name. A field that is read without a presence test must exist with the type
// asked for: a missing field, or one of another type, is a fatal script error raised by the field
// access ("vm_get_int_field: unknown field: LConfig;/video_x"). The optional settings are read only
// when hasConfigField finds them; otherwise the built-in value stays.
//
// GetConfigData copies the settings the engine keeps (table of config_settings.cpp) into their
// owners: the resource engine's budgets and load rate, the input's force feedback, the sound
// device's hardware use, and EngineSettings for the subsystems that read them when they start
// (scene, cars, players).
#pragma once

#include <cstdint>

// The settings GetConfigData copies for the subsystems that read them later, the one record they
// read. The initial values are the built-in ones of the optional settings, and the texture code's
// until the settings are read.
struct EngineSettings {
    int shadowSize = 0;
    float shadowDetail = 0.0f;
    float textureDetail = 0.0f;
    int textureSize = 4;  // the most levels a PTX or DDS texture loads
    float objectDetail = 0.0f;
    float objectDetailAmp = 0.0f;
    int textureFormat = 3;  // the texture kind DX and PTX textures are made with
    float gamma = 1.3f;  // 1 / "video_gamma"
    float particleDensity = 1.0f;
    int skidmarkMax = 256;
    int textureSaveQuality = 95;  // JPEG quality, "texture_save_quality" × 100
    float externalDamage = 0.0f;
    float internalDamage = 0.0f;
    float deformation = 0.0f;
    int forceFeedback = 0;
    float engineInertiaFactor = 4.0f;
    float wheelGroundFeedbackFactor = 2.8f;
    float wheelBrakeFactor = 4.0f;
    int mouseHelp = 0;
    float steerHelpTurn = 0.0f;
    float espSteerScale = 0.0f;
    float espAngVelScale = 0.25f;
    float espYawAllowed = 0.1f;
    float espBrakeLevel = 2.0f;
    float espPowerLevel = 2.0f;
    int sound3DHardware = 2;  // 2: the sound device's detected default
    int soundMixHardware = 2;
    float headMoveSteer = 1.0f;
    float headMoveVel = 1.0f;
    float headMoveAcc = 1.0f;
};
EngineSettings& engineSettings();

// 0 when "Config" has no field of that name (or its node or payload cannot be had), else the field
// test of vm_check_field: 1 same type, 2 another type, 3 present and no descriptor given.
int hasConfigField(const char* name, const char* descriptor);
// The field's value; 0, 0.0 or null when the Config node cannot be fetched or has no script object
// (the latter says "GetConfigData: Config data not present" on the console channel). The text is
// the script string's own, valid while that string lives.
std::int32_t GetConfigDataInt(const char* name);
float GetConfigDataFloat(const char* name);
const char* GetConfigDataString(const char* name);

// Copies the settings into the engine (GameWorld::init, System.getConfigOptions).
void GetConfigData();
