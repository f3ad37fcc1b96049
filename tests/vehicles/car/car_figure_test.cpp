// The driver figure in a seat: its head on the seat camera, and the chains that bend it onto the
// pedals and the steering wheel, made only where the seat and the car have what they bend onto.
#include "tests/vehicles/car/car_animate_fixture.h"

#include "tools/bone_writer.h"

namespace {

class DriverFigure : public CarAnimateTest {
protected:
    CarType* carType() override { return car(carText("camera 0.3 1.0 -0.2 0 0 0 70\ndriver 0 1\n")); }

    // A figure whose skeleton has the limbs the chains end on.
    ResourceRef figure() {
        const char* const names[][2] = {
            {"Bip01", ""},           {"Bip01 Spine", "Bip01"},         {"Bip01 Neck", "Bip01 Spine"},
            {"Bip01 Head", "Bip01 Neck"}, {"Bip01 L Thigh", "Bip01"},  {"Bip01 L Foot", "Bip01 L Thigh"},
            {"Bip01 R Thigh", "Bip01"},   {"Bip01 R Foot", "Bip01 R Thigh"}, {"Bip01 L Arm", "Bip01 Spine"},
            {"Bip01 L Hand", "Bip01 L Arm"}, {"Bip01 R Arm", "Bip01 Spine"}, {"Bip01 R Hand", "Bip01 R Arm"},
        };
        std::vector<BoneText> bones;
        for (const auto& n : names) {
            BoneText b{n[0], -1};
            for (std::size_t i = 0; i < bones.size(); ++i)
                if (bones[i].name == n[1]) b.value = static_cast<int>(i);
            b.rows[3][1] = 1;
            bones.push_back(b);
        }
        writeWholeFile("figure.txt", skeletonText(bones));
        const std::string text = "skeleton figure.txt\r\n";
        void* block = memAlloc(static_cast<std::ptrdiff_t>(text.size() + 1));
        std::memcpy(block, text.c_str(), text.size() + 1);
        ResourceNode* type = createRuntimeNode(ResourceRef(), U_TROBJECT, 0, "figure", block, text.size() + 1);
        type->use(0x80000000, 1000.0f, 0.0f);
        ResourceRef t, f;
        t.set(type);
        f.create(scene::refTo(s.world), t, "driver");
        return f;
    }
    RenderInstance* instance() {
        return dynamic_cast<RenderInstance*>(car_->seats[0].figure.fetch(0x80000000u, 1.0f, 0.0f, 0.0f));
    }
    // The child the figure's bone hangs on, or null.
    ResourceNode* hungOn(const char* bone) {
        ResourceRef child;
        Matrix44 m;
        if (!RenderRef::getBoneMatrix(car_->seats[0].figure, RenderRef::getBoneId(car_->seats[0].figure, bone), &child, &m))
            return nullptr;
        return child.node();
    }
};

TEST_F(DriverFigure, TheHeadHangsOnTheSeatCameraAndTheChainsBendOntoWhatTheCarHas) {
    ASSERT_EQ(car_->drivetrain->cameraCount, 1);
    ASSERT_NE(car_->cameras[0].node(), nullptr);
    car_->seats[0].figure = figure();
    ASSERT_NE(instance(), nullptr);
    // The car's body render object, whose bones the limbs are bent onto.
    car_->renderObjects[0].create(scene::refTo(s.world), effectType(false), "part_r_o");

    // A seat whose camera index is negative places nothing and makes no chain.
    type_->seats[0].cameras[0] = -1;
    type_->buildDriverFigure(car_, 0);
    EXPECT_EQ(hungOn("Bip01 Head"), nullptr);
    for (int c : car_->fx.figures[0].chains) EXPECT_EQ(c, -1);

    // Seated: the head on the camera, the body at the seat pose; head and feet chains, and no hand
    // chains in a car without a steering body.
    type_->seats[0].cameras[0] = 0;
    type_->buildDriverFigure(car_, 0);
    EXPECT_EQ(hungOn("Bip01 Head"), car_->cameras[0].node());
    EXPECT_EQ(hungOn("Bip01"), car_->cameras[0].node());
    const SeatFigure& f = car_->fx.figures[0];
    for (int i : {kIkHead, kIkLeftFoot, kIkRightFoot}) {
        EXPECT_GE(f.chains[i], 0) << i;
        EXPECT_NE(f.targets[i], nullptr) << i;
    }
    for (int i : {kIkLeftHand, kIkRightHand, kIkLeftShifter, kIkRightShifter}) EXPECT_EQ(f.chains[i], -1) << i;
    EXPECT_EQ(instance()->activeTargets.size(), 3u);
    // The left foot's target: the body's "lfbone", on the car's main body at the first pedal.
    const IkTarget* foot = f.targets[kIkLeftFoot];
    ASSERT_NE(foot, nullptr);
    EXPECT_EQ(foot->target.node(), car_->renderObjects[0].node());
    EXPECT_EQ(foot->boneId, RenderRef::getBoneId(car_->renderObjects[0], "lfbone"));
    ResourceRef on;
    Matrix44 m;
    ASSERT_EQ(RenderRef::getBoneMatrix(car_->renderObjects[0], foot->boneId, &on, &m), 1);
    EXPECT_EQ(on.node(), car_->mainBody.node());
    EXPECT_NEAR(m.at(3, 2), car_->drivetrain->poseTargets[kPoseFirstPedal].position.z * 10.0f, 1e-3f);

    // Removed: the targets let go and the figure is off its place.
    type_->removeDriverFigure(car_, 0);
    EXPECT_TRUE(instance()->activeTargets.empty());
    for (IkTarget* t : f.targets) EXPECT_EQ(t, nullptr);
    EXPECT_EQ(hungOn("bone00"), nullptr);
}

// The driver's camera looks where the car is steered: half the wheels' angle ahead, and back
// over the shoulder in reverse, eased in over frames.
TEST_F(DriverFigure, TheDriversCameraLooksIntoTheTurn) {
    const float theta = 0.62f;  // full steer
    const struct {
        float ratio, yaw;
    } cases[] = {{3.45f, 0.5f * theta}, {-3.45f, 3.14159265f - 0.5f * theta}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        car_->drive.steerInput = 1.0f;
        car_->drive.gearRatio = c.ratio;
        for (int i = 0; i < 60; ++i) {
            awake();
            animate(0.05f);
        }
        const ResourceRef& camera = car_->cameras[0];
        Matrix44 m;
        ASSERT_EQ(RenderRef::getBoneMatrix(camera, RenderRef::getBoneId(camera, "bone00"), nullptr, &m), 1);
        Matrix34 r;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) r.at(i, k) = m.at(k, i);
        Matrix34 tilt, turn;
        tilt.fromYpr(Ypr{0.0f, 0.1f, 0.0f});
        turn.setProduct(r, tilt);  // the fixed downward tilt taken off
        Ypr ypr;
        ypr.fromMatrix(turn);
        EXPECT_NEAR(std::remainder(ypr.y - c.yaw, 2 * 3.14159265f), 0.0f, 0.01f);
    }
}

