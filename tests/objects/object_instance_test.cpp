// Objects made from their types: seeds, bodies and compounds, render parts by detail level and
// time of day, damage by contacts and impacts, power-ups, the random sounds' timers and queries.
#include "tests/objects/object_fixture.h"

#include "framework/world/events.h"
#include "framework/world/timers.h"
#include "physics/contact/joint.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/instance/physics_instance.h"
#include "render/scene/instances/render_instance.h"
#include "runtime/containers/event_args.h"

#include <string>
#include <vector>

namespace {

// Each test turns short definition texts into game types, spawns objects of them and reads back
// what the instance, its bodies, the world's timers and the destroy queue hold. Objects are then
// driven by events sent through the world, by direct calls on their native type or by moving the
// time on. The first loadType writes the pack, so a test with several types defines them all
// before it loads one. The time of day is shared engine state and is set before the spawn or timer
// that depends on it.
class ObjectInstances : public ObjectTest {
protected:
    static RigidBody* bodyOf(const ObjectInstance* o) { return PhysicsRef::bodyOf(o->physics); }
    // The render object each shown part has, by entry.
    static std::vector<int> shownEntries(const ObjectInstance* o) {
        // partEntry is read only up to partCount. Sorting makes the comparison independent of the
        // order in which parts were attached.
        std::vector<int> entries(o->partEntry, o->partEntry + o->partCount);
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    static ResourceNode* renderTypeOf(const ResourceRef& part) {
        // A part that is no render instance gives null, so a comparison with the expected type
        // fails instead of crashing.
        auto* node = dynamic_cast<RenderInstanceNode*>(part.node());
        return node ? node->payload.type.node() : nullptr;
    }
    // The timers of the world, due times and parameters.
    static std::vector<std::pair<float, int>> timers() {
        std::vector<std::pair<float, int>> out;
        for (ListLink* l = gameWorld().timerList.first(); l; l = l->next()) {
            auto* t = static_cast<TimerEvent*>(l);
            // A timer whose reference has id 0 names no object and is left out, so the counts in
            // the tests are of timers that still have a target.
            if (t->ref.id()) out.push_back({t->due, t->param.get().asInt()});
        }
        return out;
    }
};

// The first three numbers are the position, the next three the orientation and the seventh the
// seed. Without a seventh, or with a negative one, the seed comes from the position: -3.2 + 10.7 +
// 0 = 7.5 gives 7. The mask keeps it non-negative: -20 becomes 0x7fffffec.
TEST_F(ObjectInstances, ACreationTextPlacesTheObjectAndChoosesBySeed) {
    for (std::uint32_t n : {0x20u, 0x21u, 0x22u}) addNode(n, U_TROBJECT);
    defineType("render 0x20 0 0 0 0 0 0\nrendertypes 3 0x20 0x21 0x22\n");
    struct Case {
        const char* params;
        int seed;
    } cases[] = {
        {"10.7,0,-3.2,0,0,0", 7},   // trunc(z + x + y)
        {"10.7,0,-3.2,0,0,0,-4", 7},
        {"1,2,3,0.5,0,0,5", 5},
        {"", 0},
        {"-20.5,0,0", 0x7fffffec},  // trunc(-20.5) & 0x7fffffff
    };
    for (const Case& c : cases) {
        ObjectInstance* o = instanceOf(spawn(c.params));
        ASSERT_NE(o, nullptr) << c.params;
        EXPECT_EQ(o->seed, c.seed) << c.params;
        ASSERT_EQ(o->partCount, 1) << c.params;
        // With three alternatives, seed 7 picks 0x21, 5 picks 0x22, and both 0 and 0x7fffffec, a
        // multiple of 3, pick 0x20.
        EXPECT_EQ(renderTypeOf(o->parts[0]), packNode(0x20 + static_cast<std::uint32_t>(c.seed % 3), U_TROBJECT))
            << c.params << ": the alternative at seed modulo their count";
        EXPECT_STREQ(o->parts[0].node()->alias, "obj_r_o");
    }
    ObjectInstance* o = instanceOf(spawn("1,2,3,0.5,0.25,0.125,5"));
    EXPECT_FLOAT_EQ(o->position.z, 3.0f);
    // The first angle of the text is y and the third is r.
    EXPECT_FLOAT_EQ(o->orientation.y, 0.5f);
    EXPECT_FLOAT_EQ(o->orientation.r, 0.125f);
}

// Type 1 has one body, type 2 two, and type 3 a body and a trigger, which counts as a second body.
// From two on, the object's physics reference names a root body and the defined ones hang below
// it.
TEST_F(ObjectInstances, MoreThanOneBodyMakesACompoundOnABoxRoot) {
    define("body 0 0 0 0 0 0 5 ball 0.5\n", 1);
    define("body 1 0 0 0 0 0 5 ball 0.5\nbody -1 0 0 0 0 0 5 box 0.5 0.5 0.5\n", 2);
    define("body 0 0 0 0 0 0 5 ball 0.5\ntrigger 0 2 0 0 0 0 box 1 1 1\n", 3);
    ObjectType* single = loadType(1);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->compound, 0);
    ObjectInstance* one = instanceOf(spawn("0,5,0,0,0,0", 1));
    ASSERT_NE(bodyOf(one), nullptr);
    // Without a root in between, both references must name the same node.
    EXPECT_EQ(one->mainBodyNode.node(), one->physics.node()) << "the only body is the main one";
    EXPECT_FLOAT_EQ(bodyOf(one)->currentState().position.y, 5.0f);
    EXPECT_TRUE(bodyOf(one)->isAsleep()) << "objects start asleep";

