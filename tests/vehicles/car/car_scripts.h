// Cars with a script object in a running world, driven from their own script: the test gives the
// script lines before the world starts, each becomes a method "m<i>" of the car's class (derived
// from Chassis) with three int arguments a, b and c, and the test runs them one by one. The car's script logs every event its native
// type leaves to it ("script <text>", "timer <n>"), and World.log is the scripts' output.
#pragma once

#include "tests/framework/world_fixture.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/script_calls.h"
#include "framework/world/events.h"
#include "physics/service/physics_service.h"
#include "render/scene/scene_hooks.h"
#include "tests/vehicles/car/car_text.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/parts/part_natives.h"
#include "vehicles/types/car_type.h"

#include <string>
#include <vector>

// What the car asks of the scene for its seats' views, a line per call.
class ViewScene : public SteppingScene {
public:
    std::vector<std::string> calls;
    void viewportActivate(const ResourceRef& v, std::uint32_t) override { calls.push_back("show " + std::to_string(v.id())); }
    void viewportDeactivate(const ResourceRef& v) override { calls.push_back("unshow " + std::to_string(v.id())); }
    void cameraActivate(const ResourceRef& v, const ResourceRef& c, std::uint32_t) override {
        calls.push_back("camera " + std::to_string(c.id()) + " in " + std::to_string(v.id()));
    }
    void cameraDeactivate(const ResourceRef& v, const ResourceRef& c) override {
        calls.push_back("uncamera " + std::to_string(c.id()) + " in " + std::to_string(v.id()));
    }
};

class CarScripts : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        registerVehicleTypes();
        installSceneHooks();  // render instances, and the cars' cameras with them
    }
    void TearDown() override {
        WorldTest::TearDown();
        uninstallSceneHooks();
        registerVehicleTypes(false);
    }

    static std::string contentSource(const char* name) {
        return WorldData::readSource(std::filesystem::path(VELMORA_CONTENT_DIR) / "scripts" / "src" / (std::string(name) + ".java"));
    }

    // Starts the world with the car definition and the script lines as methods m0, m1, ... of the
    // car's class; more is added to the class's body as it is.
    void start(const std::vector<std::string>& lines, const std::string& definition = carText(kSeatsAndCameras),
               const std::string& more = "") {
        writeWholeFile("car.cfg", definition);
        setConfig("int init = 80; float camera_look_ahead = 5.0; float camera_go_behind = 4.0; float camera_go_above = 1.5;\n"
                  "  float camera_distance = 5.0; float target_angle_weight = 0.5; float camera_int_viewrange = 700.0;\n"
                  "  float camera_int_clipplane = 0.1;");
        setClass("GameRef", "class GameRef extends ResourceRef {\n"
                            "  native void queueEvent(ResourceRef sender, int code, String text);\n"
                            "  native void setActiveCollision();\n"
                            "  native int getInfo(int code, int value);\n"
                            "  native int getInfo(int code, String value);\n"
                            "}\n");
        setClass("ResourceRef", "class ResourceRef extends Native {\n"
                                "  native void newNative();\n  native void deleteNative();\n  native void set(int id);\n"
                                "  native int id();\n  native void destroy();\n"
                                "  void finalize() { deleteNative(); }\n"
                                "}\n");
        addType("Vector3", "class Vector3 { float x; float y; float z; }\n");
        addType("Ypr", "class Ypr { float y; float p; float r; }\n");
        addType("Part", contentSource("Part"));
        addType("Vehicle", contentSource("Vehicle"));
        addType("Chassis", contentSource("Chassis"));
        riderType_ = addType("Rider", "class Rider extends GameType { Rider(int id) { } }\n");
        std::string source = "class TestCar extends Chassis {\n"
                             "  TestCar(int id) { }\n"
                             "  void handleEvent(GameRef s, int k, String t) { World.log(\"script \" + t); }\n"
                             "  void handleEvent(GameRef s, int k, int p) { World.log(\"timer \" + p); }\n" +
                             more;
        for (std::size_t i = 0; i < lines.size(); ++i)
            source += "  void m" + std::to_string(i) + "(int a, int b, int c) { " + lines[i] + " }\n";
        source += "}\n";
        moreTypes();
        carType_ = addType("TestCar", source, "native car car.cfg\n");
        if (worldRegistersNatives) gameWorld().hooks.registerPartNatives = registerPartNatives;
        installPhysics(world());
        startWorld();
        if (HasFatalFailure()) return;
        gameWorld().setScene(&views);
        gWorldLog.clear();
    }

    // Script types a test adds to the world before the car's.
    virtual void moreTypes() {}

    // A car of the test's class under the root object.
    GameInstanceNode* spawnCar(const char* params = "0,0.5,0,0,0,0") {
        try {
            return spawn(carType_, "car", params);
        } catch (const FatalExit&) {
            ADD_FAILURE() << "fatal error making the car: " << lastError(capture);
            return nullptr;
        }
    }
    static CarInstance* carIn(ResourceNode* n) {
        auto* o = dynamic_cast<GameInstanceNode*>(n);
        return o ? static_cast<CarInstance*>(o->payload.nativeInstance) : nullptr;
    }
    // Runs line i of the script on the car, with its numbers a, b and c.
    static void run(GameInstanceNode* car, std::size_t i, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0) {
        callObjectScript(&car->payload, ("m" + std::to_string(i)).c_str(), ScriptArg::ofInt(a), ScriptArg::ofInt(b),
                         ScriptArg::ofInt(c));
    }
    static void tell(ResourceNode* to, const std::string& text) {
        gameWorld().sendEvent(refTo(to), ResourceRef(), kEventText, EventParam::ofText(text.c_str()), nullptr);
    }
    static std::string id(const ResourceNode* n) { return std::to_string(static_cast<std::int32_t>(n->id)); }
    // The script line that sends a command to the car itself.
    static std::string send(const std::string& text) { return "queueEvent(null, 16, \"" + text + "\");"; }
    // The script line that logs the car's answer to a query.
    static std::string ask(int code, int value = 0) {
        return "World.log(\"\" + getInfo(" + std::to_string(code) + ", " + std::to_string(value) + "));";
    }

    // Two seats, two cameras: the driver's seat sees through cameras 0 and 1, the other through 1.
    static constexpr const char* kSeatsAndCameras = "camera 0.3 1.0 -0.2  0 0 0  70\n"
                                                    "camera 0 2 3  0 0 0  60\n"
                                                    "driver 0 1\n"
                                                    "controller 1\n";

    ViewScene views;
    bool worldRegistersNatives = true;  // false: only the car type registers the vehicle natives
    std::uint32_t carType_ = 0;
    std::uint32_t riderType_ = 0;  // a plain scripted object, to sit in seats
};
