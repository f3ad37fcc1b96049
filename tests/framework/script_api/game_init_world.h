// The default data's world on the real physics and the real cars, run frame by frame on a clock
// of its own, as the game main runs it, with the player's input read from pushed SDL events: the
// city GameInit loads (world.rpk's object 20, the world of everything GameInit makes), and the cars
// in it.
#pragma once

#include "framework/objects/game_type.h"
#include "physics/body/rigid_body.h"
#include "platform/input/hid_session.h"
#include "runtime/core/handles.h"
#include "runtime/input/input.h"
#include "tests/framework/script_api/real_physics_world.h"
#include "vehicles/car/car_instance.h"
#include "world/pedestrians/pedestrian_manager.h"

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class GameInitWorld : public RealPhysicsWorld {
protected:
    void SetUp() override {
        RealPhysicsWorld::SetUp();
        Input::init();
        gameWorld().hooks.updateInput = [](float seconds) { Input::update(seconds); };
    }
    // GameInit stops with the world, before the input goes.
    void afterWorldStopped() override {
        RealPhysicsWorld::afterWorldStopped();
        Input::shutdown();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        engineValues() = EngineValues{};
    }

    // GameInit without the race's rivals, which would drive into the car a test drives.
    static bool withoutRivals() { return editSource("GameInit", "int rivalCount = 2;", "int rivalCount = 0;"); }

    static ResourceRef city() {
        ResourceRef c;
        c.bindTyped(resourceEngine().idOf("world.rpk", 20), U_IGAME);
        return c;
    }
    static PedestrianManager* pedestrians() {
        const ResourceRef c = city();
        return c.node() ? handles().get<PedestrianManager>(static_cast<Handle>(gameWorld().getInfo(c, 61, nullptr)))
                        : nullptr;
    }
    // The child of the city's ground named name.
    static ResourceNode* childNamed(const char* name) {
        const ResourceRef c = city();
        for (ResourceNode* n = c.node() ? c.node()->firstChild() : nullptr; n; n = n->nextSibling())
            if (n->alias && std::strcmp(n->alias, name) == 0) return n;
        return nullptr;
    }
    // GameInit's cars of a name: the children of the city's ground that are cars ("compact" the
    // player's, "rival" the rivals').
    static std::vector<CarInstance*> findCars(const char* name) {
        std::vector<CarInstance*> cars;
        const ResourceRef c = city();
        for (ResourceNode* n = c.node() ? c.node()->firstChild() : nullptr; n; n = n->nextSibling()) {
            ResourceRef ref;
            ref.set(n);
            CarInstance* car = carOf(ref);
            if (car && n->alias && std::strcmp(n->alias, name) == 0) cars.push_back(car);
        }
        return cars;
    }
    static CarInstance* findCar() {
        const std::vector<CarInstance*> cars = findCars("compact");
        return cars.empty() ? nullptr : cars.front();
    }
    static void frames(int n) {
        for (int i = 0; i < n && !gameWorld().quit; ++i) gameWorld().frame();
    }
    // Frames until the physics has run for seconds more.
    static void runFor(float seconds) {
        GameWorld& world = gameWorld();
        const float end = physicsWorld().time + seconds;
        for (int i = 0; i < 2000 && physicsWorld().time < end && !world.quit; ++i) world.frame();
    }
    static Vector3 position(const CarInstance* c) { return c->topBody()->currentState().position; }
    static float heading(const CarInstance* c) {
        const Matrix34& r = c->topBody()->currentState().rotation;
        return std::atan2(r.at(0, 2), r.at(2, 2));
    }
};

// GameInit's world (rivals out) driven by a pad session through the input layer's virtual pad, on
// the physics clock: a controller none of the named layouts knows, so the player drives it in the
// generic layout (controls 0 and 1 steer, 2 the throttle, 3 the brake, the first button shifts up).
class GameInitPadWorld : public GameInitWorld {
protected:
    void editData() override { ASSERT_TRUE(withoutRivals()); }
    virtual std::string_view padSession() const = 0;
    void SetUp() override {
        HidSession session;
        std::string error;
        const std::string_view text = padSession();
        ASSERT_TRUE(hidReadSession(text.data(), text.size(), "pad", session, error)) << error;
        hidSetSessionClock([] { return static_cast<double>(physicsWorld().time) * 1000.0; });
        ASSERT_EQ(hidPlaySession(session), kHidOk) << hidLastError();
        GameInitWorld::SetUp();
    }
    void TearDown() override {
        GameInitWorld::TearDown();
        hidStopSession();
        hidSetSessionClock(nullptr);
    }
};
