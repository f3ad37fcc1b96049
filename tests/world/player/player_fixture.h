// The default world with the world's types, input opened over SDL's events and virtual sticks,
// and script stand-ins that a player can control: each logs the text commands it receives into one
// shared log ("C:activate ..."), with the ids of the fixture's objects written as their names.
#pragma once

#include "render/scene/scene_hooks.h"
#include "runtime/input/input.h"
#include "tests/runtime/input/input_clock.h"
#include "tests/framework/script_api/default_world.h"
#include "tests/platform/input_test_events.h"
#include "world/player/player_type.h"
#include "world/world.h"

#include <map>
#include <string>

class PlayerWorld : public DefaultWorld {
protected:
    void SetUp() override {
        DefaultWorld::SetUp();
        installSceneHooks();  // the debug display's texts
        registerWorldTypes();
        inputTestNow() = 1000.0;
        Input::setClock([] { return inputTestNow(); });
        Input::init();
        // The stand-ins: a car (kind 5 for query 7), a thing and a camera that log what they hear.
        const std::string log = "    static String log = \"\";\n"
                                "    static void note(String who, String text) { log = log + who + \":\" + text + \"\\n\"; }\n";
        compileClass("Heard", "class Heard {\n" + log + "}\n");
        carType = addType("CarProbe", stand("CarProbe", "C", "if (code == 7) return 5; "));
        thingType = addType("ThingProbe", stand("ThingProbe", "T", ""));
        cameraType = addType("CamProbe", stand("CamProbe", "K", ""));
        scriptedPlayerType = addType("PlayerProbe", "class PlayerProbe extends GameType {\n"
                                                    "    void addDeviceMapping(int d) { Heard.note(\"P\", \"mapping \" + d); }\n"
                                                    "    void setcontrol() { Heard.note(\"P\", \"setcontrol\"); }\n"
                                                    "    void handleEvent(GameRef s, int k, String t) { Heard.note(\"P\", t); }\n"
                                                    "}\n",
                                     "native player\n");
        plainPlayerType = nativeType("player");
    }
    void TearDown() override {
        Input::shutdown();
        Input::setClock(nullptr);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        registerWorldTypes(false);
        capture.throwOnExit = false;
        stopWorld();
        uninstallSceneHooks();
        DefaultWorld::TearDown();
    }

    static std::string stand(const std::string& name, const std::string& who, const std::string& info) {
        return "class " + name + " extends GameType {\n    " + name + "(int id) { setEventMask(16); }\n    int getInfo(int code) { " + info +
               "return 0; }\n    void handleEvent(GameRef s, int k, String t) { Heard.note(\"" + who +
               "\", t); }\n}\n";
    }

    // A run-time game type of a native keyword alone (its objects have no script object).
    std::uint32_t nativeType(const char* keyword) {
        std::string text = std::string("native ") + keyword + "\n";
        void* data = memAlloc(static_cast<std::ptrdiff_t>(text.size() + 1));
        std::memcpy(data, text.c_str(), text.size() + 1);
        ResourceNode* type =
            createRuntimeNode(gameWorld().rootGameType(), U_TGAME, RIF_PARENTCOMPATIBLE, keyword, data, text.size() + 1);
        return type ? type->id : 0;
    }

    // Script lines that make an object of type under the root object into the GameRef variable.
    static std::string make(const std::string& variable, std::uint32_t type, const std::string& params = "") {
        return "GameRef " + variable + " = new GameRef(); { GameRef t = new GameRef(); t.set(" + std::to_string(type) +
               "); GameRef root = new GameRef(); root.set(" + std::to_string(gameWorld().rootObject().id()) + "); " +
               variable + ".create(root, t, \"" + params + "\", \"" + variable + "\"); }\n";
    }
    // The same, the object's id also written to the script's output as "name=id".
    static std::string made(const std::string& variable, std::uint32_t type, const std::string& params = "") {
        return make(variable, type, params) + "out(\"" + variable + "=\" + " + variable + ".id());\n";
    }

    // What a probe printed with the shared log appended; "name=id" lines are read into names and
    // each id in hexadecimal ("0x...") or decimal is written as its name.
    std::string run(const std::string& body, bool fresh = true) {
        std::string printed = probe((fresh ? "Heard.log = \"\";\n" : "") + body + "out(Heard.log); Heard.log = \"\";");
        std::string kept;
        std::size_t at = 0;
        while (at < printed.size()) {
            std::size_t end = printed.find('\n', at);
            if (end == std::string::npos) end = printed.size();
            const std::string line = printed.substr(at, end - at);
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos && line.find(':') == std::string::npos && line.find(' ') == std::string::npos)
                names[std::stoul(line.substr(eq + 1))] = line.substr(0, eq);
            else
                kept += line + "\n";
            at = end + 1;
        }
        for (const auto& [id, name] : names) {
            char hex[32], dec[32], sdec[32];
            std::snprintf(hex, sizeof hex, "0x%x", id);
            std::snprintf(dec, sizeof dec, "%u", id);
            std::snprintf(sdec, sizeof sdec, "%d", static_cast<int>(id));
            for (const char* form : {hex, sdec, dec})
                for (std::size_t p = kept.find(form); p != std::string::npos; p = kept.find(form, p + name.size()))
                    kept.replace(p, std::strlen(form), name);
        }
        while (!kept.empty() && kept.back() == '\n') kept.pop_back();
        return kept;
    }

    // What was heard since the last run, read out the same way.
    std::string heard() { return run("", false); }

    // The player record of the object of that name in the last run.
    PlayerInstance* player(const std::string& name) {
        for (const auto& [id, n] : names)
            if (n == name) {
                ResourceRef ref;
                ref.bind(id);
                return PlayerType::of(ref);
            }
        return nullptr;
    }
    std::uint32_t idOf(const std::string& name) const {
        for (const auto& [id, n] : names)
            if (n == name) return id;
        return 0;
    }

    static void inputFrame(float ms = 20.0f) { inputTestFrame(ms); }
    static int deviceNamed(const char* name) { return inputDeviceNamed(name); }

    std::uint32_t carType = 0, thingType = 0, cameraType = 0, scriptedPlayerType = 0, plainPlayerType = 0;
    std::map<std::uint32_t, std::string> names;
};
