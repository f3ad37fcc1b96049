// The hubs of wheels hung on a linkage: about a steering axis the hub turns about that axis, not
// about the vertical; on a hub link the link keeps its length; on a solid axle both wheels stand
// square to the axle, which tilts as one wheel rises.
#include "tests/vehicles/types/type_fixture.h"

#include "physics/body/rigid_body.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "physics/shape/physics_shape.h"
#include "tests/vehicles/car/car_text.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/drive/car_step.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/parts/part_local.h"

#include <cmath>
#include <string>

namespace {

class CarLinkage : public VehicleTypeTest {
protected:
    void SetUp() override {
        VehicleTypeTest::SetUp();
        s.floor(0.0f, 300.0f);
    }
    // A car of two steered front wheels, the second (at -x) hung on the linkage given.
    CarInstance* make(const std::string& linkage) {
        car(carText("driver 0 1\nwheelbones\n" + linkage, 2));
        GameInstanceNode* o = spawn("0,0.25,0,0,0,0");
        CarInstance* c = o ? static_cast<CarInstance*>(o->payload.nativeInstance) : nullptr;
        if (c) {
            EXPECT_NE(c->wheel(1).hubBody.node(), nullptr);
        }
        return c;
    }
    static void steer(CarInstance* c, float input) {
        c->drive.steerInput = input;
        applySteering(c->drive, *c->drivetrain, c->wheelDrive.get(), c->bodies());
        CarType::placeWheelBodies(c);
    }
    static const BodyAttachment& hubOf(const CarInstance* c) {
        return *parts::bodyOf(c->wheel(1).hubBody)->attachment;
    }
    // The wheel's centre below its mount, as the strut holds it.
    static Vector3 centre(const CarInstance* c, int wheel = 1) {
        const CarWheel& w = c->wheel(wheel);
        const WheelSuspension* e = w.element();
        return vec::madd(w.mount, vec::column(w.rotation, 1), w.radius - std::fmin(e->length, e->maxLength));
    }
};

TEST_F(CarLinkage, AboutASteeringAxisTheHubTurnsAboutThatAxis) {
    // Axis tilted toward the car's middle, through a point 0.25 m above the wheel's centre.
    CarInstance* c = make("hub 0  0 0.1 0  0.3 1 0  0.05 0.25 0\n");
    ASSERT_NE(c, nullptr);
    steer(c, 0.0f);
    const Matrix34 straight = hubOf(c).matrix;
    steer(c, 0.6f);
    ASSERT_GT(std::fabs(c->wheelDrive[1].steerAngle), 0.2f);
    Matrix34 turn, back;
    back.setTranspose(straight);
    turn.setProduct(hubOf(c).matrix, back);
    Vector3 w = centre(c);
    w.y += 0.1f;
    const Vector3 axis = vec::unit(vec::sub(c->wheel(1).hubPoint, w));
    EXPECT_LT(vec::length(vec::sub(vec::rotate(turn, axis), axis)), 1e-3f) << "the axis stays";
    const Vector3 up{0.0f, 1.0f, 0.0f};
    EXPECT_GT(vec::length(vec::sub(vec::rotate(turn, up), up)), 0.02f) << "not a turn about the vertical";
}

TEST_F(CarLinkage, OnAHubLinkTheLinkKeepsItsLength) {
    // A 0.3 m link from the hub's second point (0.3 m inboard of its first) to a point above.
    CarInstance* c = make("hub 0.3  0 0.1 0  0.3 0.1 0  0.3 0.3 0\n");
    ASSERT_NE(c, nullptr);
    steer(c, 0.0f);
    const BodyAttachment& hub = hubOf(c);
    const CarWheel& w = c->wheel(1);
    const Vector3 end = vec::add(hub.offset, vec::rotate(hub.matrix, w.hubVectors[1]));
    EXPECT_NEAR(vec::length(vec::sub(end, w.hubPoint)), 0.3f, 1e-3f);
    EXPECT_GT(vec::length(vec::sub(vec::rotate(hub.matrix, Vector3{0.0f, 1.0f, 0.0f}), Vector3{0.0f, 1.0f, 0.0f})), 0.01f)
        << "the link tilts the hub";
}

// Both front wheels (1.44 m apart) on one axle of that length, as setOppWheel and setHub give it.
TEST_F(CarLinkage, OnASolidAxleBothWheelsStandSquareToTheAxleAsItTilts) {
    std::string text = carText("driver 0 1\nwheelbones\n", 2);
    const std::size_t first = text.find("wheel 0.72 0.3 -1.25");
    ASSERT_NE(first, std::string::npos);
    text.insert(text.find('\n', first) + 1, "wheelbones\n");
    car(text);
    GameInstanceNode* o = spawn("0,0.25,0,0,0,0");
    CarInstance* c = o ? static_cast<CarInstance*>(o->payload.nativeInstance) : nullptr;
    ASSERT_NE(c, nullptr);
    const float track = 1.44f;
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(parts::bodyOf(c->wheel(i).hubBody), nullptr) << i;
        c->wheel(i).linkedWheel = &c->wheel(1 - i);
        c->wheel(i).hubLength = track;
    }
    const auto hub = [&](int i) -> const BodyAttachment& { return *parts::bodyOf(c->wheel(i).hubBody)->attachment; };
    const Vector3 up{0.0f, 1.0f, 0.0f};

    steer(c, 0.0f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_LT(vec::length(vec::sub(hub(i).offset, centre(c, i))), 1e-4f) << "wheel " << i << " on its mount";
        EXPECT_LT(vec::length(vec::sub(vec::column(hub(i).matrix, 1), up)), 1e-4f) << "wheel " << i << " upright";
    }

    // Wheel 1 raised: its strut shorter by dh.
    const float dh = 0.1f;
    WheelSuspension* e = c->wheel(1).element();
    e->length = std::fmin(e->length, e->maxLength) - dh;
    CarType::placeWheelBodies(c);
    const Vector3 axle = vec::sub(hub(1).offset, hub(0).offset);
    EXPECT_NEAR(vec::length(axle), track, 1e-4f) << "the axle keeps its length";
    EXPECT_NEAR(std::atan2(axle.y, std::hypot(axle.x, axle.z)), std::atan(dh / track), 1e-4f) << "the tilt";
    const Vector3 along = vec::unit(axle);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(std::fabs(vec::dot(vec::column(hub(i).matrix, 0), along)), 1.0f, 1e-4f) << "wheel " << i << " spins about the axle";
        EXPECT_NEAR(vec::dot(vec::column(hub(i).matrix, 1), along), 0.0f, 1e-4f) << "wheel " << i << " square to it";
        EXPECT_GT(vec::column(hub(i).matrix, 1).y, 0.99f) << "wheel " << i << " not on its side";
    }
}

}  // namespace
