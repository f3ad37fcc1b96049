// The part keywords over small definitions, a group at a time: bodies and render entries, slots
// with their bolts, links, moves and flaps, the type's own values, and the lines refused with the
// file and line named. A loaded type's second parse keeps what the first gave.
#include "tests/vehicles/types/type_fixture.h"
#include "vehicles/keywords/part_keywords.h"

#include <cmath>
#include <memory>

namespace {

// The helpers cast list links without a check, so the type asked for must be the one the list
// really holds.
class PartKeywords : public VehicleTypeTest {
protected:
    // Walks i links from the first and gives null when the list is shorter. The tests assert
    // slotCount first, because they use the result unchecked.
    static const PartSlot* slotAt(const PartType* t, int i) {
        const ListLink* l = t->slots.first();
        while (l && i-- > 0) l = l->next();
        return static_cast<const PartSlot*>(l);
    }
    // Collects pointers in list order, which is also the order of the definition's lines. The list
    // keeps its links, so the pointers hold only while the part type lives.
    template <class T> static std::vector<const T*> members(const List& list) {
        std::vector<const T*> out;
        for (const ListLink* l = list.first(); l; l = l->next()) out.push_back(static_cast<const T*>(l));
        return out;
    }
};

// Node numbers are hex in addNode but decimal in the definition: 16 is 0x10, 17 is 0x11 and 18 is
// 0x12. A line such as "lod" or "bone" changes the entry made last before it, so the order of the
// text matters.
TEST_F(PartKeywords, BodiesAndRenderEntries) {
    addNode(0x10, U_TROBJECT);
    addNode(0x11, U_TRLIGHT);
    addNode(0x12, U_TROBJECT);
    PartType* t = part(
        "body 0 0 0 0 0 0 0 rodz 0.1 2.0\n"       // 0, static
        "nocollision\nbuoy\nflags 0x105\n"
        "render 16 0 1 0 0 0 0\n"                  // 1
        "lod 3 17\nnoclick\ncolors 2 255 -1\n"
        "trigger\n"                                // a render entry stays one
        "deformable 17 0 0 0 0 0 0\n"              // 2, a light
        "body 0 0 1 0 0 0 5 rody 0.1 2.0\n"        // 3
        "bone\ntrigger\nlinked 4 9\n"
        "shadow 18 0 -1 0 0 0 0\n"
        "render 99 0 0 0 0 0 0\n");                // 4, nothing bound
    ASSERT_NE(t, nullptr);
    // The two bodies, two render entries and one deformable count; "shadow" goes to shadowBody and
    // takes no index.
    ASSERT_EQ(t->bodyCount, 5);
    const PartBodyDef* b = t->bodies;
    EXPECT_EQ(b[0].kind, kBodySolid);
    ASSERT_NE(b[0].shape(), nullptr);
    const CollisionGeometry* g = b[0].shape()->getGeometry();
    EXPECT_EQ(g->kind, kGeometryRodZ);
    EXPECT_FLOAT_EQ(g->dimension1, 0.1f);
    EXPECT_FLOAT_EQ(g->dimension2, 2.0f);
    // The mask also holds kShapeDeletedWithBody, so the comparison fails if that bit is set as
    // well.
    EXPECT_EQ(b[0].shape()->flags & (kShapeStatic | kShapeNoCollision | kShapeFeelsWater | kShapeDeletedWithBody),
              kShapeStatic | kShapeNoCollision | kShapeFeelsWater);
    EXPECT_EQ(b[0].flags, kPartBodyNoCollision | 0x05u);

    EXPECT_EQ(b[1].kind, kBodyRender);
    EXPECT_EQ(b[1].resource.node(), packNode(0x10, U_TROBJECT));
    // "lod 3 17" gives the lowest first. The highest keeps four bits, so 17 becomes 1, and a
    // highest below the lowest is accepted as it stands.
    EXPECT_EQ(b[1].lowestLod(), 3);
    EXPECT_EQ(b[1].highestLod(), 1) << "17 & 0xf";
    EXPECT_TRUE(b[1].flags & kPartBodyNotClickable);
    EXPECT_EQ(b[1].colors, (std::vector<std::int32_t>{255, -1}));
    EXPECT_EQ(t->firstRenderObject.node(), packNode(0x10, U_TROBJECT));
    EXPECT_EQ(b[2].resource.node(), packNode(0x11, U_TRLIGHT));
    // Not the number of "deformable" lines, of which there is one: that entry has index 2, and the
    // count reaches up to and including it, 2 + 1 = 3.
    EXPECT_EQ(t->deformableCount, 3);

    // The same "trigger" line left the render entry above unchanged; it turns only a solid body
    // into a trigger.
    EXPECT_EQ(b[3].kind, kBodyTrigger);
    EXPECT_EQ(b[3].shape()->getGeometry()->kind, kGeometryRodY);
    EXPECT_TRUE(b[3].shape()->flags & kShapeNoMeshTests);
    EXPECT_TRUE(b[3].flags & kPartBodyBone);
    EXPECT_TRUE(b[3].flags & kPartBodyLinked);
    EXPECT_EQ(b[3].linked[0], 4);
    EXPECT_EQ(b[3].linked[1], 9);
    // Body 3 was the last one when "bone" was read. The render entry added later does not move the
    // choice.
    EXPECT_EQ(t->mainBody, 3) << "\"bone\" makes the last body the main one";
    EXPECT_EQ(t->bodySelector, 3);
    // No node 99 was added, yet the entry keeps its index with an empty resource.
    EXPECT_EQ(b[4].resource.node(), nullptr);

    EXPECT_EQ(t->shadowBody.kind, kBodyRender);
    EXPECT_EQ(t->shadowBody.resource.node(), packNode(0x12, U_TROBJECT));
    EXPECT_FLOAT_EQ(t->shadowBody.position.y, -1.0f);
}

// Fills the table with 32 solid bodies, then offers a render entry and one more body, which must
// both be dropped without overwriting an earlier entry.
TEST_F(PartKeywords, ThirtyTwoBodiesAndAClickBody) {
    addNode(0x10, U_TROBJECT);
    std::string text;
    for (int i = 0; i < 32; ++i) text += "body " + std::to_string(i) + " 0 0 0 0 0 1 ball 0.1\n";
    text += "render 16 0 0 0 0 0 0\nbody 99 0 0 0 0 0 1 ball 0.1\n";
    PartType* t = part(text);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->bodyCount, 32);
    // Index 31 is the last place; it would be a render entry if the line after the loop had
    // replaced it.
    EXPECT_EQ(t->bodies[31].kind, kBodySolid);
    EXPECT_EQ(t->mainBody, 0) << "the first physics body";
}

