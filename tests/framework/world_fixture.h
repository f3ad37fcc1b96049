// The game-world tests' fixture: a "system.rpk" made with the pack writer, whose game types carry
// script classes compiled from sources by the VM, and the game world started over it as the game
// starts it (GameWorld::init), with the engine's own VM host.
//
// The pack: local 1 the root game type with the package "lang" (local 2) below it; in "lang" the
// game types of the classes, each a "script" line naming its class file ("scripts\<Name>.class",
// compiled from "scripts\src\<Name>.java"): Object 43, Native 35 and String 37 (the three the VM
// loads at start-up), the script handle classes, System, World (the test's natives), Frontend,
// Config 71, GameInit 80, and the test's own types from 100. Locals 3, 11 and 12 are the object,
// light and camera types the world keeps; local 4 the root game object.
//
// The clock is the test's: gSeconds, which frames advance as the test says (by default the scene
// service does at every rendered frame). The natives scripts use here are registered after the
// engine's own, so they stand in only for natives that are not part of the build yet.
#pragma once

#include "framework/config_settings.h"
#include "framework/events.h"
#include "framework/game_object.h"
#include "framework/game_type.h"
#include "framework/game_world.h"
#include "framework/gametype.h"
#include "framework/timers.h"
#include "framework/script_peers.h"
#include "resources/resource_engine.h"
#include "support/error_capture.h"
#include "support/file_layer.h"
#include "support/files.h"
#include "tools/game_object_writer.h"
#include "tools/pack_writer.h"
#include "vm/classes/class.h"
#include "vm/jvm.h"
#include "vm/natives_lang.h"
#include "vm/objects/field_api.h"
#include "vm/objects/instance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// What scripts and recorders wrote, in order.
inline std::vector<std::string> gWorldLog;
inline double gSeconds = 0.0;
inline double testSeconds() { return gSeconds; }
inline float testMs() { return static_cast<float>(gSeconds * 1000.0); }

