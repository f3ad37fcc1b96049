// A car's animate step, once per rendered frame after the physics: what the player hears (engine,
// exhaust, transmission, turbo, nitro, impact, wind, horn, scrape and skid sounds), the driver's
// gauges, the lights and the wheel effects. Every pitch is scaled by the game's time scale, and
// nothing is started in pause.
#include "vehicles/car/car_effects.h"

#include "vehicles/car/car_commands.h"
#include "vehicles/car/car_instance.h"

#include "framework/handles/handle_ops.h"
#include "framework/world/game_world.h"
#include "physics/body/rigid_body.h"
#include "physics/shape/physics_shape.h"
#include "physics/geometry/vec.h"
#include "runtime/sound/voice.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/engine/dyno_engine.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint32_t kLoopingSound = 3u;
// Converts metres per second to miles per hour with a mile of 1610 m: 10 m/s gives about 22.4.
constexpr float kMilesPerHourPerMetre = 3600.0f / 1610.0f;

float rpmOf(float radPerSecond) { return radPerSecond / Drivetrain::kRpmToRadPerSecond; }

// Where and how the car's sounds play: at the chassis, moving with it, as the car's own.
struct CarVoice {
    const CarInstance* car;
    // animate takes the position from the chassis but the velocity from the top body, and uses
    // zero for either when its body is absent.
    Vector3 at, velocity;
    int owner;

    void play(const ResourceRef& sound, float pitch, float volume, std::uint32_t flags = kLoopingSound) const {
        SfxRef::play(sound, pitch, volume, flags, &at, owner, 0.0f, &velocity, nullptr);
    }
    void play(const SfxTable& table, float value, float volume) const {
        table.play(value, volume, kLoopingSound, &at, owner, 0.0f, &velocity, nullptr);
    }
};

// Picks the loops from throttle and engine speed. The 1 added to r keeps it above zero, so r > 1
// below means that the engine turns. Up to 0.1 throttle the down table plays, or the up table when
// there is no down table; above that, neither plays while the starter is on.
void engineSounds(const CarVoice& v, CarInstance* car, const Drivetrain& d, float tau) {
    CarDriveState& s = car->drive;
    const float r = std::fabs(rpmOf(s.freeEngineSpeed)) + 1.0f;
    const float u = std::fabs(s.throttle);
    const bool noDown = d.engineDownSounds.count == 0;
    if (u <= 0.1f) {
        v.play(noDown ? d.engineUpSounds : d.engineDownSounds, r * tau, 1.0f);
    } else if (!s.starter) {
        if (u > 0.5f || noDown) {
            v.play(d.engineUpSounds, r * tau, 1.0f);
        } else {
            // Crossfades from the down table at throttle 0.1 to the up table at 0.5. A throttle of
            // 0.3 gives a = 0.5, so both play at half volume.
            const float a = (u - 0.1f) * 2.5f;
            v.play(d.engineDownSounds, r * tau, 1.0f - a);
            v.play(d.engineUpSounds, r * tau, a);
        }
    }
    // The pitch is tau at starterRpm; the test for zero guards the division.
    if (s.starter && d.starterTorque > 0.0f && d.starterRpm != 0.0f) v.play(d.ignitionSound, r * tau / d.starterRpm, 1.0f);
    // Volume runs from exhaustMinVolume at no throttle to 1 at full throttle: a minimum of 0.2 at
    // half throttle gives 0.6.
    if (r > 1.0f && d.exhaustSounds.count > 0)
        v.play(d.exhaustSounds, r * tau, (1.0f - d.exhaustMinVolume) * u + d.exhaustMinVolume);

    const float shaft = rpmOf(s.shaftSpeed) + 1.0f;
    // A shift shock of 10000 or more gives full volume; at 100 or less the sound is skipped.
    const float level = std::min(1.0f, std::fabs(s.shiftShock) * 0.0001f);
    if (std::fabs(shaft) > 1.0f && level > 0.01f) {
        // A copy, so that the transmission sounds play with zero velocity while the sounds after
        // them keep the car's.
        CarVoice still = v;
        still.velocity = Vector3{0.0f, 0.0f, 0.0f};
        // The reverse sound needs a backward shaft of at least 50 rpm. A slower one falls to the
        // forward sound, whose speed is raised to 50: -200 plays reverse, -30 plays forward as if
        // at 50.
        if (std::fabs(shaft) >= 50.0f && shaft <= 0.0f) {
            if (d.transmissionReverseRpm != 0.0f)
                still.play(d.transmissionReverseSound, std::fabs(shaft) * tau / d.transmissionReverseRpm, level, 0u);
        } else if (d.transmissionForwardRpm != 0.0f) {
            still.play(d.transmissionForwardSound, std::max(std::fabs(shaft), 50.0f) * tau / d.transmissionForwardRpm, level,
                       0u);
        }
    }
    if (const DynoEngine* engine = d.dynoEngine(); engine && r > 1.0f) {
        const float boost = engine->turboFactor(r);
        if (boost > 0.01f && d.soundRpmCeiling != 0.0f) v.play(d.turboSound, r * tau / d.soundRpmCeiling, boost);
    }
    // The latch makes the nitro sound start once a press and is cleared when the input falls to
    // 0.1 or less. It is set even with no nitro left, so nitro gained while the input is held
    // stays silent until the next press.
    if (s.nitroInput <= 0.1f) {
        s.flags &= ~kCarNitroLatch;
    } else if (!(s.flags & kCarNitroLatch)) {
        s.flags |= kCarNitroLatch;
        if (s.nitroLeft > 0.0f) v.play(d.nitroSound, tau, 1.0f, 0u);
    }
}

