// The object keywords over small definitions: the entries and records they build, the lines they
// refuse (with the file and line named), and the keywords that only the first parse applies.
#include "tests/objects/object_fixture.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Runs small definition texts through the object parser and checks the ObjectType that comes out.
// A test first adds the nodes its lines refer to by number, then hands over the text, or writes
// prop.cfg where one type has to be loaded more than once, and reads the entries, LOD table,
// sounds and plain values off the type. Lines act in order: those such as friction, flags or
// nocollision change the entry made just before them. Refused lines are checked by their message
// and by what the type still holds afterwards.
class ObjectKeywords : public ObjectTest {};

TEST_F(ObjectKeywords, EntriesGetTheirKindsPosesShapesAndResources) {
    addNode(0x20, U_TROBJECT);
    addNode(0x21, U_TRLIGHT);
    addNode(2, U_TGAME);
    addNode(0x40, U_SOUND);
    // A body line reads as position, three angles, mass and shape with its dimensions. Render puts
    // the node number first, while part puts it last. The capital in "Render" makes no difference,
    // and the line after eof would be a sixth entry if it were read.
    ObjectType* t = defineType(
        "; a prop\n"
        "body 0 1 0  0 0 0  10 box 0.5 0.25 1\n"
        "friction 0.9\n"
        "render 0x20 0 1 0 0 0 0\n"
        "flags 0x1FF\n"
        "lod 2 9\n"
        "Render 0x21 0 0 0 0 0 0\n"
        "trigger 0 0 2 0 0 0 ball 1.5\n"
        "nocollision\n"
        "part 1 0 0 0 1.5 0 0x2\n"
        "damage 50 25\n"
        "powerup coin_of_a_very_long_name_that_is 5 0x40\n"
        "init 3\n"
        "material 0 0x40 0x40 12.5\n"
        "eof\n"
        "body 0 0 0 0 0 0 1 ball 1\n");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->loadCount, 1);
    ASSERT_EQ(t->bodyCount, 5) << "nothing after \"eof\"";
    const BodyDef* b = t->bodies;
    EXPECT_EQ(b[0].kind, kBodySolid);
    EXPECT_FLOAT_EQ(b[0].position.y, 1.0f);
    ASSERT_NE(b[0].shape(), nullptr);
    const CollisionGeometry* g = b[0].shape()->getGeometry();
    EXPECT_EQ(g->kind, kGeometryBox);
    EXPECT_FLOAT_EQ(g->dimension2, 0.25f);
    EXPECT_FLOAT_EQ(g->friction, 0.9f);
    // The line gives a mass of 10 and the shape stores its inverse, 1 / 10.
    EXPECT_FLOAT_EQ(b[0].shape()->inverseMass, 0.1f);
    EXPECT_EQ(b[0].shape()->flags & kShapeDeletedWithBody, 0u) << "the type deletes its shapes";
    EXPECT_EQ(b[0].shape()->count(), 1) << "the entry is a member of its shape's user list";

    EXPECT_EQ(b[1].kind, kBodyRender);
    EXPECT_EQ(b[1].resource.node(), packNode(0x20, U_TROBJECT));
    // The mask picks out the byte that the flags line fills; 0x1FF has nine bits, and the low
    // eight arrive as 0xff.
    EXPECT_EQ(b[1].flags & kBodyFlagByte, 0xffu);
    EXPECT_EQ(b[1].lowestLod(), 2);
    EXPECT_EQ(b[1].highestLod(), 9);
    EXPECT_EQ(b[2].resource.node(), packNode(0x21, U_TRLIGHT)) << "a number of no render object is a light";
    // No lod line follows this entry, so its upper level stays at the default of 15; the earlier
    // "lod 2 9" did not carry over.
    EXPECT_EQ(b[2].highestLod(), 15);

    EXPECT_EQ(b[3].kind, kBodyTrigger);
    ASSERT_NE(b[3].shape(), nullptr);
    EXPECT_EQ(b[3].shape()->getGeometry()->kind, kGeometrySphere);
    // A trigger line has no mass field: the shape follows the six pose numbers directly and gets
    // an inverse mass of 1000 all the same.
    EXPECT_FLOAT_EQ(b[3].shape()->inverseMass, 1000.0f);
    // Comparing the masked value with the whole mask fails if either bit is absent.
    EXPECT_EQ(b[3].shape()->flags & (kShapeNoMeshTests | kShapeNoCollision), kShapeNoMeshTests | kShapeNoCollision);

    EXPECT_EQ(b[4].kind, kBodyNested);
    EXPECT_EQ(b[4].resource.node(), packNode(2, U_TGAME));
    // The part's second angle is its pitch. Turning (0, 0, 1) about x by 1.5 rad gives |y| = sin
    // 1.5 = 0.9975; fabs leaves the direction of the turn open.
    Vector3 z{0, 0, 1}, turned;
    turned.rotate(b[4].orientation, z);
    EXPECT_NEAR(std::fabs(turned.y), 0.9975f, 1e-3f) << "pitch 1.5 turns about x";
    EXPECT_EQ(t->mainBody, 0);
    EXPECT_EQ(t->compound, 1) << "a body and a trigger";

    EXPECT_FLOAT_EQ(t->maxHealth, 50.0f);
    EXPECT_FLOAT_EQ(t->initialHealth, 25.0f);
    EXPECT_EQ(t->isPowerup, 1);
    // The name in the definition has 32 characters, so the last one is cut.
    EXPECT_STREQ(t->powerupName, "coin_of_a_very_long_name_that_i") << "31 characters kept";
    EXPECT_EQ(t->powerupValue, 5);
    EXPECT_EQ(t->powerupSound.node(), packNode(0x40, U_SOUND));
    EXPECT_EQ(t->initFlags, 3);
    EXPECT_EQ(t->material.effect.node(), nullptr) << "effect 0 binds nothing";
    EXPECT_EQ(t->material.impactSound.node(), packNode(0x40, U_SOUND));
    EXPECT_FLOAT_EQ(t->material.contactThreshold, 12.5f);
}

