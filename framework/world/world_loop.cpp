// The main loop: what happens before the first frame, and one frame, step by step.
#include "framework/config_settings.h"
#include "framework/objects/game_object.h"
#include "framework/world/game_world.h"
#include "resources/resource_engine.h"
#include "runtime/core/error.h"
#include "runtime/core/timer.h"
#include "runtime/files/loader.h"
#include "runtime/sound/sound.h"
#include "vm/classes/class.h"
#include "vm/jvm.h"
#include "vm/objects/instance.h"
#include "vm/objects/value.h"

#include <algorithm>

namespace {

// Share of the gap to a new sample that a smoothed time closes at once: 0.020 s with a sample of
// 0.030 s becomes 0.021 s.
constexpr float kSmoothing = 0.1f;
// While a movie plays into a texture, a frame takes at least this long.
constexpr float kMovieFrameMs = 30.0f;
constexpr float kLoadBurstSleepMs = 10.0f;

void smooth(float& smoothed, float sample) { smoothed += (sample - smoothed) * kSmoothing; }

// A column shorter than 0.1 gives no usable direction, as in an all-zero matrix, so the fallback
// axis stands in for it.
Vector3 columnOr(const Matrix34& m, int column, Vector3 fallback) {
    Vector3 v;
    m.getColumn(column, v);
    return v.length() < 0.1f ? fallback : v;
}

}  // namespace

// Keeps maxValue equal to the largest sample and maxSlot at its place. The full rescan is needed
// only when the slot holding the maximum is overwritten by something smaller; otherwise one
// comparison is enough.
void TimeRing::store(int slot, float value) {
    samples[slot] = value;
    if (slot == maxSlot) {
        if (value >= maxValue) {
            maxValue = value;
            return;
        }
        maxValue = samples[0];
        maxSlot = 0;
        for (int i = 1; i < kSize; ++i) {
            // Equal samples do not skip, so on a tie the later slot becomes maxSlot.
            if (samples[i] < maxValue) continue;
            maxValue = samples[i];
            maxSlot = i;
        }
    } else if (value > maxValue) {
        maxValue = value;
        maxSlot = slot;
    }
}

void GameWorld::run() {
    beginRun();
    while (!quit) frame();
}

void GameWorld::beginRun() {
    std::uint32_t initType = static_cast<std::uint32_t>(GetConfigDataInt("init"));
    ResourceRef type;
    if (type.bindTyped(initType, U_TGAME)) {
        gameInit_.set(createGameInstanceNode(rootObject_, type, "", "GameInit"));
    } else {
        logError("GameWorld: the setting \"init\" (%08X) names no game type", initType);
    }
    physics_->setTime(0.0f);
    // Taken after the GameInit instance is made, so the first animation step does not include the
    // time spent creating it.
    lastAnimateTime = now();
}

void GameWorld::sleep(float ms) {
    if (hooks.sleep) hooks.sleep(ms);
    else sleepMs(ms);
}

void GameWorld::updateListener() {
    SoundListener listener{};
    Vector3 forward{0, 0, 1};
    Vector3 up{0, 1, 0};
    if (listenerCount > 0) {
        const ListenerSlot& slot = listeners[0];
        listener.position = slot.position;
        listener.velocity = slot.velocity;
        forward = columnOr(slot.rotation, 2, forward);
        up = columnOr(slot.rotation, 1, up);
        listenerPosition = slot.position;
    }
    listener.front.setCopy(-forward.x, -forward.y, -forward.z);
    listener.top.setCopy(-up.x, -up.y, -up.z);
    if (hooks.setListener) hooks.setListener(listener);
    if (hooks.updateVoices) hooks.updateVoices();
}

void GameWorld::pumpRenderResources() {
    SceneService& scene = *scene_;
    if (loaderPriority > 0.0f) {
        // The limit is on the whole frame so far, not on the pump alone: priority 1 with a
        // smoothed time of 0.016 s lets loading go on until 0.032 s into the frame, and never
        // starts another step past 0.1 s.
        double limit = std::min(static_cast<double>((loaderPriority + 1.0f) * smoothedPreloadTime), 0.1);
        if (scene.beginPump()) {
            while (scene.pumpOne() && frameSeconds() < limit) {
            }
        }
        scene.endPump();
        return;
    }
    // With no priority set, everything waiting is loaded in one go. The counter moves with each
    // loading step and is put back afterwards, so the burst does not count as frames.
    std::uint32_t frame = frameCounter;
    if (scene.beginPump()) {
        bool more = true;
        while (more) {
            more = scene.pumpOne();
            ++frameCounter;
        }
    }
    scene.endPump();
    frameCounter = frame;
    sleep(kLoadBurstSleepMs);
}

void GameWorld::frame() {
    frameStart_ = now();
    stopwatchStart(7);
    if (hooks.updateInput) hooks.updateInput(frameTime);

    simulate();
    if (vm_) vm_->update(kScriptBudgetMs);

    double animateTime = now();
    // Animation runs on real time between two animation passes, untouched by timeScale_, and is
    // capped so that a long stall gives one limited step.
    animateAll(std::min(static_cast<float>(animateTime - lastAnimateTime), maxStep));
    lastAnimateTime = animateTime;
    processPending();

    updateListener();

    ResourceEngine& engine = resourceEngine();
    engine.processLoadQueue();
    engine.processUpdateQueue();

    if (!scene_->movieInWindow()) {
        if (scene_->movieInTexture()) {
            // The smoothed time is in seconds: 0.012 gives 12 ms, which leaves 18 ms to sleep.
            float rest = kMovieFrameMs - smoothedFrameTime * 1000.0f;
            if (rest > 0.0f) sleep(rest);
        }
        double renderStart = now();
        scene_->renderFrame();
        float render = static_cast<float>(now() - renderStart);
        smooth(smoothedRenderTime, render);
        renderRing.store(static_cast<int>(frameCounter & 63), render);
    }

    if (Class* frontend = vm_ ? vm_->findClass("LFrontend;") : nullptr) {
        NamedValue* render = frontend->getStaticFieldByName("render");
        if (render && render->type.first() == 'L' && render->asObject()) render->asObject()->notifyAll();
    }
    ++frameCounter;

    waitWorkerSignal(5);
    // Sampled before the pump, so the loading budget is derived from the cost of the frame's other
    // work and does not feed on its own loading time.
    smooth(smoothedPreloadTime, static_cast<float>(frameSeconds()));
    pumpRenderResources();

    // Covers the pump as well; the next frame's input update and simulation step use this value.
    frameTime = static_cast<float>(frameSeconds());
    smooth(smoothedFrameTime, frameTime);
    frameRing.store(static_cast<int>(frameCounter & 63), frameTime);

    if (pumpMessages()) quit = true;
    AsyncLoader::allocatePending();
}
