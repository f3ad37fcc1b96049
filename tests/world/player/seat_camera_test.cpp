// A player with a camera takes a car's seat: the car sends the camera after its chassis from the
// seat's place (its look-at point, the point it follows at its distance, the camera's own mount
// point and the seat's field of view), and the camera ends up there; with several occupants of
// whom only some brought a camera, that camera chases from behind the chassis instead.
#include "tests/vehicles/types/type_fixture.h"

#include "framework/world/events.h"
#include "physics/body/rigid_body.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/shape/collision_geometry.h"
#include "tests/vehicles/car/car_text.h"
#include "vehicles/car/car_instance.h"
#include "world/player/camera_type.h"
#include "world/player/player_type.h"

#include <cmath>
#include <string>

namespace {

enum : std::uint32_t { kPlainCar = 1, kCameraCar, kTwoSeatCar, kPlayer, kCamera };

class SeatCamera : public VehicleTypeTest {
protected:
    void SetUp() override {
        VehicleTypeTest::SetUp();
        registerPlayerType();
        registerCameraType();
        s.floor(0.0f, 300.0f);
        define(carText(), kPlainCar, "car");
        // Field of view 80; followed point 1 m up, 2 m behind; looks 3 m ahead; mount point 6 m
        // behind the camera and 2 m below it; distance 5 (times the distance setting).
        define(carText("driver 0 1\next_camera 80 0,1,2 0,0,-3 0,-2,-6 5\n"), kCameraCar, "car");
        define(carText("driver 0 1\ncontroller 1 0\n"), kTwoSeatCar, "car");
        addNode(kPlayer, U_TGAME, "native player\n");
        addNode(kCamera, U_TGAME, "native camera\n");
        ASSERT_NE(loadType<CarType>(kPlainCar), nullptr);
    }
    void TearDown() override {
        for (const ResourceRef& r : listed_) {
            gameWorld().removeFromList(r, kWantsControl);
            gameWorld().removeFromList(r, kWantsDrive);
        }
        listed_.clear();
        VehicleTypeTest::TearDown();
        registerCameraType(false);
        registerPlayerType(false);
    }

    ResourceRef made(const char* params, std::uint32_t local) {
        GameInstanceNode* n = spawn(params, local);
        EXPECT_NE(n, nullptr);
        if (n) scene::Scene::file(n);
        return scene::refTo(n);
    }
    void listed(const ResourceRef& r) {
        gameWorld().addToList(r, kWantsControl);
        gameWorld().addToList(r, kWantsDrive);
        listed_.push_back(r);
    }
    static void tell(const ResourceRef& to, const std::string& text) {
        gameWorld().sendEvent(to, ResourceRef(), kEventText, EventParam::ofText(text.c_str()), nullptr);
    }
    static std::string id(const ResourceRef& r) { return std::to_string(r.id()); }
    template <class T> static T* native(const ResourceRef& r) {
        auto* n = static_cast<GameInstanceNode*>(r.node());
        return n ? static_cast<T*>(n->payload.nativeInstance) : nullptr;
    }
    // A player that took the car's driver seat with a camera of its own, which stands 10 m off.
    CameraInstance* seated(const ResourceRef& car) {
        player = made("", kPlayer);
        camera = made("0,3,12,0,0,0,16", kCamera);
        listed(camera);
        tell(player, "camera " + id(camera));
        tell(player, "controllable " + id(car));
        return native<CameraInstance>(camera);
    }
    static void expectVector(const Vector3& v, const Vector3& expected, const char* what) {
        EXPECT_NEAR(v.x, expected.x, 1e-5f) << what;
        EXPECT_NEAR(v.y, expected.y, 1e-5f) << what;
        EXPECT_NEAR(v.z, expected.z, 1e-5f) << what;
    }

