// The text commands and queries of a part object that are not assembly: what each answers, and
// that a command which finds nothing to act on answers 1 and changes nothing.
#include "tests/vehicles/parts/part_fixture.h"

namespace {

// Local 1: a body with a light and two slots; local 2: a lamp of category 4 with a light, which
// sits on either slot; local 3: a part of render entries alone, without a physics body.
const char* const kBody =
    "category 1\n"
    "body 0 0 0  0 0 0  100 box 1 0.2 2\n"
    "render 0x20 0 0 0 0 0 0\n"
    "slot 0.5 0 1  0 0 0  1\ncompatible 2 0\n"
    "slot -0.5 0 1  0 0 0  2\ncompatible 2 0\n";
// Two numbers are at work in this lamp: slots match it by its attach value 2, while the filter
// goes by its category 4. The 0.3 in its box is the size that the size query reports.
const char* const kLamp =
    "category 4\n"
    "body 0 0 0  0 0 0  2 box 0.1 0.3 0.1\n"
    "render 0x20 0 0 0 0 0 0\n"
    "slot 0 0 0  0 0 0  1\nattach 2 0\n";
// There is no body line here, so the size query has no shape to measure and answers with the free
// slots, of which this part has two.
const char* const kShell = "render 0x20 0 0 0 0 0 0\nslot 0 0 0  0 0 0  1\nslot 0 0 0  0 0 0  2\n";

class PartCommands : public PartTest {
protected:
    void SetUp() override {
        PartTest::SetUp();
        addNode(0x20, U_TRLIGHT);
        define(kBody, 1, "part");
        define(kLamp, 2, "part");
        define(kShell, 3, "part");
        writePack();
    }
    // The handler is called directly and not through the world's sendEvent, so the test can read
    // its return value: 1 for a command the part knows, 0 for one it does not.
    static int answer(ResourceNode* to, const std::string& text) {
        return typeOf(to)->handleEvent(record(to), ResourceRef(), kEventText, EventParam::ofText(text.c_str()));
    }
    static int ask(ResourceNode* o, int code, void* out = nullptr) { return typeOf(o)->getInfo(record(o), code, out); }
    // Looks at the first render object alone, so it needs a part with at least one render entry.
    // All three types above have exactly one.
    static bool hidden(ResourceNode* o) { return record(o)->renderObjects[0].node()->flags & RIF_INVISIBLE; }
};

// One lamp takes all the texts in turn, so a change left by any of them would show in the checks
// of the next. The upper case INSTALL is answered like the rest, and its zeros name no installer
// or holder.
TEST_F(PartCommands, CommandsThatFindNothingStillAnswerAndAnUnknownOneDoesNot) {
    GameInstanceNode* lamp = make(2);
    PartInstance* l = record(lamp);
    const ResourceRef texture = l->texture;
    const ResourceRef mesh = l->mesh;
    for (const char* text : {"texture 987654", "mesh 987654", "texture", "paint 1 2", "cancel", "flap_toggle", "repair",
                             "colorscheme 3", "decal -1,0 0,0,0", "add_part 5", "rem_part 5", "filter 0 0", "INSTALL 0 0 0 0 0"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(answer(lamp, text), 1);
        EXPECT_EQ(l->texture.node(), texture.node());
        EXPECT_EQ(l->mesh.node(), mesh.node());
        EXPECT_EQ(l->partState, kPartFree);
    }
    // This value was set by the colorscheme text in the middle of the list, and the commands after
    // it left it alone.
    EXPECT_EQ(l->createParam, 3) << "colorscheme keeps its index";
    EXPECT_EQ(answer(lamp, "polish 1"), 0);
    EXPECT_EQ(answer(lamp, ""), 0);
}

// The first number is the category, with 0 for every one; the second hides with 2 and shows with 1
// or 0. The steps build on each other: "filter 9 1" finds both parts hidden by the step before and
// has to leave them so.
TEST_F(PartCommands, TheFilterHidesAndShowsByCategoryAndPassesItOn) {
    GameInstanceNode* body = make(1);
    GameInstanceNode* lamp = make(2);
    install(lamp, body, body);
    ASSERT_EQ(record(lamp)->partState, kPartInstalled);
    ASSERT_FALSE(hidden(body));
    ASSERT_FALSE(hidden(lamp));
    const struct {
        const char* text;
        bool body, lamp;
    } steps[] = {
        {"filter 4 2", false, true},  // only the lamp's category; the body passes it on
        {"filter 4 2", false, true},  // again: nothing changes
        {"filter 4 1", false, false},
        {"filter 0 2", true, true},  // every category
        {"filter 9 1", true, true},  // no part of that category
        {"filter 0 0", false, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        // The text goes to the body alone, so any change on the lamp shows that the body handed
        // the filter to the part on its slot.
        EXPECT_EQ(answer(body, s.text), 1);
        EXPECT_EQ(hidden(body), s.body);
        EXPECT_EQ(hidden(lamp), s.lamp);
    }
}

TEST_F(PartCommands, QueriesAnswerForAPartOnAHolder) {
    GameInstanceNode* body = make(1);
    GameInstanceNode* lamp = make(2);
    GameInstanceNode* shell = make(3);
    install(lamp, body, body, 2);
    // As a percentage this is 56.7, and the query answers 56: the fraction is cut off, not
    // rounded.
    record(lamp)->condition = 0.567f;
    float height = 0.0f;
    SlotBodyQuery onSlot;
    onSlot.slotId = 2;
    SlotBodyQuery missing;
    missing.slotId = 7;
    ResourceRef holder;
    // The text names the lamp and its slot 1. It is a variable of its own because the table keeps
    // a bare pointer to its characters, which must stay valid until the loop has run.
    const std::string lampText = id(lamp) + " 1";
    const struct {
        const char* what;
        ResourceNode* of;
        int code;
        void* out;
        int expected;
    } cases[] = {
        {"kind", lamp, kQueryKind, nullptr, kKindPart},
        {"category", lamp, kQueryCategory, nullptr, 4},
        {"size: 1 + 100 x the second size value", lamp, kQuerySize, &height, 1 + 30},
        {"size without a physics body: the free slots", shell, kQuerySize, nullptr, 2},
        {"condition", lamp, kQueryCondition, nullptr, 56},
        {"free slots", body, kQueryFreeSlots, nullptr, 1},
        {"free slot for the lamp's slot", body, kQueryFreeSlotFor, const_cast<char*>(lampText.c_str()), 1},
        {"the body of slot 2", body, kQuerySlotBody, &onSlot, static_cast<int>(record(body)->mainBody.id())},
        {"a slot the part lacks", body, kQuerySlotBody, &missing, 0},
        {"holder", lamp, kQueryHolder, &holder, static_cast<int>(body->id)},
        {"owner id", lamp, kQueryOwnerId, nullptr, static_cast<int>(body->id)},
        {"part state", lamp, kQueryPartState, nullptr, kPartInstalled},
        {"the slot state of the body: the part on its first holding slot", body, kQuerySlotState, nullptr, static_cast<int>(lamp->id)},
        {"an id past the last", lamp, 74, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(c.of, c.code, c.out), c.expected);
    }
    // The queries wrote these through their out pointers during the loop, so they can be checked
    // only after it. The height is the plain 0.3, where the return value was 1 + 100 x 0.3 = 31.
    EXPECT_NEAR(height, 0.3f, 1e-5f);
    EXPECT_EQ(onSlot.body.node(), record(body)->mainBody.node());
    EXPECT_EQ(missing.body.node(), nullptr);
    EXPECT_EQ(holder.node(), body);
}

}  // namespace
