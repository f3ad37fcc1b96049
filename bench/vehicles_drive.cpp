// One car's drive and control numerics, without the physics around them: per physics sub-step the
// engine, the wheels (inertia, heat, differential, anti-roll bars), the clutch, the brakes, the
// wobble and four tyre steps; per frame the control step (shifting, automatic clutch, the aids and
// the steering angles). The car is the default drivetrain on four wheels, driving at full
// throttle in an automatic gearbox with ABS, ASR and ESP on. Then 50 such cars on a flat ground
// through the whole path, per physics step.
#include "framework/config_settings.h"
#include "runtime/core/sync.h"
#include "tools/drive_scenes.h"
#include "vehicles/drive/body_forces.h"
#include "vehicles/drive/control_step.h"
#include "vehicles/drive/drive_step.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

const float kSteerHelpBench[6] = {0.0f, 0.0f, 1.0f, 0.0f, 3.15f, 0.01f};

struct BenchCar {
    Drivetrain d;
    CarDriveState car;
    WheelDrive wheels[4];
    SuspensionView views[4];
    TyreContact contacts[4];
    BenchCar() {
        d.rollBarCount = 2;
        d.rollBars[0] = {0, 1, 9000.0f, 400.0f};
        d.rollBars[1] = {2, 3, 6000.0f, 300.0f};
        d.abs = d.asr = d.esp = 1.0f;
        car.flags = kCarEngineRunning | kCarAutomatic | kCarAutoClutch | kCarAbs | kCarAsr | kCarEsp;
        car.torqueScale1 = d.torqueScale1;
        car.torqueScale2 = d.torqueScale2;
        car.gear = 2;
        car.engineSpeed = car.freeEngineSpeed = 300.0f;
        const float xs[4] = {0.72f, -0.72f, 0.72f, -0.72f}, zs[4] = {1.25f, 1.25f, -1.2f, -1.2f};
        const float tyre[TyreRecord::kValues] = {1.4f, 0.0f, 1.49f, 0.0f, 15.2f, 0.0f, 0.0f, 0.0f, -1.0f,
                                                 0.0f, 0.0f, 8000.0f, 1.0f, 0.015f, 0.4f, 0.0f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            WheelDrive& w = wheels[i];
            w.position = {xs[i], 0.3f, zs[i]};
            w.steerShare = i < 2 ? 1.0f : 0.0f;
            w.driveValue = w.driveWeight = i < 2 ? 1.0f : 0.0f;
            w.brakeShare = w.brakeWorn = 1.0f;
            w.tyre.radius = 0.3f;
            w.tyre.omega = -60.0f;
            w.tyreWear.rate = w.brakeWear.rate = w.suspensionWear.rate = 1e-9f;
            for (int k = 0; k < TyreRecord::kValues; ++k) w.record.values[k] = tyre[k];
            views[i] = SuspensionView{};
            views[i].present = views[i].touching = views[i].onSurface = true;
            views[i].load = views[i].normalForce = 3000.0f;
            views[i].length = 0.5f;
            views[i].maxLength = 0.6f;
            views[i].stiffness = 30000.0f;
            contacts[i].load = 3000.0f;
            contacts[i].groundSpeed = 18.0f;
        }
        car.throttle = 1.0f;
    }
};

void CarDriveStep(benchmark::State& state) {
    BenchCar b;
    DriveContext ctx;
    ctx.chassisSpeed = 18.0f;
    for (auto _ : state) {
        DriveEvents events;
        const float torque = driveEngine(b.car, b.d, nullptr, 0, ctx, events);
        driveWheels(b.car, b.d, b.wheels, b.views, 4, ctx, events);
        driveClutch(b.car, b.d, b.wheels, b.views, 4, torque, ctx, events);
        driveBrakes(b.car, b.d, b.wheels, b.views, 4, ctx, events);
        driveWobble(b.car, b.wheels, b.views, 4, ctx.dt);
        for (int i = 0; i < 4; ++i) {
            b.views[i].resuspend = false;
            b.views[i].extraLoad = 0.0f;
            const TyreForce f = tyreForceStep(b.contacts[i], b.wheels[i].record, b.wheels[i].tyre, ctx.dt);
            benchmark::DoNotOptimize(f);
        }
        updateMotion(b.car, {0.0f, 0.0f, -18.0f}, {0.0f, 0.0f, -18.0f}, ctx.dt, {}, 1.0f, ctx.dt);
        ctx.now += ctx.dt;
        // Keep the car in its operating range: the numbers above would otherwise run off.
        if (!std::isfinite(b.car.engineSpeed) || std::fabs(b.car.engineSpeed) > 700.0f) b.car.engineSpeed = 300.0f;
        for (WheelDrive& w : b.wheels)
            if (!std::isfinite(w.tyre.omega) || std::fabs(w.tyre.omega) > 200.0f) w.tyre.omega = -60.0f;
    }
}