    ResourceRef player, camera;
    std::vector<ResourceRef> listed_;
};

TEST_F(SeatCamera, TheOccupantsCameraTakesTheSeatsPlaceAndFieldOfView) {
    for (std::uint32_t local : {kPlainCar, kCameraCar}) {
        SCOPED_TRACE(local == kPlainCar ? "a seat without camera data" : "a seat with its camera data");
        const ResourceRef car = made(local == kPlainCar ? "0,0.25,0,0,0,0" : "20,0.25,0,0,0,0", local);
        CarInstance* c = native<CarInstance>(car);
        ASSERT_NE(c, nullptr);
        CameraInstance* k = seated(car);
        ASSERT_NE(k, nullptr);
        ASSERT_EQ(c->seats[0].occupantCamera.node(), camera.node());
        CarType& type = *loadType<CarType>(local);
        const DriverSeat& seat = type.seats[0];
        EXPECT_EQ(k->lookTarget.node(), c->chassisNode.node());
        EXPECT_EQ(k->moveTarget.node(), c->chassisNode.node());
        expectVector(k->lookOffset, seat.lookAt, "looks at");
        expectVector(k->moveOffset, seat.externalVector, "follows");
        expectVector(k->mountPoint, seat.cameraOffset, "by its mount point");
        EXPECT_FLOAT_EQ(k->distance, seat.cameraDistance);
        EXPECT_FLOAT_EQ(k->aovTarget, std::min(seat.fieldOfView, 120.0f));
        if (local == kPlainCar) {
            // What a seat gets without camera data: the car type's camera settings.
            expectVector(seat.lookAt, Vector3{0.0f, 0.0f, -type.cameraLookAhead}, "default look");
            expectVector(seat.cameraOffset, Vector3{0.0f, -(type.cameraGoAbove + 1.0f), -(type.cameraGoBehind + 10.0f)},
                         "default mount");
            EXPECT_FLOAT_EQ(seat.fieldOfView, 100.0f);
        } else {
            expectVector(seat.externalVector, Vector3{0.0f, 1.0f, 2.0f}, "the data's");
            EXPECT_FLOAT_EQ(seat.fieldOfView, 80.0f * type.cameraFovFactor);
        }
    }
}

// The camera ends up where the seat puts it: its mount point at the seat's distance from the
// followed point of the chassis, looking at the point ahead of the car.
TEST_F(SeatCamera, TheCameraSettlesBehindTheCarAtTheSeatsDistance) {
    const ResourceRef car = made("0,0.25,0,0,0,0", kCameraCar);
    CarInstance* c = native<CarInstance>(car);
    ASSERT_NE(c, nullptr);
    // The distance setting of the test's world is 0: the seat's distance is set here.
    DriverSeat& seat = loadType<CarType>(kCameraCar)->seats[0];
    seat.cameraDistance = 4.0f;
    CameraInstance* k = seated(car);
    ASSERT_NE(k, nullptr);
    ASSERT_FLOAT_EQ(k->distance, 4.0f);
    RigidBody* body = PhysicsRef::bodyOf(k->body);
    ASSERT_NE(body, nullptr);
    for (int i = 0; i < 600; ++i) {
        gameWorld().controlObject(scene::kStep, camera);
        scene::Scene::frame();
    }
    const RigidBody* chassis = c->chassisBody();
    Vector3 follow, mount, look;
    chassis->localToWorld(&seat.externalVector, follow);
    body->localToWorld(&seat.cameraOffset, mount);
    const float dx = mount.x - follow.x, dy = mount.y - follow.y, dz = mount.z - follow.z;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 4.0f, 0.5f) << "the mount point at the seat's distance";
    const Vector3& p = body->currentState().position;
    EXPECT_GT(p.z, chassis->currentState().position.z + 2.0f) << "behind the car";
    EXPECT_GT(p.y, chassis->currentState().position.y + 1.0f) << "above it";
    // Aimed at the look-at point 3 m ahead of the car.
    chassis->localToWorld(&seat.lookAt, look);
    Vector3 facing;
    facing.rotate(body->currentState().rotation, Vector3{0.0f, 0.0f, -1.0f});
    const Vector3 to{look.x - p.x, look.y - p.y, look.z - p.z};
    const float length = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
    EXPECT_GT((facing.x * to.x + facing.y * to.y + facing.z * to.z) / length, 0.95f);
}

// A second occupant without a camera: the one camera in the car chases the chassis from behind,
// by the chassis's height and the type's go-behind setting; an occupant without a camera is sent
// nothing.
TEST_F(SeatCamera, WithOccupantsOfWhomOnlySomeHaveACameraThatCameraChasesFromBehind) {
    const ResourceRef car = made("0,0.25,0,0,0,0", kTwoSeatCar);
    CarInstance* c = native<CarInstance>(car);
    ASSERT_NE(c, nullptr);
    CameraInstance* k = seated(car);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(c->mixedSeats, 0);
    const ResourceRef other = made("", kPlayer);
    tell(car, "activate " + id(other) + " 0 0");
    ASSERT_EQ(c->seats[1].occupant.node(), other.node());
    EXPECT_EQ(c->mixedSeats, 1);
    EXPECT_EQ(c->cameraSeat, 0);
    const CarType& type = *loadType<CarType>(kTwoSeatCar);
    // The chassis's second size: its half height, with the geometry's margin when it is a mesh.
    const CollisionGeometry* g = c->chassisBody()->geometry();
    const float h = g->kind == kGeometryBox ? g->dimension2 : g->halfExtents.y;
    EXPECT_NEAR(h, 0.3f, 0.02f);
    EXPECT_EQ(k->lookTarget.node(), c->chassisNode.node());
    expectVector(k->lookOffset, Vector3{0.0f, 0.0f, -20.0f}, "looks far ahead");
    expectVector(k->moveOffset, Vector3{0.0f, 0.0f, 0.0f}, "follows the chassis");
    expectVector(k->mountPoint, Vector3{0.0f, -(0.1f * h + 1.0f), -(h + type.cameraGoBehind)}, "from behind");
    EXPECT_FLOAT_EQ(k->distance, 0.01f);
    EXPECT_FLOAT_EQ(k->aovTarget, 100.0f);
}

}  // namespace
