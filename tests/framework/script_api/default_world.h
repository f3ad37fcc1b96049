// The world started over the game's default data (content/, made into the test's folder by the
// build's own writer) as the game main starts it, with a scene that records what scripts ask of
// it, and scripts run against it: each probe is a static main() compiled beside the data's own
// classes, printing with its own out (the VM tests' printer, gPrinted).
#pragma once

#include "framework/config_settings.h"
#include "framework/objects/game_object.h"
#include "framework/objects/gametype.h"
#include "framework/script_api/engine_values.h"
#include "framework/script_api/input_state.h"
#include "framework/world/game_world.h"
#include "resources/resource_engine.h"
#include "resources/runtime_nodes.h"
#include "runtime/core/memory.h"
#include "support/error_capture.h"
#include "support/file_layer.h"
#include "support/files.h"
#include "tools/content_writer.h"
#include "vm/classes/class.h"
#include "vm/interpreter_fixture.h"
#include "vm/jvm.h"
#include "vm/run/thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// What scripts asked of the scene engine.
class RecordingScene : public SceneService {
public:
    int frames = 0;
    int forced = 0;
    int trims = 0;
    std::uint32_t envMap = 0;
    std::vector<std::string> screenshots;
    std::vector<std::string> videos;
    int modeWidth = 0, modeHeight = 0, modeBits = 0;

    void renderFrame() override { ++frames; }
    void forceFrame() override { ++forced; }
    void trimCaches() override { ++trims; }
    void setGlobalEnvmap(const ResourceRef* ref) override { envMap = ref ? ref->id() : 0; }
    int openVideo(const char* file, int, int) override {
        videos.push_back(file);
        return 0;
    }
    int isPlayingVideo() override { return static_cast<int>(videos.size()); }
    void closeVideo() override { videos.clear(); }
    int saveScreenshot(const char* file) override {
        screenshots.push_back(file);
        return 1;
    }
    void changeVideoMode(int w, int h, int bits) override {
        modeWidth = w;
        modeHeight = h;
        modeBits = bits;
    }
    // Viewports and cameras: a line per call, the handles by their ids.
    std::vector<std::string> viewCalls;
    ResourceNode* viewportCreate(int priority, float left, float top, float width, float height) override {
        viewCalls.push_back(formatted("create %d %g %g %g %g", priority, left, top, width, height));
        return createRuntimeNode(ResourceRef(), U_VIEWPORT, 0, "_viewport", nullptr, 0);
    }
    void viewportActivate(const ResourceRef& v, std::uint32_t priority) override {
        viewCalls.push_back(formatted("activate %08X %08X", v.id(), priority));
    }
    void viewportDeactivate(const ResourceRef& v) override { viewCalls.push_back(formatted("deactivate %08X", v.id())); }
    void cameraCreate(ResourceRef&, const ResourceRef& parent, const ResourceRef& v, std::uint32_t order, float fov,
                      float nearPlane, float farPlane, float lodBias, float lodAmp, int occlusion, int setting) override {
        viewCalls.push_back(formatted("camera %08X %08X %u %g %g %g %g %g %d %d", parent.id(), v.id(), order, fov, nearPlane,
                                      farPlane, lodBias, lodAmp, occlusion, setting));
    }
    void cameraActivate(const ResourceRef& v, const ResourceRef&, std::uint32_t order) override {
        viewCalls.push_back(formatted("show camera %08X %u", v.id(), order));
    }
    void cameraAttach(const ResourceRef& v, const ResourceRef&) override { viewCalls.push_back(formatted("attach camera %08X", v.id())); }
    void cameraDetach(const ResourceRef& v, const ResourceRef&) override { viewCalls.push_back(formatted("detach camera %08X", v.id())); }
    float textWidthPixels(const char* text, const ResourceRef& font, float size) override {
        viewCalls.push_back(formatted("width %s %08X %g", text, font.id(), size));
        return 7.5f * static_cast<float>(std::strlen(text));
    }
    // Unprojection through the camera of id 77 only: the point times 10, y negated back.
    bool viewportUnproject(const ResourceRef& v, std::uint32_t camera, const Vector3& screen, Vector3* out) override {
        viewCalls.push_back(formatted("unproject %08X %u %g %g %g", v.id(), camera, screen.x, screen.y, screen.z));
        if (camera != 77) return false;
        *out = Vector3{screen.x * 10.0f, screen.y * -10.0f, screen.z * 10.0f};
        return true;
    }
    void cameraDeactivate(const ResourceRef& v, const ResourceRef&) override {
        viewCalls.push_back(formatted("hide camera %08X", v.id()));
    }
    template <class... A> static std::string formatted(const char* format, A... args) {
        char text[256];
        std::snprintf(text, sizeof text, format, args...);
        return text;
    }
    int displayModeCount() override { return 2; }
    int currentDisplayMode() override { return 1; }
    int formatModeText(int index, char* out) override {
        const char* modes[] = {"800 600 32", "1024 768 32"};
        std::snprintf(out, 256, "%s", index >= 0 && index < 2 ? modes[index] : "");
        return index >= 0 && index < 2;
    }
};

