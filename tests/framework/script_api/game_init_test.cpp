// The default data's GameInit in a world run frame by frame: it draws its colours through the
// fog, counts its timer's ticks as events, and ends the game on Escape. It loads the city, whose
// ground is a native type of the world.
#include "platform/input_test_events.h"
#include "runtime/input/input.h"
#include "tests/framework/script_api/real_physics_world.h"

namespace {

class GameInitScript : public WorldTypesWorld {
protected:
    void SetUp() override {
        WorldTypesWorld::SetUp();
        Input::init();
        gameWorld().hooks.updateInput = [](float seconds) { Input::update(seconds); };
    }
    void afterWorldStopped() override {
        Input::shutdown();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        engineValues() = EngineValues{};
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