    for (std::uint32_t local : {2u, 3u}) {
        ObjectType* t = loadType(local);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->compound, 1) << local;
        ObjectInstance* o = instanceOf(spawn("0,5,0,1.5708,0,0", local));
        // For a compound this is the root, not the body that the definition lists first; that one
        // is reached through mainBodyNode below.
        RigidBody* root = bodyOf(o);
        ASSERT_NE(root, nullptr) << local;
        EXPECT_TRUE(root->flags & kBodyHasChildren) << local;
        int children = 0;
        for (RigidBody* c = root->firstChild; c; c = c->nextSibling) {
            ++children;
            EXPECT_TRUE(c->flags & kBodyAttached);
            EXPECT_EQ(c->owner.node(), o->ref.node()) << "an attached body belongs to the object";
        }
        // The root is not one of the two: each defined body, the trigger included, is a child.
        EXPECT_EQ(children, 2) << local;
        ASSERT_NE(o->mainBodyNode.node(), nullptr);
        EXPECT_STREQ(o->mainBodyNode.node()->alias, "obone");
        RigidBody* main = physicsBodyOf(o->mainBodyNode.node());
        ASSERT_NE(main, nullptr);
        if (local == 2) {
            // The first entry at x = 1 in the object's frame, turned a quarter about y.
            EXPECT_NEAR(main->currentState().position.z, -1.0f, 1e-4f);
            // 1.5708 is only near a quarter turn, so x ends at a few millionths instead of 0, well
            // within the tolerance.
            EXPECT_NEAR(main->currentState().position.x, 0.0f, 1e-4f);
        } else {
            // The order of the children is not assumed: with exactly two of them, the trigger is
            // the one that is not the main body.
            RigidBody* trigger = root->firstChild == main ? main->nextSibling : root->firstChild;
            // All three bits of the mask must be set; other flags may be set as well.
            EXPECT_EQ(trigger->flags & 0x11040u, 0x11040u) << "a trigger body";
        }
    }
}