// The first 16 lines fill the type. The render, body and trigger lines after them add nothing and
// overwrite nothing: x of entry 15 is still 15, not 99, and the type loads all the same.
TEST_F(ObjectKeywords, SixteenEntriesAreAllATypeHolds) {
    addNode(0x20, U_TROBJECT);
    std::string text;
    for (int i = 0; i < 16; ++i) text += "body " + std::to_string(i) + " 0 0 0 0 0 1 ball 0.5\n";
    text += "render 0x20 0 0 0 0 0 0\nbody 99 0 0 0 0 0 1 ball 0.5\ntrigger 0 0 0 0 0 0 ball 1\n";
    ObjectType* t = defineType(text);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->bodyCount, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t->bodies[i].kind, kBodySolid) << i;
    EXPECT_FLOAT_EQ(t->bodies[15].position.x, 15.0f);
}

TEST_F(ObjectKeywords, MalformedLinesAreRefusedWithTheirLine) {
    // Gives the render lines a node to bind, so that in those two-line cases the second line is
    // the one refused.
    addNode(0x20, U_TROBJECT);
    // The number is how many entries the type keeps.
    expectRefusals<ObjectType>({
        {"body 0 0 0 0 0 0 10\n", "line 1: \"body\": no shape", 0},
        {"\nbody 0 0 0 0 0 0 10 box 1 0 1\n", "line 2: \"body\": shape \"box\" needs its dimensions above 0", 0},
        {"body 0 0 0 0 0 0 10 sphere\n", "line 1: \"body\": shape \"sphere\" needs its dimensions above 0", 0},
        {"body 0 0 0 0 0 0 10 rodz 1\n", "line 1: \"body\": shape \"rodz\" needs its dimensions above 0", 0},
        {"body 0 0 0 0 0 0 -1 ball 1\n", "line 1: \"body\": a mass below 0", 0},
        {"trigger 0 0 0 0 0 0\n", "line 1: \"trigger\": no shape", 0},
        {"render 0x20 0 0 0 0 0 0\ncolors 3 1 2\n", "line 2: \"colors\": 2 values for a count of 3", 1},
        {"render 0x20 0 0 0 0 0 0\ncolors -1\n", "line 2: \"colors\": a count of -1; at most 128", 1},
        {"render 0x20 0 0 0 0 0 0\nrendertypes 200 1\n", "line 2: \"rendertypes\": a count of 200; at most 128", 1},
        {"lods\n", "line 1: \"lods\": no count", 0},
        {"lods 17 0.1\n", "line 1: \"lods\": a count of 17; at most 16", 0},
        {"lods 16 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1\n",
         "line 1: \"lods\": 16 thresholds below 1.0 leave no room for the closing 1.0; at most 15", 0},
        {"sfx_loop 5 10 -1 25\n", "line 1: \"sfx_loop\": hours outside 0 to 24", 0},
        {"sfx_random 5 1 10 2\n", "line 1: \"sfx_random\": delays must run from 0 or more up to the maximum", 0},
    }, "object", [](const ObjectType& t, const Refusal& c) {
        // A refused body or trigger leaves no entry behind (0); a refused colors or rendertypes
        // line leaves the render entry before it in place (1).
        EXPECT_EQ(t.bodyCount, c.expected);
        // Values from a refused line must not stick: the sixteen thresholds of 0.1 leave a count
        // of 0, not 15.
        EXPECT_EQ(t.lods.count, 0);
        EXPECT_EQ(t.randomSoundCount, 0);
        if (c.expected) {
            EXPECT_TRUE(t.bodies[0].colors.empty() && t.bodies[0].renderTypes.empty());
        }
    });
}

