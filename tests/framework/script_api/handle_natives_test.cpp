// ResourceRef, GameRef and GameType natives from scripts on the default data: peers, binding, the
// tree and the classes its nodes come back as, loading, textures, copies, making and placing game
// objects, their flags and script objects, and the native half of script-made objects.
#include "framework/objects/game_type.h"
#include "framework/objects/gametype.h"
#include "resources/handle_ops.h"
#include "runtime/containers/event_args.h"
#include "tests/framework/script_api/default_world.h"

namespace {

// A native type that keeps the arguments of the last reCreate.
class RecordingType : public Gametype {
public:
    // Static because the factory makes the type objects and the tests hold no pointer to them. It
    // keeps the latest call alone, and SetUp resets calls but not this.
    static inline std::vector<float> last;
    static inline int calls = 0;
    static Gametype* make(const char*, GameType*) { return new RecordingType; }
    void reCreate(InstanceData*, EventArgs* args) override {
        ++calls;
        // The marker value shows how many arguments came: a slot that unpackEventArgs does not
        // fill stays at -99. The vector must have its 12 elements before data() is taken below.
        last.assign(12, -99.0f);
        float* v = last.data();
        // One pointer for each f in the format. The two must be changed together, as the call
        // cannot check one against the other.
        unpackEventArgs(*args, "ffffffffffff", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]);
    }
};

// Gives the tests two kinds of game type: Spot, which has a script class and no native half, and
// types declared with "native object", which the factory turns into a RecordingType.
class HandleNatives : public DefaultWorld {
protected:
    std::uint32_t spotType = 0;

    void SetUp() override {
        DefaultWorld::SetUp();
        // Registered before a test adds a type that names "object", so that such a type finds this
        // factory.
        setGametypeFactory("object", RecordingType::make);
        RecordingType::calls = 0;
        // The constructor counts in a static field. Statics live as long as the world's VM, so the
        // count runs on through the probes of one test.
        spotType = addType("Spot", "class Spot extends GameType {\n    static int made;\n    Spot(int id) { made = made + 1; }\n}\n");
        ASSERT_NE(spotType, 0u);
    }
    void TearDown() override {
        // The world is stopped while the factory entry is still in place, and the entry is taken
        // back before the base class clears up. Keep this order.
        stopWorld();
        setGametypeFactory("object", nullptr);
        DefaultWorld::TearDown();
    }
    // Script prefix that leaves type, g and s for the code after it. The null parent puts the
    // object under the root game object, and every probe that uses the prefix makes one more Spot
    // there.
    std::string spot() const {
        return "GameRef type = new GameRef(); type.set(" + std::to_string(spotType) +
               ");\nGameRef g = new GameRef(); GameType s = g.create(null, type, \"p\", \"spot\");\n";
    }
    // Builds a script statement, not a value. The text of a handle starts with its class, so
    // cutting at "<" leaves for instance "LGameRef;".
    static std::string classOf(const std::string& expression) { return "out(" + expression + ".toString().token(0, \"<\"));"; }
};

