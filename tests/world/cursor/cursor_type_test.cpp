// The cursor against a picked scene: the left half of the screen shows a crate (a body), the right
// half a wall (an object's own faces), the middle nothing; high up, bodies of render nodes. A pad's axes move the cursor and press
// its buttons; every cursor event the crate, the wall and the cursor (through a link) get is
// written down and compared with the sequence the steps must give.
#include "framework/handles/handle_ops.h"
#include "framework/world/picking.h"
#include "render/device/main_window.h"
#include "render/scene/effects/debug_lines.h"
#include "resources/runtime_nodes.h"
#include "tests/objects/object_fixture.h"
#include "vehicles/drive/driver_inputs.h"
#include "world/cursor/cursor_type.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Drives a cursor through scripted frames and checks what it reports. castScene answers its casts,
// and Listener plays the crate, the wall, the pad and the linked receiver, so gAxes feeds the
// cursor and gHeard collects what comes back. The fixture wires these together before a test
// starts, and play() runs a frame as clear, command, axes, step, compare. The callbacks and the
// tests share file-scope state, so SetUp clears the two lists and fills the crate and the wall
// anew.
std::vector<std::string> gHeard;
// Axis number to position. Reading a number that was not set inserts 0, so an axis the test leaves
// alone is at rest.
std::map<int, float> gAxes;

// The body reference stays empty for objects without a body; SetUp fills it for the crate.
struct ListenerInstance : InstanceData {
    ResourceRef physics;
};

// Writes down the cursor events its objects get; as the pad, answers the axes of gAxes.
class Listener : public Gametype {
public:
    static Gametype* make(const char*, GameType*) { return new Listener; }
    InstanceData* createInstance(const ResourceRef& owner, const char*) override {
        auto* r = new ListenerInstance;
        r->ref.set(owner.node());
        // The mask asks for cursor events alone, because handleEvent writes down whatever code
        // reaches it and a foreign event would upset the exact comparison in play().
        GameRef::setEventMask(r->ref, kEventCursor);
        ++instanceCount;
        return r;
    }
    int destroyInstance(InstanceData* record, int) override {
        delete static_cast<ListenerInstance*>(record);
        --instanceCount;
        return 1;
    }
    // A line holds the receiver's alias, the code, the sender if there is one, and the text in
    // quotes, such as: crate 65536 from cursor "15 ...". A null text is written like an empty one.
    int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) override {
        std::string line = std::string(record->ref.node()->alias) + " " + std::to_string(code);
        if (sender.node()) line += std::string(" from ") + sender.node()->alias;
        line += std::string(" \"") + (param.text() ? param.text() : "") + "\"";
        gHeard.push_back(line);
        return 1;
    }
    // One answer function for all the roles. The out pointer is cast before the code is known, but
    // it is read as a query under the two driver codes alone. A button comes back as a whole
    // number: an axis at 1.0 gives 127, at 0 gives 0.
    int getInfo(InstanceData* record, int code, void* out) override {
        auto* q = static_cast<DriverAxisQuery*>(out);
        if (code == kInfoDriverAxis && q) {
            q->value = gAxes[q->axis];
            return 1;
        }
        if (code == kInfoDriverButton && q) return static_cast<int>(gAxes[q->axis] * 127.0f);
        if (code == 7) return 5;
        if (code == 1 && record && out) static_cast<ResourceRef*>(out)->set(static_cast<ListenerInstance*>(record)->physics.node());
        return 0;
    }
};

// What castScene answers with. The pointers own nothing: SetUp fills the crate and the wall, the
// mouse help test the signs, and TearDown empties them.
struct Scenery {
    ResourceNode* crate = nullptr;
    RigidBody* crateBody = nullptr;
    ResourceNode* wall = nullptr;
    // High up on the screen: bodies whose scene nodes are render instances, of a render type on
    // the left, of none on the right.
    RigidBody* typedSign = nullptr;
    RigidBody* bareSign = nullptr;
};
Scenery gScene;

