// The car's sounds besides the engine tables, impacts, skids and scrapes: the transmission whine,
// the turbo, the nitro burst, the horn and the wind, and a traffic car's engine. Each is asked of
// the voices with its pitch over its reference speed times the time scale and its volume a gain on
// the sound's own, held to 1.
#include "tests/vehicles/car/car_animate_fixture.h"

#include "runtime/core/handles.h"
#include "vehicles/engine/dyno_engine.h"

#include <cmath>

namespace {

class CarSoundsTest : public CarAnimateTest {
protected:
    void SetUp() override {
        CarAnimateTest::SetUp();
        Drivetrain& d = *car_->drivetrain;
        forward_ = bind(d.transmissionForwardSound);
        reverse_ = bind(d.transmissionReverseSound);
        turbo_ = bind(d.turboSound);
        nitro_ = bind(d.nitroSound);
        for (ResourceRef& h : d.hornSounds) h.release();
        horn_ = bind(d.hornSounds[2]);
        wind_ = soundNode(0.5f);
        type_->windSound.bindTyped(wind_, U_SOUND);
        d.transmissionForwardRpm = 1000.0f;
        d.transmissionReverseRpm = 500.0f;
        d.hornVolumes[2] = 1.25f;
        car_->drive.flags |= kCarEngineRunning;
        car_->drive.health = 1.0f;
    }
    void TearDown() override {
        if (car_) car_->drivetrain->dyno = 0;
        if (engineHandle_) handles().remove(engineHandle_);
        CarAnimateTest::TearDown();
    }
    static std::uint32_t bind(ResourceRef& ref) {
        const std::uint32_t id = soundNode(0.5f);
        ref.bindTyped(id, U_SOUND);
        return id;
    }
    // A turbo engine behind the drivetrain: full boost of 2 atmospheres at 4250 rpm, none below
    // about 2700 rpm.
    void turboEngine() {
        engine_.turboRpmMul = 20.0f;
        engine_.turboRpmOpt = 85000.0f;
        engine_.turboBand = 0.0f;
        engine_.turboRange = 30000.0f;
        engine_.turboMaxPressure = 2.0f;
        engine_.turboWastePressure = 3.0f;
        engineHandle_ = handles().add(&engine_, DynoEngine::kHandleKind);
        car_->drivetrain->dyno = engineHandle_;
    }

