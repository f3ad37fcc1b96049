// Events, notification links and timers: who gets what by the mask and flag rules, what scripts
// receive, and what a script cannot make the engine do.
#include "world_recorder.h"

namespace {

// Sends events into a started world and compares the whole of gWorldLog, line by line and in
// order, with what should have arrived. Objects of a native type log lines such as "event B 16
// from A", while the Listener script logs the method it was called through, so both ways of
// delivery end in the same log. SetUp only declares the two types; a test calls start() itself,
// then spawns objects, links them and sends. Where a test has several rounds, the log is cleared
// between them so that each comparison stands alone.
class EventsTest : public WorldTest {
protected:
    // The world is not started here, because a test may need to declare further types first, as
    // the one with the class Both does before it calls start().
    void SetUp() override {
        WorldTest::SetUp();
        recorder_ = addDataType("Recorder", "native trigger\n");
        // A script object that writes down what reaches it.
        listener_ = addType("Listener", "class Listener extends GameType {\n"
                                        "  Listener(int id) { }\n"
                                        "  void handleEvent(GameRef sender, int kind, String text) {\n"
                                        "    World.log(\"handleEvent \" + kind + \" \" + text + \" from \" + from(sender));\n"
                                        "  }\n"
                                        "  void handleEvent(GameRef sender, int kind, int param) {\n"
                                        "    World.log(\"handleEvent \" + kind + \" int \" + param + \" from \" + from(sender));\n"
                                        "  }\n"
                                        "  void handleEventAsync(GameRef sender, int kind, String text) {\n"
                                        "    World.log(\"handleEventAsync \" + kind + \" \" + text);\n"
                                        "  }\n"
                                        "  void onTick(GameRef sender, int kind, int param) { World.log(\"onTick \" + param); }\n"
                                        "  void handleEvent(Object hotkey) { World.log(\"hotkey \" + (hotkey == null)); }\n"
                                        "  String from(GameRef sender) {\n"
                                        "    if (sender == null) return \"none\";\n"
                                        "    return \"\" + sender.id();\n"
                                        "  }\n"
                                        "}\n");
    }
    // Types have to be declared by now. The log is cleared last, so nothing written while the
    // world starts can get into a test's exact comparison.
    void start() {
        startWorld();
        useWorldRecorder();
        gWorldLog.clear();
    }
    // The mask is set explicitly after the spawn, so a test does not depend on the mask a new
    // object begins with. The default has all 32 bits set and lets every kind through; 0 makes an
    // object that handles nothing itself but can still forward or be named as a sender.
    GameInstanceNode* recorder(const char* name, std::uint32_t mask = 0xFFFFFFFF) {
        GameInstanceNode* o = spawn(recorder_, name);
        GameRef::setEventMask(refTo(o), mask);
        return o;
    }
    GameInstanceNode* listener(const char* name, std::uint32_t mask = 0xFFFFFFFF) {
        GameInstanceNode* o = spawn(listener_, name);
        GameRef::setEventMask(refTo(o), mask);
        return o;
    }
    // Without a from the sender is an empty reference, which the links treat differently from a
    // named one. The last argument, a null method name, leaves the script method to the default
    // choice.
    static void send(ResourceNode* to, int code, const char* text, ResourceNode* from = nullptr) {
        gameWorld().sendEvent(refTo(to), refTo(from), code, EventParam::ofText(text), nullptr);
    }
    // Link options travel in the same words as event kinds: kLinkOneShot and kLinkSenderless are
    // or-ed into mask, kLinkOwnParameter into code. With code 0 the event keeps its own kind, and
    // without kLinkOwnParameter its own parameter.
    static void link(ResourceNode* from, ResourceNode* to, std::uint32_t mask, std::uint32_t code = 0, const char* param = nullptr,
                     const char* name = nullptr) {
        // A failed ASSERT returns from this helper only, not from the calling test, which then
        // runs on without the link.
        ASSERT_EQ(GameRef::addNotification(refTo(from), refTo(to), mask, code, EventParam::ofText(param), name), 1);
    }
    // Scripts see an id as a signed int, so the expected text must be signed too: an id of
    // 0x80000001 would be logged as -2147483647, not 2147483649.
    static std::string id(ResourceNode* n) { return std::to_string(static_cast<std::int32_t>(n->id)); }

