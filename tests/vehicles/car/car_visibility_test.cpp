// How much of its look a car's animate step keeps by its size on screen: a car that no view draws
// shows no light change and leaves its wheel poses; one drawn far switches its lights; only a
// near one has its wheels posed. Sounds, skids and smoke go on in every case.
#include "tests/vehicles/car/car_animate_fixture.h"

#include "framework/config_settings.h"
#include "framework/script_api/engine_values.h"
#include "physics/body/rigid_body.h"
#include "resources/resource_types.h"
#include "vehicles/drive/drive_state.h"

namespace {

class CarVisibility : public CarAnimateTest {
protected:
    void TearDown() override {
        engineSettings().objectDetail = detail_;
        engineSettings().objectDetailAmp = amp_;
        engineValues().timeOfDay = 12 * 3600;
        CarAnimateTest::TearDown();
    }
    float detail_ = engineSettings().objectDetail, amp_ = engineSettings().objectDetailAmp;
};

TEST_F(CarVisibility, AnUnseenCarSkipsItsLightsAFarOneItsWheelPosesAndEveryOneIsHeard) {
    ASSERT_NE(dressSurface(), nullptr);
    // Objects below 0.1 of the screen are not drawn.
    engineSettings().objectDetail = 0.2f;
    engineSettings().objectDetailAmp = 2.0f;
    const float radius = car_->chassisBody()->geometry()->boundingRadius;
    ASSERT_GT(radius, 0.0f);
    const ResourceRef lampType = effectType(false);
    ResourceRef lamp;
    lamp.create(scene::refTo(s.world), lampType, "head");
    addCarLight(car_, lamp, 4, 0.0f, 0.0f, 0.0f);
    RigidBody* wheel = PhysicsRef::bodyOf(car_->wheel(0).wheelBody);
    ASSERT_NE(wheel, nullptr);
    ASSERT_NE(wheel->attachment, nullptr);
    const Vector3 posed = wheel->attachment->offset;

    struct Case {
        const char* name;
        float size;  // what the views asked of the car's node
        bool lit, posed;
    } cases[] = {
        {"not reached by any view", 0.0f, false, false},
        {"at the threshold", 0.1f, false, false},
        // Drawn, but the wheels would be below the threshold: size / radius x 2 <= 0.1.
        {"far", 0.05f * radius, true, false},
        {"near", 1.0f, true, true},
    };
    // "far" is drawn only when the chassis is more than 2 m round.
    ASSERT_GT(0.05f * radius, 0.1f) << radius;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        awake();
        inView(c.size);
        engineValues().timeOfDay = 23 * 3600;
        car_->drive.engineSpeed = 2.0f * car_->drivetrain->idleSpeed;
        car_->drive.flags |= kCarEngineRunning;
        car_->fx.headLight = 0.0f;
        lamp.setFlags(RIF_INVISIBLE);
        // The wheel moved by hand and marked for posing again.
        wheel->attachment->offset = Vector3{posed.x, posed.y + 0.5f, posed.z};
        car_->drive.flags |= kCarWheelPoseDirty;
        slip(1.2f);
        const auto heard = animate(0.05f);
        EXPECT_EQ((lamp.node()->flags & RIF_INVISIBLE) == 0, c.lit) << "the head lamp by night";
        EXPECT_EQ(car_->fx.headLight, c.lit ? 1.0f : 0.0f);
        EXPECT_EQ((car_->drive.flags & kCarWheelPoseDirty) == 0, c.posed);
        EXPECT_EQ(std::abs(wheel->attachment->offset.y - posed.y) < 0.1f, c.posed) << "the wheel back in its pose";
        EXPECT_EQ(heard.count(down_), 1u) << "the engine, idling";
        EXPECT_EQ(heard.count(skid_), 1u) << "the skid";
        EXPECT_NE(car_->fx.wheels[0].smoke.node(), nullptr) << "the smoke";
        EXPECT_NE(car_->fx.wheels[0].marks.node(), nullptr) << "the marks";
    }
    delete lamp.node();
}

}  // namespace