// A car its traffic agent drives has no engine of its own running: its engine is heard at the
// speed its wheels would turn in second gear.
void trafficEngineSound(const CarVoice& v, const Drivetrain& d, float tau) {
    // 3.3333: the wheels of 0.3 m a traffic car is reckoned on.
    const float rpm = rpmOf(vec::length(v.velocity) * d.finalDriveRatio * d.ratios[2] * 3.3333f) + 1.0f;
    // At 10 m/s with a final drive of 4 and a second gear of 2 the engine would turn at about 267
    // rad/s. A standing car still plays, at 1 rpm.
    v.play(d.engineUpSounds, rpm * tau, 1.0f);
}

void carSounds(const CarType& type, CarInstance* car, const CarVoice& v, float tau) {
    CarDriveState& s = car->drive;
    const Drivetrain* d = car->drivetrain;
    // A traffic agent takes precedence, whatever the car's own health and engine flag say.
    if (d && car->trafficAgent) trafficEngineSound(v, *d, tau);
    else if (d && s.health > 0.0f && (s.flags & kCarEngineRunning)) engineSounds(v, car, *d, tau);
    // Strength raises the pitch only up to 1, from tau to twice tau, but the volume up to 4. An
    // impact of 4000 has strength 2: pitch 2 * tau, volume 2.
    const auto burst = [&](const ResourceRef& sound, float strength) {
        v.play(sound, (std::min(strength, 1.0f) + 1.0f) * tau, std::min(strength, 4.0f));
    };
    if (car->fx.impactIntensity > 0.0f) burst(type.impactSound, car->fx.impactIntensity * 0.0005f);
    // Cleared so that one impact is not played again on the next frame. animate skips this method
    // in pause or out of earshot, and the reset with it.
    car->fx.impactIntensity = 0.0f;
    if (s.dragValue > 0.0f) burst(type.windSound, s.dragValue * 0.0001f);
    // A negative hornState means no horn, and the upper bound keeps the index inside the horn
    // arrays.
    if (d && s.hornState >= 0 && s.hornState < Drivetrain::kHorns && d->hornSounds[s.hornState].node())
        v.play(d->hornSounds[s.hornState], tau * d->hornVolumes[s.hornState], 1.0f);
}