// Chooses by screen position: x below -0.2 is the left side, above 0.2 the right, and between them
// is a miss that returns 0 and leaves the outputs untouched. Outputs may be null, so each is
// tested before it is written.
int castScene(float sx, float sy, const PickOutputs& out) {
    const bool left = sx < -0.2f, right = sx > 0.2f;
    if (!left && !right) return 0;
    if (out.object) out.object->set(left ? gScene.crate : gScene.wall);
    // Above 0.6 the body is a sign while the object is still the crate or the wall. Lower down,
    // the right side leaves the body alone, which is why the wall's events carry 0 in its place.
    if (out.body && sy > 0.6f) out.body->moveTo(left ? gScene.typedSign : gScene.bareSign);
    else if (out.body && left) out.body->moveTo(gScene.crateBody);
    if (out.point) *out.point = left ? Vector3{0.1f, 0.2f, 0.3f} : Vector3{5.0f, 1.0f, -20.0f};
    if (out.triangle) *out.triangle = left ? 4 : 6;
    // The part of the way from the near point to the far one. With z running from -1 to -101, 0.5
    // gives -51 and 0.25 gives -26, the numbers that end the click and drop texts.
    if (out.fraction) *out.fraction = left ? 0.5f : 0.25f;
    if (out.material) *out.material = left ? 0 : 7;
    if (out.farPoint) *out.farPoint = Vector3{0.0f, 0.0f, -101.0f};
    if (out.nearPoint) *out.nearPoint = Vector3{0.0f, 0.0f, -1.0f};
    return 1;
}

// One frame: a command first (a move, when given), the two buttons' axes, then the events heard.
struct Frame {
    // Null leaves the cursor where the frame before put it.
    const char* command;
    float button1, button2;
    std::vector<std::string> heard;
};

class Cursors : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        registerCursorType();
        setGametypeFactory("trigger", Listener::make);
        // The hook is shared by the whole program, so the old one is kept for TearDown. It is
        // replaced before the cursor exists.
        savedCast_ = pickHooks().castViews;
        pickHooks().castViews = castScene;
        // Local 2 is the cursor's type and local 3 the Listener's, the numbers make() and
        // loadType() use. Both are defined before the pack is written, and the pack is written
        // before the first make().
        define("eof\n", 2, "cursor");
        define("eof\n", 3, "trigger");
        writePack();
        gHeard.clear();
        gAxes.clear();
        gScene.crate = make("crate");
        gScene.crateBody = scene::Scene::body(gScene.crate, physicsWorld().createShape(0.0f, kGeometryBox, 1, 1, 1, nullptr),
                                              Vector3{0, 0, -10});
        // Lets the crate answer code 1 with its body; the wall's record keeps an empty reference.
        static_cast<ListenerInstance*>(payloadOf(gScene.crate)->nativeInstance)->physics.set(gScene.crateBody->node.node());
        gScene.wall = make("wall");
        pad = make("pad");
        listener = make("me");
        cursorNode = make("cursor", 2);
        cursor = static_cast<CursorInstance*>(payloadOf(cursorNode)->nativeInstance);
        type = loadType<CursorType>(2);
        // Through this link "me" hears the cursor even when no object is under it, as with a press
        // on empty space.
        GameRef::addNotification(cursor->ref, scene::refTo(listener), kEventCursor, kEventCursor, EventParam{}, nullptr);
        // Makes the pad the controller. Without one the cursor does not move or pick, as the end
        // of the commands test shows.
        say("activate " + std::to_string(pad->id) + " 0");
    }
    // The link is removed while the cursor and the listener still exist, and the scenery is
    // emptied so that no pointer to this test's nodes reaches the next. The types are withdrawn
    // after the base fixture's teardown, not before it.
    void TearDown() override {
        pickHooks().castViews = savedCast_;
        GameRef::remNotification(cursor->ref, scene::refTo(listener), kEventCursor);
        gScene = Scenery{};
        resetCursorModule();
        ObjectTest::TearDown();
        registerCursorType(false);
        setGametypeFactory("trigger", nullptr);
    }
    GameInstanceNode* make(const char* name, std::uint32_t local = 3) {
        ResourceRef t;
        t.bindTyped(resourceEngine().idOf(kPack, local), U_TGAME);
        return createGameInstanceNode(scene::refTo(s.world), t, "", name);
    }
    // The cast is unchecked, so the node must be a game instance, as those from make() are.
    static GameInstancePayload* payloadOf(ResourceNode* n) { return &static_cast<GameInstanceNode*>(n)->payload; }
    void say(const std::string& text) {
        type->handleEvent(cursor, ResourceRef(), kEventText, EventParam::ofText(text.c_str()));
    }
    // The texts with the ids named: "me", "crate", "cbody" (the crate body's node) and "wall".
    std::string named(std::string text) const {
        // This token is the cursor's own id, while a line that starts with "me" was heard by the
        // listener of that alias.
        const std::pair<const char*, std::uint32_t> ids[] = {{"{me}", cursorNode->id},
                                                             {"{crate}", gScene.crate->id},
                                                             {"{cbody}", gScene.crateBody->node.id()},
                                                             {"{wall}", gScene.wall->id}};
        // The search starts over until the token is gone; it ends because the digits put in
        // contain no token.
        for (const auto& [token, id] : ids)
            for (std::size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, std::strlen(token), std::to_string(id));
        return text;
    }

    void play(const std::vector<Frame>& frames) {
        int n = 0;
        for (const Frame& f : frames) {
            SCOPED_TRACE("frame " + std::to_string(n++) + " " + (f.command ? f.command : ""));
            // Cleared before the command, so events that the command itself raises count towards
            // this frame.
            gHeard.clear();
            if (f.command) say(f.command);
            gAxes[45] = f.button1;
            gAxes[46] = f.button2;
            type->step(cursor, 0.02f);
            std::vector<std::string> expected;
            for (const std::string& e : f.heard) expected.push_back(named(e));
            // Compares order and number as well as text; a frame with an empty list demands
            // silence.
            EXPECT_EQ(gHeard, expected);
        }
    }

    ResourceNode* pad = nullptr;
    ResourceNode* listener = nullptr;
    ResourceNode* cursorNode = nullptr;
    CursorInstance* cursor = nullptr;
    CursorType* type = nullptr;