TEST_F(ObjectInstances, RenderEntriesShowByTimeOfDay) {
    addNode(0x20, U_TROBJECT);
    // A "flags" line belongs to the "render" line before it. Entry 0 has none and always shows,
    // entry 1 with 4 shows at night, and entry 2 with 0x44 shows by day.
    defineType("render 0x20 0 0 0 0 0 0\nrender 0x20 0 1 0 0 0 0\nflags 4\nrender 0x20 0 2 0 0 0 0\nflags 0x44\n");
    struct Case {
        int second;
        // Night runs from 21:00:00 up to but not including 6:00:00; the cases stand on both sides
        // of each limit, 5:59:59 against 6:00:00 and 20:59:59 against 21:00:00.
        std::vector<int> entries;
    } cases[] = {
        {12 * 3600, {0, 2}},
        {21 * 3600, {0, 1}},
        {5 * 3600 + 3599, {0, 1}},
        {6 * 3600, {0, 2}},
        {20 * 3600 + 3599, {0, 2}},
    };
    for (const Case& c : cases) {
        engineValues().timeOfDay = c.second;
        // A new object for each case, since the parts are looked at as its creation left them.
        ObjectInstance* o = instanceOf(spawn("0,0,0,0,0,0"));
        EXPECT_EQ(shownEntries(o), c.entries) << c.second;
    }
}

TEST_F(ObjectInstances, DetailLevelsChooseTheRenderPartsOnceTheyAreReady) {
    // Lights need no technique, so they are always ready; render object 0x30 has none yet.
    addNode(0x20, U_TRLIGHT);
    addNode(0x30, U_TROBJECT);
    // The limits make three levels: 0 up to 0.1, 1 from 0.1 to 0.3 and 2 from 0.3 to 1.0. "lod a
    // b" shows an entry from level a to level b, so entry 3 shows in all of them, and level 1
    // needs entries 1, 3 and 4, the last being the one that is not ready.
    defineType("lods 3 0.1 0.3 1.0\n"
               "render 0x20 0 0 0 0 0 0\nlod 0 0\n"
               "render 0x20 0 0 0 0 0 0\nlod 1 1\n"
               "render 0x20 0 0 0 0 0 0\nlod 2 2\n"
               "render 0x20 0 0 0 0 0 0\nlod 0 2\n"
               "render 0x30 0 0 0 0 0 0\nlod 1 1\n");
    GameInstanceNode* node = spawn("0,0,0,0,0,0");
    ObjectInstance* o = instanceOf(node);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(node->flags & RIF_UPDATEABLE);
    EXPECT_EQ(shownEntries(o), (std::vector<int>{0, 3})) << "a new node keeps detail 0: level 0";
    EXPECT_FLOAT_EQ(node->payload.updateHigh, 0.1f);

    ObjectType* t = static_cast<ObjectType*>(gameTypePayloadOf(packNode(1, U_TGAME), kUseLoadNow)->nativeType);
    // The -1 values lie outside every level's range, so the checks below prove that selectLod
    // wrote both.
    float low = -1.0f, high = -1.0f;
    // 0.3 is exactly the limit between levels 1 and 2 and belongs to the upper one.
    t->selectLod(o, &low, &high, 0.3f);
    EXPECT_EQ(shownEntries(o), (std::vector<int>{2, 3}));
    EXPECT_FLOAT_EQ(low, 0.3f);
    EXPECT_FLOAT_EQ(high, 1.0f);
    // The range goes to the caller's variables and to the node's own payload alike.
    EXPECT_FLOAT_EQ(node->payload.updateLow, 0.3f);

    t->selectLod(o, &low, &high, 0.2f);
    EXPECT_EQ(shownEntries(o), (std::vector<int>{2, 3})) << "level 1 waits for render object 0x30";
    // The node keeps the range of the level still shown, not that of the level it waits for.
    EXPECT_FLOAT_EQ(node->payload.updateLow, 0.3f);
}