void CarControlStep(benchmark::State& state) {
    BenchCar b;
    EngineSettings settings;
    ChassisMotion motion{0.5f, -18.0f, 18.0f, 0.1f, 0.0f};
    float now = 0.0f;
    for (auto _ : state) {
        ShiftEvents events;
        const float oldThrottle = b.car.throttle, oldBrake = b.car.brake, oldClutch = b.car.clutch;
        const float oldSteer = b.car.steerInput;
        b.car.throttle = 1.0f;
        b.car.steerInput = 0.3f;
        applyCruise(b.car, b.d.maxSteerAngle, motion);
        advanceHorn(b.car, 0.0f);
        benchmark::DoNotOptimize(steeringFeedback(b.car, b.d.maxSteerAngle, b.wheels, b.views, 4, motion.speed));
        applySteerHelp(b.car, b.d, kSteerHelpBench, settings, motion, oldSteer, 0.02f);
        manualShift(b.car, b.d, 0.0f, now, events);
        autoTransmission(b.car, b.d, b.wheels, b.views, 4, now, events);
        autoClutch(b.car, b.d, 0.02f);
        updateShiftTimers(b.car, now, events);
        smoothPedals(b.car, oldThrottle, oldBrake, oldClutch, 0.02f);
        applyAbs(b.car, b.d, b.wheels, b.views, 4);
        applyAsr(b.car, b.d, b.wheels, b.views, 4);
        applyEsp(b.car, b.d, b.wheels, 4, settings, motion);
        for (WheelDrive& w : b.wheels)
            w.steerAngle = steerAngle(b.d.maxSteerAngle, b.d.ackermannBase, b.car.steerInput, w.steerShare, w.position.x);
        wakeForControl(b.car, true);
        now += 0.02f;
        if (b.car.gear > 3) b.car.gear = 2;
    }
}

}  // namespace

BENCHMARK(CarDriveStep)->Unit(benchmark::kNanosecond);
BENCHMARK(CarControlStep)->Unit(benchmark::kNanosecond);

namespace {

// 50 cars on a flat ground driving at full throttle in their automatic gearboxes, through the
// whole path (events, control, the drive pass, the world step), per physics step: 2 s from rest.
void FiftyCarsOnFlatGround(benchmark::State& state) {
    initSemaphoreTable();
    constexpr int kSteps = 100;
    for (auto _ : state) {
        state.PauseTiming();
        physicsWorld().init();
        scene::Scene s;
        s.start();
        s.cells(10, 25.0f);
        s.floor(0.0f, 150.0f);
        auto* native = new scene::DriveCarType;  // the game type's node deletes it
        GameType* type = scene::Scene::type("car", native);
        for (int i = 0; i < 50; ++i)
            scene::driveCar(s, *native, type, (static_cast<float>(i % 10) - 4.5f) * 6.0f,
                            (static_cast<float>(i / 10) - 2.0f) * 20.0f);
        for (auto& [id, car] : native->cars) car.inputs.throttle = 1.0f;
        state.ResumeTiming();
        for (int i = 0; i < kSteps; ++i) native->frame();
        state.PauseTiming();
        float speed = 0.0f;
        for (const auto& [id, car] : native->cars) speed += vec::length(car.body->currentState().velocity);
        state.counters["car_speed"] = speed / 50.0f;
        for (const auto& [id, car] : native->cars) gameWorld().removeFromList(car.body->owner, kWantsDrive);
        s.stop();
        physicsWorld().shutdown();
        state.ResumeTiming();
    }
    state.counters["per_step"] =
        benchmark::Counter(static_cast<double>(kSteps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(FiftyCarsOnFlatGround)->Unit(benchmark::kMillisecond);