// A failed "click" line must leave the click body free and without a shape, while the type itself
// still loads.
TEST_F(PartKeywords, AClickBodyOfAnUnknownResourceIsLogged) {
    PartType* t = part("body 0 0 0 0 0 0 1 ball 0.5\nclick 77 0 0 0 0 0 0\n");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->clickBody.kind, kBodyFree);
    EXPECT_EQ(t->clickBody.shape(), nullptr);
    char expected[128];
    // The resource is printed as eight hex digits, so 77 appears as 0000004d.
    std::snprintf(expected, sizeof expected, "Invalid clickdef (%08x) in %08x (objects.rpk)", 77u, t->typeRef.id());
    EXPECT_NE(errorLog().find(expected), std::string::npos) << errorLog();
}

// The part numbers are decimal here too: 32 is 0x20 and 33 is 0x21. Lines after a "slot" belong to
// that slot until the next one.
TEST_F(PartKeywords, SlotsWithTheirBoltsLinksAndMoves) {
    addNode(0x10, U_TROBJECT);
    addNode(0x20, U_TGAME);
    addNode(0x21, U_TGAME);
    PartType* t = part(
        "slottype 9\nbolt 0 0 0 0 0 0 0\nattach 1 1\n"  // nothing before the first slot
        "slot 1 2 3 0 0 0 4\n"
        "bolt 0 0.1 0 0 0 0 16\nbolt 0 -0.1 0 0 0 0 0\n"
        "attach 32 2\ncompatible 33 1\ncompatible 34\n"
        "slotdmgmode 2\nslotdeform 0.5\nslottype 3\n"
        "slotmove 1 0.5\n"
        "slot 0 0 0 0 0 0 5\n"
        "slotflags\nslotdmgmode\nslotmove 2 1 0 0 0\n"
        "slot 0 0 0 0 0 0 6\nslotmove 0 1 0 3 4\n");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->slotCount, 3);
    const PartSlot* s0 = slotAt(t, 0);
    EXPECT_EQ(s0->slotId, 4);
    EXPECT_FLOAT_EQ(s0->position.z, 3.0f) << "without a main body slots stay in the part's frame";
    ASSERT_EQ(s0->boltCount, 2);
    std::vector<const PartBolt*> bolts = members<PartBolt>(s0->bolts);
    ASSERT_EQ(bolts.size(), 2u);
    EXPECT_EQ(bolts[0]->object.node(), packNode(0x10, U_TROBJECT));
    EXPECT_EQ(bolts[1]->object.node(), nullptr) << "0 uses the type's bolt object";
    std::vector<const SlotLink*> attach = members<SlotLink>(s0->attach);
    // One link only: the "attach 1 1" ahead of the first slot was dropped, not kept for the slot
    // that followed.
    ASSERT_EQ(attach.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(attach[0]->partType), packNode(0x20, U_TGAME)->id) << "a global id";
    EXPECT_EQ(attach[0]->number, 2);
    std::vector<const SlotLink*> compatible = members<SlotLink>(s0->compatible);
    ASSERT_EQ(compatible.size(), 2u);
    // A missing number reads as 0. The link is kept although no node 34 (0x22) was added.
    EXPECT_EQ(compatible[1]->number, 0);
    EXPECT_EQ(s0->damageMode, 2);
    EXPECT_FLOAT_EQ(s0->deformFactor, 0.5f);
    EXPECT_EQ(s0->slotType, 3);
    EXPECT_EQ(s0->moveMode, 1);
    EXPECT_FLOAT_EQ(s0->moveLimit, 0.5f);
    EXPECT_FLOAT_EQ(s0->moveDirection.x, 1.0f) << "the default direction";

    const PartSlot* s1 = slotAt(t, 1);
    EXPECT_EQ(s1->slotType, 0);
    // "slotdmgmode" without a value gives -1, and the 2 set on the slot before does not carry
    // over.
    EXPECT_EQ(s1->damageMode, -1);
    EXPECT_FLOAT_EQ(s1->moveLimit, 1.0f);
    EXPECT_FLOAT_EQ(s1->moveDirection.x, 0.0f) << "a zero direction leaves the slot's";
    const PartSlot* s2 = slotAt(t, 2);
    // Directions are made unit length: (0, 3, 4) has length 5, so it becomes (0, 0.6, 0.8).
    EXPECT_FLOAT_EQ(s2->moveDirection.y, 0.6f);
    EXPECT_FLOAT_EQ(s2->moveDirection.z, 0.8f);
    EXPECT_FLOAT_EQ(s2->moveLimit, 1.0f);
}