TEST_F(ObjectInstances, HealthFallsByContactsAndQueriesAnswer) {
    define("body 0 0 0 0 0 0 5 ball 0.5\ndamage 50\ninit 0\n", 1);
    // The second number is the health at the start: 25 of 50, where type 1 with one number starts
    // full.
    define("body 0 0 0 0 0 0 5 ball 0.5\ndamage 50 25\n", 2);
    define("body 0 0 0 0 0 0 0 ball 0.5\n", 3);
    ObjectType* t = loadType(1);
    ObjectInstance* full = instanceOf(spawn("0,0,0,0,0,0", 1));
    // Query 15 answers the health in percent of the type's "damage" value.
    EXPECT_EQ(t->getInfo(full, 15, nullptr), 100);
    EXPECT_EQ(t->getInfo(full, 7, nullptr), 1);
    ResourceRef out;
    EXPECT_EQ(static_cast<std::uint32_t>(t->getInfo(full, 1, &out)), full->physics.id());
    // Query 1 answers twice: the id as the result and the reference through the out pointer.
    EXPECT_EQ(out.node(), full->physics.node());
    // Query 6 is about the type, so it works without an instance.
    EXPECT_EQ(static_cast<std::uint32_t>(t->getInfo(nullptr, 6, &out)), t->typeRef.id());
    // A script's getInfo hands its int where engine callers hand a reference: it is not written.
    std::int32_t number = 5;
    {
        // The scope tells getInfo what the pointer is while the block lasts. Without it the int
        // would be taken for a ResourceRef and written over; the block ends it before later
        // queries pass real references.
        ScriptQueryScope scope(&number, QueryArgument::ScriptInt);
        EXPECT_EQ(static_cast<std::uint32_t>(t->getInfo(full, 1, &number)), full->physics.id());
        EXPECT_EQ(static_cast<std::uint32_t>(t->getInfo(nullptr, 6, &number)), t->typeRef.id());
    }
    EXPECT_EQ(number, 5);

    ObjectType* t2 = loadType(2);
    GameInstanceNode* node = spawn("0,0,0,0,0,0", 2);
    ObjectInstance* half = instanceOf(node);
    EXPECT_EQ(t2->getInfo(half, 15, nullptr), 50);

    Joint joint;
    joint.bodyA.moveTo(bodyOf(half));
    // 10000 of impulse cost 1 health, so 25 falls to 15, which is 30 percent of 50.
    joint.normalImpulse = 100000.0f;  // 10 health
    // The checks that follow rely on the event being handled before sendEvent returns.
    gameWorld().sendEvent(half->ref, ResourceRef(), kEventContact, EventParam::ofRecord(&joint, kEventRecordJoint), nullptr);
    EXPECT_FLOAT_EQ(half->health, 15.0f);
    EXPECT_EQ(t2->getInfo(half, 15, nullptr), 30);
    EXPECT_TRUE(half->flags & kObjectRemovalScheduled) << "a dynamic body knocked loose";
    ASSERT_EQ(timers().size(), 1u);
    // Due times are absolute; the world's time is still 0, so the due time equals the delay.
    EXPECT_FLOAT_EQ(timers()[0].first, kRemovalCheckDelay);
    EXPECT_EQ(timers()[0].second, kTimerRemovalCheck);
    EXPECT_FALSE(queuedForDestruction(node));
    // Called directly with 20, more than the 15 left: the health stops at 0 instead of going to
    // -5, and the object is queued at once without waiting for its timer.
    t2->contact(half, &joint, 20.0f, -1);
    EXPECT_TRUE(queuedForDestruction(node));
    EXPECT_FLOAT_EQ(half->health, 0.0f);
    EXPECT_EQ(timers().size(), 1u) << "removal is scheduled once";

    // Without "damage" a static object is whole and contacts leave it alone.
    ObjectType* t3 = loadType(3);
    GameInstanceNode* wall = spawn("0,0,0,0,0,0", 3);
    ObjectInstance* w = instanceOf(wall);
    EXPECT_FLOAT_EQ(w->health, 1.0f);
    // Type 3 has no "damage" line and answers -100, so a reader of query 15 must not expect 0 to
    // 100 from every object.
    EXPECT_EQ(t3->getInfo(w, 15, nullptr), -100);
}

