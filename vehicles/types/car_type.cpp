/*
 * Builds the car type from its definition and takes it apart again. create keeps the definition
 * text and reads the camera settings, but nothing is parsed until load. load writes the defaults
 * first so that the keywords can overwrite them, fills what they left empty, and only then derives
 * values from the parsed slots, bodies, wheels and drivetrain. destroy frees the shapes and the
 * drivetrain, and the destructor goes on to drop the resource references.
 */
#include "vehicles/types/car_type.h"

#include "framework/config_settings.h"
#include "framework/world/game_world.h"
#include "physics/physics_world.h"
#include "resources/resource_engine.h"
#include "runtime/core/strings.h"
#include "vehicles/car/chassis_natives.h"
#include "vehicles/parts/part_instance.h"

#include <new>

namespace {

// Copied into defaultTyre before each parse, so a reload starts from these numbers again.
const float kDefaultTyre[TyreRecord::kValues] = {1.4f, 0.0f, 1.49f, 0.0f, 15.2f, 0.0f, 0.0f, 0.0f, -1.0f,
                                                 0.0f, 0.0f, 8000.0f, 1.0f, 0.015f, 0.4f, 0.0f, 0.0f};

// One row of the gauge defaults; a render type of 0 binds none, a null format leaves it empty.
struct GaugeDefault {
    Vector3 position;
    int mode;
    int renderType;
    std::uint32_t textParam;
    const char* format;
    float offset, scale, minValue, maxValue;
};

constexpr float kKeep = -12345.0f;  // the constructor value stays

// Row i fills gauges[i], so the rows must stay in the order of GaugeIndex.
const GaugeDefault kGaugeDefaults[kCarGauges] = {
    {{-0.4f, 0.1f, -0.7f}, 1, 0, 0, nullptr, 2.2f, -0.0005f, -2.2f, 2.2f},
    {{-0.3f, 0.1f, -0.7f}, 1, 0, 0, nullptr, 2.2f, -0.02f, -2.2f, 2.2f},
    {{1.43f, -4.36f, -3.58f}, 1, 86, 0, nullptr, 0.48f, -0.0001f, -0.48f, 0.48f},
    {{1.0f, -1.1f, 0.0f}, 1, 0, 0, nullptr, 2.5f, -0.02f, -2.2f, 2.2f},
    {{1.0f, -1.1f, 0.0f}, 2, 0, 0, nullptr, 2.5f, -0.02f, -2.2f, 2.2f},
    {{0.93f, 0.8f, 0.0f}, 0, 87, 0, nullptr, kKeep, kKeep, kKeep, kKeep},
    {{3.24f, -2.4f, -3.59f}, 0, 85, 0, nullptr, kKeep, kKeep, kKeep, kKeep},
    {{0.72f, 0.755f, 0.0f}, 2, 0, 0xffd0d0ff, "%4.0f", kKeep, kKeep, kKeep, 99999.0f},
    {{0.3f, 0.86f, 0.0f}, 2, 88, 0xff4fe015, "%03.0f", kKeep, kKeep, kKeep, 999.0f},
    {{0.55f, 0.86f, 0.0f}, 2, 88, 0xff4fe015, "%c", kKeep, kKeep, kKeep, kKeep},
    {{-0.17f, 0.8f, 0.0f}, 2, 92, 0xff000000, "%01.0f", kKeep, 8.0f, kKeep, 8.0f},
    {{-0.17f, 0.91f, 0.0f}, 2, 92, 0xff000000, "%01.0f", kKeep, 8.0f, kKeep, 8.0f},
    {{-0.5f, 0.75f, 0.0f}, 2, 88, 0xff4fe015, "%07.0f", kKeep, kKeep, kKeep, 999999.0f},
    {{3.24f, -2.4f, -3.58f}, 4, 97, 0xffff0000, nullptr, kKeep, kKeep, kKeep, kKeep},
    {{3.24f, -2.4f, -3.58f}, 4, 98, 0xffff0000, nullptr, kKeep, kKeep, kKeep, kKeep},
    {{3.24f, -2.4f, -3.58f}, 4, 99, 0xffff0000, nullptr, kKeep, kKeep, kKeep, kKeep},
    {{3.24f, -2.4f, -3.58f}, 4, 100, 0xffff0000, nullptr, kKeep, kKeep, kKeep, kKeep},
};

// Zero is a real setting here, so a separate marker means "leave alone". The exact float
// comparison works because kKeep is copied unchanged from the table.
void setUnlessKept(float& field, float value) {
    if (value != kKeep) field = value;
}

// The one item of a sound table that the definition left empty: a sound of "sound.rpk" over every
// engine speed.
void addDefaultSound(SfxTable& table, std::uint32_t number, float pitch) {
    SfxItem& item = table.items[0];
    bindPackResource(item.sound, "sound.rpk", number, U_SOUND);
    item.pitch = pitch;
    item.rangeMin = 1.0f;
    item.rangeMax = 1000000.0f;
    item.volumeAtMin = item.volumeAtMax = 1.0f;
    table.count = 1;
}


}  // namespace

