// MouseCursor, FindFile and Painter from scripts on the default data: the cursor object's screen
// and picked points, folder listings by kind and only inside the game folder, and the paint and
// decal commands that reach the car under the cursor (a stand-in that writes down its commands)
// and nothing else.
#include "framework/objects/game_type.h"
#include "framework/world/events.h"
#include "framework/world/picking.h"
#include "tests/framework/script_api/default_world.h"
#include "world/cursor/cursor_type.h"

#include <filesystem>

namespace {

// Filled by PaintTarget::handleEvent(). It is emptied after set-up and before each painting case,
// so a comparison covers one case's commands.
std::vector<std::string> gCommands;

// A car or a part that writes down the text commands it gets.
class PaintTarget : public Gametype {
public:
    // What getInfo() answers to code 7. It is static because the world makes the objects through
    // the factory, and a test can still change the answer for an object that exists.
    static inline int kind = 5;
    static Gametype* make(const char*, GameType*) { return new PaintTarget; }
    InstanceData* createInstance(const ResourceRef& owner, const char* params) override {
        InstanceData* r = Gametype::createInstance(owner, params);
        // Asks for text events on the new object, since those are what handleEvent() writes down.
        GameRef::setEventMask(owner, kEventText);
        return r;
    }
    int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) override {
        // The alias comes first, and a sender would add " from someone". An expected line
        // beginning "car: " therefore also checks that the command came without a sender.
        if (code == kEventText && param.text())
            gCommands.push_back(std::string(record->ref.node()->alias) + (sender.node() ? " from someone: " : ": ") +
                                param.text());
        return 1;
    }
    int getInfo(InstanceData*, int code, void*) override { return code == 7 ? kind : 0; }
};

// The object castAtCar() reports as hit; null makes each pick a miss.
ResourceNode* gUnderCursor = nullptr;

// The car fills the left half of the screen.
int castAtCar(float sx, float, const PickOutputs& out) {
    // A miss returns 0 and leaves the outputs as they were. On a hit each output is filled only if
    // the caller passed a pointer for it.
    if (sx >= 0.0f || !gUnderCursor) return 0;
    if (out.object) out.object->set(gUnderCursor);
    if (out.fraction) *out.fraction = 0.25f;
    if (out.farPoint) *out.farPoint = Vector3{1.0f, 2.0f, -100.0f};
    if (out.nearPoint) *out.nearPoint = Vector3{0.5f, 1.5f, -1.0f};
    return 1;
}

class CursorNatives : public DefaultWorld {
protected:
    // The cursor type and the car factory are in place before make() builds objects of those
    // types, and empty.cfg exists before the definitions that name it are used. The old pick
    // function is kept first, for TearDown() to put back.
    void SetUp() override {
        DefaultWorld::SetUp();
        registerCursorType();
        setGametypeFactory("car", PaintTarget::make);
        savedCast_ = pickHooks().castViews;
        pickHooks().castViews = castAtCar;
        writeWholeFile("empty.cfg", "eof\n");
        cursor = make("cursor", "native cursor empty.cfg\n");
        car = make("car", "native car empty.cfg\n");
        gCommands.clear();
        PaintTarget::kind = 5;
    }
    // The pick hook and the cursor module are shared beyond this fixture, so they are reset here;
    // the world itself is stopped last.
    void TearDown() override {
        pickHooks().castViews = savedCast_;
        gUnderCursor = nullptr;
        resetCursorModule();
        registerCursorType(false);
        DefaultWorld::TearDown();
    }
    // Makes a game type from the definition text, terminating zero included, then one instance of
    // it under the root object. Both get the same name, which is the alias seen in the recorded
    // commands.
    ResourceNode* make(const char* name, const std::string& definition) {
        void* data = memAlloc(static_cast<std::ptrdiff_t>(definition.size() + 1));
        std::memcpy(data, definition.c_str(), definition.size() + 1);
        ResourceNode* type = createRuntimeNode(gameWorld().rootGameType(), U_TGAME, RIF_PARENTCOMPATIBLE, name, data,
                                               definition.size() + 1);
        ResourceRef t;
        t.set(type);
        return createGameInstanceNode(gameWorld().rootObject(), t, "", name);
    }
    // The id is printed as a signed number because a script int is signed: 0x80000001 becomes
    // -2147483647 instead of a literal that is too large.
    std::string ref(const ResourceNode* n) const { return "new GameRef(" + std::to_string(static_cast<std::int32_t>(n->id)) + ")"; }
    void say(const char* text) {
        ResourceRef c;
        c.set(cursor);
        gameWorld().sendEvent(c, ResourceRef(), kEventText, EventParam::ofText(text), nullptr);
    }

