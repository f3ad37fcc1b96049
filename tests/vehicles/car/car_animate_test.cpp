// A car's animate step on the real physics: the voices it asks the sound layer for (engine, impact,
// skid, scrape) with their pitch and volume, the skid smoke and marks its wheels leave on the
// ground's surface, the sparks of a scraping contact, its light levels and its gauges.
#include "tests/vehicles/car/car_animate_fixture.h"

namespace {

// The engine sound's pitch is the engine speed over the table's reference speed, times the time
// scale; the throttle cross-fades the down table into the up table; nothing in pause or once the
// car is wrecked.
TEST_F(CarAnimateTest, EngineSoundPitchFollowsTheEngineSpeedAndTheThrottleCrossFades) {
    struct Case {
        const char* name;
        float rpm, throttle, tau, health;
        float upVolume, downVolume;  // < 0: not asked for
    } cases[] = {
        {"idle, foot off", 1999, 0.0f, 1.0f, 1.0f, -1, 0.5f},
        {"revving, foot off", 5999, 0.05f, 1.0f, 1.0f, -1, 0.5f},
        {"part throttle", 3999, 0.3f, 1.0f, 1.0f, 0.25f, 0.25f},
        {"full throttle", 3999, 1.0f, 1.0f, 1.0f, 0.5f, -1},
        {"slow motion", 3999, 1.0f, 0.5f, 1.0f, 0.5f, -1},
        {"pause", 3999, 1.0f, 0.0f, 1.0f, -1, -1},
        {"wrecked", 3999, 1.0f, 1.0f, 0.0f, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gameWorld().setTimeScale(c.tau);
        car_->drive.freeEngineSpeed = c.rpm * Drivetrain::kRpmToRadPerSecond;
        car_->drive.throttle = c.throttle;
        car_->drive.health = c.health;
        const auto heard = animate();
        const float pitch = (c.rpm + 1.0f) * c.tau / 2000.0f;
        ASSERT_EQ(heard.count(up_), c.upVolume >= 0 ? 1u : 0u);
        ASSERT_EQ(heard.count(down_), c.downVolume >= 0 ? 1u : 0u);
        if (c.upVolume >= 0) {
            EXPECT_NEAR(heard.at(up_).pitch, pitch, 1e-3f);
            EXPECT_NEAR(heard.at(up_).volume, c.upVolume, 1e-4f);
        }
        if (c.downVolume >= 0) {
            EXPECT_NEAR(heard.at(down_).pitch, pitch, 1e-3f);
            EXPECT_NEAR(heard.at(down_).volume, c.downVolume, 1e-4f);
        }
    }
}

// Full throttle on the real drive: the engine sound rises in pitch as the engine runs up.
TEST_F(CarAnimateTest, DrivingOffRaisesTheEngineSoundsPitch) {
    const float idle = animate().at(down_).pitch;
    DriverInputs in;
    in.throttle = 1.0f;
    setDriverInputs(car_, in);
    frame(25);
    const auto heard = animate();
    ASSERT_EQ(heard.count(up_), 1u);
    EXPECT_GT(heard.at(up_).pitch, idle * 1.5f) << "idle " << idle;
    EXPECT_NEAR(heard.at(up_).pitch, (std::fabs(car_->drive.freeEngineSpeed) / Drivetrain::kRpmToRadPerSecond + 1) / 2000.0f,
                1e-3f);
}

// An impact's intensity is played once, its volume a gain held to the voices' 0..1, its pitch
// rising with it to at most twice.
TEST_F(CarAnimateTest, AnImpactPlaysOnceWithItsVolumeHeldToOne) {
    const std::uint32_t impact = type_->impactSound.id();
    const struct {
        float intensity, pitch, volume;
    } cases[] = {{400.0f, 1.2f, 0.1f}, {6000.0f, 2.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intensity);
        car_->fx.impactIntensity = c.intensity;
        const auto heard = animate();
        ASSERT_EQ(heard.count(impact), 1u);
        EXPECT_NEAR(heard.at(impact).pitch, c.pitch, 1e-4f);
        EXPECT_NEAR(heard.at(impact).volume, c.volume, 1e-4f) << "0.5 x the intensity's gain, not above 1";
        EXPECT_EQ(car_->fx.impactIntensity, 0.0f);
        EXPECT_EQ(animate().count(impact), 0u) << "once";
    }
}

// The combined slip of the wheels: a little gives the skid sound only, more also smoke and marks
// on the ground; gripping again ends all three, and pause changes nothing.
TEST_F(CarAnimateTest, SkidSoundSmokeAndMarksStartAndStopWithTheSlip) {
    ASSERT_NE(dressSurface(), nullptr);
    awake();
    struct Case {
        const char* name;
        float slip, tau;
        bool sound, effects;
    } cases[] = {
        {"gripping", 0.03f, 1.0f, false, false},
        {"some slip", 0.3f, 1.0f, true, false},
        {"spinning", 1.2f, 1.0f, true, true},
        {"gripping again", 0.0f, 1.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slip(c.slip);
        gameWorld().setTimeScale(c.tau);
        const auto heard = animate();
        EXPECT_EQ(heard.count(skid_), c.sound ? 1u : 0u);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const WheelEffects& fx = car_->fx.wheels[i];
            EXPECT_EQ(fx.smoke.node() != nullptr, c.effects);
            EXPECT_EQ(fx.marks.node() != nullptr, c.effects);
            if (!c.effects) continue;
            EXPECT_STREQ(fx.smoke.node()->alias, "psws");
            EXPECT_STREQ(fx.marks.node()->alias, "smws");
            EXPECT_EQ(fx.smoke.node()->parent(), s.world) << "on the ground";
        }
    }
    // The skid sound's pitch and volume follow the smoothed slip.
    slip(1.2f);
    car_->fx.smoothedSkid = 0.0f;
    const auto heard = animate(0.05f);
    ASSERT_EQ(heard.count(skid_), 1u);
    const float smoothed = 0.5f * (1.2f - 0.05f);
    EXPECT_NEAR(car_->fx.smoothedSkid, smoothed, 1e-4f);
    EXPECT_NEAR(heard.at(skid_).pitch, (0.9f + 0.01f * smoothed) / 10.0f, 1e-4f);
    EXPECT_NEAR(heard.at(skid_).volume, smoothed * 0.5f, 1e-4f);
    // In pause the effects stay as they are.
    gameWorld().setTimeScale(0.0f);
    slip(0.0f);
    EXPECT_EQ(animate().count(skid_), 0u);
    EXPECT_NE(car_->fx.wheels[0].smoke.node(), nullptr);
}

// A car braked to locked wheels from 15 m/s on the real drive: its wheels smoke and leave marks
// of the surface's colour, which end once it has stopped.
TEST_F(CarAnimateTest, ALockedCarSmokesAndLeavesMarksUntilItStops) {
    ASSERT_NE(dressSurface(), nullptr);
    RigidBody* top = car_->topBody();
    const Vector3 forward = vec::neg(vec::column(top->currentState().rotation, 2));
    for (BodyState& st : top->states) st.velocity = vec::scale(forward, 15.0f);
    for (int i = 0; i < 4; ++i) car_->wheelDrive[static_cast<std::size_t>(i)].tyre.omega = 15.0f / 0.3f;
    top->wake();
    DriverInputs in;
    in.brake = 1.0f;
    setDriverInputs(car_, in);
    int smoking = 0, marked = 0;
    for (int f = 0; f < 20; ++f) {
        frame();
        animate();
        for (int i = 0; i < 4; ++i) {
            smoking += car_->fx.wheels[i].smoke.node() ? 1 : 0;
            if (RenderInstance* r = car_->fx.wheels[i].marks.node()
                                        ? dynamic_cast<RenderInstance*>(car_->fx.wheels[i].marks.fetch(0x80000000u, 1, 0, 0))
                                        : nullptr;
                r && r->trail() && r->trail()->ring.count > 1) {
                ++marked;
                EXPECT_EQ(r->trail()->point(0).colour & 0xFFFFFFu, 0x202020u);
            }
        }
    }
    EXPECT_GT(smoking, 20);
    EXPECT_GT(marked, 10);
    frame(200);
    ASSERT_LT(vec::length(top->currentState().velocity), 0.1f);
    animate();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(car_->fx.wheels[i].smoke.node(), nullptr);
        EXPECT_EQ(car_->fx.wheels[i].marks.node(), nullptr);
    }
}

}  // namespace