// The written and the kept count differ when a line closes its own table: "3 0.1 0.3 1.0" keeps
// two thresholds and uses 1.0 as the terminator, while "2 0.2 0.6" gets a 1.0 appended. A first
// value of 2.5 is itself the terminator and is stored as written. There is room for 15 thresholds
// and the terminator, so 16 values fit if the last is 1.
TEST_F(ObjectKeywords, ALodLineKeepsItsThresholdsAndATerminator) {
    struct Case {
        const char* line;
        int count;
        std::vector<float> table;  // the thresholds and the terminator
    } cases[] = {
        {"lods 3 0.1 0.3 1.0", 2, {0.1f, 0.3f, 1.0f}},
        {"lods 2 0.2 0.6", 2, {0.2f, 0.6f, 1.0f}},
        {"lods 1 2.5", 0, {2.5f}},
        {"lods 0", 0, {1.0f}},
        {"lods 15 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1", 15,
         {.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 1.0f}},
        {"lods 16 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 1", 15,
         {.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 1.0f}},
    };
    // Both loops count up from 1 in the same way, so case i is defined and loaded under number i +
    // 2; changing one loop alone would pair lines with the wrong results.
    std::uint32_t local = 1;
    for (const Case& c : cases) define(std::string(c.line) + "\n", ++local);
    local = 1;
    for (const Case& c : cases) {
        ObjectType* t = loadType(++local);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->lods.count, c.count) << c.line;
        // The table is one longer than count, so the terminator is compared too.
        for (std::size_t i = 0; i < c.table.size(); ++i) EXPECT_FLOAT_EQ(t->lods.thresholds[i], c.table[i]) << c.line << " " << i;
    }
    LodTable lods;
    // Two thresholds make three levels. The table is filled by hand here, so the closing 1.0 has
    // to be set as well: it is the upper end of band 2.
    lods.count = 2;
    lods.thresholds[0] = 0.1f, lods.thresholds[1] = 0.3f, lods.thresholds[2] = 1.0f;
    // Start values that no band has, so an output left unwritten shows.
    float low = -1, high = -1;
    EXPECT_EQ(lods.levelOf(0.05f), 0);
    lods.bandOf(0, &low, &high);
    EXPECT_FLOAT_EQ(low, 0.0f);
    EXPECT_FLOAT_EQ(high, 0.1f);
    // A value equal to a threshold belongs to the level above it: 0.3 is in level 2, not 1.
    EXPECT_EQ(lods.levelOf(0.3f), 2);
    lods.bandOf(2, &low, &high);
    EXPECT_FLOAT_EQ(low, 0.3f);
    EXPECT_FLOAT_EQ(high, 1.0f);
}