    ResourceNode* cursor = nullptr;
    ResourceNode* car = nullptr;

private:
    int (*savedCast_)(float, float, const PickOutputs&) = nullptr;
};

const std::string kShow =
    "static void show(Vector3 v) { if (v == null) { out(\"null\"); return; } out(Float.toString(v.x, \"%.3f\") + \" \" + "
    "Float.toString(v.y, \"%.3f\") + \" \" + Float.toString(v.z, \"%.3f\")); }\n";

// Each probe ends in a fatal error, after which fatalProbe() builds a new world. The cursor and
// car made in SetUp() are gone by then, so nothing here may use them.
TEST_F(CursorNatives, MouseCursorReadsTheCursorObject) {
    EXPECT_EQ(fatalProbe("MouseCursor m = new MouseCursor(); m.cursor = null; m.getPickedPos();"), "FATAL !Mighty Mouse ERROR");
    EXPECT_EQ(fatalProbe("MouseCursor m = new MouseCursor(); m.cursor = null; m.getPos();"), "FATAL !Mighty Mouse ERROR 2");
}

TEST_F(CursorNatives, MouseCursorGivesTheScreenAndPickedPoints) {
    say("move -0.5,0.25");
    auto* c = static_cast<CursorInstance*>(static_cast<GameInstanceNode*>(cursor)->payload.nativeInstance);
    ASSERT_NE(c, nullptr);
    say(("activate " + std::to_string(car->id) + " 0").c_str());  // any controller lets it pick
    gUnderCursor = car;
    // No frames run in this test, so one step is made by hand to pick at the position set above.
    // Its x of -0.5 lies in the half where castAtCar() hits.
    if (Gametype* t = gameTypePayloadOf(static_cast<GameInstanceNode*>(cursor)->payload.gameType.node(), kUseLoadNow)->nativeType)
        static_cast<CursorType*>(t)->step(c, 0.0f);
    // The picked point is near + 0.25 * (far - near): x is 0.5 + 0.125, y is 1.5 + 0.125 and z is
    // -1 - 24.75.
    EXPECT_EQ(probe("MouseCursor m = new MouseCursor(); m.cursor = " + ref(cursor) + "; show(m.getPos()); show(m.getPickedPos());",
                    kShow),
              "-0.500 0.250 0.000\n0.625 1.625 -25.750\n")
        << "a quarter of the way from the near end";
}