TEST_F(PartKeywords, TheTypesOwnValues) {
    addNode(0x30, U_MESH);
    addNode(0x31, U_TEXTURE);
    addNode(0x40, U_SOUND);
    addNode(0x50, U_TROBJECT);
    addNode(0x60, U_TGAME);
    writeNumberedPack("system.rpk", U_TROBJECT, {3});
    // A second definition, loaded at the end, whose "material" line has no values and so shows the
    // fallback effect.
    define("material\n", 2, "part");
    PartType* t = part(
        "category 5\ndeform 0.25\nmesh 48\ntexture 49\nlogo 49\n"
        "damage 4 99\nintdamage 2000\n"
        "material 80 64 64 0.5\n"
        "wing 2 0 1 0 0 3 4 -2 1.5\n"
        "rollbar 0 1 20000\nrollbar 2 3 1 2\nrollbar 4 5\n"
        "skinned 0 0.1 0\n"
        "stockpart 96\nstockpart 0\nstockpart 96\n");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->category, 5);
    EXPECT_FLOAT_EQ(t->deformFactor, 0.25f);
    EXPECT_EQ(t->mesh.node(), packNode(0x30, U_MESH));
    EXPECT_EQ(t->texture.node(), packNode(0x31, U_TEXTURE));
    EXPECT_EQ(t->logo.node(), packNode(0x31, U_TEXTURE));
    EXPECT_FLOAT_EQ(t->damageResistance, 4.0f);
    EXPECT_FLOAT_EQ(t->internalDamageLimit, 2000.0f);
    EXPECT_EQ(t->material.effect.node(), packNode(0x50, U_TROBJECT));
    EXPECT_EQ(t->material.impactSound.node(), packNode(0x40, U_SOUND));
    EXPECT_EQ(t->material.contactSound.node(), packNode(0x40, U_SOUND));
    EXPECT_FLOAT_EQ(t->material.scale, 0.5f);
    EXPECT_EQ(t->wing.number, 2);
    // The normal 0 3 4 is scaled to length 1. The line stops after the two areas, so the
    // efficiency checked below is a default.
    EXPECT_FLOAT_EQ(t->wing.normal.y, 0.6f);
    EXPECT_FLOAT_EQ(t->wing.normal.z, 0.8f);
    EXPECT_FLOAT_EQ(t->wing.dragArea, -2.0f);
    EXPECT_FLOAT_EQ(t->wing.liftArea, 1.5f);
    EXPECT_FLOAT_EQ(t->wing.efficiency, 1.0f);
    ASSERT_EQ(t->rollBarCount, 2) << "a part holds two roll bars";
    EXPECT_FLOAT_EQ(t->rollBars[0].stiffness, 20000.0f);
    // The first bar gives a stiffness but no damping, and 500 is filled in.
    EXPECT_FLOAT_EQ(t->rollBars[0].damping, 500.0f);
    EXPECT_EQ(t->rollBars[1].wheelB, 3);
    EXPECT_EQ(t->skinned, 1);
    EXPECT_FLOAT_EQ(t->skinOffset.y, 0.1f);
    std::vector<const StockPartRef*> stock = members<StockPartRef>(t->stockParts);
    // The repeated 96 is kept as a second reference, so a part can be stocked twice.
    ASSERT_EQ(stock.size(), 2u) << "stock part 0 adds nothing";
    EXPECT_EQ(stock[0]->gameType.node(), packNode(0x60, U_TGAME));

    // A material line without an effect gets the global ("system.rpk", 3), not mapped.
    PartType* bare = loadType<PartType>(2);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->material.effect.node(), numberedNode("system.rpk", 3, U_TROBJECT));
}

