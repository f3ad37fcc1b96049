// The Animation, RenderRef and Text natives called from scripts on the default data, over a
// stand-in scene: what each hands the scene's handle hooks, in order, and what they do without a
// render instance.
#include "framework/handles/handle_ops.h"
#include "resources/handle_ops.h"
#include "resources/typed/render_type_nodes.h"
#include "tests/framework/render_instance_node.h"
#include "tests/framework/script_api/default_world.h"

#include <new>

namespace {

// The log of hook calls in the order they arrive. Tests compare it whole, so an extra, missing or
// swapped call fails them.
std::vector<std::string> gCalls;

// Takes a printf-style format, so the arguments must match it in type and number.
template <class... A> void called(const char* format, A... args) { gCalls.push_back(RecordingScene::formatted(format, args...)); }

// Gives the light hook somewhere real to point to, so that a test can read back what a script
// wrote.
struct StandInPayload : NodePayload {
    RenderLight light;
    ResourceRef flare;
};

class StandInInstance : public InstanceNode {
public:
    using InstanceNode::InstanceNode;
    // The payload is part of the node, so it lives as long as the node and has the same address on
    // each call.
    NodePayload* getPayload(float) override { return &payload; }
    StandInPayload payload;
};

class RenderNatives : public DefaultWorld {
protected:
    void SetUp() override {
        DefaultWorld::SetUp();
        gCalls.clear();
        // Every render instance becomes a StandInInstance, which the casts in lightOf and in the
        // light test depend on.
        resourceEngine().setNodeMaker(U_IRENDER, [](const ResourceDescriptor& d, const BoundVolume* b, int e) -> ResourceNode* {
            return new (std::nothrow) StandInInstance(d, b, e);
        });
        resourceRefHooks().createRenderInstance = [](const ResourceRef& parent, const ResourceRef&, const char* name) -> ResourceNode* {
            return makeRenderInstanceNode(parent, name);
        };
        SceneHandleHooks& h = sceneHandleHooks();
        // Two distinct answers, so the log shows whether a native asked for "bone00" or for
        // another bone: 8000 against 4000 in hex.
        h.getBoneId = [](NodePayload*, const char* name) { return std::string(name) == "bone00" ? 0x8000 : 0x4000; };
        // A missing matrix is logged as -1 -1 -1, which sets it apart from a matrix at the origin,
        // logged as 0 0 0.
        h.setEntry = [](ResourceNode*, NodePayload*, int bone, const ResourceRef* child, const Matrix44* m) {
            called("entry %x child %d at %g %g %g", bone, child ? 1 : 0, m ? m->at(3, 0) : -1.0f, m ? m->at(3, 1) : -1.0f,
                   m ? m->at(3, 2) : -1.0f);
        };
        h.setColour = [](NodePayload*, std::uint32_t colour) { called("colour %08x", colour); };
        h.setType = [](NodePayload*, ResourceNode* type) { called("type %d", type ? 1 : 0); };
        // Hands out pointers into the payload and logs nothing, so setLight leaves no line in
        // gCalls and is checked through the stored light instead.
        h.lightOf = [](NodePayload* p) {
            auto* s = static_cast<StandInPayload*>(p);
            return LightHandleRecord{&s->light, &s->flare};
        };
        // The returned address merely has to be non-null, to stand for a text that was made; no
        // hook here reads through it.
        h.setText = [](NodePayload*, const char* text, std::uint32_t colour, float size, std::uint32_t flags) -> void* {
            called("text [%s] %08x %g %x", text, colour, size, flags);
            return &gCalls;
        };
        h.changeText = [](NodePayload*, const char* text) { called("shows [%s]", text); };
        h.changeAlignment = [](NodePayload*, int alignment) { called("align %d", alignment); };
        // The fixed channel 77 turns up in each later command, which shows that the script object
        // kept it and passes it on.
        h.addAnimation = [](NodePayload*, const ResourceRef& animation) -> Handle {
            called("animation %d", animation.node() ? 1 : 0);
            return 77;
        };
        h.animationCommand = [](Handle channel, int op, float value) { called("command %u %d %g", channel, op, value); };
        h.deleteAnimation = [](Handle channel) { called("delete %u", channel); };
        // A fixed position, which the script prints as 0.250; an animation without a channel
        // prints 0.000 instead.
        h.animationPos = [](Handle channel) {
            called("pos %u", channel);
            return 0.25f;
        };
    }
    // The hooks are global and are put back for the next test. The node maker is removed last,
    // once the world is down.
    void TearDown() override {
        sceneHandleHooks() = SceneHandleHooks{};
        resourceRefHooks().createRenderInstance = nullptr;
        DefaultWorld::TearDown();
        resourceEngine().setNodeMaker(U_IRENDER, nullptr);
    }