TEST_F(CursorNatives, PainterPaintsOnlyACarOrAPartUnderTheCursor) {
    gUnderCursor = car;
    ResourceRef texture;
    texture.set(gameWorld().rootGameType().node());  // any node stands for the texture
    const std::string paint = "Painter.paintPart(" + ref(cursor) + ", 255);";
    const std::string decal = "Painter.doPaint(" + ref(cursor) + ", 3, " + std::to_string(static_cast<std::int32_t>(texture.id())) +
                              ", 1, 0.5, 2.25, 7);";
    struct Case {
        const char* what;
        const char* move;
        int kind;
        std::string calls;
        std::vector<std::string> heard;
    };
    char decalText[200];
    // The text is built here because the texture's id is known only at run time. The far point
    // comes before the near one, and the script's 1, 0.5, 2.25, 7 arrive as 2.25 0.50 1 7.
    std::snprintf(decalText, sizeof decalText,
                  "car: bigdecal 3,%d 1.000,2.000,-100.000 0.500,1.500,-1.000 2.25 0.50 1 7", static_cast<int>(texture.id()));
    // Kinds 5 and 9 are painted and 10 is not. Colour 255 arrives as 0 0 255, and an unknown
    // texture id as 0. xPaint() is given the car itself, so it works with the cursor elsewhere.
    const Case cases[] = {
        {"a car", "move -0.5,0", 5, paint + decal, {"car: paint 0 0 255 0 -1", decalText}},
        {"a part", "move -0.5,0", 9, paint, {"car: paint 0 0 255 0 -1"}},
        {"something else", "move -0.5,0", 10, paint + decal, {}},
        {"nothing under the cursor", "move 0.5,0", 5, paint + decal, {}},
        {"an unknown texture id", "move -0.5,0", 5,
         "Painter.doPaint(" + ref(cursor) + ", 3, 123456789, 1, 0.5, 2.25, 7);",
         {"car: bigdecal 3,0 1.000,2.000,-100.000 0.500,1.500,-1.000 2.25 0.50 1 7"}},
        {"the decal taken off", "move 0.5,0", 5, "Painter.xPaint(" + ref(car) + ");", {"car: bigdecal 0,0 0,0,0 0,0,0 0 0 1 0"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        say(k.move);
        PaintTarget::kind = k.kind;
        gCommands.clear();
        EXPECT_EQ(probe(k.calls), "");
        EXPECT_EQ(gCommands, k.heard);
    }
}

TEST_F(CursorNatives, FindFileListsByKindInsideTheGameFolderOnly) {
    std::filesystem::create_directories("listing/A");
    writeWholeFile("listing/b.txt", "b");
    writeWholeFile("listing/c.TXT", "c");
    // The handle is printed after the last name and again after close(): running out of names
    // leaves the listing open at 0, and close() sets -1.
    const std::string all = "static void all(FindFile f, String pattern, int flags) {"
                            " String s = f.first(pattern, flags); while (s != null) { out(s); s = f.next(); }"
                            " out(\"end \" + f.handle); f.close(); out(\"closed \" + f.handle); }\n";
    // Flag 2 lists folders, 1 files and 0 both. The pattern is pasted into script source, so four
    // backslashes here are one in the script's string. A pattern that leaves the folder gives the
    // same result as one that finds nothing, and *.txt also matches c.TXT.
    struct Case {
        const char* pattern;
        int flags;
        const char* printed;
    } cases[] = {
        {"listing\\\\*", 2, "A\nend 0\nclosed -1\n"},
        {"listing\\\\*", 1, "b.txt\nc.TXT\nend 0\nclosed -1\n"},
        {"listing\\\\*", 0, "A\nb.txt\nc.TXT\nend 0\nclosed -1\n"},
        {"listing\\\\*.txt", 0, "b.txt\nc.TXT\nend 0\nclosed -1\n"},
        {"nowhere\\\\*", 0, "end -1\nclosed -1\n"},
        {"..\\\\*", 0, "end -1\nclosed -1\n"},
        {"listing\\\\..\\\\..\\\\*", 0, "end -1\nclosed -1\n"},
        {"/etc/*", 0, "end -1\nclosed -1\n"},
        {"C:\\\\*", 0, "end -1\nclosed -1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(probe(std::string("all(new FindFile(), \"") + c.pattern + "\", " + std::to_string(c.flags) + ");", all),
                  c.printed);
    }

    // A second first() frees the listing the first one held, and a second close() frees nothing:
    // a listing of another object survives both.
    EXPECT_EQ(probe("FindFile other = new FindFile(); out(other.first(\"listing\\\\*\", 0));"
                    " FindFile f = new FindFile();"
                    " for (int i = 0; i < 100; i++) f.first(\"listing\\\\*\", 0);"
                    " out(f.first(\"listing\\\\*\", 2));"
                    " f.close(); f.close(); out(f.handle + \" \" + other.next() + \" \" + other.next()); other.close();"),
              "A\nA\n-1 b.txt c.TXT\n");
}

}  // namespace