TEST_F(HandleNatives, PeersAndBinding) {
    const std::uint32_t config = gameWorld().config().id();
    // Script ints are signed 32-bit, so an id above 0x7FFFFFFF has to be written as a negative
    // number to be compared with what the script prints.
    const std::string c = std::to_string(static_cast<std::int32_t>(config));
    // newNative on a handle that already has its peer keeps the same one, and a second
    // deleteNative finds nothing to delete and leaves ptr at 0.
    EXPECT_EQ(probe("ResourceRef r = new ResourceRef(); int p = r.ptr; r.newNative(); out(\"\" + (r.ptr == p) + \" \" + (p != 0));"
                    " r.deleteNative(); r.deleteNative(); out(\"\" + r.ptr);"),
              "1 1\n0\n");
    // Binding a handle to itself keeps its node. Null, an id without a node and 0 all leave the
    // handle unbound with id 0, and none of them is an error.
    EXPECT_EQ(probe("ResourceRef r = new ResourceRef(" + c + "); out(\"\" + (r.id() == " + c + "));"
                    " r.set(" + c + "); ResourceRef q = new ResourceRef(); q.set(r); out(\"\" + (q.id() == r.id()));"
                    " q.set(q); out(\"\" + (q.id() == r.id())); q.set(null); out(\"\" + q.id());"
                    " r.set(123456); out(\"\" + r.id()); r.set(0); out(\"\" + r.id());"),
              "1\n1\n1\n0\n0\n0\n");
    // One reference in the node's list per handle: binding to the node held changes nothing.
    int before = resourceEngine().getNode(config, 0)->refs.count();
    // Binds the same node three times and then drops the peer. Had a repeated binding added a
    // reference, the count would end above the one taken before.
    EXPECT_EQ(probe("ResourceRef r = new ResourceRef(" + c + "); r.set(" + c + "); r.set(r); out(\"\" + r.id()); r.deleteNative();"), c + "\n");
    EXPECT_EQ(resourceEngine().getNode(config, 0)->refs.count(), before);
    // A handle without a peer is fatal to use, unlike an unbound one, which answers 0.
    EXPECT_EQ(fatalProbe("ResourceRef r = new ResourceRef(); r.deleteNative(); r.id();"), "FATAL !Mighty ERROR");
}

TEST_F(HandleNatives, TheTreeComesBackAsHandlesOfTheClassOfEachNode) {
    // The pack's top nodes in order: the "system" game type (1), the object (3), light (11) and
    // camera (12) render types, the root game object (4).
    EXPECT_EQ(probe("ResourceRef t = new ResourceRef(1); ResourceRef n = t.getNextChild();" + classOf("n") +
                    " out(\"\" + n.id()); ResourceRef l = n.getNextChild();" + classOf("l") + " out(\"\" + l.id());"),
              "LRenderRef;\n3\nLResourceRef;\n11\n");
    // getNextChild goes sideways to the next sibling, getFirstChild goes down: from node 1 the
    // first gives 3 and the second 2, and below 2 comes 35. The class printed follows the node and
    // not the variable, which is a ResourceRef throughout.
    EXPECT_EQ(probe("ResourceRef t = new ResourceRef(1); ResourceRef lang = t.getFirstChild();" + classOf("lang") +
                    " out(\"\" + lang.id()); out(\"\" + lang.getFirstChild().id()); out(\"\" + lang.getParentID());"),
              "LGameRef;\n2\n35\n1\n");
    // Config is under the root game object; the root object has no parent node with an id.
    EXPECT_EQ(probe("ResourceRef p = Config.current.getParent();" + classOf("p") + " out(\"\" + p.id() + \" \" + Config.current.getParentID());"
                    " out(\"\" + (p.getParent() == null) + \" \" + p.getParentID());"),
              "LGameRef;\n4 4\n1 0\n");
    EXPECT_EQ(probe("ResourceRef r = new ResourceRef(); out(\"\" + (r.getParent() == null) + \" \" + (r.getFirstChild() == null) + \" \""
                    " + (r.getNextChild() == null) + \" \" + r.getParentID());"),
              "1 1 1 0\n");
}