TEST_F(ObjectInstances, AnImpactPushesTheObjectAndItsFirstOneEndsAnObjectWithoutDamage) {
    define("body 0 0 0 0 0 0 5 ball 0.5\n", 1);
    loadType(1);
    GameInstanceNode* node = spawn("0,0,0,0,0,0");
    ObjectInstance* o = instanceOf(node);
    RigidBody* body = bodyOf(o);
    ASSERT_TRUE(body && body->isAsleep());
    Joint joint;
    // The object is put on the second side, which turns the push round: the normal points up and
    // the body is driven down.
    joint.bodyB.moveTo(body);
    joint.normal = {0.0f, 1.0f, 0.0f};
    char text[64];
    // The event carries the joint only as a number in its text, so the joint must still exist
    // while the event is handled.
    std::snprintf(text, sizeof text, "2.5,0x%x", joint.number());
    gameWorld().sendEvent(o->ref, ResourceRef(), kEventImpact, EventParam::ofText(text), nullptr);
    EXPECT_TRUE(queuedForDestruction(node)) << "health -1 falls below 0";
    EXPECT_FALSE(body->isAsleep());
    // The second side: the impulse -20 x the doubled normal, 40 N s on 5 kg.
    EXPECT_NEAR(body->currentState().velocity.y, -8.0f, 1e-4f);

    // A number that names no contact changes nothing.
    o->health = 5.0f;
    // The health was set to 5 so that any loss would show; here the number leads to no joint, and
    // the whole event is dropped, damage included.
    gameWorld().sendEvent(o->ref, ResourceRef(), kEventImpact, EventParam::ofText("2.5,0x7fff"), nullptr);
    EXPECT_FLOAT_EQ(o->health, 5.0f);
}

// Another game object that takes power-ups and keeps the texts it is sent.
class TakerType : public Gametype {
public:
    // Code 24 is the query that marks an object as able to take power-ups; all others get 0.
    int getInfo(InstanceData*, int code, void*) override { return code == 24 ? 1 : 0; }
    // Answers 1 for every event, also for those it does not keep, so nothing is left for another
    // handler.
    int handleEvent(InstanceData*, const ResourceRef&, int code, const EventParam& param) override {
        if (code == kEventText && param.text()) texts.push_back(param.text());
        return 1;
    }
    std::vector<std::string> texts;
};

TEST_F(ObjectInstances, APowerUpIsPickedUpOnce) {
    addNode(0x40, U_SOUND);
    // The taker is sent the name and the number, "nitro 3"; the last value is the local of the
    // sound node added above.
    defineType("trigger 0 0 0 0 0 0 ball 1\npowerup nitro 3 0x40\n");
    GameInstanceNode* node = spawn("0,0,0,0,0,0");
    ObjectInstance* o = instanceOf(node);

    auto* taker = new TakerType;
    ResourceDescriptor d;
    d.type = U_TGAME;
    d.id = resourceEngine().allocRuntimeId();
    d.alias = "taker";
    // The taker's type is built by hand under a run-time id instead of from the pack, so its
    // payload is filled in here and the node marked loaded.
    auto* takerType = dynamic_cast<GameType*>(resourceEngine().createNodeUnder(d.id, 0, d, nullptr, nullptr, 0));
    takerType->setLoaded(1);
    takerType->detail = 1.0f;
    takerType->payload.nativeType = taker;
    taker->typeRef.set(takerType);
    GameInstanceNode* car = s.object("car", nullptr, scene::refTo(takerType));
    // All event bits are on, so the pickup text is not filtered out before it reaches the taker.
    car->payload.eventMask = 0xFFFFFFFFu;
    RigidBody* carBody =
        scene::Scene::body(car, physicsWorld().createShape(1.0f, kGeometrySphere, 1.0f, 0, 0, nullptr), {0, 0, 0});

    Joint joint;
    joint.bodyA.moveTo(carBody);
    joint.bodyB.moveTo(bodyOf(o));
    // The same contact is sent twice, as can happen before the queued object is gone; the second
    // must not give the power-up again.
    for (int i = 0; i < 2; ++i)
        gameWorld().sendEvent(o->ref, ResourceRef(), kEventCollisionBegins, EventParam::ofRecord(&joint, kEventRecordJoint),
                              nullptr);
    EXPECT_EQ(taker->texts, std::vector<std::string>{"pickup nitro 3"});
    EXPECT_TRUE(queuedForDestruction(node));
    // The object no longer asks for any kind of event once it has been taken.
    EXPECT_EQ(node->payload.eventMask & kEventKindMask, 0u);
    // A power-up answers 8 to query 7, where the plain object of the health test answers 1.
    EXPECT_EQ(static_cast<ObjectType*>(gameTypePayloadOf(packNode(1, U_TGAME), kUseLoadNow)->nativeType)->getInfo(o, 7, nullptr),
              8);
}