    // Type ids that spawn() takes, not objects; they are valid once SetUp has declared the types.
    std::uint32_t recorder_ = 0, listener_ = 0;
};

TEST_F(EventsTest, AnObjectGetsOnlyWhatItsMaskLetsThroughButItsLinksForwardEverythingTheirsDo) {
    start();
    GameInstanceNode* a = recorder("A", 0);
    GameInstanceNode* b = recorder("B");
    link(a, b, kEventText);
    send(a, kEventText, "look 1 2");
    // Neither A's empty mask nor the link's mask, which has only the text kind, lets a timer event
    // through, so this adds no line to the log.
    send(a, kEventTimer, "ignored");
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"event B 16 from A \"look 1 2\""}))
        << "A handles nothing itself; a sender-less event reaches B with A as its sender";
}

// Kind 16 is text, 32 the beginning of a collision. The link to Turned accepts text and timers,
// but sends both on as 32 with its own "p", so neither the original kind nor the original
// parameter reaches the receiver.
TEST_F(EventsTest, LinkFlagsChooseWhatIsForwardedHowAndHowOften) {
    start();
    GameInstanceNode* hub = recorder("Hub", 0);
    GameInstanceNode* once = recorder("Once");
    GameInstanceNode* quiet = recorder("Quiet");
    GameInstanceNode* turned = recorder("Turned");
    // Other serves only as a sender. Its mask of 0 keeps it out of the log.
    GameInstanceNode* other = recorder("Other", 0);
    link(hub, once, kLinkOneShot | kEventText);
    link(hub, quiet, kLinkSenderless | kEventText);
    link(hub, turned, kEventText | kEventTimer, kLinkOwnParameter | kEventCollisionBegins, "p");
    // Links added later forward first.
    send(hub, kEventText, "first");
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"event Turned 32 from Hub \"p\"", "event Quiet 16 from Hub \"first\"",
                                                    "event Once 16 from Hub \"first\""}));
    gWorldLog.clear();
    // Turned still gets the event, and now from Other: the hub takes the sender's place only when
    // the event came without one.
    send(hub, kEventText, "second", other);
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"event Turned 32 from Other \"p\""}))
        << "the one-shot link is gone; the sender-less one drops an event that has a sender";
    gWorldLog.clear();
    // The sender-less link would accept the missing sender, but its mask has no timer bit, so only
    // Turned is left. The 5 is replaced by "p" just as a text is.
    gameWorld().sendEvent(refTo(hub), ResourceRef(), kEventTimer, EventParam::ofInt(5), nullptr);
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"event Turned 32 from Hub \"p\""}));
}

// The walk has to remember whom it has reached. From A it goes to B and C, and the links back to A
// and from B to itself end there, without a second delivery.
TEST_F(EventsTest, ACycleOfLinksDeliversToEachObjectOnceInsteadOfOverflowingTheStack) {
    start();
    GameInstanceNode* a = recorder("A");
    GameInstanceNode* b = recorder("B");
    GameInstanceNode* c = recorder("C");
    link(a, b, kEventText);
    link(b, c, kEventText);
    link(c, a, kEventText);
    link(b, b, kEventText);
    send(a, kEventText, "round");
    // C names A as its sender, not B: the first link fills in the missing sender, and later links
    // pass it on unchanged.
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"event A 16 \"round\"", "event B 16 from A \"round\"", "event C 16 from A \"round\""}));
    // The links stay: a second event takes the same way.
    gWorldLog.clear();
    send(b, kEventText, "again");
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"event B 16 \"again\"", "event C 16 from B \"again\"", "event A 16 from B \"again\""}));
}

TEST_F(EventsTest, ANativeTypeThatDeclinesAnEventLeavesItToTheScript) {
    setClass("Both", "class Both extends GameType {\n"
                     "  Both(int id) { }\n"
                     "  void handleEvent(GameRef sender, int kind, String text) { World.log(\"script \" + kind + \" \" + text); }\n"
                     "}\n");
    std::uint32_t both = addDataType("BothType", "native trigger\nscript scripts\\Both.class\n");
    start();
    // The native side logs what it is offered but claims only timers. The text event therefore
    // appears twice, first natively and then from the script, while the timer event stops at the
    // native type and leaves one line.
    WorldRecorder::takes = kEventTimer;
    GameInstanceNode* o = spawn(both, "O");
    GameRef::setEventMask(refTo(o), kEventText | kEventTimer);
    send(o, kEventText, "words");
    gameWorld().sendEvent(refTo(o), ResourceRef(), kEventTimer, EventParam::ofInt(3), nullptr);
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"event O 16 \"words\"", "script 16 words", "event O 128 int 3"}));
}

