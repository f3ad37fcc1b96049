// The Viewport and Camera natives called from scripts on the default data: what each hands the
// scene engine, and the handles they bind; and the Text width native.
#include "resources/typed/typed_node.h"
#include "tests/framework/script_api/default_world.h"

namespace {

using ViewportNatives = DefaultWorld;

TEST_F(ViewportNatives, ViewportsAndCamerasReachTheScene) {
    // The config object stands in as the camera's parent because its id is known here. The last
    // out() shows that create bound the viewport's handle.
    EXPECT_EQ(probe("Viewport v = new Viewport(); v.create(3, 0.0, 0.25, 1.0, 0.5); v.activate(7);"
                    " ResourceRef p = new ResourceRef(); p.set(Config.current.id());"
                    " Camera c = new Camera(); c.create(p, v, 2, 60.0, 0.5, 100.0, 0.25, 2.0, 1, 1);"
                    " c.activate(v, 4); c.deactivate(v); v.deactivate(); out(\"\" + (v.id() != 0));"),
              "1\n");
    // Ends the test if calls are missing, because the next line reads the second one.
    ASSERT_EQ(scene.viewCalls.size(), 6u);
    // The viewport's id is not known beforehand, so it is cut from the recorded call: "activate "
    // has 9 characters and the id 8 hex digits. The later calls must then name the same id.
    const std::string id = scene.viewCalls[1].substr(9, 8);
    char config[16];
    // Same form as the recorded ids, eight upper-case hex digits with leading zeros.
    std::snprintf(config, sizeof config, "%08X", gameWorld().config().id());
    EXPECT_EQ(scene.viewCalls, (std::vector<std::string>{
                                   "create 3 0 0.25 1 0.5",
                                   "activate " + id + " FFFFFFFF",  // the viewport keeps its own priority
                                   "camera " + std::string(config) + " " + id + " 2 60 0.5 100 0.25 2 1 1",
                                   "show camera " + id + " 4",
                                   "hide camera " + id,
                                   "deactivate " + id,
                               }));
    // The record grows from probe to probe, so it is emptied before calls are counted again.
    scene.viewCalls.clear();
    EXPECT_EQ(probe("Viewport v = new Viewport(); v.create(0, 0.0, 0.0, 1.0, 1.0); v.destroy();"), "");
    ASSERT_EQ(scene.viewCalls.size(), 2u);
    // Just the 11 characters of "deactivate " are compared, as this viewport has a new id.
    EXPECT_EQ(scene.viewCalls[1].substr(0, 11), "deactivate ") << "a viewport is hidden before its node goes";
}

TEST_F(ViewportNatives, TextWidthAsksTheSceneAtSizeOneAndANullTextIsZero) {
    // The config object serves as the font: the scene only records its id, and 22.500 is the
    // recording scene's answer.
    EXPECT_EQ(probe("ResourceRef f = new ResourceRef(); f.set(Config.current.id()); Text t = new Text();"
                    " out(t.getWidthPixels(\"abc\", f) + \" \" + t.getWidthPixels(null, f));"),
              "22.500 0.000\n");
    char config[16];
    std::snprintf(config, sizeof config, "%08X", gameWorld().config().id());
    // Two widths were asked for and one call is recorded, with the size 1 at its end.
    EXPECT_EQ(scene.viewCalls, (std::vector<std::string>{"width abc " + std::string(config) + " 1"}))
        << "the null text never reaches the scene";
}

TEST_F(ViewportNatives, TheRectangleIsReadAndResizedAndPointsUnprojectThroughACameraOfTheViewport) {
    // Without these nodes the rectangle could not be read back; the maker is taken away again at
    // the end of the test.
    registerTypedNodes();  // viewport nodes with their rectangle
    const std::string show = "static String f(float v) { return Float.toString(v, \"%.2f\"); }\n"
                             "static String rect(Viewport v) { return f(v.getLeft()) + \" \" + f(v.getTop()) + \" \" +"
                             " f(v.getWidth()) + \" \" + f(v.getHeight()) + \" \" + f(v.getAspect()); }\n";
    // The numbers given to create do not show in the first row, which reads 0 0 1 1: the rectangle
    // there is the one the recording scene gives its node.
    const std::string made = "Viewport v = new Viewport(); v.create(1, 0.0, 0.25, 1.0, 0.5);\n";
    // A handle without a peer and one bound to a node of another type answer alike, with zeros and
    // an aspect of 1, so a script's division by the aspect still works. Unprojecting gives null
    // when the camera is not one of the viewport's or the peer is gone; in the last row the point
    // is null too and is not needed.
    struct Case {
        const char* name;
        std::string body;
        const char* printed;
    } cases[] = {
        {"as the recording scene makes it", made + "out(rect(v));", "0.00 0.00 1.00 1.00 1.00\n"},
        {"resized", made + "v.resize(0.1, 0.2, 0.3, 0.4); out(rect(v));", "0.10 0.20 0.30 0.40 1.00\n"},
        {"no peer: zeros and the aspect 1", "Viewport v = new Viewport(); v.deleteNative(); v.resize(1.0, 1.0, 1.0, 1.0);"
                                           " v.activate(0); v.deactivate(); out(rect(v));",
         "0.00 0.00 0.00 0.00 1.00\n"},
        {"a node of another type", "Viewport v = new Viewport(); v.set(Config.current.id()); out(rect(v));",
         "0.00 0.00 0.00 0.00 1.00\n"},
        {"through the camera 77", made + "Vector3 p = v.unproject(new Vector3(0.5, -0.25, 2.0), 77);"
                                         " out(f(p.x) + \" \" + f(p.y) + \" \" + f(p.z));",
         "0.50 -0.25 2.00\n"},
        {"a camera the viewport does not have", made + "out(\"\" + (v.unproject(new Vector3(0.5, 0.5, 0.5), 12) == null));",
         "1\n"},
        {"no peer", "Viewport v = new Viewport(); v.deleteNative(); out(\"\" + (v.unproject(null, 77) == null));", "1\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(probe(c.body, show), c.printed) << c.name;
    // Clears the maker, so later tests do not get typed viewport nodes. The rows use EXPECT, so a
    // failed one does not skip this.
    resourceEngine().setNodeMaker(U_VIEWPORT, nullptr);
}

TEST_F(ViewportNatives, DestroyingACameraQueuesItsNodeAndDemandsAPeer) {
    // The camera is bound to the viewport's node, so its destroy acts on a node whose id the
    // script can print.
    const std::string printed = probe("Viewport v = new Viewport(); v.create(0, 0.0, 0.0, 1.0, 1.0); Camera c = new Camera();"
                                      " c.set(v.id()); c.destroy(); out(\"\" + v.id());");
    ResourceRef node;
    // Binding must succeed here: destroy has only queued the node, and it exists until
    // processPending runs.
    ASSERT_NE(node.bind(static_cast<std::uint32_t>(std::stoul(printed))), nullptr);
    gameWorld().processPending();
    EXPECT_EQ(node.node(), nullptr) << "queued for destruction";
    // A new camera has a peer but no node, and destroying it does nothing. Once deleteNative has
    // removed the peer, the same call is fatal.
    EXPECT_EQ(probe("Camera c = new Camera(); c.destroy(); out(\"unbound\");"), "unbound\n");
    EXPECT_EQ(fatalProbe("Camera c = new Camera(); c.deleteNative(); c.destroy();"), "FATAL !Mighty ERROR");
}

}  // namespace