private:
    int (*savedCast_)(float, float, const PickOutputs&) = nullptr;
};

// The first number of a text tells the event: 15 and 16 for entering and leaving, 1 and 2 for
// button 1 down and up, 3 and 4 for button 2, 5 and 6 for their clicks, 9 and 12 for the start of
// a drag, 10 and 13 for its end, 11 for a drop.
TEST_F(Cursors, HoverPressClickDragAndDropGiveTheirEvents) {
    struct Sequence {
        const char* what;
        std::vector<Frame> frames;
    };
    // Within a frame hover changes come before button events. On a press the object hears first
    // and "me" second; on a release it is the other way round. The release also comes before the
    // click or the drop it causes. Held 0.019 away from the press the cursor still clicks, while
    // at 0.02 a drag begins.
    const Sequence sequences[] = {
        {"hover over the crate, the wall, nothing",
         {{"move -0.5,0", 0, 0, {"crate 65536 from cursor \"15 {me} {crate} {cbody} 0\"", "me 65536 from cursor \"15 {me} {crate} {cbody} 0\""}},
          {nullptr, 0, 0, {}},
          {"move 0.5,0", 0, 0,
           {"crate 65536 from cursor \"16 {me} {crate} {cbody} 0\"", "me 65536 from cursor \"16 {me} {crate} {cbody} 0\"",
            "wall 65536 from cursor \"15 {me} {wall} 0 0\"", "me 65536 from cursor \"15 {me} {wall} 0 0\""}},
          {"move 0,0", 0, 0, {"wall 65536 from cursor \"16 {me} {wall} 0 0\"", "me 65536 from cursor \"16 {me} {wall} 0 0\""}}}},
        {"a press on empty space and its release: the cursor only, no click",
         {{"move 0,0", 1, 0, {"me 65536 from cursor \"1 {me} 0 0 0.000 0.000 0.000\""}},
          {nullptr, 0, 0, {"me 65536 from cursor \"2 {me} 0 0\""}}}},
        {"a click on the crate",
         {{"move -0.5,0", 0, 0, {"crate 65536 from cursor \"15 {me} {crate} {cbody} 0\"", "me 65536 from cursor \"15 {me} {crate} {cbody} 0\""}},
          {nullptr, 1, 0,
           {"crate 65536 from cursor \"1 {me} {crate} {cbody} 0.100 0.200 0.300\"",
            "me 65536 from cursor \"1 {me} {crate} {cbody} 0.100 0.200 0.300\""}},
          {"move -0.5,0.019", 1, 0, {}},
          {nullptr, 0, 0,
           {"me 65536 from cursor \"2 {me} {crate} {cbody}\"", "crate 65536 from cursor \"2 {me} {crate} {cbody}\"",
            "crate 65536 from cursor \"5 {me} {cbody} 0.100 0.200 0.300\"",
            "me 65536 from crate \"5 {me} {crate} 0.100 0.200 0.300 0.000 0.000 -51.000\""}}}},
        {"a drag from the crate dropped on the wall",
         {{"move -0.5,0", 1, 0,
           {"crate 65536 from cursor \"15 {me} {crate} {cbody} 0\"", "me 65536 from cursor \"15 {me} {crate} {cbody} 0\"",
            "crate 65536 from cursor \"1 {me} {crate} {cbody} 0.100 0.200 0.300\"",
            "me 65536 from cursor \"1 {me} {crate} {cbody} 0.100 0.200 0.300\""}},
          {"move -0.5,0.02", 1, 0, {"me 65536 from cursor \"9 {me} {cbody}\"", "crate 65536 from cursor \"9 {me} {cbody}\""}},
          {"move 0.5,0.02", 1, 0,
           {"crate 65536 from cursor \"16 {me} {crate} {cbody} 0\"", "me 65536 from cursor \"16 {me} {crate} {cbody} 0\"",
            "wall 65536 from cursor \"15 {me} {wall} 0 0\"", "me 65536 from cursor \"15 {me} {wall} 0 0\""}},
          {nullptr, 0, 0,
           {"me 65536 from cursor \"2 {me} {crate} {cbody}\"", "crate 65536 from cursor \"2 {me} {crate} {cbody}\"",
            "me 65536 from cursor \"10 {me} {cbody}\"", "crate 65536 from cursor \"10 {me} {cbody}\"",
            "wall 65536 from cursor \"11 {me} 0 {crate} {cbody}\"",
            "me 65536 from wall \"11 {me} {wall} {crate} 0.000 0.000 -26.000\""}}}},
        {"button 2: a click on the crate, then a drag dropped on nothing",
         {{"move -0.5,0", 0, 1,
           {"crate 65536 from cursor \"15 {me} {crate} {cbody} 0\"", "me 65536 from cursor \"15 {me} {crate} {cbody} 0\"",
            "crate 65536 from cursor \"3 {me} {crate} {cbody}\"", "me 65536 from cursor \"3 {me} {crate} {cbody}\""}},
          {nullptr, 0, 0,
           {"me 65536 from cursor \"4 {me} {crate} {cbody}\"", "crate 65536 from cursor \"4 {me} {crate} {cbody}\"",
            "crate 65536 from cursor \"6 {me} {cbody} 0.100 0.200 0.300\"",
            "me 65536 from crate \"6 {me} {crate} 0.100 0.200 0.300 0.000 0.000 -51.000\""}},
          {nullptr, 0, 1,
           {"crate 65536 from cursor \"3 {me} {crate} {cbody}\"", "me 65536 from cursor \"3 {me} {crate} {cbody}\""}},
          {"move 0,0.5", 0, 1,
           {"crate 65536 from cursor \"16 {me} {crate} {cbody} 0\"", "me 65536 from cursor \"16 {me} {crate} {cbody} 0\"",
            "me 65536 from cursor \"12 {me} {cbody}\"", "crate 65536 from cursor \"12 {me} {cbody}\""}},
          {nullptr, 0, 0,
           {"me 65536 from cursor \"4 {me} {crate} {cbody}\"", "crate 65536 from cursor \"4 {me} {crate} {cbody}\"",
            "me 65536 from cursor \"13 {me} {cbody}\"", "crate 65536 from cursor \"13 {me} {cbody}\""}}}},
    };
    for (const Sequence& q : sequences) {
        SCOPED_TRACE(q.what);
        play(q.frames);
        // Each sequence ends with both buttons up, so this step brings no release. Its leave
        // events are thrown away when play() clears the list.
        say("move 0,0");
        type->step(cursor, 0.02f);  // away from everything between sequences
    }
}

