// The settings table of GetConfigData, read in the order the engine always read it.
#include "framework/config_settings.h"

#include "framework/objects/game_object.h"
#include "framework/world/game_world.h"
#include "resources/resource_engine.h"
#include "runtime/core/error.h"
#include "runtime/input/input.h"
#include "runtime/sound/sound.h"
#include "vm/jvm.h"
#include "vm/objects/field_api.h"

namespace {

// The script object of "Config"; null (with the console line when the payload has none) when it
// cannot be had.
Instance* configObject() {
    // Fetching with kUseLoadNow comes before the payload is looked at. Null is returned when there
    // is no node, the node is not a U_IGAME, the payload is of another class or it has no script
    // object; only the last case prints, so callers must test the result.
    ResourceNode* node = gameWorld().config().node();
    if (!node || node->type != U_IGAME) return nullptr;
    auto* payload = dynamic_cast<GameInstancePayload*>(node->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f));
    if (!payload) return nullptr;
    if (!payload->scriptObject) consoleChannel().print("GetConfigData: Config data not present\r\n");
    return payload->scriptObject;
}

// Stricter than hasAny: the field must be there with the float descriptor and the check must give
// exactly 1. hasAny passes no descriptor and takes any nonzero result.
bool hasFloat(const char* name) { return hasConfigField(name, "F") == 1; }
bool hasAny(const char* name) { return hasConfigField(name, nullptr) != 0; }

// The detected default of a hardware mode of the sound device for 2, else the setting itself.
int hardwareMode(int setting, int detected) { return setting == 2 ? detected : setting; }

}  // namespace

// One table for the process, made on the first call and handed out by reference, so callers can
// change it or assign a whole new one.
EngineSettings& engineSettings() {
    static EngineSettings settings;
    return settings;
}

// Takes the same path to the script object as configObject, but answers 0 without a console line,
// so asking for an optional field stays quiet.
int hasConfigField(const char* name, const char* descriptor) {
    ResourceNode* node = gameWorld().config().node();
    if (!node || node->type != U_IGAME) return 0;
    auto* payload = dynamic_cast<GameInstancePayload*>(node->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f));
    if (!payload || !payload->scriptObject) return 0;
    return vm_check_field(payload->scriptObject, name, descriptor);
}

// The 0 for a missing config object looks the same as a stored 0. Where that matters,
// GetConfigData asks hasAny or hasFloat first.
std::int32_t GetConfigDataInt(const char* name) {
    Instance* config = configObject();
    return config ? vm_get_int_field(config, name) : 0;
}

float GetConfigDataFloat(const char* name) {
    Instance* config = configObject();
    return config ? vm_get_float_field(config, name) : 0.0f;
}

// Null when there is no config object, so the result has to be tested before it is used as text.
const char* GetConfigDataString(const char* name) {
    Instance* config = configObject();
    if (!config) return nullptr;
    return JVM::stringText(vm_get_instance_field(config, name, "LString;"));
}

