// The engine a car runs on once its parts are in: the engine model of the engine part's script,
// or of the car's own script when the car has no engine slot, and the torque modulators that leave
// with the part that made them.
#include "tests/vehicles/car/car_scripts.h"

#include "physics/shape/physics_shape.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/engine/dyno_engine.h"
#include "vm/objects/field_api.h"

namespace {

class CarEngine : public CarScripts {
protected:
    // The car's class keeps a DynoData with an engine model; so does an engine part's.
    void start(const std::string& definition) {
        // Registered before EngineBlock and the car's class, since both name it as a field's type.
        addType("DynoData", contentSource("DynoData"));
        engineType_ = addType("EngineBlock", "class EngineBlock extends GameType {\n"
                                             "  DynoData dynodata;\n"
                                             "  EngineBlock(int id) { dynodata = new DynoData(); dynodata.newNative(); }\n"
                                             "}\n");
        CarScripts::start({"dynodata = new DynoData(); dynodata.newNative();",
                           "World.log(\"buck \" + setBuck(a, 0, 1.0, 0.5, 0.01, 0.5));"},
                          definition, "  DynoData dynodata;\n  void addpart(GameRef p) { }\n  void rempart(GameRef p) { }\n");
        ASSERT_FALSE(HasFatalFailure());
        node_ = spawnCar();
        car_ = carIn(node_);
        ASSERT_NE(car_, nullptr);
        type_ = dynamic_cast<CarType*>(partOf(refTo(node_)).type);
        ASSERT_NE(type_, nullptr);
    }
    // The engine model handle in a script object's "dynodata".
    static Handle engineOf(ResourceNode* n) {
        // The script field holds the native model's handle as an integer, the same value the
        // drivetrain stores in dyno.
        Instance* dyno = vm_get_instance_field(scriptOf(n), "dynodata", "LDynoData;");
        return static_cast<Handle>(vm_get_int_field(dyno, "ptr"));
    }
    static ResourceRef refOf(ResourceNode* n) {
        ResourceRef r;
        r.set(n);
        return r;
    }

    GameInstanceNode* node_ = nullptr;
    CarInstance* car_ = nullptr;
    CarType* type_ = nullptr;
    std::uint32_t engineType_ = 0;
};

TEST_F(CarEngine, APartOnTheEngineSlotBringsItsEngineModelAndTakesItAway) {
    // The slot's last number, 401, is the id by which it is looked up below.
    start(carText(std::string(kSeatsAndCameras) + "slot 0 0.5 -1.5  0 0 0  401\n"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(car_->ownDrivetrain) << "a car with slots works on its own drivetrain";
    // The car now has a model of its own, so the zero expected after the spare is added also shows
    // that a car with an engine slot does not fall back on it.
    run(node_, 0);
    GameInstanceNode* block = spawn(engineType_, "engine");
    GameInstanceNode* other = spawn(engineType_, "spare");
    ASSERT_NE(engineOf(block), 0u);
    ASSERT_NE(DynoEngine::fromHandle(engineOf(block)), nullptr);
    SlotState* slot = type_->findSlotInstance(car_, 401);
    ASSERT_NE(slot, nullptr);
    // The test seats the block by hand, because addPart is called directly here and not through an
    // installation.
    slot->part.set(block);

    type_->addPart(car_, refOf(other));
    EXPECT_EQ(car_->drivetrain->dyno, 0u) << "a part beside the engine slot brings no engine";
    type_->addPart(car_, refOf(block));
    EXPECT_EQ(car_->drivetrain->dyno, engineOf(block));
    EXPECT_EQ(car_->drivetrain->dynoEngine(), DynoEngine::fromHandle(engineOf(block)));
    EXPECT_EQ(car_->dynoScript.node(), block);
    EXPECT_TRUE(car_->drive.flags & kCarEngineRunning);
    // Cars without their own drivetrain work on the type's record, so a handle stored there would
    // reach them too.
    EXPECT_EQ(type_->drivetrain->dyno, 0u) << "the type's own record keeps none";

    type_->removePart(car_, refOf(block));
    EXPECT_EQ(car_->drivetrain->dyno, 0u);
    EXPECT_FALSE(car_->drive.flags & kCarEngineRunning);
}

TEST_F(CarEngine, WithoutAnEngineSlotTheCarsOwnEngineModelRunsIt) {
    start(carText(kSeatsAndCameras));
    ASSERT_FALSE(HasFatalFailure());
    // The car's own drivetrain, so that the binding stays with this car.
    car_->ownDrivetrain.reset(car_->drivetrain->clone());
    // The car works through this plain pointer, so it must be moved to the clone or the binding
    // would still go into the shared record.
    car_->drivetrain = car_->ownDrivetrain.get();
    GameInstanceNode* part = spawn(engineType_, "mirror");
    type_->addPart(car_, refOf(part));
    EXPECT_EQ(car_->drivetrain->dyno, 0u) << "the car's script has made no engine yet";
    run(node_, 0);
    type_->addPart(car_, refOf(part));
    EXPECT_EQ(car_->drivetrain->dyno, engineOf(node_)) << "the car's, not the part's";
    // Makes the check above meaningful: with equal handles it could not tell whose model was
    // taken.
    EXPECT_NE(engineOf(node_), engineOf(part));
}

TEST_F(CarEngine, TorqueModulatorsLeaveWithThePartThatMadeThem) {
    start(carText(kSeatsAndCameras));
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* a = spawn(engineType_, "a");
    GameInstanceNode* b = spawn(engineType_, "b");
    type_->addPart(car_, refOf(a));
    type_->addPart(car_, refOf(b));
    // Made in the order a, b, a, so removing a must take entries from both sides of b.
    run(node_, 1, static_cast<std::int32_t>(a->id));
    run(node_, 1, static_cast<std::int32_t>(b->id));
    run(node_, 1, static_cast<std::int32_t>(a->id));
    ASSERT_EQ(car_->torqueModulators.list.size(), 3u);
    type_->removePart(car_, refOf(a));
    ASSERT_EQ(car_->torqueModulators.list.size(), 1u);
    EXPECT_EQ(car_->torqueModulators.list[0].id, static_cast<std::int32_t>(b->id));
    // The entry moves from index 1 to 0 but keeps handle 2, so code that holds a handle must not
    // treat it as a position in the list.
    EXPECT_EQ(car_->torqueModulators.handles[0], 2) << "the other keeps its handle";
}

}  // namespace
