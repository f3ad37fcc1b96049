#include "app/game_main.h"

#include "framework/config_settings.h"
#include "framework/script_api/engine_values.h"
#include "framework/world/game_world.h"
#include "objects/object_type.h"
#include "vehicles/parts/part_natives.h"
#include "vehicles/types/part_type.h"
#include "world/world.h"
#include "physics/service/physics_service.h"
#include "platform/input/hid.h"
#include "platform/input/hid_session.h"
#include "render/device/main_window.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/scene_hooks.h"
#include "resources/resource_engine.h"
#include "runtime/core/error.h"
#include "runtime/core/format.h"
#include "runtime/core/strings.h"
#include "runtime/files/vfs.h"
#include "runtime/input/input.h"
#include "runtime/media/movie.h"
#include "runtime/sound/sound.h"
#include "runtime/sound/voice.h"

#include <cerrno>
#include <cstdlib>

const char* mainWindowClassName = "";

namespace {

constexpr int kPoolRecords = 512;
constexpr int kPoolSmall = 16;

void updateInput(float frameSeconds) { Input::update(frameSeconds); }
void setListener(const SoundListener& listener) { VoiceManager::setListener(listener); }
void updateVoices() { VoiceManager::update(); }

// "system.rpk" is there when it has its entry and its file exists (in the folder or the archive):
// a pack that cannot be registered, or whose file is missing, is data that is missing. Its table is
// read later, by the world, once the node kinds of the world are known.
bool systemPackPresent() {
    int index = resourceEngine().registerPack("system.rpk");
    return index >= 0 && index != 0xFFFF && Vfs::exists("system.rpk") > 0;
}

// The data belongs to this build: it accepts the build number and is of this version.
void checkData() {
    int acceptBuild = GetConfigDataInt("acceptBuild");
    if (acceptBuild > kBuildNumber) fatalError("Incorrect executable build number. (%d or greater needed)", acceptBuild);
    const char* version = GetConfigDataString("version");
    if (!version) fatalError("Distribution version missing.");
    else if (strCompare(version, kDataVersion, false) != 0)
        fatalError("Incorrect distribution version. (%s found, %s needed)", version, kDataVersion);
}

void startScene() {
    GfxEngine& gfx = gfxEngine();
    int width = GetConfigDataInt("video_x");
    int height = GetConfigDataInt("video_y");
    int depth = GetConfigDataInt("video_depth");
    int windowed = GetConfigDataInt("video_windowed");
    gfx.init(width, height, depth, windowed);

    EngineValues& values = engineValues();
    values.fogColour = GetConfigDataInt("fog_color");
    values.fogNear = GetConfigDataFloat("fog_near") * 10.0f;
    values.fogFar = GetConfigDataFloat("fog_far") * 10.0f;
    GfxFogRecord fog;
    fog.flags = 1;
    fog.enabled = 1;
    fog.start = values.fogNear;
    fog.end = values.fogFar;
    fog.colour = static_cast<std::uint32_t>(values.fogColour);
    gfx.setFog(&fog);

    gfx.shadowMode = GetConfigDataInt("shadows");
    int refresh = GetConfigDataInt("resource_refreshrate");
    gfx.allocPools(kPoolRecords, kPoolSmall, refresh, kPoolRecords, kPoolSmall, kPoolRecords, kPoolRecords, kPoolSmall,
                   refresh / 2);
}

void playIntroMovies() {
    for (const char* movie : kIntroMovies)
        if (Vfs::exists(movie) > 0) playVideo(movie);
}

// The main loop, with the frame limit of VELMORA_FRAMES: the limit sets the quit flag after its
// last frame, as System.exit() would in it.
void runMainLoop(GameWorld& world) {
    int limit = frameLimitFromEnvironment();
    if (!limit) {
        world.run();
        return;
    }
    world.beginRun();
    for (int frames = 0; !world.quit;) {
        world.frame();
        if (++frames >= limit) world.quit = true;
    }
}

// The pad of VELMORA_PAD, plugged in before the input opens so that it is listed with the
// controllers; a session that cannot be read is said in "diag.log" and the game runs without it.
void plugSessionPad() {
    const char* path = std::getenv("VELMORA_PAD");
    if (!path || !*path) return;
    HidSession session;
    std::string error;
    if (!hidLoadSession(path, session, error)) {
        diagPrintf("Input: pad session not played: %s", error.c_str());
        return;
    }
    if (hidPlaySession(session) != kHidOk) diagPrintf("Input: pad session not played: %s", hidLastError());
}

}  // namespace

int frameLimitFromEnvironment() {
    const char* text = std::getenv("VELMORA_FRAMES");
    if (!text || !*text) return 0;
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(text, &end, 10);
    if (errno || *end || n <= 0 || n > 0x7FFFFFFF) return 0;
    return static_cast<int>(n);
}

void GameMain() {
    char* title = mainWindowTitle();
    formatTextN(title, kMessageSize, "VLM build %d beta (%s %s)", kBuildNumber, kBuildDate, kBuildTime);
    diagPrintf("VLM build %d beta (%s %s), distr. %s", kBuildNumber, kBuildDate, kBuildTime, kDataVersion);
    mainWindowClassName = kWindowClassName;
    mainWindow().className = mainWindowClassName;
    mainWindow().title = title;

    ResourceEngine& engine = resourceEngine();
    engine.init();
    if (!systemPackPresent()) {
        engine.deinit();
        errorBox("Data is missing. (distr. %s is needed)", kDataVersion);
        return;
    }

    // The scene's node kinds and render-resource loading are in place before any pack is read.
    installSceneHooks();
    GameWorld& world = gameWorld();
    GfxEngine& gfx = gfxEngine();
    world.setScene(&gfx);
    installPhysics(world);
    registerObjectType();
    registerVehicleTypes();
    registerWorldTypes();
    world.hooks.updateInput = updateInput;
    world.hooks.setListener = setListener;
    world.hooks.updateVoices = updateVoices;
    world.hooks.registerPartNatives = registerPartNatives;
    world.init();
    checkData();

    startScene();
    plugSessionPad();
    Input::init();
    SoundDevice::init();
    playIntroMovies();

    runMainLoop(world);

    world.release();
    engine.destroyRoot();
    world.clear();
    SoundDevice::shutdown();
    Input::shutdown();
    hidStopSession();
    gfx.shutdown();
    world.setScene(nullptr);
    world.setPhysics(nullptr);
    engine.deinit();
    registerObjectType(false);
    registerVehicleTypes(false);
    registerWorldTypes(false);
    uninstallSceneHooks();
}