// Each case pairs a definition with the message it must log. A missing value is refused just like
// 0, and 16 is the first wheel number out of range.
TEST_F(PartKeywords, MalformedLinesAreRefusedWithTheirLine) {
    expectRefusals<PartType>({
        {"damage\n", "line 1: \"damage\": a value above 0 is needed"},
        {"damage 0 5\n", "line 1: \"damage\": a value above 0 is needed"},
        {"intdamage -1\n", "line 1: \"intdamage\": a value above 0 is needed"},
        {"rollbar 0 16\n", "line 1: \"rollbar\": wheels 0 and 16; wheels are numbered 0 to 15"},
        {"rollbar -1 2\n", "line 1: \"rollbar\": wheels -1 and 2; wheels are numbered 0 to 15"},
        {"body 0 0 0 0 0 0 1 box 1 1\n", "line 1: \"body\": shape \"box\" needs its dimensions above 0"},
        {"click\n", "line 1: \"click\": no shape"},
        {"body 0 0 0 0 0 0 1 ball 1\ncolors 5 1 2\n", "line 2: \"colors\": 2 values for a count of 5"},
        {"lods 20\n", "line 1: \"lods\": a count of 20; at most 16"},
    }, "part", [](const PartType& t, const Refusal&) {
        // These are the values a new type starts with, so a refused line must not leave a
        // half-read value behind.
        EXPECT_FLOAT_EQ(t.damageResistance, 1.0f);
        EXPECT_FLOAT_EQ(t.internalDamageLimit, 1.0e7f);
        EXPECT_EQ(t.rollBarCount, 0);
        EXPECT_EQ(t.lods.count, 0);
    });
}

