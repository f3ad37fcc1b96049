// The default data's car as the game makes it: its stock parts made from their game types in
// "cars.rpk" and installed on it as it is created, every one on its own slot.
#include "tests/vehicles/parts/part_fixture.h"

#include "tools/content_writer.h"

#include <set>

namespace {

class DefaultCarParts : public PartTest {
protected:
    void SetUp() override {
        PartTest::SetUp();
        std::string error;
        ASSERT_TRUE(writeDataFolder(VELMORA_CONTENT_DIR, ".", &error)) << error;
        writePack();
    }
};

TEST_F(DefaultCarParts, EveryStockPartGoesOntoASlotOfTheCompact) {
    ResourceRef carType;
    carType.bindTyped(resourceEngine().idOf("cars.rpk", 401), U_TGAME);
    GameInstanceNode* car = createGameInstanceNode(scene::refTo(s.world), carType, "0,0,0,0,0,0", "compact");
    ASSERT_NE(record(car), nullptr);
    std::vector<GameInstanceNode*> parts;
    for (ResourceNode* n = car->firstChild(); n; n = n->nextSibling())
        if (auto* o = dynamic_cast<GameInstanceNode*>(n); o && record(o)) parts.push_back(o);
    ASSERT_EQ(parts.size(), 19u) << "one for each stock part line";

    PartInstance* c = record(car);
    std::set<int> taken;
    for (GameInstanceNode* part : parts) {
        PartInstance* p = record(part);
        ASSERT_EQ(p->slotCount(), 1);
        EXPECT_EQ(p->partState, kPartInstalled) << part->id;
        const SlotState& own = p->slot(0);
        EXPECT_EQ(own.part.node(), car);
        EXPECT_TRUE(taken.insert(own.otherSlot).second) << "slot " << own.otherSlot << " twice";
        // Wheels wait on their four bolts; the rest hang on the car, and it is their holder.
        const bool wheel = own.otherSlot >= 1 && own.otherSlot <= 4;
        EXPECT_EQ(own.flags, wheel ? kSlotPending : kSlotHangs) << "slot " << own.otherSlot;
        EXPECT_EQ(p->holder.node(), wheel ? part : car);
        EXPECT_EQ(compoundOf(part)->parent == compoundOf(car), !wheel);
    }
    EXPECT_EQ(taken.size(), 19u);
    EXPECT_EQ(c->installedCount, 15);
    EXPECT_EQ(typeOf(car)->getInfo(c, kQueryFreeSlots, nullptr), 4) << "the wheel slots count as free until bolted";
    EXPECT_EQ(errorLog(), "");
}

}  // namespace
