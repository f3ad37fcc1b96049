/*
 * Fills a car's drivetrain record with defaults, copies it for a car that needs values of its own,
 * and looks torque up on its curves. The constructor sets numbers only; sounds and particle
 * systems come from a separate binding call. A clone passes through the constructor first and is
 * then overwritten field by field, and cloning also binds the references that are held once for
 * all cars.
 */
#include "vehicles/drivetrain/drivetrain.h"

#include "resources/resource_engine.h"
#include "vehicles/engine/dyno_engine.h"

#include <new>

namespace {

// Points must stay in ascending rpm, because curveAt stops at the first one above the speed it is
// given.
const TorquePoint kDefaultCurve[] = {{200.0f, 0.0f}, {1500.0f, 0.8f}, {4000.0f, 1.0f}, {5000.0f, 0.8f}, {7000.0f, 0.0f}};

}  // namespace

ResourceNode* bindPackResource(ResourceRef& ref, const char* pack, std::uint32_t localId, int type) {
    return ref.bindTyped(resourceEngine().idOf(pack, localId), type);
}

// Built on the first call with its references unbound; clone fills them in.
SharedCarResources& sharedCarResources() {
    static SharedCarResources shared;
    return shared;
}

Drivetrain::Drivetrain()
    : torqueCurve(std::begin(kDefaultCurve), std::end(kDefaultCurve)),
      torque2Curve(std::begin(kDefaultCurve), std::end(kDefaultCurve)) {
    poseTargets[kPoseSeat].position = {-0.4f, -0.3f, 0.0f};
    poseTargets[kPoseSeat].angles = {0.0f, 0.3f, 0.0f};
}

// Only horn 1 gets a sound, matching hornVolumes, where it alone starts above 0. The other horns
// and the turbo and wreck sounds stay unbound here. Results are not checked, so a resource that
// cannot be bound simply leaves its reference empty.
void Drivetrain::bindDefaultResources() {
    bindPackResource(transmissionForwardSound, "sound.rpk", 7, U_SOUND);
    bindPackResource(transmissionReverseSound, "sound.rpk", 9, U_SOUND);
    bindPackResource(ignitionSound, "sound.rpk", 10, U_SOUND);
    bindPackResource(nitroSound, "sound.rpk", 37, U_SOUND);
    bindPackResource(hornSounds[1], "sound.rpk", 21, U_SOUND);
    bindPackResource(gearChangeSounds[0], "sound.rpk", 23, U_SOUND);
    bindPackResource(gearChangeSounds[1], "sound.rpk", 24, U_SOUND);
    bindPackResource(effectSound, "sound.rpk", 6, U_SOUND);
    for (ResourceRef& p : particleSystems) bindPackResource(p, "particles.rpk", 2, U_TROBJECT);
}

DynoEngine* Drivetrain::dynoEngine() const { return DynoEngine::fromHandle(dyno); }

float Drivetrain::curveAt(const std::vector<TorquePoint>& curve, float rpm) {
    const std::size_t n = curve.size();
    // A speed that is not a number passes this test but fails the comparisons in the loop, and so
    // ends at 0 as well. A curve of one point gives 0 at every speed.
    if (n == 0 || rpm < curve[0].rpm) return 0.0f;
    // Every point before i lies at or below rpm, so the interval is never empty.
    for (std::size_t i = 1; i < n; ++i) {
        // The strict comparison settles points that share an rpm: at that speed both are passed
        // over and the later one starts the interval.
        if (curve[i].rpm > rpm) {
            const TorquePoint& a = curve[i - 1];
            const TorquePoint& b = curve[i];
            // On the default curve 2750 rpm lies halfway between 1500 and 4000, which gives 0.8 +
            // 0.2 * 0.5 = 0.9.
            return a.value + (b.value - a.value) * (rpm - a.rpm) / (b.rpm - a.rpm);
        }
    }
    return 0.0f;
}