    // A script that has made a render instance r under the settings object, and a handle c on it.
    static std::string withInstance(const std::string& body) {
        // The instance is made with a null type and has the settings object as its parent, where
        // the light test looks for it.
        return "ResourceRef c = new ResourceRef(); c.set(Config.current.id()); RenderRef r = new RenderRef();"
               " r.create(c, null, \"thing\"); " +
               body;
    }
};

// The commands arrive as numbers: play 0, loopPlay 1, pause 3, seek 4, setSpeed 5 and setFade 6,
// with value 0 for those that take none. finalize deletes the channel, so the play after it leaves
// no line.
TEST_F(RenderNatives, AnAnimationQueuesItsCommandsOnItsChannelWhileItHasItsInstance) {
    // The settings object doubles as the animation resource; what counts is that its handle has a
    // node, logged as "animation 1".
    EXPECT_EQ(probe(withInstance("Animation a = new Animation(r, c); a.play(); a.loopPlay(); a.pause(); a.seek(0.5);"
                                 " a.setSpeed(2.0); a.setFade(0.25); out(\"\" + a.getPos()); a.finalize(); a.play();"
                                 " Animation none = new Animation(null, c); none.play(); none.seek(1.0);"
                                 " out(\"\" + none.getPos());")),
              "0.250\n0.000\n");
    EXPECT_EQ(gCalls, (std::vector<std::string>{"animation 1", "command 77 0 0",
                                                "command 77 1 0", "command 77 3 0", "command 77 4 0.5", "command 77 5 2",
                                                "command 77 6 0.25", "pos 77", "delete 77"}))
        << "a finalized animation queues nothing; one without an instance reaches nothing";
}

TEST_F(RenderNatives, RenderRefsSetBonesColoursLightsAndTypes) {
    // The long setMatrix names a bone and a child; the short one goes to the "bone00" number
    // without a child. Positions are multiplied by ten, (1, 2, 3) giving 10 20 30, and a null
    // position gives the origin. 16384 is 0x4000, the answer for a bone other than "bone00".
    EXPECT_EQ(probe(withInstance("out(\"\" + r.getBoneId(\"wheel\")); Vector3 v = new Vector3(1.0, 2.0, 3.0);"
                                 " r.setMatrix(5, c, v, null); r.setMatrix(v, null); r.setMatrix(null, null);"
                                 " r.setColor(0x80FF0000); r.setLight(0xFFFFFF, 0x000000, 0x808080); r.setType(c);")),
              "16384\n");
    EXPECT_EQ(gCalls, (std::vector<std::string>{"entry 5 child 1 at 10 20 30",
                                                "entry 8000 child 0 at 10 20 30", "entry 8000 child 0 at 0 0 0",
                                                "colour 80ff0000", "type 1"}));
    // The script's handle is gone from here, so the instance is looked up by type among the
    // children of the settings object.
    ResourceNode* thing = nullptr;
    for (ResourceNode* n = gameWorld().config().node()->firstChild(); n; n = n->nextSibling())
        if (n->type == U_IRENDER) thing = n;
    ASSERT_NE(thing, nullptr);
    const RenderLight& light = static_cast<StandInInstance*>(thing)->payload.light;
    // Each colour byte is divided by 256, not 255: 0xFF gives 255 / 256 = 0.99609375, and 0x80
    // gives exactly 0.5.
    EXPECT_FLOAT_EQ(light.diffuse.r, 0.99609375f) << "0xFF x 1/256";
    EXPECT_FLOAT_EQ(light.ambient.g, 0.0f);
    EXPECT_FLOAT_EQ(light.specular.b, 0.5f);
}

TEST_F(RenderNatives, ATextIsMadeOfItsFontAndShowsItsFieldWhenUpdated) {
    // Assigning the text field shows nothing by itself; update() passes it on, and a null field is
    // shown as an empty string. The calls on none must leave no line in the log.
    EXPECT_EQ(probe("ResourceRef c = new ResourceRef(); c.set(Config.current.id()); Text t = new Text();"
                    " t.create(c, c, -0.5, 0.25); t.changeColor(0xFF00FF00); t.changeAlign(1); t.text = \"hello\";"
                    " t.update(); t.text = null; t.update(); t.changePos(0.5, -0.5);"
                    " Text none = new Text(); none.changeColor(1); none.text = \"x\"; none.update();"),
              "");
    // The position is set before the text is made. Coordinates are multiplied by ten here too:
    // (-0.5, 0.25) gives -5 2.5, and changePos(0.5, -0.5) gives 5 -5.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"entry 8000 child 0 at -5 2.5 0", "text [] ffffffff 1 8002",
                                                "colour ff00ff00", "align 1", "shows [hello]", "shows []",
                                                "entry 8000 child 0 at 5 -5 0"}))
        << "an empty white text starting at its point; a text without an instance changes nothing";
}

}  // namespace