TEST_F(EventsTest, ScriptsGetTheirArgumentsByKindAndTheMethodByNameOrAsyncMode) {
    start();
    GameInstanceNode* l = listener("L");
    GameInstanceNode* s = recorder("S", 0);
    // The kind picks the overload: text goes to the String version together with the sender, whose
    // id the script can read.
    send(l, kEventText, "say hi", s);
    gameWorld().sendEvent(refTo(l), ResourceRef(), kEventTimer, EventParam::ofInt(42), nullptr);
    // A method name given with the event replaces handleEvent, so the same kind and the same int
    // arrive at onTick.
    gameWorld().sendEvent(refTo(l), ResourceRef(), kEventTimer, EventParam::ofInt(43), "onTick");
    // An object parameter selects the one-argument overload. The logged 0 is the false result of
    // the null test, which shows that the object did arrive.
    gameWorld().sendEvent(refTo(l), ResourceRef(), kEventHotkey, EventParam::ofObject(scriptOf(l)), nullptr);
    gameWorld().sendEvent(refTo(l), ResourceRef(), kEventRemoved, EventParam(), nullptr);
    // Set only now, because it changes the method for the events that follow: the cursor text goes
    // to handleEventAsync, while the sends above still had to reach handleEvent.
    vm_set_int_field(scriptOf(l), "asyncMode", 1);
    send(l, kEventCursor, "1 2 3");
    // The two spaces after "handleEvent 2" are right: the event had no parameter, so nothing
    // stands between the kind and "from".
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"handleEvent 16 say hi from " + id(s), "handleEvent 128 int 42 from none",
                                                    "onTick 43", "hotkey 0", "handleEvent 2  from none",
                                                    "handleEventAsync 65536 1 2 3"}));
}

TEST_F(EventsTest, RecordKindsAreNeverTakenFromWhatAScriptSentAndAForgedImpactNumberIsNotFollowed) {
    start();
    GameInstanceNode* l = listener("L");
    // Without a physics world no record names a body: a contact reaches the script with no text, a
    // collision does not reach it; a text in place of a record is never read as one.
    send(l, kEventContact, "not a record");
    send(l, kEventCollisionBegins, "not a record");
    gameWorld().sendEvent(refTo(l), ResourceRef(), kEventCollisionEnds, EventParam::ofInt(12345), nullptr);
    // An impact's text names its contact record by a number; one that names no live record is the
    // id 0, with the strength kept.
    send(l, kEventImpact, "2.5,7fff1234");
    // A text kind whose parameter is no text: null, and an int kind given a text: 0.
    gameWorld().sendEvent(refTo(l), ResourceRef(), kEventText, EventParam::ofInt(0x1234), nullptr);
    // The text is not parsed as a number, so the script sees 0 and not 99.
    send(l, kEventTimer, "99");
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"handleEvent 1  from none", "handleEvent 4 0 2.5 from none",
                                                    "handleEvent 16  from none", "handleEvent 128 int 0 from none"}));

    // With a physics world's hooks: the other body's object and the id it names for query 24.
    static std::uint32_t otherId;
    GameInstanceNode* other = recorder("Other", 0);
    otherId = other->id;
    // The record is asked for by its tag 77, so a parameter that holds a text, an int or a record
    // with another tag gives false and names no object. This is the check that keeps a script's
    // text from being read as a contact.
    eventHooks().otherObject = [](const EventParam& p, std::uint32_t, bool, ResourceRef* out) {
        if (!p.record(77)) return false;
        out->bind(otherId);
        return true;
    };
    static int contact = 0;
    // Only the number 9 stands for a live contact here; any other yields an empty parameter, as
    // for an impact whose contact is gone.
    eventHooks().contactOfNumber = [](std::uint32_t n) { return n == 9 ? EventParam::ofRecord(&contact, 77) : EventParam(); };
    gWorldLog.clear();
    gameWorld().sendEvent(refTo(l), ResourceRef(), kEventContact, EventParam::ofRecord(&contact, 77), nullptr);
    gameWorld().sendEvent(refTo(l), ResourceRef(), kEventCollisionBegins, EventParam::ofRecord(&contact, 77), nullptr);
    // The number is resolved to the contact this time, unlike the one above, yet the id stays 0
    // because the object found has no answer to query 24.
    send(l, kEventImpact, "1.5,9");
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"handleEvent 1 " + id(other) + " from none", "handleEvent 32 " + id(other) + " from none",
                                                    "handleEvent 4 0 1.5 from none"}))
        << "the recorder answers no query 24, so the impact names id 0";
}