    std::uint32_t forward_ = 0, reverse_ = 0, turbo_ = 0, nitro_ = 0, horn_ = 0, wind_ = 0;
    DynoEngine engine_;
    Handle engineHandle_ = 0;
};

// The transmission whines while a shift shock lasts: forward at the driveshaft speed, at least 50
// rpm, reverse only from 50 rpm backwards; as loud as the shock, held to 1; no velocity of its own.
TEST_F(CarSoundsTest, TheTransmissionWhinesWithTheShiftShockAtTheDriveshaftSpeed) {
    struct Case {
        const char* name;
        float shaftRpm, shock, tau;
        int sound;  // 0 none, 1 forward, 2 reverse
        float pitch, volume;
    } cases[] = {
        {"forward", 1999, 5000, 1.0f, 1, 2.0f, 0.25f},
        {"forward, slowed", 1999, 5000, 0.5f, 1, 1.0f, 0.25f},
        {"slow forward whines at 50 rpm", 9, 5000, 1.0f, 1, 0.05f, 0.25f},
        {"a little backwards is still the forward sound", -20, 5000, 1.0f, 1, 0.05f, 0.25f},
        {"reverse", -1001, -5000, 1.0f, 2, 2.0f, 0.25f},
        {"a hard shock is held to full volume", 1999, 40000, 1.0f, 1, 2.0f, 0.5f},
        {"a shock of 100 is too soft to hear", 1999, 100, 1.0f, 0, 0, 0},
        {"a standing shaft is silent", -1, 5000, 1.0f, 0, 0, 0},
        {"pause", 1999, 5000, 0.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gameWorld().setTimeScale(c.tau);
        car_->drive.shaftSpeed = c.shaftRpm * Drivetrain::kRpmToRadPerSecond;
        car_->drive.shiftShock = c.shock;
        const auto heard = animate();
        for (std::uint32_t id : {forward_, reverse_}) {
            const bool expected = c.sound == (id == forward_ ? 1 : 2);
            ASSERT_EQ(heard.count(id), expected ? 1u : 0u) << (id == forward_ ? "forward" : "reverse");
            if (!expected) continue;
            EXPECT_NEAR(heard.at(id).pitch, c.pitch, 1e-3f);
            EXPECT_NEAR(heard.at(id).volume, c.volume, 1e-4f);
        }
    }
}

// The turbo sings at the engine speed over the sound ceiling while its boost is above 0.01, as loud
// as the boost; an engine without a turbo, or one off its band, is silent.
TEST_F(CarSoundsTest, TheTurboSingsWithItsBoost) {
    car_->drive.throttle = 1.0f;
    car_->drive.freeEngineSpeed = 4249.0f * Drivetrain::kRpmToRadPerSecond;
    EXPECT_EQ(animate().count(turbo_), 0u) << "no engine model";
    turboEngine();
    const struct {
        float rpm;
        bool heard;
    } cases[] = {{4249, true}, {3499, true}, {1999, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rpm);
        car_->drive.freeEngineSpeed = c.rpm * Drivetrain::kRpmToRadPerSecond;
        const auto heard = animate();
        ASSERT_EQ(heard.count(turbo_), c.heard ? 1u : 0u);
        if (!c.heard) continue;
        const float boost = engine_.turboFactor(c.rpm + 1.0f);
        ASSERT_GT(boost, 0.01f);
        EXPECT_NEAR(heard.at(turbo_).pitch, (c.rpm + 1.0f) / car_->drivetrain->soundRpmCeiling, 1e-4f);
        EXPECT_NEAR(heard.at(turbo_).volume, std::min(1.0f, 0.5f * boost), 1e-4f);
    }
    engine_.turboMaxPressure = 0.0f;
    car_->drive.freeEngineSpeed = 4249.0f * Drivetrain::kRpmToRadPerSecond;
    EXPECT_EQ(animate().count(turbo_), 0u) << "no boost pressure: no turbo";
}

// The nitro bursts once per press, and only with nitro left.
TEST_F(CarSoundsTest, NitroBurstsOncePerPressWhileThereIsNitroLeft) {
    CarDriveState& s = car_->drive;
    s.nitroLeft = 1.0f;
    const struct {
        const char* name;
        float input, left;
        bool heard;
    } frames[] = {
        {"pressed", 1.0f, 1.0f, true},  {"held", 1.0f, 1.0f, false},   {"barely released", 0.2f, 1.0f, false},
        {"released", 0.05f, 1.0f, false}, {"pressed again", 0.6f, 1.0f, true}, {"released", 0.0f, 0.0f, false},
        {"pressed, empty", 1.0f, 0.0f, false}, {"filled while held", 1.0f, 1.0f, false},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        s.nitroInput = f.input;
        s.nitroLeft = f.left;
        const auto heard = animate();
        ASSERT_EQ(heard.count(nitro_), f.heard ? 1u : 0u);
        if (f.heard) {
            EXPECT_NEAR(heard.at(nitro_).pitch, 1.0f, 1e-5f);
            EXPECT_NEAR(heard.at(nitro_).volume, 0.5f, 1e-5f);
        }
    }
}

// The horn of the horn state plays at its pitch factor times the time scale; wind noise rises with
// the drag, its gain held to 1 and its pitch to twice.
TEST_F(CarSoundsTest, TheHornAndTheWindPlayAtTheirPitchAndGain) {
    car_->drive.hornState = 2;
    auto heard = animate();
    ASSERT_EQ(heard.count(horn_), 1u);
    EXPECT_NEAR(heard.at(horn_).pitch, 1.25f, 1e-5f);
    EXPECT_NEAR(heard.at(horn_).volume, 0.5f, 1e-5f);
    gameWorld().setTimeScale(0.5f);
    EXPECT_NEAR(animate().at(horn_).pitch, 0.625f, 1e-5f);
    gameWorld().setTimeScale(1.0f);
    car_->drive.hornState = 0;
    const std::size_t quiet = animate().size();
    car_->drive.hornState = 3;
    EXPECT_EQ(animate().size(), quiet) << "a horn state without a sound is silent";

    const struct {
        float drag, pitch, volume;
    } winds[] = {{4000, 1.4f, 0.2f}, {15000, 2.0f, 0.75f}, {50000, 2.0f, 1.0f}, {0, 0, 0}};
    for (const auto& w : winds) {
        SCOPED_TRACE(w.drag);
        car_->drive.dragValue = w.drag;
        heard = animate();
        ASSERT_EQ(heard.count(wind_), w.drag > 0 ? 1u : 0u);
        if (w.drag == 0) continue;
        EXPECT_NEAR(heard.at(wind_).pitch, w.pitch, 1e-4f);
        EXPECT_NEAR(heard.at(wind_).volume, w.volume, 1e-4f);
    }
}

// A traffic car's engine is the up table at the speed its wheels give in second gear, whatever its
// own engine does; it shows no skids and keeps its head lights by the time of day.
TEST_F(CarSoundsTest, ATrafficCarSoundsItsSpeedInSecondGear) {
    int token = 0;
    car_->trafficAgent = reinterpret_cast<TrafficAgent*>(&token);
    car_->drive.freeEngineSpeed = 6000.0f * Drivetrain::kRpmToRadPerSecond;
    car_->drive.shiftShock = 5000.0f;
    car_->drive.shaftSpeed = 2000.0f * Drivetrain::kRpmToRadPerSecond;
    RigidBody* top = car_->topBody();
    const Vector3 v{0.0f, 0.0f, -12.0f};
    top->currentState().velocity = v;
    const Drivetrain& d = *car_->drivetrain;
    const float rpm = 12.0f * d.finalDriveRatio * d.ratios[2] * 3.3333f / Drivetrain::kRpmToRadPerSecond + 1.0f;
    const auto heard = animate();
    car_->trafficAgent = nullptr;
    ASSERT_EQ(heard.count(up_), 1u);
    EXPECT_NEAR(heard.at(up_).pitch, rpm / 2000.0f, 1e-3f);
    EXPECT_NEAR(heard.at(up_).volume, 0.5f, 1e-5f);
    EXPECT_EQ(heard.count(down_), 0u);
    EXPECT_EQ(heard.count(forward_), 0u) << "no transmission of its own";
}

// A traffic car, moved asleep by its agent, keeps its head lights by the time of day whatever its
// engine does, shows no brake or reverse light, and keeps the indicators its agent set.
TEST_F(CarSoundsTest, ATrafficCarsLightsGoByTheTimeOfDayAlone) {
    int token = 0;
    struct Case {
        const char* name;
        bool traffic;
        int hour;
        float head, brake;
        bool indicator;
    } cases[] = {
        {"in traffic by night", true, 23, 1.0f, 0.0f, true},
        {"in traffic by day", true, 12, 0.0f, 0.0f, true},
        {"own car, engine off, by night", false, 23, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        car_->trafficAgent = c.traffic ? reinterpret_cast<TrafficAgent*>(&token) : nullptr;
        awake();
        engineValues().timeOfDay = c.hour * 3600;
        car_->drive.engineSpeed = 0.0f;
        car_->drive.brake = 1.0f;
        car_->drive.gear = Drivetrain::kReverseGear;
        car_->drive.flags |= kCarIndicatorLeft;
        car_->fx.brakeLight = car_->fx.reverseLight = car_->fx.headLight = 0.5f;
        if (c.traffic) car_->topBody()->sleep();
        animate(0.05f);
        car_->trafficAgent = nullptr;
        EXPECT_EQ(car_->fx.headLight, c.head);
        EXPECT_EQ(car_->fx.brakeLight, c.brake);
        EXPECT_EQ(car_->fx.reverseLight, 0.0f);
        EXPECT_EQ((car_->drive.flags & kCarIndicatorLeft) != 0, c.indicator);
    }
}

}  // namespace