// Both spellings must give the same table. The closing 1.0 is added when left out and not counted
// when given, so "lods 3 0.2 0.5 1.0" has a count of 2.
TEST_F(PartKeywords, DetailTables) {
    struct Case {
        const char* line;
        int count;
        std::vector<float> table;
    } cases[] = {
        {"lods 2 0.2 0.5", 2, {0.2f, 0.5f, 1.0f}},
        {"lods 3 0.2 0.5 1.0", 2, {0.2f, 0.5f, 1.0f}},
    };
    std::uint32_t local = 1;
    for (const Case& c : cases) define(std::string(c.line) + "\n", ++local, "part");
    // Starts the numbering again, so that the loads meet the definitions in the order they were
    // written.
    local = 1;
    for (const Case& c : cases) {
        PartType* t = loadType<PartType>(++local);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->lods.count, c.count) << c.line;
        // The expected table is one longer than the count, so this also checks the closing 1.0
        // stored after the counted thresholds.
        for (std::size_t i = 0; i < c.table.size(); ++i) EXPECT_FLOAT_EQ(t->lods.thresholds[i], c.table[i]) << c.line;
    }
}

// Loads one object twice with its file rewritten in between, to tell apart what a second parse
// rebuilds, resets or leaves alone.
TEST_F(PartKeywords, ALoadedTypeKeepsWhatItsFirstParseGaveAndRebuildsItsBodies) {
    writeWholeFile("door.cfg",
                   "body 0 0 0 0 0 0 10 ball 0.5\nslot 0 0 1 0 0 0 1\ncategory 4\nrender 1 0 0 0 0 0 0\nlod 1 1\n");
    std::unique_ptr<PartType> t(static_cast<PartType*>(PartType::create("door.cfg", nullptr)));
    t->load();
    ASSERT_EQ(t->slotCount, 1);
    // Every value differs from the first text, so each check below shows which parse a result came
    // from.
    writeWholeFile("door.cfg", "body 0 1 0 0 0 0 10 ball 0.5\nslot 0 0 2 0 0 0 2\nslot 0 0 3 0 0 0 3\ncategory 9\n"
                               "render 1 0 0 0 0 0 0\nlod 2 2\n");
    t->load();
    EXPECT_EQ(t->loadCount, 2);
    EXPECT_EQ(t->slotCount, 1) << "slots are not read again";
    EXPECT_EQ(slotAt(t.get(), 0)->slotId, 1);
    // The main body now lies at y = 1. Moving the kept slot into its frame again would give 0 - 1
    // = -1.
    EXPECT_FLOAT_EQ(slotAt(t.get(), 0)->position.y, 0.0f) << "a slot is put in the main body's frame once";
    // Neither the 4 of the first text nor the 9 of the second remains.
    EXPECT_EQ(t->category, 0) << "begin load resets it and \"category\" does not run";
    ASSERT_EQ(t->bodyCount, 2);
    EXPECT_FLOAT_EQ(t->bodies[0].position.y, 1.0f) << "bodies are made anew";
    // The render entry is new, so the 1 from the first parse is gone, and the 2 in the new text is
    // not applied.
    EXPECT_EQ(t->bodies[1].lowestLod(), 0) << "\"lod\" does not run";
}

}  // namespace