// The class cannot be copied by the language, so the fields are listed by hand. A field added to
// the class must be added here too, or clones silently keep the constructor's default for it.
Drivetrain* Drivetrain::clone() const {
    Drivetrain* d = new (std::nothrow) Drivetrain;
    if (!d) return nullptr;
    d->torqueCurve = torqueCurve;
    d->torque2Curve = torque2Curve;
    d->peakRpm = peakRpm;
    d->gearCount = gearCount;
    for (int i = 0; i < kRatios; ++i) d->ratios[i] = ratios[i];
    d->finalDriveRatio = finalDriveRatio;
    d->maxRpm = maxRpm;
    d->rpmLimit = rpmLimit;
    d->rollBarCount = rollBarCount;
    for (int i = 0; i < kRollBars; ++i) d->rollBars[i] = rollBars[i];
    d->clutchStrength = clutchStrength;
    d->starterTorque = starterTorque;
    d->torqueScale1 = torqueScale1;
    d->torqueScale2 = torqueScale2;
    d->brakePower = brakePower;
    d->handbrakePower = handbrakePower;
    d->engineInertia = engineInertia;
    d->drivelineInertia = drivelineInertia;
    d->wheelInertia = wheelInertia;
    d->idleSpeed = idleSpeed;
    d->frictionForward = frictionForward;
    d->frictionReverse = frictionReverse;
    // Item by item: each copied reference is bound to the same node as the original.
    d->engineUpSounds = engineUpSounds;
    d->engineDownSounds = engineDownSounds;
    d->exhaustSounds = exhaustSounds;
    d->exhaustMinVolume = exhaustMinVolume;
    d->transmissionForwardSound = transmissionForwardSound;
    d->transmissionReverseSound = transmissionReverseSound;
    d->ignitionSound = ignitionSound;
    d->transmissionForwardRpm = transmissionForwardRpm;
    d->transmissionReverseRpm = transmissionReverseRpm;
    d->starterRpm = starterRpm;
    d->soundRpmCeiling = soundRpmCeiling;
    d->nitroSound = nitroSound;
    d->turboSound = turboSound;
    for (int i = 0; i < kHorns; ++i) {
        d->hornSounds[i] = hornSounds[i];
        d->hornVolumes[i] = hornVolumes[i];
    }
    d->gearChangeSounds[0] = gearChangeSounds[0];
    d->gearChangeSounds[1] = gearChangeSounds[1];
    d->wreckSound = wreckSound;
    d->effectSound = effectSound;
    d->effectValues[0] = effectValues[0];
    d->effectValues[1] = effectValues[1];
    d->particleSystems[0] = particleSystems[0];
    d->particleSystems[1] = particleSystems[1];
    d->dragCentre = dragCentre;
    d->dragCoefficient = dragCoefficient;
    for (int i = 0; i < 4; ++i) d->skidValues[i] = skidValues[i];
    for (int i = 0; i < kPoseTargets; ++i) d->poseTargets[i] = poseTargets[i];
    d->maxSteerAngle = maxSteerAngle;
    d->steeringWheelTurn = steeringWheelTurn;
    d->steeringWheelRadius = steeringWheelRadius;
    d->steeringWheelSecond = steeringWheelSecond;
    d->ackermannBase = ackermannBase;
    d->steerHelp = steerHelp;
    d->differentialLock = differentialLock;
    d->abs = abs;
    d->asr = asr;
    d->esp = esp;
    d->reloadSupply = reloadSupply;
    d->nitroTank = nitroTank;
    d->playerValue = playerValue;
    d->nitroConsumption = nitroConsumption;
    for (int i = 0; i < 3; ++i) d->cooling[i] = cooling[i];
    d->cameraCount = cameraCount;
    // The second bound keeps the loop inside the array even if cameraCount is larger than
    // kCameras. Cameras past the count stay at their defaults.
    for (int i = 0; i < cameraCount && i < kCameras; ++i) d->cameras[i] = cameras[i];
    // The curves were copied above, so the clone's torque lookups work without an engine model.
    d->dyno = 0;

    SharedCarResources& shared = sharedCarResources();
    // Each reference is tested by its own node, so one that failed to bind is tried again at the
    // next clone while the bound ones are left alone.
    if (!shared.autopilotType.node()) bindPackResource(shared.autopilotType, "vl.rpk", 110, U_TGAME);
    if (!shared.contactParticles.node()) bindPackResource(shared.contactParticles, "particles.rpk", 262, U_TROBJECT);
    if (!shared.animateParticles.node()) bindPackResource(shared.animateParticles, "particles.rpk", 262, U_TROBJECT);
    return d;
}