// The stages build on each other: position, switches and axes carry over from one to the next.
TEST_F(Cursors, CommandsMoveTheCursorAndSwitchPicking) {
    Vector3 at{};
    say("move 2,0");
    EXPECT_EQ(type->getInfo(cursor, kInfoCursorPosition, &at), 1);
    EXPECT_EQ(at.x, 1.0f) << "held to the screen";
    // From (1, 0) this asks for (0.5, -3), and y is held at -1.
    say("relmove -0.5,-3");
    type->getInfo(cursor, kInfoCursorPosition, &at);
    EXPECT_EQ(at.x, 0.5f);
    EXPECT_EQ(at.y, -1.0f);

    // Picking off: nothing is hovered until a movement on the pad wakes it from standby.
    say("move -0.5,0");
    say("standby");
    type->step(cursor, 0.02f);
    // SetUp emptied the list, so this covers the commands above as well as the step.
    EXPECT_TRUE(gHeard.empty());
    EXPECT_EQ(type->getInfo(cursor, kInfoCursorHovered, nullptr), 0);
    gAxes[42] = 0.001f;  // x 1000 x 0.02 s: 0.02 to the right, still over the crate
    type->step(cursor, 0.02f);
    // Without this the later steps would drift on, and the last check expects x still at -0.48.
    gAxes[42] = 0.0f;
    EXPECT_NE(cursor->cursorFlags & kCursorEnabled, 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(type->getInfo(cursor, kInfoCursorHovered, nullptr)), gScene.crate->id);
    ASSERT_FALSE(gHeard.empty());
    // The closing 1 marks a hover reached by the pad's movement; the jumps by "move" in the
    // sequences give 0.
    EXPECT_EQ(gHeard[0], named("crate 65536 from cursor \"15 {me} {crate} {cbody} 1\"")) << "a hover that moved";
    ResourceRef hovered;
    type->getInfo(cursor, kInfoCursorHovered, &hovered);
    EXPECT_EQ(hovered.node(), gScene.crate);
    type->getInfo(cursor, kInfoCursorPicked, &at);
    EXPECT_FLOAT_EQ(at.z, -51.0f) << "halfway along the cast segment";

    // "disable" drops the hovered object; while off, presses find nothing.
    say("disable");
    EXPECT_EQ(type->getInfo(cursor, kInfoCursorHovered, nullptr), 0);
    // Drops whatever "disable" itself raised, so the press is judged alone.
    gHeard.clear();
    gAxes[45] = 1.0f;
    type->step(cursor, 0.02f);
    // No object and a zero point, although the cursor still stands at x -0.48, on the crate's
    // side.
    EXPECT_EQ(gHeard, std::vector<std::string>{named("me 65536 from cursor \"1 {me} 0 0 0.000 0.000 0.000\"")});
    gAxes[45] = 0.0f;
    type->step(cursor, 0.02f);

    // The glyph's letter, the kind and the system cursor's shape.
    say("mode 7 G 0");
    EXPECT_STREQ(cursor->text, "G");
    EXPECT_EQ(type->getInfo(cursor, kInfoCursorKind, nullptr), 7);
    EXPECT_EQ(mainWindow().currentCursor, 1);
    // The letter's case counts: "G" gave shape 1 above, while "g" gives 0 like the unknown "X".
    const std::pair<const char*, int> shapes[] = {{"A", 4}, {"D", 5}, {"M", 2}, {"g", 0}, {"X", 0}};
    for (const auto& [letter, shape] : shapes) {
        say(std::string("mode 0 ") + letter + " 0");
        EXPECT_EQ(mainWindow().currentCursor, shape) << letter;
    }
    // The shape belongs to the main window, which outlives this test.
    setGameCursor(0);

    // Without a controller the cursor stands still and picks nothing.
    say("deactivate");
    // With a controller this would ask for 1 x 1000 x 0.02 = 20 to the right and end at the edge.
    gAxes[42] = 1.0f;
    gHeard.clear();
    type->step(cursor, 0.02f);
    type->getInfo(cursor, kInfoCursorPosition, &at);
    EXPECT_FLOAT_EQ(at.x, -0.48f);
    EXPECT_TRUE(gHeard.empty());
}