// The natives the test scripts call, as the engine's handlers would answer them.
namespace world_natives {

inline ResourceRef* peerOf(std::int32_t handle) { return handles().get<ResourceRef>(static_cast<Handle>(handle)); }
inline const char* textOf(std::int32_t handle) { return JVM::peerText(static_cast<Handle>(handle)); }
inline const ResourceRef& orNone(const ResourceRef* ref) {
    static const ResourceRef none;
    return ref ? *ref : none;
}
// Parses the receiver and the arguments into outs; the receiver's peer.
template <class... Out> ResourceRef* parse(CallInfo* call, Out... outs) {
    Instance* self = nullptr;
    call->parseParameters(&self, outs...);
    return self ? peerOf(vm_get_int_field_at(self, JVM::kNativePtrField)) : nullptr;
}

inline NativeResult id(CallInfo* call) {
    ResourceRef* self = parse(call);
    return NativeResult(static_cast<std::int32_t>(self ? self->id() : 0));
}
inline NativeResult destroy(CallInfo* call) {
    if (ResourceRef* self = parse(call); self && self->id()) gameWorld().queueDestroy(*self);
    return NativeResult();
}
inline NativeResult queueEvent(CallInfo* call) {
    std::int32_t sender = 0, code = 0, text = 0;
    if (ResourceRef* target = parse(call, &sender, &code, &text))
        gameWorld().sendEvent(*target, orNone(peerOf(sender)), code, EventParam::ofText(textOf(text)), nullptr);
    return NativeResult();
}
inline NativeResult addTimer(CallInfo* call) {
    float delay = 0.0f;
    std::int32_t param = 0;
    if (ResourceRef* self = parse(call, &delay, &param))
        GameRef::addTimer(*self, gameWorld().simulatedTime() + delay, kTimerEventCode, EventParam::ofInt(param), nullptr);
    return NativeResult();
}
inline NativeResult removeAllTimers(CallInfo* call) {
    if (ResourceRef* self = parse(call)) GameRef::releaseTimers(*self);
    return NativeResult();
}
template <bool set> NativeResult eventMask(CallInfo* call) {
    std::int32_t mask = 0;
    if (ResourceRef* self = parse(call, &mask)) {
        if (set) GameRef::setEventMask(*self, static_cast<std::uint32_t>(mask));
        else GameRef::clearEventMask(*self, static_cast<std::uint32_t>(mask));
    }
    return NativeResult();
}
template <bool named> NativeResult addNotification(CallInfo* call) {
    std::int32_t sender = 0, mask = 0, code = 0, param = 0, name = 0;
    ResourceRef* receiver = named ? parse(call, &sender, &mask, &code, &param, &name) : parse(call, &sender, &mask, &code, &param);
    if (ResourceRef* from = peerOf(sender); from && receiver)
        GameRef::addNotification(*from, *receiver, static_cast<std::uint32_t>(mask), static_cast<std::uint32_t>(code),
                                 EventParam::ofText(textOf(param)), named ? textOf(name) : nullptr);
    return NativeResult();
}
inline NativeResult remNotification(CallInfo* call) {
    std::int32_t sender = 0, mask = 0;
    ResourceRef* receiver = parse(call, &sender, &mask);
    if (ResourceRef* from = peerOf(sender); from && receiver) GameRef::remNotification(*from, *receiver, static_cast<std::uint32_t>(mask));
    return NativeResult();
}
template <bool add> NativeResult callback(CallInfo* call) {
    std::int32_t code = 0;
    if (ResourceRef* self = parse(call, &code)) {
        if (add) gameWorld().addToList(*self, code);
        else gameWorld().removeFromList(*self, code);
    }
    return NativeResult();
}
inline NativeResult exit(CallInfo*) {
    gameWorld().quit = true;
    return NativeResult();
}
inline NativeResult spawn(CallInfo* call) {
    std::int32_t type = 0, params = 0, name = 0;
    call->parseParameters(nullptr, &type, &params, &name);
    ResourceRef typeRef;
    typeRef.bindTyped(static_cast<std::uint32_t>(type), U_TGAME);
    GameInstanceNode* node = createGameInstanceNode(gameWorld().rootObject(), typeRef, textOf(params), textOf(name));
    return NativeResult(node ? node->payload.scriptObject : static_cast<Instance*>(nullptr));
}
inline NativeResult log(CallInfo* call) {
    std::int32_t text = 0;
    call->parseParameters(nullptr, &text);
    const char* t = textOf(text);
    gWorldLog.push_back(t ? t : "null");
    return NativeResult();
}
inline NativeResult time(CallInfo*) { return NativeResult(gameWorld().simulatedTime()); }

inline void registerAll(JVM& vm) {
    registerLangNatives(vm);
    vm.registerNative("LResourceRef;", "deleteNative", "()V", freeScriptPeer);
    vm.registerNative("LResourceRef;", "id", "()I", id);
    vm.registerNative("LResourceRef;", "destroy", "()V", destroy);
    vm.registerNative("LGameRef;", "queueEvent", "(LResourceRef;ILString;)V", queueEvent);
    vm.registerNative("LGameType;", "addTimer", "(FI)V", addTimer);
    vm.registerNative("LGameType;", "removeAllTimers", "()V", removeAllTimers);
    vm.registerNative("LGameType;", "setEventMask", "(I)V", eventMask<true>);
    vm.registerNative("LGameType;", "clearEventMask", "(I)V", eventMask<false>);
    vm.registerNative("LGameType;", "addNotification", "(LGameRef;IILString;)V", addNotification<false>);
    vm.registerNative("LGameType;", "addNotification", "(LGameRef;IILString;LString;)V", addNotification<true>);
    vm.registerNative("LGameType;", "remNotification", "(LGameRef;I)V", remNotification);
    vm.registerNative("LGameType;", "registerCallback", "(I)V", callback<true>);
    vm.registerNative("LGameType;", "unregisterCallback", "(I)V", callback<false>);
    vm.registerNative("LSystem;", "exit", "()V", exit);
    vm.registerNative("LWorld;", "spawn", "(ILString;LString;)LGameType;", spawn);
    vm.registerNative("LWorld;", "log", "(LString;)V", log);
    vm.registerNative("LWorld;", "time", "()F", time);
}

}  // namespace world_natives

// A scene that draws nothing but moves the test clock on by one frame's length per frame.
class SteppingScene : public SceneService {
public:
    double frameSeconds = 1.0 / 60.0;
    void renderFrame() override { gSeconds += frameSeconds; }
};

class WorldTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kGameInitLocal = 80;
    static constexpr std::uint32_t kFirstTestType = 100;

    ErrorCapture capture;
    SteppingScene scene;

    void SetUp() override {
        startFileLayer();
        frameCounter = 1;
        gSeconds = 0.0;
        gWorldLog.clear();
        resourceEngine().init();
        // The VM's own classes are those of its tests; the engine's are ours.
        for (const char* name : {"Object", "Native", "String"})
            classes_[name] = readWholeFile((testsFolder() / "vm" / "scripts" / "lang" / (std::string(name) + ".java")).c_str());
        for (const char* name : {"ResourceRef", "GameRef", "GameType", "System", "World", "Frontend"})
            classes_[name] = readWholeFile((testsFolder() / "framework" / "scripts" / "lang" / (std::string(name) + ".java")).c_str());
        classes_["Config"] = configSource("int init = 80;");
        classes_["GameInit"] = "class GameInit extends GameType { GameInit(int id) { } }\n";
        locals_ = {{"Object", 43}, {"Native", 35}, {"String", 37}, {"ResourceRef", 50}, {"GameRef", 51}, {"GameType", 52},
                   {"System", 53}, {"World", 54}, {"Frontend", 55}, {"Config", 71}, {"GameInit", kGameInitLocal}};
    }
    void TearDown() override {
        capture.throwOnExit = false;
        if (started_) stopWorld();
        resourceEngine().deinit();
        stopFileLayer();
    }

    static std::filesystem::path testsFolder() { return std::filesystem::path(__FILE__).parent_path().parent_path(); }

    // A Config class with every setting the engine reads without a presence test, and more.
    static std::string configSource(const std::string& more) {
        return "class Config extends GameType {\n"
               "  int shadow_size = 512; float shadow_detail = 0.5; float texture_detail = 1.0; int texture_size = 1024;\n"
               "  float object_detail = 1.0; float object_detail_amp = 1.0; int texture_format = 0;\n"
               "  float particle_density = 1.0; int skidmark_max = 100; float texture_save_quality = 0.87;\n"
               "  float external_damage = 1.0; float internal_damage = 1.0; float deformation = 1.0;\n"
               "  int mem_vertex_max = 131072; int mem_vertex_min = 32768; int mem_texture_max = 134217728;\n"
               "  int mem_texture_min = 8388608; int mem_instance_max = 2048; int mem_instance_min = 1024;\n"
               "  int resource_loadrate = 16; int ForceFeedBack = 0; float FFB_strength = 1.0; float FFB_strength_emulated = 1.0;\n"
               "  " + more + "\n"
               "  Config(int id) { }\n"
               "}\n";
    }

    // A game type of the test under "lang": its class (compiled from source) and further lines of
    // its data. Returns its global id (system.rpk is pack 0).
    std::uint32_t addType(const std::string& name, const std::string& source, const std::string& moreData = "") {
        std::uint32_t local = nextLocal_++;
        classes_[name] = source;
        locals_[name] = local;
        extraData_[name] = moreData;
        return local;
    }
    // A game type that carries only data (no class of its own).
    std::uint32_t addDataType(const std::string& alias, const std::string& data) {
        std::uint32_t local = nextLocal_++;
        dataTypes_.push_back({local, alias, data});
        return local;
    }
    // A pack game object under the root game object, of the given type.
    std::uint32_t addPackObject(std::uint32_t typeLocal, const std::string& params = "") {
        std::uint32_t local = nextObject_++;
        std::string lines = "gametype " + std::to_string(typeLocal) + "\n";
        if (!params.empty()) lines += "params " + params + "\n";
        objects_.push_back({local, GameObjectBlockWriter().text(lines).build()});
        return local;
    }

    void setConfig(const std::string& more) { classes_["Config"] = configSource(more); }
    void setClass(const std::string& name, const std::string& source) { classes_[name] = source; }

    void writeData() {
        std::filesystem::create_directories("scripts/src");
        for (const auto& [name, source] : classes_)
            writeWholeFile(("scripts/src/" + name + ".java").c_str(), source);
        PackWriter w;
        auto add = [&](std::uint32_t id, std::uint32_t parent, int type, const std::string& alias, const std::string& data) {
            PackNodeRecord n;
            n.id = id;
            n.parentId = parent;
            n.type = static_cast<std::uint8_t>(type);
            n.alias = alias;
            n.data = data;
            w.addNode(n);
        };
        add(1, 0, U_TGAME, "system", "");
        add(2, 1, U_TGAME, "lang", "");
        add(3, 0, U_TROBJECT, "", "");
        add(11, 0, U_TRLIGHT, "", "");
        add(12, 0, U_TRCAMERA, "", "");
        add(4, 0, U_IGAME, "", GameObjectBlockWriter().build());
        for (const auto& [name, local] : locals_)
            add(local, 2, U_TGAME, name, "script scripts\\" + name + ".class\n" + extraData_[name]);
        for (const DataType& t : dataTypes_) add(t.local, 2, U_TGAME, t.alias, t.data);
        for (const PackObject& o : objects_) add(o.local, 4, U_IGAME, "", o.block);
        ASSERT_TRUE(w.writeFile("system.rpk"));
    }

    // Writes the data and starts the world as the game does; the world's clock and the VM's are
    // the test's.
    void startWorld() {
        writeData();
        ASSERT_EQ(resourceEngine().registerPack("system.rpk"), 0);
        GameWorld& world = gameWorld();
        world.setClock(testSeconds);
        world.setScene(&scene);
        world.hooks.registerVehicleNatives = world_natives::registerAll;
        started_ = true;
        try {
            ASSERT_EQ(world.init(), 1);
        } catch (const FatalExit&) {
            FAIL() << "fatal error at start-up: " << lastError(capture);
        }
        world.vm()->setClock(testMs);
    }
    // The game's shutdown order.
    void stopWorld() {
        started_ = false;
        GameWorld& world = gameWorld();
        world.release();
        resourceEngine().destroyRoot();
        world.clear();
        world.processPending();
        world.setPhysics(nullptr);
        world.setScene(nullptr);
        world.setClock(nullptr);
        world.hooks = FrameHooks{};
        gameObjectHooks() = GameObjectHooks{};
        eventHooks() = EventHooks{};
        for (GametypeFactoryEntry& e : GametypeFactoryTable) e.factory = nullptr;
    }

    static GameWorld& world() { return gameWorld(); }
    static JVM& vm() { return *gameWorld().vm(); }
    static ResourceNode* node(std::uint32_t id) { return resourceEngine().getNode(id, 0); }
    static GameInstanceNode* object(const ResourceRef& ref) { return dynamic_cast<GameInstanceNode*>(ref.node()); }
    static ResourceRef refTo(ResourceNode* n) {
        ResourceRef r;
        r.set(n);
        return r;
    }
    // A run-time object under the root game object.
    static GameInstanceNode* spawn(std::uint32_t type, const char* name = nullptr, const char* params = "") {
        ResourceRef typeRef;
        typeRef.bindTyped(type, U_TGAME);
        return createGameInstanceNode(gameWorld().rootObject(), typeRef, params, name);
    }
    static Instance* scriptOf(ResourceNode* n) {
        auto* o = dynamic_cast<GameInstanceNode*>(n);
        return o ? o->payload.scriptObject : nullptr;
    }
    static std::string lastError(const ErrorCapture& c) { return c.boxes.empty() ? std::string() : c.boxes.back().text; }
    static std::string errorLog() { return readWholeFile("error.log"); }

    // Runs f, which must end in a fatal error whose text contains what.
    template <class F> void expectFatal(F&& f, const std::string& what) {
        bool fatal = false;
        try {
            f();
        } catch (const FatalExit&) {
            fatal = true;
        }
        ASSERT_TRUE(fatal) << "no fatal error; expected: " << what;
        EXPECT_NE(lastError(capture).find(what), std::string::npos) << "got: " << lastError(capture);
    }

private:
    struct DataType {
        std::uint32_t local;
        std::string alias, data;
    };
    struct PackObject {
        std::uint32_t local;
        std::string block;
    };
    std::map<std::string, std::string> classes_;
    std::map<std::string, std::uint32_t> locals_;
    std::map<std::string, std::string> extraData_;
    std::vector<DataType> dataTypes_;
    std::vector<PackObject> objects_;
    std::uint32_t nextLocal_ = kFirstTestType;
    std::uint32_t nextObject_ = 200;
    bool started_ = false;
};
