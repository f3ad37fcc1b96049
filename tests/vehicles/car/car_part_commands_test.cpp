// A car's commands of its parts and looks from its script: the lights, wings, roll bars, linked
// objects and moving slots its parts announce, with forged and stale numbers; the commands a car
// answers as any part; filter, repair and the variables update.
#include "tests/vehicles/car/car_scripts.h"

#include "physics/body/rigid_body.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/shape/physics_shape.h"
#include "resources/resource_node.h"
#include "resources/runtime_nodes.h"
#include "vehicles/car/car_commands.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <memory>

namespace {

// Checks what a car does when its own script sends it commands about lights, roll bars, wings,
// linked objects, moving slots, filtering and repair. Each test gives `start()` the command texts
// and spawns a car. `run()` then sends the text at a given index, with up to three numbers spliced
// in for a, b and c. Those numbers are node ids or record handles, so the tests also send made-up,
// swapped and outdated ones and expect the car's lists to stay as they were. Results are read
// straight from the car's records, and an empty `gWorldLog` shows that the commands were handled
// without reaching the script.
class CarPartCommands : public CarScripts {
protected:
    static ResourceNode* plainNode() { return createRuntimeNode(ResourceRef(), U_TROBJECT, 0, "lamp", nullptr, 0); }
    // Follows the links from the first one until null, so an empty list counts as 0.
    template <class T> static int count(const List& list) {
        int n = 0;
        for (const ListLink* l = list.first(); l; l = l->next()) ++n;
        return n;
    }
    // The script's numbers are signed while ids and handles are unsigned. The cast carries the
    // same 32 bits across, so a handle with its top bit set travels as a negative number.
    static std::int32_t number(std::uint32_t v) { return static_cast<std::int32_t>(v); }
};

TEST_F(CarPartCommands, LightsComeHiddenBlinkOutOfStepAndGoWhenNoFunctionIsLeft) {
    // Command 0 adds and 1 removes. The inner quotes close the script's own string, so it joins
    // the numbers a (the node) and b (the function bits) into the command when it runs.
    start({send("add_light \" + a + \" \" + b + \""), send("rem_light \" + a + \" \" + b + \"")});
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* node = spawnCar();
    CarInstance* car = carIn(node);
    ASSERT_NE(car, nullptr);
    ResourceNode* head = plainNode();
    ResourceNode* inverted = plainNode();
    ResourceNode* horn = plainNode();
    ResourceNode* indicator = plainNode();
    // Two function bits, so that one can be taken away later while the other still holds the
    // light.
    run(node, 0, number(head->id), 0x4 | 0x1);
    run(node, 0, number(inverted->id), 0x40 | 0x2);
    run(node, 0, number(horn->id), 0x8);
    run(node, 0, number(indicator->id), 0x10);
    run(node, 0, 0, 4);
    run(node, 0, 0x7ffffff0, 4);
    ASSERT_EQ(count<CarLight>(car->fx.lights), 4) << "no light for 0 or a number that names nothing";
    // Lights are appended in the order of the commands, so the walk below meets head, inverted,
    // horn and indicator in turn.
    const auto* l = static_cast<const CarLight*>(car->fx.lights.first());
    EXPECT_EQ(l->node.node(), head);
    EXPECT_EQ(l->blinkPeriod, 0.0f);
    EXPECT_EQ(l->onUntil, 0.0f);
    EXPECT_TRUE(head->flags & RIF_INVISIBLE) << "dark until its function lights it";
    EXPECT_FALSE(inverted->flags & RIF_INVISIBLE) << "an inverted light is lit while its functions are off";
    l = static_cast<const CarLight*>(l->next()->next());
    EXPECT_GE(l->blinkPeriod, 0.2f);
    EXPECT_LT(l->blinkPeriod, 0.6f);
    EXPECT_FLOAT_EQ(l->onUntil, l->blinkPeriod * 0.5f);
    l = static_cast<const CarLight*>(l->next());
    // The low four bits of the car's id shift the period: an id of 21 gives 21 & 15 = 5 and so
    // 0.45, and the range over all ids is 0.40 to 0.55.
    EXPECT_FLOAT_EQ(l->blinkPeriod, 0.4f + 0.01f * static_cast<float>(node->id & 15u)) << "out of step with other cars";

    // Taking away one function of two keeps the light as it is.
    head->flags &= ~RIF_INVISIBLE;
    // The node was made visible by hand just above, so hiding it too early would show. Removing
    // 0x1 from 0x5 leaves 0x4 and the light stays; removing 0x4 next leaves nothing, and the
    // record goes.
    run(node, 1, number(head->id), 0x1);
    EXPECT_EQ(count<CarLight>(car->fx.lights), 4);
    EXPECT_FALSE(head->flags & RIF_INVISIBLE);
    run(node, 1, number(head->id), 0x4);
    EXPECT_EQ(count<CarLight>(car->fx.lights), 3);
    EXPECT_TRUE(head->flags & RIF_INVISIBLE);
    // Hidden by hand first, so the check proves that the removal itself makes the node visible
    // again.
    inverted->flags |= RIF_INVISIBLE;
    run(node, 1, number(inverted->id), 0x42);
    EXPECT_FALSE(inverted->flags & RIF_INVISIBLE) << "an inverted light stays lit when it goes";
    run(node, 1, 0x7ffffff0, 0xff);
    EXPECT_EQ(count<CarLight>(car->fx.lights), 2);
    EXPECT_TRUE(gWorldLog.empty());
}

TEST_F(CarPartCommands, RollBarsFillTheTableAndLeaveItByTheirValues) {
    // Commands 0 and 1 name no values and rely on the defaults; 2 and 3 give a wheel pair with
    // stiffness 9000 and damping 400. Removal compares these values, so an add and its remove must
    // carry the same ones.
    start({send("add_rollbar"), send("rem_rollbar"), send("add_rollbar \" + a + \" \" + b + \" 9000.0 400.0"),
           send("rem_rollbar \" + a + \" \" + b + \" 9000.0 400.0")});
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* node = spawnCar();
    CarInstance* car = carIn(node);
    ASSERT_NE(car, nullptr);
    Drivetrain& d = *car->drivetrain;
    // Starts from an empty table whatever the car was built with, so that the indices checked
    // below are the test's own bars.
    d.rollBarCount = 0;
    run(node, 0);
    ASSERT_EQ(d.rollBarCount, 1);
    EXPECT_EQ(d.rollBars[0].wheelA, -1);
    EXPECT_EQ(d.rollBars[0].wheelB, -1);
    EXPECT_EQ(d.rollBars[0].stiffness, 10000.0f);
    EXPECT_EQ(d.rollBars[0].damping, 500.0f);
    run(node, 1);
    EXPECT_EQ(d.rollBarCount, 0) << "the defaults name the same bar";

    // The bars are (0,1), (2,3) and (4,5). Removing the middle one moves the last into index 1, so
    // the order of bars is not kept across a removal.
    run(node, 2, 0, 1);
    run(node, 2, 2, 3);
    run(node, 2, 4, 5);
    run(node, 3, 2, 3);
    ASSERT_EQ(d.rollBarCount, 2);
    EXPECT_EQ(d.rollBars[1].wheelA, 4) << "the last took the middle's place";
    run(node, 3, 7, 7);
    EXPECT_EQ(d.rollBarCount, 2) << "a bar the table lacks";
    // Two bars are already in, so ten more would make twelve. The count must end exactly at the
    // table's capacity.
    for (int i = 0; i < 10; ++i) run(node, 2, i, i + 1);
    EXPECT_EQ(d.rollBarCount, Drivetrain::kRollBars);
    d.rollBarCount = 0;
}

TEST_F(CarPartCommands, WingsLinkedObjectsAndMovingSlotsByHandlesThatStillNameTheirRecords) {
    // Indices 0 and 1 are for wings, 2 and 3 for linked objects, 4 and 5 for moving slots. The
    // linked object's command uses c twice, so both of its ends get the same slot state.
    start({send("add_wing \" + a + \" \" + b + \""), send("rem_wing \" + a + \" \" + b + \""),
           send("add_linked \" + a + \" \" + b + \" \" + c + \" \" + c + \""), send("rem_linked \" + a + \" \" + b + \""),
           send("add_mslot \" + a + \" \" + b + \""), send("rem_mslot \" + a + \" \" + b + \"")});
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* node = spawnCar();
    CarInstance* car = carIn(node);
    ASSERT_NE(car, nullptr);
    // Counted beforehand because the checks are relative: the car may already have wings from its
    // type.
    const int wings = count<CarWing>(car->wings);

    WingDef wing;
    const std::int32_t w = number(wing.handle.of(&wing, WingDef::kHandleKind));
    const std::int32_t body = number(car->physics.id());
    run(node, 0, w, body);
    run(node, 0, 0x7ffffff0, body);
    ASSERT_EQ(count<CarWing>(car->wings), wings + 1) << "a forged wing is refused";
    const auto* added = static_cast<const CarWing*>(car->wings.last());
    EXPECT_EQ(added->wing, &wing);
    EXPECT_EQ(added->body.owner<RigidBody>(), car->chassisBody());
    // A wing is found by wing and body together, so the right wing with body 0 removes nothing.
    run(node, 1, w, 0);
    EXPECT_EQ(count<CarWing>(car->wings), wings + 1) << "another body";
    run(node, 1, w, body);
    EXPECT_EQ(count<CarWing>(car->wings), wings);

    // A slot state on the chassis at both ends of an object; on wheel 2, and on the car.
    auto slot = std::make_unique<SlotState>();
    slot->body.set(car->physics.node());
    const std::int32_t s = number(slot->number.of(slot.get(), SlotState::kHandleKind));
    ResourceNode* object = plainNode();
    // The second number chooses the place: 2 is the wheel's attachment list, -1 the car's own
    // list. One object may be in both, and a removal empties only the place it names.
    run(node, 2, number(object->id), 2, s);
    run(node, 2, number(object->id), -1, s);
    run(node, 2, number(object->id), -1, 0x7ffffff0);
    ASSERT_EQ(count<CarLinkedObject>(car->wheel(2).attachments), 1);
    ASSERT_EQ(count<CarLinkedObject>(car->linkedObjects), 1) << "a forged slot state is refused";
    const auto* linked = static_cast<const CarLinkedObject*>(car->linkedObjects.first());
    EXPECT_EQ(linked->linkA(), slot.get());
    EXPECT_EQ(linked->bodyB.owner<RigidBody>(), car->chassisBody());
    EXPECT_EQ(linked->values[2], 1.0f);
    run(node, 3, number(object->id), 2);
    EXPECT_EQ(count<CarLinkedObject>(car->wheel(2).attachments), 0);
    EXPECT_EQ(count<CarLinkedObject>(car->linkedObjects), 1);

    PartSlot def;
    const std::int32_t q = number(def.number.of(&def, PartSlot::kHandleKind));
    run(node, 4, s, q);
    // Both handles are live here but stand in each other's position, so only the check of their
    // kinds can refuse them.
    run(node, 4, q, s);
    ASSERT_EQ(count<CarMovingSlot>(car->movingSlots), 1) << "handles of the wrong kinds are refused";
    const auto* moving = static_cast<const CarMovingSlot*>(car->movingSlots.first());
    EXPECT_EQ(moving->slot, slot.get());
    EXPECT_EQ(moving->slotDef, &def);
    EXPECT_EQ(moving->control, 0.0f);
    run(node, 5, s, q);
    EXPECT_TRUE(car->movingSlots.isEmpty());

    // A slot state that went leaves the linked object naming nothing, and its number names
    // nothing any more; the object can still be taken off.
    slot.reset();
    EXPECT_EQ(linked->linkA(), nullptr);
    run(node, 4, s, q);
    EXPECT_TRUE(car->movingSlots.isEmpty()) << "a stale number finds nothing";
    // The object is found by its own id and place, not by its slot state, which is why this still
    // works after the state is gone.
    run(node, 3, number(object->id), -1);
    EXPECT_EQ(count<CarLinkedObject>(car->linkedObjects), 0);
    EXPECT_TRUE(gWorldLog.empty());
}

TEST_F(CarPartCommands, PartCommandsRepairFilterAndTheVariablesUpdate) {
    // Index 0 asks for the variables update, 1 to 3 filter, 4 repairs, and 5 to 13 are the
    // commands sent in the closing loop, a forged part number among them.
    start({send("updatevariables"), send("filter 0 2"), send("filter 0 0"), send("filter 9 2"), send("repair"),
           send("texture 0 1"), send("mesh 0"), send("cancel"), send("remove 0 0"), send("install 0 0 0 0 0"),
           send("bigdecal 0,0 0,1,0 0,0,0"), send("paint 1 2"), send("add_part 0x7ffffff0"), send("rem_part 12")});
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* node = spawnCar();
    CarInstance* car = carIn(node);
    ASSERT_NE(car, nullptr);
    run(node, 0);
    EXPECT_TRUE(car->drive.flags & kCarVariablesPending);

    run(node, 2);
    EXPECT_EQ(car->flags & kPartFilterBits, 0u) << "never filtered: nothing to show";
    // Sent twice on purpose: the single show command further down clears it, so the filter is a
    // state and not a count.
    run(node, 1);
    run(node, 1);
    EXPECT_EQ(car->flags & kPartFilterBits, kPartFilteredOut);
    run(node, 3);
    EXPECT_EQ(car->flags & kPartFilterBits, kPartFilteredOut) << "another category";
    run(node, 2);
    EXPECT_EQ(car->flags & kPartFilterBits, 0u);

    // Repair: a wheel moved by damage goes back to its definition.
    CarWheel& w = car->wheel(0);
    const Vector3 mount = w.mount;
    w.mount.x += 0.2f;
    w.state |= kWheelOwnPose;
    w.bent = 0.5f;
    // Values unlike the expected 27 and 1, so a repair that skipped these fields would be noticed.
    car->wheelDrive[0].bearingFriction = 99.0f;
    car->wheelDrive[0].driveValue = 0.0f;
    run(node, 4);
    EXPECT_FLOAT_EQ(w.mount.x, mount.x);
    EXPECT_FLOAT_EQ(w.mount.y, mount.y);
    EXPECT_EQ(w.state & kWheelOwnPose, 0u);
    EXPECT_EQ(w.bent, 0.0f);
    EXPECT_FLOAT_EQ(car->wheelDrive[0].bearingFriction, 27.0f);
    EXPECT_FLOAT_EQ(car->wheelDrive[0].driveValue, 1.0f);
    // The mount has moved back, so both poses must be marked for recomputing.
    EXPECT_EQ(car->drive.flags & (kCarSteeringPoseDirty | kCarWheelPoseDirty), kCarSteeringPoseDirty | kCarWheelPoseDirty);

    // The rest are handled: none reaches the script, whatever they find.
    for (std::size_t i = 5; i < 14; ++i) run(node, i);
    EXPECT_TRUE(gWorldLog.empty());
}

}  // namespace
