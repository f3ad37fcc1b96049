// The world's data, start-up and shutdown.
#include "framework/world/game_world.h"

#include "framework/config_settings.h"
#include "framework/natives/natives.h"
#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/world/events.h"
#include "framework/world/timers.h"
#include "resources/resource_engine.h"
#include "runtime/core/timer.h"
#include "vm/front/compiler.h"
#include "vm/jvm.h"
#include "vm/run/interpreter_tree.h"

namespace {

double engineSeconds() { return static_cast<double>(timerMs()) * 0.001; }

// Each delete also unlinks the entry, so first() gives a different one every time round and the
// loop ends with an empty list. count may be null; otherwise it drops by one per entry, so a list
// of 3 with a count of 3 ends at 0.
void deleteAll(List& list, int* count) {
    while (ListLink* entry = list.first()) {
        delete entry;
        if (count) --*count;
    }
}

void fileWithWorld(const ResourceRef& object) { gameWorld().addObject(object); }

}  // namespace

GameWorld& gameWorld() {
    static GameWorld world;
    return world;
}

GameWorld::GameWorld()
    : interpreter_(std::make_unique<TreeInterpreter>()), compiler_(std::make_unique<ScriptCompiler>()), host_(this),
      clock_(engineSeconds) {
    // The engine is made first so that it goes last: entries left at exit release their
    // references while the nodes still exist.
    resourceEngine();
}

GameWorld::~GameWorld() {
    // The counts are members that end with the world, so null is passed for them. This body runs
    // before the members are destroyed, while the lists and the entries' references are still
    // whole.
    for (List* list : {&controlList, &driveList, &animateList, &unloadQueue, &destroyQueue, &timerList, &deferredDeletes})
        deleteAll(*list, nullptr);
}

// Null restores engineSeconds, so now() has a function to call whatever is passed here.
void GameWorld::setClock(Clock clock) { clock_ = clock ? clock : engineSeconds; }
void GameWorld::setPhysics(PhysicsService* physics) { physics_ = physics ? physics : &bodiless_; }
void GameWorld::setScene(SceneService* scene) { scene_ = scene ? scene : &noScene_; }

// A world starts with the main loop's state as at program start.
void GameWorld::resetLoopState() {
    quit = false;
    frameTime = smoothedFrameTime = smoothedRenderTime = smoothedPreloadTime = 0.0f;
    lastAnimateTime = 0.0;
    loaderPriority = kDefaultLoaderPriority;
    maxStep = kMaxFrameStep;
    frameRing = TimeRing{};
    renderRing = TimeRing{};
    listenerPosition = Vector3{0, 0, 0};
    // Only the references and the count are reset; a slot's position, velocity and rotation keep
    // their last values.
    for (ListenerSlot& slot : listeners) slot.ref.release();
    listenerCount = 0;
    controlAccumulator = 0.0f;
}

void GameWorld::setTimeScale(float scale) {
    // 0 is accepted. The comparison is false for NaN too, which therefore leaves the old scale in
    // place.
    if (scale >= 0.0f) timeScale_ = scale;
}

int GameWorld::init() {
    ResourceEngine& engine = resourceEngine();
    timeScale_ = 1.0f;
    resetLoopState();
    registerGameTypeNodes();
    registerGameObjectNodes();
    GameObjectHooks& objectHooks = gameObjectHooks();
    // Both hooks are set before init creates its first game object, Config, further down.
    objectHooks.addObject = fileWithWorld;
    objectHooks.deleteNotifications = deleteNotifications;

    rootType_.bindTyped(engine.idOf("system.rpk", kRootGameTypeLocal), U_TGAME);
    rootObject_.bindTyped(engine.idOf("system.rpk", kRootGameObjectLocal), U_IGAME);

    // The host, interpreter and compiler are handed over before the VM's own init. The VM gets
    // plain pointers to the last two, which the world owns and which outlive it; the VM itself is
    // deleted in release.
    vm_ = new JVM;
    vm_->setHost(&host_);
    vm_->setInterpreter(interpreter_.get());
    vm_->setCompiler(compiler_.get());
    setGameVm(vm_);
    vm_->init();

    registerNatives(*vm_);
    if (hooks.registerPartNatives) hooks.registerPartNatives(*vm_);
    if (hooks.registerVehicleNatives) hooks.registerVehicleNatives(*vm_);

    // Only the counts are set here, not the lists, so the lists must be empty at this point, as
    // clear leaves them.
    controlCount = driveCount = animateCount = 0;
    unloadCount = destroyCount = timerCount = 0;
    physics_->init();

    keptObjectType_.bindTyped(engine.idOf("system.rpk", 3), U_TROBJECT);
    keptCamera_.bindTyped(engine.idOf("system.rpk", 12), U_TRCAMERA);
    keptLight_.bindTyped(engine.idOf("system.rpk", 11), U_TRLIGHT);
    // This binds the same node as keptCamera_, local number 12; defaultCamera() hands out this
    // reference.
    defaultCamera_.bindTyped(engine.idOf("system.rpk", 12), U_TRCAMERA);

    if (ResourceNode* root = rootObject_.node()) {
        root->flags |= RIF_WORLDTREEROOT;
        root->setOwner(rootObject_);
    }

    ResourceRef configType;
    configType.bindTyped(engine.idOf("system.rpk", kConfigGameTypeLocal), U_TGAME);
    // The root object is the parent, so it has to be bound by now, and GetConfigData must follow
    // because it copies the settings from this object.
    config_.set(createGameInstanceNode(rootObject_, configType, "", "Config"));
    GetConfigData();
    return 1;
}

void GameWorld::release() {
    if (config_.node()) queueDestroy(config_);
    if (gameInit_.node()) queueDestroy(gameInit_);
    // The VM's shutdown runs the pending removals (the two objects above among them) while it
    // still exists, through its host.
    delete vm_;
    // Both VM pointers stay set during the delete, so that removals run by the shutdown can still
    // reach the VM through them.
    vm_ = nullptr;
    setGameVm(nullptr);
    if (ResourceNode* root = rootObject_.node()) {
        root->unload(kUnloadForced);
        delete root;
    }
}

void GameWorld::clear() {
    // Waiting comes first, so that the background worker is idle before the entries release their
    // references.
    waitWorkerIdle();
    deleteAll(controlList, &controlCount);
    deleteAll(driveList, &driveCount);
    deleteAll(animateList, &animateCount);
    deleteAll(unloadQueue, &unloadCount);
    deleteAll(destroyQueue, &destroyCount);
    deleteAll(timerList, &timerCount);
    physics_->shutdown();
}