// The driver's screen gauges, then the cockpit needles.
void driverDisplay(const CarType& type, CarInstance* car, const CarSeat& seat) {
    const CarDriveState& s = car->drive;
    const Drivetrain* d = car->drivetrain;
    const RigidBody* top = car->topBody();
    const float speed = top ? vec::length(top->currentState().velocity) : 0.0f;
    const float rpm = std::fabs(rpmOf(s.freeEngineSpeed));
    const ResourceRef& osd = seat.osdObject;
    ResourceRef* children = car->fx.gaugeChildren;
    // The gauge definitions belong to the type and are shared, while the children made for them
    // are kept in this car. Both arrays use the same index.
    const auto show = [&](int gauge, float value) { type.gauges[gauge].update(osd, children[gauge], value); };

    // The gear letter goes into the seat's gear number, made when the seat was taken.
    if (const ResourceRef& gear = seat.osd.elements[kOsdGearNumber]; gear.node()) {
        // The upper bound leaves out the array's last byte; a negative gear shows the first
        // letter.
        const int g = std::clamp(s.gear, 0, static_cast<int>(sizeof type.gearLetters) - 2);
        TextRef::printf(gear, type.gauges[kGaugeGearLetter].format, type.gearLetters[g]);
    }
    show(kGaugeRpmNumber, rpm);
    show(kGaugeSpeedNumber, speed * kMilesPerHourPerMetre);
    // A mileage of 1610 gives 10 here, before the gauge's own scale and offset.
    show(kGaugeMileageNumber, s.mileage * 10.0f / 1610.0f);
    const float tank = d ? d->nitroTank : 0.0f;
    // Without a tank the nitro gauges are not updated, which also avoids dividing by zero.
    if (tank > 0.0f) show(kGaugeNitroNumber, s.nitroLeft / tank);
    const DynoEngine* engine = d ? d->dynoEngine() : nullptr;
    if (engine) show(kGaugeTurboNumber, engine->turboFactor(rpm));
    show(kGaugeScreenRpm, rpm);
    // In km/h, unlike the speed number above: 10 m/s gives 36.
    show(kGaugeScreenSpeed, speed * 3.6f);
    if (tank > 0.0f) show(kGaugeScreenNitro, s.nitroLeft / tank);
    show(kGaugeAbsLamp, (s.flags & kCarAbsActive) ? 1.0f : 0.0f);
    show(kGaugeAsrLamp, (s.flags & kCarAsrActive) ? 1.0f : 0.0f);
    show(kGaugeHandbrakeLamp, s.handbrake);
    // Either engine limit is enough to light the lamp; without a drivetrain only the temperature
    // counts.
    const bool emergency = s.engineTemperature > 100.0f || (d && (rpm > d->rpmLimit || rpm > d->maxRpm));
    show(kGaugeEmergencyLamp, emergency ? 1.0f : 0.0f);
    // The cockpit needles sit on the car's own render instance.
    const ResourceRef& cockpit = car->renderObjects[0];
    type.gauges[kGaugeCockpitRpm].update(cockpit, children[kGaugeCockpitRpm], rpm);
    type.gauges[kGaugeCockpitSpeed].update(cockpit, children[kGaugeCockpitSpeed], speed * 3.6f);
}

