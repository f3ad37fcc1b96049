// The Viewport and Camera natives called from scripts on the default data: what each hands the
// scene engine, and the handles they bind; and the Text width native.
#include "tests/framework/script_api/default_world.h"

namespace {

using ViewportNatives = DefaultWorld;

TEST_F(ViewportNatives, ViewportsAndCamerasReachTheScene) {
    EXPECT_EQ(probe("Viewport v = new Viewport(); v.create(3, 0.0, 0.25, 1.0, 0.5); v.activate(7);"
                    " ResourceRef p = new ResourceRef(); p.set(Config.current.id());"
                    " Camera c = new Camera(); c.create(p, v, 2, 60.0, 0.5, 100.0, 0.25, 2.0, 1, 1);"
                    " c.activate(v, 4); c.deactivate(v); v.deactivate(); out(\"\" + (v.id() != 0));"),
              "1\n");
    ASSERT_EQ(scene.viewCalls.size(), 6u);
    const std::string id = scene.viewCalls[1].substr(9, 8);
    char config[16];
    std::snprintf(config, sizeof config, "%08X", gameWorld().config().id());
    EXPECT_EQ(scene.viewCalls, (std::vector<std::string>{
                                   "create 3 0 0.25 1 0.5",
                                   "activate " + id + " FFFFFFFF",  // the viewport keeps its own priority
                                   "camera " + std::string(config) + " " + id + " 2 60 0.5 100 0.25 2 1 1",
                                   "show camera " + id + " 4",
                                   "hide camera " + id,
                                   "deactivate " + id,
                               }));
    scene.viewCalls.clear();
    EXPECT_EQ(probe("Viewport v = new Viewport(); v.create(0, 0.0, 0.0, 1.0, 1.0); v.destroy();"), "");
    ASSERT_EQ(scene.viewCalls.size(), 2u);
    EXPECT_EQ(scene.viewCalls[1].substr(0, 11), "deactivate ") << "a viewport is hidden before its node goes";
}

TEST_F(ViewportNatives, TextWidthAsksTheSceneAtSizeOneAndANullTextIsZero) {
    EXPECT_EQ(probe("ResourceRef f = new ResourceRef(); f.set(Config.current.id()); Text t = new Text();"
                    " out(t.getWidthPixels(\"abc\", f) + \" \" + t.getWidthPixels(null, f));"),
              "22.500 0.000\n");
    char config[16];
    std::snprintf(config, sizeof config, "%08X", gameWorld().config().id());
    EXPECT_EQ(scene.viewCalls, (std::vector<std::string>{"width abc " + std::string(config) + " 1"}))
        << "the null text never reaches the scene";
}

}  // namespace