TEST_F(ObjectInstances, RandomSoundsWaitForTheirHours) {
    addNode(0x40, U_SOUND);
    // The two 5s are the shortest and longest delay, equal so that the random delay is exact; 22
    // and 6 are the hours between which the sound plays, a span that crosses midnight.
    defineType("sfx_random 0x40 10 5 5 22 6\n");
    engineValues().timeOfDay = 23 * 3600;
    spawn("0,0,0,0,0,0");
    ASSERT_EQ(timers().size(), 1u);
    // Spawned at time 0, so the due time is the delay itself.
    EXPECT_FLOAT_EQ(timers()[0].first, 5.0f);
    EXPECT_EQ(timers()[0].second, kTimerRandomSound);

    struct Case {
        int second;
        float low, high;  // the next timer's delay
    } cases[] = {{23 * 3600, 5.0f, 5.0f}, {3 * 3600, 5.0f, 5.0f}, {12 * 3600, 30.0f, 90.0f}};
    // Due time of the timer that the spawn left, and so the moment at which the first case fires
    // it.
    float now = 5.0f;
    for (const Case& c : cases) {
        engineValues().timeOfDay = c.second;
        // Timers run on the physics world's time, so setting it to the due time makes exactly this
        // timer ready.
        gameWorld().physics().setTime(now);
        gameWorld().fireTimers();
        std::vector<std::pair<float, int>> t = timers();
        // The fired timer is gone and has put one new timer in its place, also at noon, when the
        // sound is outside its hours and the object only looks again after 30 to 90 seconds.
        ASSERT_EQ(t.size(), 1u) << c.second;
        EXPECT_GE(t[0].first - now, c.low) << c.second;
        EXPECT_LE(t[0].first - now, c.high) << c.second;
        // Steps to the next due time, which in the case before is known only from the list when
        // the delay is random.
        now = t[0].first;
    }
}

TEST_F(ObjectInstances, ReCreateMovesTheBodyAndSetsItGoing) {
    defineType("body 0 0 0 0 0 0 5 ball 0.5\n");
    ObjectInstance* o = instanceOf(spawn("0,0,0,0,0,0"));
    ObjectType* t = static_cast<ObjectType*>(gameTypePayloadOf(packNode(1, U_TGAME), kUseLoadNow)->nativeType);
    EventArgs args;
    // Twelve floats in a fixed order: the third is the position's z, and the seventh, after three
    // angles, the velocity's x.
    args.pack("ffffffffffff", 1.0, 2.0, 3.0, 0.0, 0.0, 0.0, 4.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    t->reCreate(o, &args);
    RigidBody* body = bodyOf(o);
    EXPECT_FLOAT_EQ(body->currentState().position.z, 3.0f);
    EXPECT_FLOAT_EQ(body->currentState().velocity.x, 4.0f);
    // The velocity must stand in both states, or the step that takes over the next state would
    // lose it.
    EXPECT_FLOAT_EQ(body->nextState().velocity.x, 4.0f);
    // Objects start asleep, so reCreate has to wake the body for the velocity to move it.
    EXPECT_FALSE(body->isAsleep());
}

}  // namespace