// The driver's camera leans with the car's acceleration and turn, looks where the car goes and
// zooms out a little with speed.
void driverCamera(const CarType& type, CarInstance* car, float dt) {
    const Drivetrain* d = car->drivetrain;
    if (!d || type.driverSeat < 0 || type.driverSeat >= type.seatCount) return;
    const int index = type.seats[type.driverSeat].cameras[0];
    const RigidBody* chassis = car->chassisBody();
    // One index picks both the camera's definition in the drivetrain and its object in the car, so
    // it is checked against both sizes.
    if (index < 0 || index >= d->cameraCount || index >= kCarCameras || !chassis || !car->cameras[index].node()) return;
    const CameraDef& c = d->cameras[index];
    const CarDriveState& s = car->drive;
    CarEffects& fx = car->fx;
    Matrix34 toChassis;
    // The transpose of a rotation is its inverse, so this turns world vectors into the chassis
    // frame, where forward is -z.
    toChassis.setTranspose(chassis->currentState().rotation);
    const Vector3 a = vec::rotate(toChassis, s.smoothedAcceleration);
    const Vector3 w = vec::rotate(toChassis, s.smoothedAngularVelocity);
    const RigidBody* top = car->topBody();
    const Vector3 v = vec::rotate(toChassis, top ? top->currentState().velocity : Vector3{0.0f, 0.0f, 0.0f});

    constexpr float k = -0.006f;
    // Each call closes 5 % of the gap for roll and half of it for pitch. With a.z = -10 the pitch
    // target is about 0.06 rad, so the first call from rest reaches 0.03.
    fx.rollSway += (std::atan2(k * a.x, 0.7f) - fx.rollSway) * 0.05f;
    fx.pitchSway += (std::atan2(k * a.z, 1.0f) - fx.pitchSway) * 0.5f;
    Vector3 o = vec::scale(a, k);
    // Limits the camera's shift to 0.1, reached at an acceleration of about 16.7.
    if (const float l = vec::length(o); l > 0.1f) o = vec::scale(o, 0.1f / l);
    // Speeding up moves the camera back and braking moves it forward: a.z = -10 gives o.z = 0.06,
    // which is added to z. The vertical shift is halved.
    const Vector3 p{c.position.x - o.x, c.position.y + 0.5f * o.y, c.position.z + o.z};

    const float theta = s.steerInput * d->maxSteerAngle;
    // Straight steering gives (0, 0, -2). The extra -1 weakens the effect of the steering angle; a
    // reverse gear ratio then flips z, so the driver looks back.
    Vector3 look{std::sin(theta), 0.0f, -std::cos(theta) - 1.0f};
    if (s.gearRatio < 0.0f) look.z = -look.z;
    // Dividing by the speed gives the velocity term the same weight of 0.7 at any speed. At 1 m/s
    // or less it is left out, which also keeps the divisor away from zero.
    if (const float v2 = vec::length2(v); v2 > 1.0f) look = vec::madd(look, v, -0.7f / std::sqrt(v2));
    // The look follows its target by a share of the frame time, 4 % at dt = 0.02. The limit of 1
    // stops a long frame from overshooting.
    const float g = std::min(1.0f, 2.0f * dt);
    fx.look = vec::add(vec::scale(fx.look, 1.0f - g), vec::scale(look, g));
    const Vector3& l = fx.look;
    // Zero for a look along -z and half a turn for one along +z, as in reverse.
    const float yaw = std::atan2(l.x, -l.z);
    const float pitch = 0.5f * std::atan2(l.y, std::sqrt(l.x * l.x + l.z * l.z)) - 0.2f * w.x + fx.pitchSway;
    const float roll = fx.rollSway - 0.2f * w.z;
    Matrix34 turn, tilt, r;
    turn.fromYpr(Ypr{yaw, pitch, roll});
    tilt.fromYpr(Ypr{0.0f, -0.1f, 0.0f});
    r.setProduct(turn, tilt);
    const ResourceRef& camera = car->cameras[index];
    RenderRef::attachChild(camera, RenderRef::getBoneId(camera, "bone00"), nullptr, &p, &r);
    // Forward speed and forward acceleration both widen the view, being negative in z: v.z = -30
    // and a.z = -5 give 1 + 0.09 + 0.02 = 1.11 times the field of view.
    const float q = 1.0f - 0.003f * v.z - 0.004f * a.z;
    RenderRef::setAttachedFloat(camera, q * c.fieldOfView);
}

}  // namespace