namespace {

// A box sliding on the ground stands for what the car scrapes along: its contact, handed to the
// car, throws sparks at the contact point and plays the scrape sound by how hard it slides; a
// contact that holds does neither, and a contact that has gone leaves nothing behind.
TEST_F(CarAnimateTest, AScrapingContactThrowsSparksAndPlaysTheScrapeSoundWhileItSlides) {
    ResourceRef saved = sharedCarResources().animateParticles;
    sharedCarResources().animateParticles = effectType(false);
    const std::uint32_t scrape = type_->scrapeSound.id();
    RigidBody* box = s.box("crate", {0.3f, 0.3f, 0.3f}, 20000.0f, {4, 0.32f, 0});
    frame(10);
    ASSERT_NE(box->firstContact, nullptr);
    Joint* j = box->firstContact;
    addCarObstacle(car_, j, j->first() == box ? 0 : 1);
    auto heard = animate();
    EXPECT_EQ(heard.count(scrape), 0u) << "at rest it holds";
    const auto* record = static_cast<CarObstacle*>(car_->fx.obstacles.first());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->sparks.node(), nullptr);

    for (BodyState& st : box->states) st.velocity = {8, 0, 0};
    box->wake();
    frame(2);
    heard = animate();
    ASSERT_GT(car_->fx.scrapeSum, 0.0f);
    ASSERT_EQ(heard.count(scrape), 1u) << car_->fx.scrapeSum;
    EXPECT_NEAR(heard.at(scrape).pitch, 1.0f, 1e-5f);
    EXPECT_NEAR(heard.at(scrape).volume, std::min(1.0f, 0.5f * car_->fx.scrapeSum * 0.0001f), 1e-5f);
    ASSERT_NE(record->sparks.node(), nullptr);
    EXPECT_STREQ(record->sparks.node()->alias, "pssk");
    auto* sparks = dynamic_cast<RenderInstance*>(record->sparks.fetch(0x80000000u, 1, 0, 0));
    ASSERT_TRUE(sparks && sparks->particleSystem());
    Vector3 point;
    (record->side == 0 ? j->first() : j->second())->localToWorld(record->side == 0 ? &j->pointA : &j->pointB, point);
    const auto* source = static_cast<SourceAction*>(sparks->particleSystem()->findAction("s0"));
    ASSERT_NE(source, nullptr);
    const auto* centre = dynamic_cast<const SphereDomain*>(source->position.p.get());
    ASSERT_NE(centre, nullptr);
    EXPECT_NEAR(centre->c.x, point.x, 0.2f) << "sparks at the contact";
    EXPECT_NEAR(centre->c.y, point.y, 0.05f);

