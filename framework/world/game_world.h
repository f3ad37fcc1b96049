// The game world: the single game-object runtime and the main loop.
//
// What it owns. The lists through which game objects get their per-frame calls (control, drive,
// animate), the queues of deferred unloads and destructions, the timers, the deferred-delete list
// of links that die while they may still be walked, the script VM (with its interpreter, compiler
// and the engine's host, engine_host.h), and references to the nodes the engine holds for the whole
// run: the root game type and root game object of "system.rpk", "Config" (the settings) and
// "GameInit" (where the scripts start). Game objects themselves belong to the resource engine;
// every entry here holds a ResourceRef, which the node clears when it dies.
//
// Start-up (init): the root references, the VM and its natives, the physics world, the references
// the engine keeps, the root object as its own world-tree owner, "Config" (game type 71 of
// "system.rpk") and the settings copied from it. run() then creates "GameInit" from the game type
// whose id the setting "init" holds, and runs frames until the quit flag is set. Shutdown is two
// halves: release (the two objects queued for destruction, the VM deleted, the root object
// unloaded and deleted) and, after the resource tree is gone, clear (the lists emptied, the
// physics world shut down).
//
// One frame (world_loop.cpp): input; the simulation step (world_step.cpp: control once, then
// physics sub-steps each followed by the timers and the pending removals); the VM for 10 ms; the
// animate pass and the pending removals; the sound listener; the resource engine's loads and
// updates; rendering; the threads waiting on Frontend.render; the frame counter; the background
// loading of render resources by the loader priority; the frame time; the message pump.
//
// The rules every pass keeps: a pass takes the next entry before it calls an object, so handlers
// may add entries, queue removals and add timers while it runs; removing an object from a list
// only releases the entry's reference, and the entry goes at that list's next pass; unloads and
// destructions wait for processPending, which runs between sub-steps and after the animate pass,
// never inside a pass. Events (events.h) and timers (timers.h) follow the same rules.
//
// The subsystems around the world are reached through services (world_services.h) that they
// install; until then the world runs as a world without physics bodies, scene, input or sound.
//
// Main thread only.
#pragma once

#include "framework/engine_host.h"
#include "framework/world/event_param.h"
#include "framework/world_services.h"
#include "resources/resource_ref.h"
#include "runtime/containers/list.h"
#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"

#include <cstdint>
#include <memory>

class JVM;
class ScriptCompiler;
class TreeInterpreter;

// An entry of the world's lists and queues: a reference to a game object. Deleting it releases the
// reference and unlinks it.
class ObjectRefNode : public ListNode {
public:
    ObjectRefNode() = default;
    explicit ObjectRefNode(ResourceNode* node) { ref.set(node); }
    ResourceRef ref;
};

// A listener place that follows the body of a physics instance; slot 0 is the 3D sound listener.
struct ListenerSlot {
    ResourceRef ref;
    Vector3 position{0, 0, 0};
    Vector3 velocity{0, 0, 0};
    Matrix34 rotation{};
};

// 64 samples and the largest of them, kept by the rule of GameWorld::recordSample.
struct TimeRing {
    static constexpr int kSize = 64;
    float samples[kSize] = {};
    int maxSlot = 0;
    float maxValue = 0.0f;

    void store(int slot, float value);
};

// The list kinds of addToList and removeFromList, the getInfo codes an object answers to ask for
// its calls.
inline constexpr int kWantsControl = 8;
inline constexpr int kWantsDrive = 9;
inline constexpr int kWantsAnimate = 28;

// Local numbers of "system.rpk" that the world binds.
inline constexpr std::uint32_t kRootGameTypeLocal = 1;
inline constexpr std::uint32_t kRootGameObjectLocal = 4;
inline constexpr std::uint32_t kConfigGameTypeLocal = 71;

class GameWorld {
public:
    // The cap of the simulated and of the animated time of one frame, seconds.
    static constexpr float kMaxFrameStep = 0.1f;
    // The control pass runs once the time accumulated since its last run exceeds this, seconds.
    static constexpr float kControlThreshold = 0.0001f;
    // The scripts' share of every frame, milliseconds.
    static constexpr float kScriptBudgetMs = 10.0f;
    static constexpr float kDefaultLoaderPriority = 0.1f;
    static constexpr int kListenerSlots = 2;

    GameWorld();
    GameWorld(const GameWorld&) = delete;
    GameWorld& operator=(const GameWorld&) = delete;
    // Unbinds the references and deletes whatever the lists still hold.
    ~GameWorld();

    // ---- Start and end (game_world.cpp) ----
    int init();
    void run();
    void release();
    void clear();
    // Ignored when scale < 0.
    void setTimeScale(float scale);
    float timeScale() const { return timeScale_; }

    // ---- The main loop (world_loop.cpp) ----
    // What run() does before the first frame, and one frame; run() is beginRun() and frames until
    // the quit flag is set.
    void beginRun();
    void frame();
    // The engine clock in seconds (timerMs() × 0.001 unless a test puts its own in place).
    using Clock = double (*)();
    void setClock(Clock clock);
    double now() const { return clock_(); }