// Both texts use the same keywords with different values, which tells the two parses apart. The
// second load applies its render line again, but flags, lod, colors and lods keep what the first
// load gave.
TEST_F(ObjectKeywords, ASecondParseKeepsWhatTheListKeywordsGaveTheFirst) {
    addNode(0x20, U_TROBJECT);
    addNode(0x21, U_TROBJECT);
    // A type that reads its file at every load (a text handed over is parsed once).
    defineType("");
    writeWholeFile("prop.cfg", "render 0x20 0 0 0 0 0 0\nflags 3\nlod 1 2\ncolors 2 7 8\nlods 1 0.5\n");
    // The test owns this type; the unique_ptr deletes it on a failed ASSERT as well.
    std::unique_ptr<ObjectType> owned(static_cast<ObjectType*>(ObjectType::create("prop.cfg", nullptr)));
    ObjectType* t = owned.get();
    t->typeRef.set(packNode(1, U_TGAME));
    t->load();
    writeWholeFile("prop.cfg", "render 0x21 1 0 0 0 0 0\nflags 64\nlod 4 4\ncolors 1 9\nlods 2 0.2 0.4\n");
    t->load();
    EXPECT_EQ(t->loadCount, 2);
    ASSERT_EQ(t->bodyCount, 1);
    const BodyDef& b = t->bodies[0];
    EXPECT_EQ(b.resource.node(), packNode(0x21, U_TROBJECT)) << "entries are made anew";
    EXPECT_FLOAT_EQ(b.position.x, 1.0f);
    // The 3 is neither replaced by 64 nor merged with it, which would read 67.
    EXPECT_EQ(b.flags & kBodyFlagByte, 3u);
    EXPECT_EQ(b.lowestLod(), 1);
    EXPECT_EQ(b.colors, (std::vector<std::int32_t>{7, 8}));
    EXPECT_EQ(t->lods.count, 1);
    EXPECT_FLOAT_EQ(t->lods.thresholds[0], 0.5f);

    // After destroy the next load is a first parse again.
    t->destroy();
    EXPECT_EQ(t->loadCount, 0);
    // prop.cfg still holds the second text, so its flags, colors and lods now take effect.
    t->load();
    EXPECT_EQ(t->bodies[0].flags & kBodyFlagByte, 64u);
    EXPECT_EQ(t->bodies[0].colors, std::vector<std::int32_t>{9});
    EXPECT_EQ(t->lods.count, 2);
}

// Hours are stored as seconds of the day and may be fractions: 21.5 becomes 77400. A line that
// stops early gets defaults: the end hour is 24 (86400), and a bare sfx_random has a delay of 1
// with no range.
TEST_F(ObjectKeywords, SoundsTakeTheirHoursAndDefaults) {
    addNode(0x40, U_SOUND);
    ObjectType* t = defineType(
        "sfx_loop 0x40 25 22 6\n"
        "sfx_random 0x40 10 2 5 21.5\n"
        "sfx_random 0x40\n"
        "damage 50\n"
        "material\n");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->loopSound.node(), packNode(0x40, U_SOUND));
    EXPECT_FLOAT_EQ(t->loopRadius, 25.0f);
    EXPECT_EQ(t->loopFromSecond, 22 * 3600);
    EXPECT_EQ(t->loopToSecond, 6 * 3600);
    ASSERT_EQ(t->randomSoundCount, 2);
    EXPECT_FLOAT_EQ(t->randomSounds[0].minDelay, 2.0f);
    // Stored as a width above the minimum, not as the maximum: 5 - 2 = 3.
    EXPECT_FLOAT_EQ(t->randomSounds[0].delayRange, 3.0f);
    EXPECT_EQ(t->randomSounds[0].fromSecond, 77400);
    EXPECT_EQ(t->randomSounds[0].toSecond, 86400);
    EXPECT_FLOAT_EQ(t->randomSounds[1].minDelay, 1.0f);
    EXPECT_FLOAT_EQ(t->randomSounds[1].delayRange, 0.0f);
    EXPECT_FLOAT_EQ(t->maxHealth, 50.0f);
    EXPECT_FLOAT_EQ(t->initialHealth, 50.0f) << "one value is both";
    // The short lines, a bare "material" among them, are accepted without a message.
    EXPECT_EQ(errorLog(), "");

    // A start later than the end means a span over midnight: 22 to 6 holds 23 and 3 but not 12.
    // With the two exchanged, 12 is inside.
    EXPECT_TRUE(RandomSoundDef::hoursHold(22 * 3600, 6 * 3600, 23 * 3600));
    EXPECT_TRUE(RandomSoundDef::hoursHold(22 * 3600, 6 * 3600, 3 * 3600));
    EXPECT_FALSE(RandomSoundDef::hoursHold(22 * 3600, 6 * 3600, 12 * 3600));
    EXPECT_TRUE(RandomSoundDef::hoursHold(6 * 3600, 22 * 3600, 12 * 3600));
}

}  // namespace