PhysicsShape* CarWheelDef::shape() const { return wheelShape.owner<PhysicsShape>(); }
PhysicsShape* CarWheelDef::bone() const { return boneShape.owner<PhysicsShape>(); }

Gametype* CarType::create(const char* text, GameType*) {
    auto* type = new (std::nothrow) CarType;
    if (!type) return nullptr;
    type->source.take(text);
    type->cameraLookAhead = GetConfigDataFloat("camera_look_ahead");
    type->cameraGoBehind = GetConfigDataFloat("camera_go_behind");
    type->cameraGoAbove = GetConfigDataFloat("camera_go_above");
    // The setting is stored at a fifth of its size: 10 in the configuration becomes 2.
    type->cameraDistance = GetConfigDataFloat("camera_distance") * 0.2f;
    // Without the field every field of view stays as the definition gives it.
    if (hasConfigField("camera_FOV", "F") == 1) type->cameraFovFactor = GetConfigDataFloat("camera_FOV");
    type->targetAngleWeight = GetConfigDataFloat("target_angle_weight");
    if (JVM* vm = gameWorld().vm()) registerVehicleNatives(*vm);
    return type;
}

CarType::CarType() {
    category = 2;
    for (MaterialDef& m : materials) m.init();
}

// destroy comes first because it finds the wheel shapes through the links that are unlinked below.
// The base destructor then runs PartType::destroy again, so each step of it has to bear being
// repeated.
CarType::~CarType() {
    CarType::destroy();
    for (CarWheelDef& w : wheels) {
        w.wheelShape.unlink();
        w.boneShape.unlink();
    }
    for (ResourceRef& r : warningSounds) r.release();
    impactSound.release();
    windSound.release();
    scrapeSound.release();
    frontEndObject.release();
    for (OsdGauge& g : gauges) g.renderType.release();
    for (MaterialDef& m : materials) m.release();
}

void CarType::setGaugeDefaults() {
    for (int i = 0; i < kCarGauges; ++i) {
        const GaugeDefault& d = kGaugeDefaults[i];
        OsdGauge& g = gauges[i];
        g.position = d.position;
        g.angles = {0.0f, 0.0f, 0.0f};
        g.mode = d.mode;
        if (d.renderType)
            bindPackResource(g.renderType, "cars.rpk", static_cast<std::uint32_t>(d.renderType), U_TROBJECT);
        // Values such as 0xffff0000 are too large for a signed 32-bit integer; the cast keeps the
        // bits, which gives -65536.
        if (d.textParam) g.textParam = static_cast<std::int32_t>(d.textParam);
        if (d.format) strCopy(g.format, d.format);
        setUnlessKept(g.offset, d.offset);
        setUnlessKept(g.scale, d.scale);
        setUnlessKept(g.minValue, d.minValue);
        setUnlessKept(g.maxValue, d.maxValue);
    }
}