TEST_F(EventsTest, LinksThatGoWhileTheyAreWalkedWaitForTheNextPendingRemovals) {
    start();
    GameInstanceNode* a = recorder("A", 0);
    GameInstanceNode* b = recorder("B");
    GameInstanceNode* c = recorder("C");
    // The order matters: the newest link is walked first, so B's handler runs before the walk
    // reaches C and can still take that link away.
    link(a, c, kEventText);
    link(a, b, kEventText);
    // B's handler removes A's link to C, and then the link to itself, while A's links are walked.
    static ResourceRef sa, sb, sc;
    sa.set(a);
    sb.set(b);
    sc.set(c);
    WorldRecorder::onEvent = [](const std::string& alias, int) {
        if (alias != "B") return;
        // C must not get the event although its link existed when the walk began, so a removed
        // link has to be skipped at once, even though its memory is kept for later.
        EXPECT_EQ(GameRef::remNotification(sa, sc, kEventText), 1);
        EXPECT_EQ(GameRef::remNotification(sa, sb, kEventText), 1);
        EXPECT_EQ(GameRef::remNotification(sa, sb, kEventText), 0) << "only the first match goes";
    };
    send(a, kEventText, "x");
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"event B 16 from A \"x\""}));
    // The walk was still standing on B's link when it was removed. Freeing it there would leave
    // the walk with a dangling pointer, so both links wait in deferredDeletes until
    // processPending.
    EXPECT_FALSE(gameWorld().deferredDeletes.isEmpty());
    // The handler would otherwise run again for later events to B and expect removals that can no
    // longer succeed.
    WorldRecorder::onEvent = nullptr;
    gameWorld().processPending();
    EXPECT_TRUE(gameWorld().deferredDeletes.isEmpty());
    gWorldLog.clear();
    send(a, kEventText, "y");
    EXPECT_TRUE(gWorldLog.empty());

    // A link whose receiver died goes at the next walk; a dead sender's links go with it.
    link(b, c, kEventText);
    link(c, b, kEventText);
    delete c;
    gWorldLog.clear();
    send(b, kEventText, "z");
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"event B 16 \"z\""}));
    // The send has unlinked the entry for the dead receiver, and as it was B's only link, the list
    // is empty again.
    EXPECT_EQ(dynamic_cast<GameInstanceNode*>(b)->payload.notifications, nullptr);
}

// Bad targets are no error: sends do nothing, and the calls with a result return 0.
TEST_F(EventsTest, EventsToWhatIsNotALoadedGameObjectVanish) {
    start();
    send(gameWorld().rootGameType().node(), kEventText, "to a type");
    send(nullptr, kEventText, "to nobody");
    EXPECT_TRUE(gWorldLog.empty());
    EXPECT_EQ(GameRef::addNotification(ResourceRef(), refTo(recorder("R")), kEventText, 0, EventParam(), nullptr), 0);
    EXPECT_EQ(GameRef::setEventMask(refTo(gameWorld().rootGameType().node()), 4), 0u);
}