    physicsWorld().deleteBody(box);
    frame();
    heard = animate();
    EXPECT_EQ(heard.count(scrape), 0u);
    EXPECT_TRUE(car_->fx.obstacles.isEmpty()) << "the record goes with its contact";
    sharedCarResources().animateParticles = saved;
}

// Gauges: a needle turned by the clamped value, a number printed with its format, a lamp shown
// only above 0.01.
TEST_F(CarAnimateTest, GaugesClampTheirValueAndALampShowsOnlyAbove001) {
    ResourceRef parent = effectType(false);
    ResourceRef osd;
    osd.create(scene::refTo(s.world), parent, "osd");
    ASSERT_NE(osd.node(), nullptr);
    OsdGauge needle;
    needle.mode = 1;
    needle.renderType = effectType(false);
    needle.angles = {0.1f, 0.2f, 0.3f};
    needle.scale = 0.001f;
    needle.offset = -1.0f;
    needle.minValue = -1.0f;
    needle.maxValue = 2.0f;
    const struct {
        float value, roll;
    } turns[] = {{-5000, 0.3f - 1.0f}, {1500, 0.3f + 0.5f}, {9000, 0.3f + 2.0f}};
    ResourceRef pin;
    for (const auto& t : turns) {
        SCOPED_TRACE(t.value);
        needle.update(osd, pin, t.value);
        ASSERT_NE(pin.node(), nullptr);
        EXPECT_STREQ(pin.node()->alias, "pin");
        Matrix44 m;
        ASSERT_EQ(RenderRef::getBoneMatrix(pin, RenderRef::getBoneId(pin, "bone00"), nullptr, &m), 1);
        Matrix34 want;
        want.fromYpr(Ypr{0.1f, 0.2f, t.roll});
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.at(k, r), want.at(r, k), 1e-4f) << r << " " << k;
    }
    OsdGauge lamp;
    lamp.mode = 4;
    lamp.renderType = needle.renderType;
    lamp.maxValue = 1.0f;
    ResourceRef light;
    const struct {
        float value;
        bool shown;
    } lamps[] = {{1.0f, true}, {0.01f, false}, {0.0101f, true}, {0.0f, false}};
    for (const auto& l : lamps) {
        lamp.update(osd, light, l.value);
        EXPECT_EQ(light.node() != nullptr, l.shown) << l.value;
    }
    OsdGauge blank = lamp;
    blank.renderType.release();
    ResourceRef none;
    blank.update(osd, none, 1.0f);
    EXPECT_EQ(none.node(), nullptr) << "an unbound gauge shows nothing";
    pin.destroy();
    osd.destroy();
}

}  // namespace