TEST_F(HandleNatives, LoadingUnloadingAndCaching) {
    ResourceNode* light = resourceEngine().getNode(11, 0);
    ASSERT_NE(light, nullptr);
    // With ground_precache off, none of the three calls may set the recursive flag. This has to be
    // checked first, since the flag stays on the node once the next probe has set it.
    EXPECT_EQ(probe("ResourceRef l = new ResourceRef(11); l.load(); l.cache(); l.precache(); out(\"ok\");"), "ok\n");
    EXPECT_TRUE(light->isLoaded());
    EXPECT_FALSE(light->flags & RIF_LOADRECURSIVE);
    EXPECT_EQ(probe("Config.current.ground_precache = 1; ResourceRef l = new ResourceRef(11); l.load(); Config.current.ground_precache = 0;"),
              "");
    EXPECT_TRUE(light->flags & RIF_LOADRECURSIVE);
    // A game object is queued for unloading by the world.
    int queued = gameWorld().unloadCount;
    // Compared with the count from before, as other objects may be queued already.
    EXPECT_EQ(probe(spot() + "g.unload();"), "");
    EXPECT_EQ(gameWorld().unloadCount, queued + 1);
    // Scaling goes to the scene, which holds the mesh's parts.
    static std::vector<float> scaled;
    // The vector is static so that the hook's lambda can write to it without a capture. It
    // therefore keeps its contents if the test is run again in the same process.
    scaled.clear();
    resourceRefHooks().scaleMesh = [](ResourceNode* mesh, float x, float y, float z) {
        scaled = {static_cast<float>(mesh->id), x, y, z};
    };
    // The hook is installed by now, so an empty record afterwards shows that an unbound handle
    // never reached it.
    EXPECT_EQ(probe("ResourceRef r = new ResourceRef(); r.load(); r.unload(); r.cache(); r.precache(); r.scaleMesh(1.0, 2.0, 3.0);"), "")
        << "unbound handles do nothing";
    EXPECT_TRUE(scaled.empty());
    EXPECT_EQ(probe("ResourceRef l = new ResourceRef(11); l.scaleMesh(1.0, 2.0, 3.0);"), "");
    EXPECT_EQ(scaled, (std::vector<float>{11, 1, 2, 3}));
    // The hooks are shared by the whole process, so the test's lambda is taken out again.
    resourceRefHooks().scaleMesh = nullptr;
}

TEST_F(HandleNatives, TexturesFromImageFilesAndCopies) {
    std::string made = probe("ResourceRef t = new ResourceRef(); t.makeTexture(Config.current, \"skins/red.jpg\"); out(\"\" + t.id());");
    // The id is printed as a negative int, so it is read as a wide signed number and wrapped by
    // the cast: -65536 becomes 0xFFFF0000.
    auto id = static_cast<std::uint32_t>(std::stoll(made));
    EXPECT_GE(id, 0xFFFF0000u) << "a run-time node";
    ResourceNode* texture = resourceEngine().getNode(id, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->type, U_TEXTURE);
    EXPECT_EQ(gameWorld().config().node(), texture->parent());
    // Must hold before the data is read as a C string below.
    ASSERT_TRUE(texture->inlineData);
    EXPECT_STREQ(static_cast<const char*>(texture->inlineData), "sourcefile skins/red.jpg\r\nflags 0\r\n");
    std::string t = "ResourceRef t = new ResourceRef(" + std::to_string(static_cast<std::int32_t>(id)) + ");\n";
    // The handle is bound to the first texture when the refused path comes in, and it ends at 0
    // instead of keeping that texture.
    EXPECT_EQ(probe(t + "t.makeTexture(Config.current, \"../../photo.jpg\"); out(\"\" + t.id());"), "0\n");
    EXPECT_NE(readWholeFile("error.log").find("\"../../photo.jpg\" leaves the game folder"), std::string::npos);
    // A game object is not copied: the handle takes the object itself; no source changes nothing.
    EXPECT_EQ(probe("ResourceRef o = new ResourceRef(); o.duplicate(Config.current); out(\"\" + (o.id() == Config.current.id()));"
                    " o.duplicate(null); out(\"\" + (o.id() == Config.current.id()));"),
              "1\n1\n");
}