// A car with a steering wheel, whose figure grips it.
class SteeredFigure : public DriverFigure {
protected:
    CarType* carType() override {
        return car(carText("camera 0.3 1.0 -0.2 0 0 0 70\ndriver 0 1\nsteering 0.3 0.85 -0.45  0 0.6 0  2 box 0.15 0.15 0.04\n"));
    }
    void SetUp() override {
        DriverFigure::SetUp();
        car_->seats[0].figure = figure();
        car_->renderObjects[0].create(scene::refTo(s.world), effectType(false), "part_r_o");
    }
    bool gripped() const {
        for (int c : car_->fx.figures[0].chains)
            if (c < 0) return false;
        return true;
    }
};

// A repair puts the steering wheel a blow moved back where its entry has it, and bends the driver
// onto the controls again.
TEST_F(SteeredFigure, ARepairPutsTheSteeringWheelBackAndTheDriverOnIt) {
    RigidBody* steer = car_->steerBody.owner<RigidBody>();
    ASSERT_NE(steer, nullptr);
    ASSERT_NE(steer->attachment, nullptr);
    const Vector3 home = steer->attachment->offset;
    const Matrix34 turn = steer->attachment->matrix;
    steer->attachment->offset = vec::add(home, Vector3{0.04f, -0.06f, 0.1f});
    steer->attachment->matrix.fromYpr(Ypr{0.3f, 0.2f, 0.0f});
    steer->attachment->rotation.fromMatrix(steer->attachment->matrix);
    type_->removeDriverFigure(car_, 0);
    ASSERT_FALSE(gripped());

    EXPECT_EQ(type_->handleEvent(car_, ResourceRef(), 16, EventParam::ofText("repair")), 1);
    EXPECT_NEAR(steer->attachment->offset.x, home.x, 1e-5f);
    EXPECT_NEAR(steer->attachment->offset.y, home.y, 1e-5f);
    EXPECT_NEAR(steer->attachment->offset.z, home.z, 1e-5f);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(steer->attachment->matrix.at(i, k), turn.at(i, k), 1e-5f);
    Matrix34 back;
    back.fromQuaternion(steer->attachment->rotation);
    EXPECT_NEAR(back.at(0, 2), turn.at(0, 2), 1e-4f) << "the quaternion says the same";
    EXPECT_TRUE(gripped()) << "head, feet, hands and the gear-stick hands";
}

// A blow that moved the pose targets has the next animate pass build the figure anew, once.
TEST_F(SteeredFigure, AMovedDriverPoseBuildsTheFigureAnew) {
    type_->removeDriverFigure(car_, 0);
    for (int& c : car_->fx.figures[0].chains) c = -1;
    animate();
    EXPECT_FALSE(gripped()) << "nothing moved: left as it is";
    car_->driverPoseMoved = true;
    animate();
    EXPECT_TRUE(gripped());
    EXPECT_FALSE(car_->driverPoseMoved);
}

}  // namespace
