// The data of a test world, without the test framework (benchmarks build the same worlds): a
// "system.rpk" made with the pack writer, whose game types carry script classes that the VM
// compiles from sources, and the world started over it and stopped as the game does.
//
// The pack: local 1 the root game type with the package "lang" (local 2) below it; in "lang" the
// game types of the classes, each a "script" line naming its class file ("scripts\<Name>.class",
// compiled from "scripts\src\<Name>.java"): Object 43, Native 35 and String 37 (the three the VM
// loads at start-up; their sources are the VM tests', as are Runnable's and Thread's), the script
// handle classes, System, World
// (the natives of world_natives.h), Frontend, Config 71, GameInit 80, and the world's own types
// from 100. Locals 3, 11 and 12 are the object, light and camera types the world keeps; local 4
// the root game object, with the pack objects from 200 below it.
#pragma once

#include "framework/config_settings.h"
#include "framework/objects/gametype.h"
#include "framework/world/game_world.h"
#include "resources/resource_engine.h"
#include "tests/framework/world_natives.h"
#include "tools/game_object_writer.h"
#include "tools/pack_writer.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

class WorldData {
public:
    static constexpr std::uint32_t kGameInitLocal = 80;
    static constexpr std::uint32_t kFirstType = 100;

    static std::filesystem::path testsFolder() { return std::filesystem::path(__FILE__).parent_path().parent_path(); }
    static std::string readSource(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    WorldData() {
        for (const char* name : {"Object", "Native", "String", "Runnable", "Thread"})
            classes_[name] = readSource(testsFolder() / "vm" / "scripts" / "lang" / (std::string(name) + ".java"));
        for (const char* name : {"ResourceRef", "GameRef", "GameType", "System", "World", "Frontend"})
            classes_[name] = readSource(testsFolder() / "framework" / "scripts" / "lang" / (std::string(name) + ".java"));
        classes_["Config"] = configSource("int init = 80;");
        classes_["GameInit"] = "class GameInit extends GameType { GameInit(int id) { } }\n";
        locals_ = {{"Object", 43}, {"Native", 35}, {"String", 37}, {"ResourceRef", 50}, {"GameRef", 51}, {"GameType", 52},
                   {"System", 53}, {"World", 54}, {"Frontend", 55}, {"Runnable", 56}, {"Thread", 57}, {"Config", 71},
                   {"GameInit", kGameInitLocal}};
    }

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

    // A game type under "lang" named name with its class (compiled from source) and further lines
    // of its data. Its global id (system.rpk is pack 0).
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
    // The source of a class; its game type, when it has one, is added apart.
    void setClass(const std::string& name, const std::string& source) { classes_[name] = source; }

    // Writes the sources and "system.rpk" into the working folder; false when the pack cannot be
    // written.
    bool write() const {
        std::filesystem::create_directories("scripts/src");
        for (const auto& [name, source] : classes_) std::ofstream("scripts/src/" + name + ".java", std::ios::binary) << source;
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
        for (const auto& [name, local] : locals_) {
            auto more = extraData_.find(name);
            add(local, 2, U_TGAME, name, "script scripts\\" + name + ".class\n" + (more == extraData_.end() ? "" : more->second));
        }
        for (const DataType& t : dataTypes_) add(t.local, 2, U_TGAME, t.alias, t.data);
        for (const PackObject& o : objects_) add(o.local, 4, U_IGAME, "", o.block);
        return w.writeFile("system.rpk");
    }

    // Registers "system.rpk" (as pack 0) and starts the world on the clock of world_natives.h,
    // with scene as its scene.
    static void start(SceneService* scene) {
        resourceEngine().registerPack("system.rpk");
        GameWorld& world = gameWorld();
        world.setClock(testSeconds);
        world.setScene(scene);
        world.hooks.registerVehicleNatives = world_natives::registerAll;
        world.init();
    }
    // The game's shutdown order, and the world's services back to their defaults.
    static void stop() {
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
    std::uint32_t nextLocal_ = kFirstType;
    std::uint32_t nextObject_ = 200;
};