// Fills the shared table and passes some values straight on to the resource engine, input, sound
// and scene. Settings read without a has check are overwritten on each call, with 0 if the config
// object is missing; most of the checked ones keep their previous value when their field is
// absent.
void GetConfigData() {
    EngineSettings& s = engineSettings();
    ResourceEngine& engine = resourceEngine();

    s.shadowSize = GetConfigDataInt("shadow_size");
    s.shadowDetail = GetConfigDataFloat("shadow_detail");
    s.textureDetail = GetConfigDataFloat("texture_detail");
    s.textureSize = GetConfigDataInt("texture_size");
    s.objectDetail = GetConfigDataFloat("object_detail");
    s.objectDetailAmp = GetConfigDataFloat("object_detail_amp");
    s.textureFormat = GetConfigDataInt("texture_format");
    // The table holds the reciprocal: a video_gamma of 2.0 is stored as 0.5. The check also
    // prevents a division by the 0 that the getter returns without a config object.
    if (hasAny("video_gamma")) s.gamma = 1.0f / GetConfigDataFloat("video_gamma");
    s.particleDensity = GetConfigDataFloat("particle_density");
    s.skidmarkMax = GetConfigDataInt("skidmark_max");
    // A fraction becomes a whole percentage and the cast drops the rest: 0.755 gives 75.
    s.textureSaveQuality = static_cast<int>(GetConfigDataFloat("texture_save_quality") * 100.0f);
    s.externalDamage = GetConfigDataFloat("external_damage");
    s.internalDamage = GetConfigDataFloat("internal_damage");
    s.deformation = GetConfigDataFloat("deformation");

    struct Budget {
        int type;
        const char* upper;
        const char* lower;
    };
    std::int64_t bounds[3][2];
    const Budget budgets[3] = {{U_MESH, "mem_vertex_max", "mem_vertex_min"},
                               {U_TEXTURE, "mem_texture_max", "mem_texture_min"},
                               {U_IGAME, "mem_instance_max", "mem_instance_min"}};
    // All six limits are read before the first budget is set, so the config object is not fetched
    // while the engine has only part of the new budgets. Each pair is kept upper first, in the
    // order setBudget is given them.
    for (int i = 0; i < 3; ++i) {
        bounds[i][0] = GetConfigDataInt(budgets[i].upper);
        bounds[i][1] = GetConfigDataInt(budgets[i].lower);
    }
    for (int i = 0; i < 3; ++i) engine.setBudget(budgets[i].type, bounds[i][0], bounds[i][1]);
    engine.setLoadRate(GetConfigDataInt("resource_loadrate"));

    s.forceFeedback = GetConfigDataInt("ForceFeedBack");
    Input::ffbEnabled = s.forceFeedback;
    // The config value is scaled for the input layer: a strength of 0.5 becomes a gain of 5000.
    Input::ffbSpringGain = GetConfigDataFloat("FFB_strength") * 10000.0f;
    Input::ffbEmulatedRate = GetConfigDataFloat("FFB_strength_emulated") * 0.000001f;

    if (hasAny("engine_inertia_factor")) s.engineInertiaFactor = GetConfigDataFloat("engine_inertia_factor");
    if (hasAny("wheel_gndfeedback_factor")) s.wheelGroundFeedbackFactor = GetConfigDataFloat("wheel_gndfeedback_factor");
    if (hasAny("wheel_brake_factor")) s.wheelBrakeFactor = GetConfigDataFloat("wheel_brake_factor");
    if (hasAny("MouseHelp")) s.mouseHelp = GetConfigDataInt("MouseHelp");
    // From here to esp_power_level a field counts only if it is declared as a float; one of
    // another type is passed over and the table keeps its value. The four checks above accept any
    // type.
    if (hasFloat("steerhelp_turn")) s.steerHelpTurn = GetConfigDataFloat("steerhelp_turn");
    if (hasFloat("esp_steer_scale")) s.espSteerScale = GetConfigDataFloat("esp_steer_scale");
    if (hasFloat("esp_angvel_scale")) s.espAngVelScale = GetConfigDataFloat("esp_angvel_scale");
    if (hasFloat("esp_yaw_allowed")) s.espYawAllowed = GetConfigDataFloat("esp_yaw_allowed");
    if (hasFloat("esp_brake_level")) s.espBrakeLevel = GetConfigDataFloat("esp_brake_level");
    if (hasFloat("esp_power_level")) s.espPowerLevel = GetConfigDataFloat("esp_power_level");
    // An absent field means 2, the value that hardwareMode replaces with what the device detected.
    // The table keeps the 2 itself; only the call below sees the resolved mode, so a 2 with a
    // detected 1 passes 1, while a 0 passes 0.
    s.sound3DHardware = hasAny("Sound_3D_HW") ? GetConfigDataInt("Sound_3D_HW") : 2;
    s.soundMixHardware = hasAny("Sound_Mix_HW") ? GetConfigDataInt("Sound_Mix_HW") : 2;
    // Before the device starts it detects its own defaults; the modes apply to a running device.
    if (SoundDevice::isInitialized())
        SoundDevice::setHardwareUse(hardwareMode(s.sound3DHardware, SoundDevice::hasHardware3D()),
                                    hardwareMode(s.soundMixHardware, SoundDevice::hasHardwareMixing()));
    // The presence of head_move_steer stands for all three: the other two are read without a check
    // of their own.
    if (hasAny("head_move_steer")) {
        s.headMoveSteer = GetConfigDataFloat("head_move_steer");
        s.headMoveVel = GetConfigDataFloat("head_move_vel");
        s.headMoveAcc = GetConfigDataFloat("head_move_acc");
    }

    // Comes after the shadow settings have been stored. Nothing compares old and new values, so
    // each call of GetConfigData recreates the textures, even if no shadow setting changed.
    gameWorld().scene().recreateShadowTextures();
}