    // ---- The simulation step and the object lists (world_step.cpp) ----
    void simulate();
    void controlObject(float dt, const ResourceRef& object);
    void driveObject(float dt, const ResourceRef& object);
    void driveAll(float dt);
    void animateAll(float dt);
    void addObject(const ResourceRef& object);
    int addToList(const ResourceRef& object, int kind);
    void removeFromList(const ResourceRef& object, int kind);
    int queueUnload(const ResourceRef& object);
    int queueDestroy(const ResourceRef& object);
    void processPending();
    // Puts a link on the deferred-delete list (unlinking it from any list it is in); it is deleted
    // by the next processPending.
    void deferDelete(ListLink* link);
    void attachListener(const ResourceRef& physicsInstance);
    void detachListener(const ResourceRef& physicsInstance);

    // ---- Events and timers (events.cpp, timers.cpp) ----
    // routeEvent: delivers at once; sender unbound for none, name null for none. Returns 1.
    int sendEvent(const ResourceRef& target, const ResourceRef& sender, int code, const EventParam& param,
                  const char* name);
    void fireTimers();

    // ---- Queries (world_info.cpp) ----
    // The answer of the object's native type or script to query code; 0 when nothing answers.
    int getInfo(const ResourceRef& object, int code, void* out);

    // ---- What the world holds ----
    JVM* vm() const { return vm_; }
    EngineHost& host() { return host_; }
    const ResourceRef& rootGameType() const { return rootType_; }
    const ResourceRef& rootObject() const { return rootObject_; }
    const ResourceRef& config() const { return config_; }
    const ResourceRef& gameInit() const { return gameInit_; }
    const ResourceRef& defaultCamera() const { return defaultCamera_; }

    // The services of the subsystems around the world; null puts the default back.
    void setPhysics(PhysicsService* physics);
    PhysicsService& physics() { return *physics_; }
    void setScene(SceneService* scene);
    SceneService& scene() { return *scene_; }
    FrameHooks hooks;

    // The physics world's simulated time (timers are due by it).
    float simulatedTime() { return physics_->time(); }

    // ---- The lists and their counts ----
    List controlList, driveList, animateList;
    List unloadQueue, destroyQueue;
    List timerList;
    List deferredDeletes;
    int controlCount = 0, driveCount = 0, animateCount = 0;
    int unloadCount = 0, destroyCount = 0, timerCount = 0;

    ListenerSlot listeners[kListenerSlots];
    int listenerCount = 0;
    float controlAccumulator = 0.0f;

    // ---- Main-loop state ----
    // Set by System.exit without arguments or a quit message; the loop ends after the frame in
    // which it is seen. Never cleared.
    bool quit = false;
    float frameTime = 0.0f;
    float smoothedFrameTime = 0.0f;
    float smoothedRenderTime = 0.0f;
    float smoothedPreloadTime = 0.0f;
    double lastAnimateTime = 0.0;
    // 0.1 normally; System.setLdPriority makes it -1 (load everything waiting every frame).
    float loaderPriority = kDefaultLoaderPriority;
    float maxStep = kMaxFrameStep;
    TimeRing frameRing, renderRing;
    Vector3 listenerPosition{0, 0, 0};

private:
    // One pass over a list of ObjectRefNodes: an entry whose reference was released is deleted and
    // counted off, any other is handed to call. The next entry is taken first, so call may delete
    // its own entry (and nothing else).
    template <class F> static void passOver(List& list, int& count, F&& call) {
        for (ListLink* l = list.first(); l;) {
            ListLink* next = l->next();
            auto* entry = static_cast<ObjectRefNode*>(l);
            if (!entry->ref.id()) {
                delete entry;
                --count;
            } else {
                call(entry);
            }
            l = next;
        }
    }
    List* listOf(int kind, int** count);
    void callObject(int kind, float dt, const ResourceRef& object);
    double frameSeconds() const { return now() - frameStart_; }
    void pumpRenderResources();
    void sleep(float ms);
    void updateListener();
    void followListenerBodies();
    void dropListener(int slot);
    void resetLoopState();

    float timeScale_ = 1.0f;
    JVM* vm_ = nullptr;
    std::unique_ptr<TreeInterpreter> interpreter_;
    std::unique_ptr<ScriptCompiler> compiler_;
    EngineHost host_;
    ResourceRef rootType_, rootObject_;
    ResourceRef keptObjectType_, keptCamera_, keptLight_, defaultCamera_;
    ResourceRef config_, gameInit_;
    BodilessPhysics bodiless_;
    PhysicsService* physics_ = &bodiless_;
    SceneService noScene_;
    SceneService* scene_ = &noScene_;
    Clock clock_;
    double frameStart_ = 0.0;
};

// The one world of the program.
GameWorld& gameWorld();
