// GfxEngine: frames drawn at once, the environment map, video, screenshots and display modes, all
// through the world's scene service.
#include "framework/handles/handle_ops.h"
#include "framework/script_api/script_api.h"
#include "framework/world/game_world.h"
#include "resources/frame_counter.h"
#include "resources/resource_engine.h"
#include "vm/jvm.h"

namespace {

// Each forced render therefore costs seven whole passes and raises frameCounter by seven.
constexpr int kForcedFrames = 7;
constexpr int kTextSize = 256;

// Seven frames, each after the resource engine's loads and updates, shown whatever the
// skip-present flag said.
void forceFrames() {
    ResourceEngine& engine = resourceEngine();
    SceneService& scene = gameWorld().scene();
    for (int i = 0; i < kForcedFrames; ++i) {
        // Both queues run inside the loop, ahead of every frame, so what a pass loads or updates
        // is handled before that pass draws.
        engine.processLoadQueue();
        engine.processUpdateQueue();
        scene.forceFrame();
        ++frameCounter;
    }
}

}  // namespace

NativeResult nativeGfxForceRendering(CallInfo* call) {
    call->parseParameters(nullptr);
    forceFrames();
    return NativeResult();
}

// The seven frames come before the trimming, so the resource engine and the scene trim their
// caches only after the queues have been worked through and drawn.
NativeResult nativeGfxFlush(CallInfo* call) {
    call->parseParameters(nullptr);
    forceFrames();
    resourceEngine().trim(1);
    gameWorld().scene().trimCaches();
    return NativeResult();
}

// The script passes the texture as an integer peer handle, which refOfPeer turns into the
// reference the scene takes.
NativeResult nativeGfxSetGlobalEnvmap(CallInfo* call) {
    std::int32_t texture = 0;
    call->parseParameters(nullptr, &texture);
    gameWorld().scene().setGlobalEnvmap(refOfPeer(texture));
    return NativeResult();
}

NativeResult nativeGfxOpenVideo(CallInfo* call) {
    std::int32_t file = 0, windowMode = 0, intoTexture = 0;
    call->parseParameters(nullptr, &file, &windowMode, &intoTexture);
    const char* name = scriptText(file);
    // A missing name answers -1, while a path that is not allowed answers kNoVideoSupport, so to
    // the script a refused file looks like a machine without video.
    if (!name) return NativeResult(-1);
    if (!scriptPathAllowed(name, "GfxEngine.openVideo")) return NativeResult(SceneService::kNoVideoSupport);
    return NativeResult(static_cast<std::int32_t>(gameWorld().scene().openVideo(name, windowMode, intoTexture)));
}

NativeResult nativeGfxCloseVideo(CallInfo* call) {
    call->parseParameters(nullptr);
    gameWorld().scene().closeVideo();
    return NativeResult();
}

NativeResult nativeGfxIsPlayingVideo(CallInfo* call) {
    call->parseParameters(nullptr);
    // The cast selects the integer form of NativeResult, which is also built from floats and
    // Instance pointers in these natives.
    return NativeResult(static_cast<std::int32_t>(gameWorld().scene().isPlayingVideo()));
}

NativeResult nativeGfxPrintScreen(CallInfo* call) {
    std::int32_t file = 0;
    call->parseParameters(nullptr, &file);
    const char* name = scriptText(file);
    // The name is tested first because the path check needs a text. When either test fails no
    // picture is saved, and the script gets the same empty result as on success.
    if (name && scriptPathAllowed(name, "GfxEngine.printScreen")) gameWorld().scene().saveScreenshot(name);
    return NativeResult();
}

NativeResult nativeGfxChangeVideoMode(CallInfo* call) {
    std::int32_t width = 0, height = 0, bits = 0;
    call->parseParameters(nullptr, &width, &height, &bits);
    gameWorld().scene().changeVideoMode(width, height, bits);
    return NativeResult();
}

NativeResult nativeGfxNumDisplayModes(CallInfo* call) {
    call->parseParameters(nullptr);
    return NativeResult(static_cast<std::int32_t>(gameWorld().scene().displayModeCount()));
}

NativeResult nativeGfxCurrDisplayMode(CallInfo* call) {
    call->parseParameters(nullptr);
    return NativeResult(static_cast<std::int32_t>(gameWorld().scene().currentDisplayMode()));
}

NativeResult nativeGfxDisplayModeName(CallInfo* call) {
    std::int32_t mode = 0;
    call->parseParameters(nullptr, &mode);
    // The scene writes the mode's text into this local buffer, and the script receives a new VM
    // string made from it.
    char text[kTextSize];
    gameWorld().scene().formatModeText(mode, text);
    return NativeResult(call->jvm->newString(text));
}