// The information line's text, kept here: the text records belong to the scene engine.
char gInfoText[kCursorTextSize + 1];
char* makeInfoBuffer(NodePayload*, int, std::uint32_t, float, std::uint32_t) { return gInfoText; }
// Gives the same buffer as makeInfoBuffer whatever the node, so it serves one text line at a time.
// The capacity counts the closing zero.
char* infoBuffer(NodePayload*, int* capacity) {
    *capacity = sizeof gInfoText;
    return gInfoText;
}

TEST_F(Cursors, MouseHelpNamesWhatIsHoveredAndOutlinesItsBound) {
    const SceneHandleHooks saved = sceneHandleHooks();
    sceneHandleHooks().makeTextBuffer = makeInfoBuffer;
    sceneHandleHooks().textBuffer = infoBuffer;
    // A mark that differs from the empty text expected over nothing, so a line that was not
    // written shows up.
    std::snprintf(gInfoText, sizeof gInfoText, "(none)");
    engineSettings().mouseHelp = 1;
    say("cursor 0 0 " + std::to_string(s.world->id));
    // The command above names the parent; the information line must exist after this call, as the
    // steps read it.
    type->animate(cursor, 0.0f);
    ASSERT_NE(cursor->info.node(), nullptr) << "the information line, under the named parent";
    const auto info = [this] {
        int capacity = 0;
        const char* text = TextRef::bufferOf(cursor->info, &capacity);
        return std::string(text ? text : "(none)");
    };
    const ResourceNode* n = gScene.crateBody->node.node();
    const BoundVolume& b = n->asInstance()->bound;
    ASSERT_TRUE(b.mode == kBoundSphere || b.mode == kBoundBox);
    // A sphere's radius is v[3]; a box's is the length of v[3] to v[5], so 1, 1, 1 would give
    // 1.732. The check above keeps other modes out of this formula.
    const double r = b.mode == kBoundSphere ? b.v[3] : std::sqrt(static_cast<double>(b.v[3] * b.v[3] + b.v[4] * b.v[4] + b.v[5] * b.v[5]));
    char crate[160];
    std::snprintf(crate, sizeof crate, "%s (%08X) detail:%.3f (R=%.3f) mat:0", n->alias, n->id, static_cast<double>(n->detail), r);

    // Render nodes name their render type (or "?" for its id when they have none) and their lod
    // amplitude instead of the material; the radius of a sphere bound is its first value.
    ResourceRef signType, typed, bare;
    signType.set(createRuntimeNode(ResourceRef(), U_TROBJECT, 0, "sign_type", nullptr, 0));
    typed.create(scene::refTo(s.world), signType, "sign");
    bare.create(scene::refTo(s.world), ResourceRef(), "bare_sign");
    ASSERT_NE(typed.node(), nullptr);
    ASSERT_NE(bare.node(), nullptr);
    InstanceNode* typedNode = typed.node()->asInstance();
    InstanceNode* bareNode = bare.node()->asInstance();
    // Set by hand so the expected text is fixed: 2.5 shows as R=2.500 and the amplitude 1.75 as
    // amp:1.750.
    typedNode->bound.mode = kBoundSphere;
    typedNode->bound.v[3] = 2.5f;
    typedNode->lodAmplitude = 1.75f;
    typedNode->detail = 0.5f;
    bareNode->bound.mode = kBoundInfinite;
    PhysicsShape* signShape = physicsWorld().createShape(0.0f, kGeometryBox, 1, 1, 1, nullptr);
    gScene.typedSign = physicsWorld().createBody(signShape, Vector3{-2, 0, -10}, nullptr);
    gScene.bareSign = physicsWorld().createBody(signShape, Vector3{2, 0, -10}, nullptr);
    // castScene hands out bodies, and this tie leads from a body to the render node the text must
    // name.
    gScene.typedSign->node.set(typed.node());
    gScene.bareSign->node.set(bare.node());
    char sign[160], bareText[160];
    std::snprintf(sign, sizeof sign, "sign (%08X) type:sign_type (%08X) detail:0.500 (amp:1.750) (R=2.500)", typed.id(), signType.id());
    std::snprintf(bareText, sizeof bareText, "bare_sign (%08X) type: (?) detail:%.3f (amp:1.000) (R=0.000)", bare.id(),
                  static_cast<double>(bare.node()->detail));

    // The steps run in order, and the last needs the press of the one before it, at (-0.5, 0.25).
    // The 12 lines are the edges of a box, drawn for the sign's sphere bound too.
    struct Step {
        const char* command;
        float button;
        std::string shown;
        int lines;
    } steps[] = {
        {"move -0.5,0", 0, crate, 12},
        {"move 0.5,0", 0, "?", 0},  // the wall's own faces: no node
        {"move 0,0", 0, "", 0},
        {"move -0.5,0.8", 0, sign, 12},
        {"move 0.5,0.8", 0, bareText, 0},  // an infinite bound has no box to draw
        {"move -0.5,0.25", 1, crate, 12},
        {nullptr, 0, "-0.500 0.250", 12},  // a click shows where it was
    };
    for (const Step& k : steps) {
        SCOPED_TRACE(k.command ? k.command : "release");
        // Drops the lines of the step before, so the count is this step's own.
        DebugLine::clear();
        if (k.command) say(k.command);
        gAxes[45] = k.button;
        type->step(cursor, 0.02f);
        EXPECT_EQ(info(), k.shown);
        EXPECT_EQ(DebugLine::count(), k.lines);
    }
    DebugLine::clear();
    engineSettings().mouseHelp = 0;
    sceneHandleHooks() = saved;
    // The signs go after the last step that could pick them.
    for (RigidBody* body : {gScene.typedSign, gScene.bareSign}) physicsWorld().deleteBody(body);
    gScene.typedSign = gScene.bareSign = nullptr;
}

}  // namespace
