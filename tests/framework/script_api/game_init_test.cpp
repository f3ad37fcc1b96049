// The default data's GameInit in a world run frame by frame: it draws its colours through the
// fog, counts its timer's ticks as events, and ends the game on Escape. It loads the city, whose
// ground is a native type of the world.
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "platform/input_test_events.h"
#include "runtime/input/input.h"
#include "tests/framework/script_api/default_world.h"
#include "world/world.h"

namespace {

class GameInitScript : public DefaultWorld {
protected:
    void SetUp() override {
        registerWorldTypes();
        physicsWorld().init();
        registerPhysicsInstanceNodes();
        DefaultWorld::SetUp();
        Input::init();
        gameWorld().hooks.updateInput = [](float seconds) { Input::update(seconds); };
    }
    void TearDown() override {
        stopWorld();
        Input::shutdown();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        engineValues() = EngineValues{};
        DefaultWorld::TearDown();
        physicsWorld().shutdown();
        registerWorldTypes(false);
    }
};

TEST_F(GameInitScript, DrawsItsColoursAndEndsOnEscape) {
    GameWorld& world = gameWorld();
    world.beginRun();
    ASSERT_NE(world.gameInit().node(), nullptr);
    const std::vector<std::int32_t> palette = {0x203C78, 0x1E7846, 0x782832, 0x786E1E};
    std::vector<std::int32_t> colours;
    // Its thread counts the frames it sees; loading the city may take some frames' script time
    // from it first.
    for (int i = 0; i < 150 && !world.quit && colours.size() < 5; ++i) {
        world.frame();
        if (colours.empty() || colours.back() != engineValues().fogColour) colours.push_back(engineValues().fogColour);
    }
    ASSERT_FALSE(world.quit);
    EXPECT_EQ(colours, (std::vector<std::int32_t>{0x8BBAD8, palette[0], palette[1], palette[2], palette[3]}))
        << "the settings' fog, then a new colour every 30 frames";

    pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
    for (int i = 0; i < 3 && !world.quit; ++i) world.frame();
    EXPECT_TRUE(world.quit) << "Escape ends the game the way System.exit() does";
    std::string report = readWholeFile("gameinit.sav");
    ASSERT_GE(report.size(), 32u);
    EXPECT_EQ(report.compare(0, 4, "SDAT"), 0);
}

}  // namespace