// Maps value by scale and offset into the gauge's range, then shows it by mode: 1 turns a needle,
// 2 prints a number, 4 switches a lamp, and other modes show nothing. The child is made on first
// use and returned through the reference, so the caller must keep it and pass it again next time.
void OsdGauge::update(const ResourceRef& parent, ResourceRef& child, float value) const {
    if (!renderType.node() || !parent.node()) return;
    float v = value * scale + offset;
    if (v < minValue) v = minValue;
    if (v > maxValue) v = maxValue;
    const auto pin = [&](float roll) {
        if (!child.node()) child.create(parent, renderType, "pin");
        const Ypr turn{angles.x, angles.y, angles.z + roll};
        RenderRef::setMatrix(child, RenderRef::getBoneId(child, "bone00"), nullptr, &turn, &position);
    };
    switch (mode) {
    case 1:
        pin(v);
        break;
    case 2:
        if (!child.node())
            TextRef::create2(child, parent, 256, position, renderType, static_cast<std::uint32_t>(textParam), 1.0f, 2u);
        TextRef::printf(child, format, v);
        break;
    case 4:
        // The lamp tests the raw value, so scale, offset and range do not affect it: a handbrake
        // at 0.5 lights it.
        if (value > 0.01f)
            pin(0.0f);
        else if (child.node()) {
            // An unlit lamp has its child removed, not hidden. destroy comes before release
            // because it still needs the reference.
            child.destroy();
            child.release();
        }
        break;
    default:
        break;
    }
}

void CarType::animate(InstanceData* record, float dt) {
    auto* car = static_cast<CarInstance*>(record);
    if (!car) return;
    // Pending variables and a moved figure are dealt with before the bodies are fetched and
    // anything is played or shown, in pause as well.
    if (car->drive.flags & kCarVariablesPending) updateCarVariables(*this, car);
    rebuildMovedFigure(*this, car);
    const float tau = gameWorld().timeScale();
    const RigidBody* chassis = car->chassisBody();
    const RigidBody* top = car->topBody();
    const CarVoice voice{car, chassis ? chassis->currentState().position : Vector3{0.0f, 0.0f, 0.0f},
                      top ? top->currentState().velocity : Vector3{0.0f, 0.0f, 0.0f}, static_cast<int>(car->ref.id())};
    // isAudible reports 0 for a place that can be heard, hence the comparison.
    const bool audible = VoiceManager::isAudible(voice.at) == 0;
    if (tau > 0.0f && audible) carSounds(*this, car, voice, tau);
    if (tau > 0.0f) stepCarObstacles(*this, car, tau, dt);
    // A car in traffic is moved by its agent asleep: it shows its lights, no driver and no skids.
    const bool own = car->trafficAgent == nullptr;
    if (own && driverSeat >= 0 && driverSeat < seatCount) {
        const CarSeat& seat = car->seats[driverSeat];
        if (seat.occupant.node() && seat.osdObject.node()) {
            driverDisplay(*this, car, seat);
            showDamageIndicators(car, driverSeat);
        }
    }
    // A car no view draws keeps its lights as they are. A standing car's lights follow it too: a
    // script may switch them on a car parked asleep, which nothing else wakes.
    const CarDetail seen = carDetail(car);
    if (seen != CarDetail::kUnseen) stepCarLights(car, dt);
    // The car's own sleeping or resting state ends the step here, after sounds, gauges and lights.
    // Traffic cars go on to the wheel poses, since their bodies sleep while they move.
    if (own && ((top && top->isAsleep()) || (car->drive.flags & (kCarResting | kCarWoken)))) return;
    if (seen == CarDetail::kNear) updateWheelPoses(car);
    if (!own) return;
    if (tau > 0.0f) stepWheelEffects(car, tau, dt);
    // Reached in pause too, unlike the wheel effects above.
    driverCamera(*this, car, dt);
}