namespace {

// The lights: brake, reverse and head levels follow the pedals, the gear and the time of day while
// the engine runs, and each light of the list is shown or hidden by its kind.
TEST_F(CarAnimateTest, LightsFollowTheBrakeTheGearAndTheNight) {
    const ResourceRef type = effectType(false);
    const struct {
        const char* name;
        std::uint32_t kind;
    } kinds[] = {{"brake", 1}, {"reverse", 2}, {"head", 4}, {"inverted brake", 0x41}, {"hidden head", 0x84}};
    std::vector<ResourceRef> nodes;
    for (const auto& k : kinds) {
        nodes.emplace_back();
        nodes.back().create(scene::refTo(s.world), type, k.name);
        addCarLight(car_, nodes.back(), k.kind, 0.0f, 0.0f, 0.0f);
    }
    const auto shown = [&] {
        std::string out;
        for (const ResourceRef& n : nodes) out += (n.node()->flags & 0x400000u) ? '-' : '+';
        return out;
    };
    struct Case {
        const char* name;
        float brake;
        int gear, hour;
        bool running;
        const char* lights;  // brake, reverse, head, inverted brake, hidden head
    } cases[] = {
        {"day, rolling", 0.0f, 1, 12, true, "---+-"},
        {"day, braking", 0.5f, 1, 12, true, "+----"},
        {"reversing", 0.0f, 7, 12, true, "-+-+-"},
        {"night", 0.0f, 1, 23, true, "--++-"},
        {"night, engine off", 0.0f, 1, 23, false, "---+-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        awake();
        engineValues().timeOfDay = c.hour * 3600;
        car_->drive.brake = c.brake;
        car_->drive.gear = c.gear;
        car_->drive.engineSpeed = c.running ? 2000.0f * Drivetrain::kRpmToRadPerSecond : 0.0f;
        car_->fx.brakeLight = car_->fx.reverseLight = car_->fx.headLight = 0.0f;
        if (!c.running) car_->fx.headLight = 1.0f;
        animate(0.05f);  // 20 x dt reaches the target at once
        EXPECT_EQ(shown(), c.lights);
    }
    EXPECT_NE(car_->drive.flags & kCarNightLights, 0u);
    for (ResourceRef& n : nodes) delete n.node();
    awake();
    animate();
    EXPECT_TRUE(car_->fx.lights.isEmpty()) << "lights whose node went are dropped";
}

}  // namespace

namespace {

// With a driver and an on-screen display in the driver's seat, the animate step drives the gauges:
// the cockpit needle on the car's body turns with the engine speed and the screen's handbrake lamp
// lights with the handbrake.
TEST_F(CarAnimateTest, TheDriversGaugesFollowTheEngineSpeedAndTheHandbrake) {
    car_->renderObjects[0].create(scene::refTo(s.world), effectType(false), "part_r_o");
    car_->seats[0].occupant.set(s.object("player"));
    car_->seats[0].osdObject.set(s.object("osd"));
    OsdGauge& needle = type_->gauges[kGaugeCockpitRpm];
    needle = OsdGauge{};
    needle.mode = 1;
    needle.renderType = effectType(false);
    needle.scale = 0.001f;
    needle.maxValue = 7.0f;
    OsdGauge& lamp = type_->gauges[kGaugeHandbrakeLamp];
    lamp = OsdGauge{};
    lamp.mode = 4;
    lamp.renderType = needle.renderType;
    lamp.maxValue = 1.0f;
    const ResourceRef& pin = car_->fx.gaugeChildren[kGaugeCockpitRpm];
    const ResourceRef& light = car_->fx.gaugeChildren[kGaugeHandbrakeLamp];
    const struct {
        float rpm, handbrake, roll;
        bool lit;
    } cases[] = {{3000, 0.0f, 3.0f, false}, {9000, 1.0f, 7.0f, true}, {800, 0.0f, 0.8f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rpm);
        car_->drive.freeEngineSpeed = c.rpm * Drivetrain::kRpmToRadPerSecond;
        car_->drive.handbrake = c.handbrake;
        animate();
        ASSERT_NE(pin.node(), nullptr);
        EXPECT_EQ(pin.node()->parent(), car_->renderObjects[0].node()) << "on the car's own body";
        Matrix44 m;
        ASSERT_EQ(RenderRef::getBoneMatrix(pin, RenderRef::getBoneId(pin, "bone00"), nullptr, &m), 1);
        Matrix34 want;
        want.fromYpr(Ypr{0.0f, 0.0f, c.roll});
        EXPECT_NEAR(m.at(0, 0), want.at(0, 0), 1e-3f);
        EXPECT_NEAR(m.at(0, 1), want.at(1, 0), 1e-3f);
        EXPECT_EQ(light.node() != nullptr, c.lit);
        if (c.lit) {
            EXPECT_EQ(light.node()->parent(), car_->seats[0].osdObject.node()) << "on the screen";
        }
    }
    car_->seats[0].osdObject.release();
    car_->drive.freeEngineSpeed = 5000 * Drivetrain::kRpmToRadPerSecond;
    animate();
    Matrix44 m;
    ASSERT_EQ(RenderRef::getBoneMatrix(pin, RenderRef::getBoneId(pin, "bone00"), nullptr, &m), 1);
    Matrix34 still;
    still.fromYpr(Ypr{0.0f, 0.0f, 0.8f});
    EXPECT_NEAR(m.at(0, 0), still.at(0, 0), 1e-3f) << "no display without the driver's screen";
}

}  // namespace