TEST_F(EventsTest, TimersFireInTheOrderTheyWereAddedAndNotForObjectsThatAreGone) {
    start();
    // The whole log is compared after simulate(), so the recorder's wishes for control, driving
    // and animation are switched off to leave only timer lines.
    WorldRecorder::wantsControl = WorldRecorder::wantsDrive = WorldRecorder::wantsAnimate = false;
    GameInstanceNode* a = recorder("A", kEventTimer);
    GameInstanceNode* b = recorder("B", kEventTimer);
    GameInstanceNode* gone = recorder("Gone", kEventTimer);
    GameInstanceNode* l = listener("L", kEventTimer);
    EXPECT_EQ(GameRef::addTimer(refTo(b), 0.04f, kTimerEventCode, EventParam::ofInt(1), nullptr), 1);
    GameRef::addTimer(refTo(a), 0.04f, kTimerEventCode, EventParam::ofInt(2), nullptr);
    GameRef::addTimer(refTo(gone), 0.01f, kTimerEventCode, EventParam::ofInt(3), nullptr);
    GameRef::addTimer(refTo(a), 0.02f, kTimerEventCode, EventParam::ofInt(4), nullptr);
    GameRef::addTimer(refTo(l), 0.02f, kTimerEventCode, EventParam::ofText("a text"), "onTick");
    // No object, no timer: the call returns 0 and the count below stays at the 5 timers added
    // before it.
    EXPECT_EQ(GameRef::addTimer(ResourceRef(), 0.0f, kTimerEventCode, EventParam(), nullptr), 0);
    EXPECT_EQ(gameWorld().timerCount, 5);
    // Its timer is due in the first sub-step, with the 0.02 ones, and has to disappear without a
    // line or a crash.
    delete gone;
    gWorldLog.clear();
    gameWorld().frameTime = 0.04f;  // sub-steps 0.02, 0.01, 0.01
    gameWorld().simulate();
    // After the first 0.02 the timers with 4 and the text are due, after the full 0.04 those with
    // 1 and 2. Order of adding counts only among timers due in the same sub-step, which is why 4
    // comes before 1. The text given to a timer event reaches onTick as 0.
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"event A 128 int 4", "onTick 0", "event B 128 int 1", "event A 128 int 2"}));
    EXPECT_EQ(gameWorld().timerCount, 0);

    // removeAllTimers: the object's timers deliver to nobody and go at the next firing.
    GameRef::addTimer(refTo(a), 0.0f, kTimerEventCode, EventParam::ofInt(5), nullptr);
    GameRef::releaseTimers(refTo(a));
    gWorldLog.clear();
    gameWorld().fireTimers();
    EXPECT_TRUE(gWorldLog.empty());
    EXPECT_EQ(gameWorld().timerCount, 0);
}

TEST_F(EventsTest, QueriesThatNobodyAnswersAreZeroAndLeaveTheAnswerUnwritten) {
    start();
    // A node that is neither a game object nor a game type.
    ResourceRef camera = refTo(gameWorld().defaultCamera().node());
    ASSERT_NE(camera.node(), nullptr);
    ResourceRef out;
    // A known id is put in first, so that an unanswered query can be seen to leave it alone rather
    // than clear it.
    out.bind(gameWorld().rootObject().id());
    EXPECT_EQ(gameWorld().getInfo(camera, 24, &out), 0);
    EXPECT_EQ(out.id(), gameWorld().rootObject().id());
    // A game object whose native record is there but whose type cannot be had.
    GameInstanceNode* r = recorder("R");
    // A second reference keeps hold of the type, so that it can be put back after the object has
    // let go of it.
    ResourceRef type = refTo(r->payload.gameType.node());
    r->payload.gameType.release();
    EXPECT_EQ(gameWorld().getInfo(refTo(r), kWantsControl, &out), 0);
    EXPECT_EQ(out.id(), gameWorld().rootObject().id());
    r->payload.gameType.set(type.node());
    // With its type back, the same object answers 1, so the 0 above came from the missing type
    // alone. A yes-or-no query also works without a place for an answer.
    EXPECT_EQ(gameWorld().getInfo(refTo(r), kWantsControl, nullptr), 1);
    // A script object answers from its getInfo; a type answers through its native type.
    EXPECT_EQ(gameWorld().getInfo(refTo(listener("L")), 5, nullptr), 0);
    EXPECT_EQ(gameWorld().getInfo(type, kWantsDrive, nullptr), 1);
    EXPECT_EQ(gameWorld().getInfo(ResourceRef(), 8, nullptr), 0);
}

}  // namespace