void CarType::load() {
    beginLoad();
    // beginLoad has just set the part's values (category 0, resistance 1, internal limit 1.0e7),
    // so the car's own must follow it.
    category = 2;
    damageResistance = 10.0f;
    internalDamageLimit = 1.0e8f;
    materialCount = 0;
    steeringBody = -1;
    strCopy(gearLetters, "NabcdefR");
    bindPackResource(frontEndObject, "frontend.rpk", 35, U_TROBJECT);
    setGaugeDefaults();
    for (ResourceRef& r : warningSounds) bindPackResource(r, "sound.rpk", 13, U_SOUND);
    bindPackResource(impactSound, "sound.rpk", 25, U_SOUND);
    bindPackResource(windSound, "sound.rpk", 26, U_SOUND);
    seatCount = 0;
    driverSeat = -1;
    wheelCount = 0;
    wingCount = 0;
    const float help[6] = {0.0f, 0.0f, 1.0f, 0.0f, 3.15f, 0.01f};
    for (int i = 0; i < 6; ++i) steerHelp[i] = help[i];
    turn[0] = turn[1] = turn[2] = 0.0f;
    carFlags = 0;
    // A fresh drivetrain drops what an earlier parse left, including the brake powers that were
    // reset to 1 below.
    drivetrain.reset(new Drivetrain);
    drivetrain->bindDefaultResources();
    for (int i = 0; i < TyreRecord::kValues; ++i) defaultTyre.values[i] = kDefaultTyre[i];
    centreOfMass = {0.0f, 0.0f, 0.0f};
    mainBodyPosition = {0.0f, 0.0f, 0.0f};

    // A car always has a definition: without a text the file is read, and a missing one is fatal.
    if (!source.hasDefinition()) {
        fatalError("Fatal! Cannot open .cfg file:\r\n %s", source.path);
        return;
    }
    // Passed as the same PartType pointer that PartType::load passes, since the car's table begins
    // with the part entries.
    source.parse(keywords(), static_cast<PartType*>(this), typeRef);

    Drivetrain& d = *drivetrain;
    if (d.engineUpSounds.count == 0) addDefaultSound(d.engineUpSounds, 3, 0.0002f);
    if (d.engineDownSounds.count == 0) addDefaultSound(d.engineDownSounds, 2, 0.0004f);
    // Entry 3 borrows the sound and volume of entry 1 only when entries 2 and 3 are both unbound;
    // if entry 2 is bound, entry 3 stays as parsed.
    if (!d.hornSounds[2].node() && !d.hornSounds[3].node()) {
        d.hornSounds[3] = d.hornSounds[1];
        d.hornVolumes[3] = d.hornVolumes[1];
    }
    finishLoad();
    // Also holds after a reload: carFlags was cleared above, but slotCount keeps its value from
    // the first parse.
    if (slotCount != 0) carFlags |= kCarHasSlots;
    if (mainBody >= 0 && mainBody < bodyCount) mainBodyPosition = bodies[mainBody].position;
    // Each share becomes an absolute value: a brakeShare of 0.5 with a brakePower of 3000 gives
    // 1500. This needs the final powers, so it cannot happen while the keywords still run.
    for (int i = 0; i < wheelCount; ++i) {
        wheels[i].brakeShare *= d.brakePower;
        wheels[i].handbrakeShare *= d.handbrakePower;
    }
    // The powers now live in the wheels; left as they were, multiplying by them again would count
    // them twice.
    d.brakePower = d.handbrakePower = 1.0f;
    ++loadCount;
}

// Goes over the whole wheel array, not just the first wheelCount entries, so no shape depends on
// the count to be freed. Afterwards drivetrain is null until the next load makes a new one.
void CarType::destroy() {
    PartType::destroy();
    for (CarWheelDef& w : wheels) {
        deleteLinkedShape(w.wheelShape);
        deleteLinkedShape(w.boneShape);
    }
    for (MaterialDef& m : materials) m.effect.release();
    drivetrain.reset();
    loadCount = 0;
}