class DefaultWorld : public ::testing::Test {
protected:
    ErrorCapture capture;
    RecordingScene scene;

    void SetUp() override {
        startFileLayer();
        std::string error;
        ASSERT_TRUE(writeDataFolder(VELMORA_CONTENT_DIR, ".", &error)) << error;
        editData();
        startWorld();
    }
    // What a test changes in the data before the world starts on it.
    virtual void editData() {}
    // Replaces the first text in a script source of the data; false when it has none.
    static bool editSource(const std::string& name, const std::string& text, const std::string& replacement) {
        const std::string path = "scripts/src/" + name + ".java";
        std::string source = readWholeFile(path.c_str());
        const std::size_t at = source.find(text);
        if (at == std::string::npos) return false;
        writeWholeFile(path.c_str(), source.replace(at, text.size(), replacement));
        return true;
    }
    void TearDown() override {
        capture.throwOnExit = false;
        stopWorld();
        stopFileLayer();
    }

    // The vehicles are above the framework: their "car" and "part" stand in as plain native types,
    // so that the car GameInit makes is an object here.
    static Gametype* plainType(const char*, GameType*) { return new Gametype; }

    void startWorld() {
        setGametypeFactory("car", plainType);
        setGametypeFactory("part", plainType);
        frameCounter = 1;
        engineSettings() = EngineSettings{};
        resourceEngine().init();
        resourceEngine().registerPack("system.rpk");
        GameWorld& world = gameWorld();
        world.setScene(&scene);
        try {
            world.init();
        } catch (const FatalExit&) {
            FAIL() << "fatal error at start-up: " << lastError();
        }
        started_ = true;
    }
    void stopWorld() {
        if (!started_) return;
        started_ = false;
        GameWorld& world = gameWorld();
        world.release();
        resourceEngine().destroyRoot();
        world.clear();
        world.processPending();
        world.setScene(nullptr);
        world.hooks = FrameHooks{};
        resourceEngine().deinit();
        setGametypeFactory("car", nullptr);
        setGametypeFactory("part", nullptr);
    }
    // A fresh world over the same data (after a fatal error the VM is not used again).
    void restartWorld() {
        stopWorld();
        startWorld();
    }

    std::string lastError() const { return capture.boxes.empty() ? std::string() : capture.boxes.back().text; }

    // Compiles a class of the data folder's package from source (scripts\src\<name>.java).
    Class* compileClass(const std::string& name, const std::string& source) {
        std::string path = "scripts\\src\\" + name + ".java";
        writeWholeFile(("scripts/src/" + name + ".java").c_str(), source);
        JVM& vm = *gameWorld().vm();
        vm.compileSource(path.c_str());
        return vm.loadClassFile(("scripts\\" + name + ".class").c_str());
    }

    // A run-time game type of a class compiled here (its data: the class file, then more lines);
    // its id.
    std::uint32_t addType(const std::string& name, const std::string& source, const std::string& moreData = "") {
        if (!compileClass(name, source)) return 0;
        std::string text = "script scripts\\" + name + ".class\n" + moreData;
        void* data = memAlloc(static_cast<std::ptrdiff_t>(text.size() + 1));
        std::memcpy(data, text.c_str(), text.size() + 1);
        ResourceNode* type =
            createRuntimeNode(gameWorld().rootGameType(), U_TGAME, RIF_PARENTCOMPATIBLE, name.c_str(), data, text.size() + 1);
        return type ? type->id : 0;
    }

    // Runs body as the static main() of a new class, with "static native void out(String s)"
    // beside it; what it printed, or "FATAL " and the text of the fatal error that ended it.
    std::string probe(const std::string& body, const std::string& members = "") {
        std::string name = "Probe" + std::to_string(++probes_);
        gPrinted.clear();
        try {
            Class* cls = compileClass(name, "class " + name + " {\n    static native void out(String s);\n" + members +
                                                "\n    static void main() {\n" + body + "\n    }\n}\n");
            if (!cls) return "no class";
            JVM& vm = *gameWorld().vm();
            vm.registerNative(("L" + name + ";").c_str(), "out", "(LString;)V", outPrint);
            Thread* t = new Thread(&vm, 0, 0, "PROBE");
            t->pushArguments(nullptr);
            Handle h = t->handle();
            if (t->callMethodByName(cls, nullptr, "main") == 0) t->run(0.0f);
            if (Thread* live = Thread::fromHandle(h)) live->kill();
        } catch (const FatalExit&) {
            return "FATAL " + lastError();
        }
        return gPrinted;
    }

    // A probe that must end in a fatal error: its text, and a fresh world for what follows.
    std::string fatalProbe(const std::string& body) {
        std::string got = probe(body);
        restartWorld();
        return got;
    }

private:
    bool started_ = false;
    int probes_ = 0;
};