TEST_F(HandleNatives, GameObjectsAreMadePlacedAndAsked) {
    // A null parent means the root object, hence parent id 4, but a parent handle bound to no node
    // makes create fail. The count in Spot.made is 1 because the failed create runs no
    // constructor.
    EXPECT_EQ(probe(spot() + classOf("s") + " out(\"\" + (g.id() != 0) + \" \" + Spot.made + \" \" + (s.id() == g.id()) + \" \" + g.getParentID());"
                    " GameRef dead = new GameRef(); out(\"\" + (g.create(dead, type, \"\", \"x\") == null) + \" \" + (g.id() == s.id()));"),
              "LSpot;\n1 1 1 4\n1 1\n")
        << "a parent handle whose node is gone makes nothing and leaves the handle as it was";
    // Spot.made goes from 1 to 2 through the prefix alone, which makes a second Spot.
    // create_native adds nothing to it.
    EXPECT_EQ(probe(spot() + "GameRef n = new GameRef(); n.create_native(null, type, \"\", \"bare\"); out(\"\" + (n.id() != 0) + \" \" + Spot.made);"
                    " out(\"\" + (n.getScriptInstance() == null));"),
              "1 2\n1\n")
        << "the native form makes no script object";
    // Positions and speeds: an unbound handle has no position but zero orientation and speed.
    EXPECT_EQ(probe(spot() + "Vector3 p = g.getPos(); Ypr o = g.getOri(); Vector3 v = g.getVel();"
                    " out(\"\" + p.x + \" \" + o.y + \" \" + v.z + \" \" + g.getInfo(2, 0) + \" \" + g.getInfo(2, \"x\"));"
                    " GameRef u = new GameRef(); out(\"\" + (u.getPos() == null) + \" \" + u.getOri().p + \" \" + u.getVel().x);"),
              "0.000 0.000 0.000 0 0\n1 0.000 0.000\n");
    EXPECT_EQ(probe(spot() + "float d = g.getDetail(); out(\"\" + d);"), "1.000\n");
    EXPECT_EQ(fatalProbe("ResourceRef t = new ResourceRef(); t.makeTexture(Config.current, \"a.jpg\"); GameRef g = new GameRef(); g.set(t.id()); g.getDetail();"),
              "FATAL !Wrong ResourceType");
    // An unbound handle is fatal for getDetail, although getPos, getOri and getVel accept one.
    EXPECT_EQ(fatalProbe("GameRef g = new GameRef(); g.getDetail();"), "FATAL !Wrong ResourceType");
    EXPECT_EQ(fatalProbe("GameRef g = new GameRef(); g.deleteNative(); g.getPos();"), "FATAL !Mighty ERROR");
}

TEST_F(HandleNatives, FlagsParentsAndScriptObjects) {
    // 128 + 16 sets both bits, and clearing 128 leaves 16. The mask 144 keeps other flags of the
    // object out of the result.
    EXPECT_EQ(probe(spot() + "g.setFlags(128 + 16); int f = g.getFlags(); g.clearFlags(128); out(\"\" + (f & 144) + \" \" + (g.getFlags() & 144));"
                    " g.setParent(Config.current); out(\"\" + (g.getParentID() == Config.current.id()));"
                    " GameRef u = new GameRef(); u.setFlags(1); u.clearFlags(1); out(\"\" + u.getFlags());"),
              "144 16\n1\n0\n");
    // Looked up by alias among Config's children, which also proves that setParent moved the node
    // in the tree and did not merely change the id the script reads.
    InstanceNode* moved = nullptr;
    for (ResourceNode* n = gameWorld().config().node()->firstChild(); n; n = n->nextSibling())
        if (n->alias && std::string(n->alias) == "spot") moved = n->asInstance();
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->owner.node(), static_cast<ResourceNode*>(moved)) << "a world-tree root owns itself";

    // isScripted(null) asks for any script object, a name asks for that class or a base of it, so
    // Spot answers 1110. An object keeps one script instance, while a type gives a new one at each
    // call. The light has none: 0, then 1 for the null.
    EXPECT_EQ(probe(spot() + "out(\"\" + g.isScripted(null) + g.isScripted(\"GameType\") + g.isScripted(\"Spot\") + g.isScripted(\"Config\"));"
                    " out(\"\" + type.isScripted(\"Spot\") + type.isScripted(null) + Config.current.isScripted(\"Config\"));"
                    " out(\"\" + (g.getScriptInstance() == s));" + classOf("type.getScriptInstance()") +
                    " out(\"\" + (type.getScriptInstance() != type.getScriptInstance()));"
                    " ResourceRef l = new ResourceRef(11); GameRef lg = new GameRef(); lg.set(l.id()); out(\"\" + lg.isScripted(null) + (lg.getScriptInstance() == null));"),
              "1110\n111\n1\nLSpot;\n1\n01\n");
}

TEST_F(HandleNatives, PlacingPassesItsArgumentsToTheNativeType) {
    // The last argument makes this a type with a native half, so its objects go through the
    // factory and their placing arrives in RecordingType::reCreate.
    std::uint32_t boxType = addType("Box", "class Box extends GameType {\n    Box(int id) { }\n}\n", "native object\n");
    ASSERT_NE(boxType, 0u);
    std::string box = "GameRef t = new GameRef(); t.set(" + std::to_string(boxType) + "); GameRef b = new GameRef(); b.create(null, t, \"\", \"box\");\n";
    ASSERT_EQ(probe(box + "b.setPos(new Vector3(1.0, 2.0, 3.0));"), "");
    EXPECT_EQ(RecordingType::last, (std::vector<float>{1, 2, 3, 0, 0, 0, -99, -99, -99, -99, -99, -99})) << "position and no rotation";
    // Two calls, of which the record shows the second: null vectors are sent as zeros, not left
    // out.
    ASSERT_EQ(probe(box + "b.setMatrix(new Vector3(4.0, 5.0, 6.0), new Ypr(0.5, 0.25, 0.125)); b.setMatrix(null, null);"), "");
    EXPECT_EQ(RecordingType::last, (std::vector<float>{0, 0, 0, 0, 0, 0, -99, -99, -99, -99, -99, -99}));
    // All 12 slots in order: position, rotation (zeros for the null), then the two vectors given
    // last. No marker is left.
    ASSERT_EQ(probe(box + "b.setState(new Vector3(1.0, 1.0, 1.0), null, new Vector3(2.0, 0.0, 0.0), new Vector3(0.0, 0.0, 3.0));"), "");
    EXPECT_EQ(RecordingType::last, (std::vector<float>{1, 1, 1, 0, 0, 0, 2, 0, 0, 0, 0, 3}));
    // One setPos, two setMatrix and one setState. Making the three boxes does not count, so
    // creation does not go through reCreate.
    EXPECT_EQ(RecordingType::calls, 4);
    EXPECT_EQ(probe(spot() + "g.setPos(new Vector3(1.0, 1.0, 1.0)); g.setActiveCollision(); GameRef u = new GameRef(); u.setPos(null);"), "");
    EXPECT_EQ(RecordingType::calls, 4) << "script-only and unbound objects have no native half to move";
}

TEST_F(HandleNatives, ScriptMadeObjectsGetTheirNativeHalfUnderOneTypePerClass) {
    // Compiled as a class alone, without a game type. The type id of 0 below makes
    // createNativeInstance supply one.
    ASSERT_NE(compileClass("Widget", "class Widget extends GameType {\n    Widget() { }\n}\n"), nullptr);
    EXPECT_EQ(probe("Widget w = new Widget(); w.createNativeInstance(null, 0, \"p\", null); out(\"\" + (w.id() != 0) + \" \" + w.getParentID());"
                    " out(\"\" + (w.getScriptInstance() == w));"
                    " Widget v = new Widget(); v.createNativeInstance(Config.current, 0, \"q\", \"second\"); out(\"\" + (v.getParentID() == Config.current.id()));"
                    " w.unregisterCallbacks();"),
              "1 4\n1\n1\n");
    Class* widget = gameWorld().vm()->findClass("LWidget;");
    ASSERT_NE(widget, nullptr);
    // The class remembers the id of the type made for it, and a later object of the class uses it
    // again.
    ASSERT_NE(widget->gameTypeId, 0u);
    ResourceNode* type = resourceEngine().getNode(widget->gameTypeId, 0);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->type, U_TGAME);
    EXPECT_STREQ(type->alias, "LWidget;");
    int objects = 0;
    for (ResourceNode* n = gameWorld().rootObject().node()->firstChild(); n; n = n->nextSibling())
        if (n->alias && std::string(n->alias) == "LWidget;") {
            ++objects;
            // The object must be tied to the very type recorded in the class, not to another type
            // of the same name.
            EXPECT_EQ(dynamic_cast<GameInstanceNode*>(n)->payload.gameType.id(), widget->gameTypeId);
        }
    EXPECT_EQ(objects, 1) << "the first, named by its class; the second is under Config";
    // A type id given is used as it is.
    EXPECT_EQ(probe("Widget w = new Widget(); w.createNativeInstance(null, " + std::to_string(spotType) + ", \"\", \"w\");"
                    " out(\"\" + w.isScripted(\"Widget\"));"),
              "1\n");
}

}  // namespace
