// The driver's display elements of a seat and the damage letters' colours.
#include "vehicles/car/car_osd.h"

#include "vehicles/car/car_instance.h"

#include "framework/handles/handle_ops.h"
#include "framework/world/game_world.h"
#include "physics/shape/physics_shape.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <cmath>

namespace {

// Makes a seat's display elements and later recolours them from the car's wear values.
// buildSeatOsd fills fixed slots of the seat's element array, and showDamageIndicators paints the
// same slots by number. A slot that was not made stays empty and paint skips it, so the
// recolouring need not know what was built. Wear counts up from 0 as a thing wears, so it is
// turned into a condition, 1 minus wear, before conditionColour maps it to a colour.
constexpr std::uint32_t kOsdGreen = 0xFF00FF00u;
constexpr std::uint32_t kOsdBlack = 0xFF000000u;
constexpr std::uint32_t kWearTyre = 5;

struct Letter {
    int slot;
    const char* text;
};
constexpr Letter kCarLetters[] = {{1, "A"}, {3, "D"}, {4, "B"}, {5, "C"}, {6, "E"}, {7, "T"}, {8, "O"}, {21, "L"}};
constexpr const char* kTyreLetters[] = {"d", "c", "b", "a"};
constexpr const char* kBrakeLetters[] = {"1", "2", "3", "4"};
constexpr const char* kSuspensionLetters[] = {"7", "8", "5", "6"};

// The three per-wheel letter tables have four entries each, so wheels past the fourth get no
// letters and no colours.
int osdWheels(const CarInstance* car) { return car->wheelCount() < 4 ? car->wheelCount() : 4; }

// The condition of an installed part's game object; negative without one.
float partHealth(const ResourceRef& object) {
    const PartOf p = partOf(object);
    return p ? p.instance->condition : -1.0f;
}

// The part installed as the wheel's tyre (its wear is the wheel's tyre wear).
ResourceRef tyrePart(const CarInstance* car, int wheel) {
    ResourceRef out;
    for (const ListLink* l = car->installedParts.first(); l; l = l->next()) {
        const ResourceRef& ref = static_cast<const ObjectRefNode*>(l)->ref;
        const PartOf p = partOf(ref);
        // The low half of wearKind holds the kind and the high half the wheel, so the tyre of
        // wheel 2 has 0x20005.
        if (p && p.instance->wearKind == (kWearTyre | static_cast<std::uint32_t>(wheel) << 16)) {
            out.set(ref.node());
            break;
        }
    }
    return out;
}

void paint(const ResourceRef& element, std::uint32_t colour) {
    if (element.node()) RenderRef::setColor(element, colour);
}

// A part-based indicator: the wear's condition times the part's health; without the part black, or
// the colour of the wear alone when that is what it shows then.
std::uint32_t partColour(float wear, const ResourceRef& part, bool wearAloneWithoutPart) {
    const float health = partHealth(part);
    // A missing part is negative, which keeps it apart from an installed part at condition 0: that
    // one goes on to the line below and shows red.
    if (health < 0.0f) return wearAloneWithoutPart ? conditionColour(1.0f - wear) : kOsdBlack;
    // Wear 0.2 on a part at 0.5 gives 0.8 * 0.5 = 0.4, which shows as 0xFFFFCD00.
    return conditionColour((1.0f - wear) * health);
}

}  // namespace

std::uint32_t conditionColour(float c) {
    // Written as a negated test so that a NaN also ends here, as red.
    if (!(c > 0.0f)) return 0xFFFF0000u;
    if (c > 1.0f) return 0xFF00007Fu;
    if (c == 1.0f) return kOsdGreen;
    // The scale 512 gives each half of the range one colour byte: below 0.5 green rises under full
    // red, from there red falls under full green. 0.25 gives n = 128 and 0xFFFF8000; 0.75 gives n
    // = 384, red 127 and 0xFF7FFF00.
    long n = std::lround(512.0f * c);
    if (c < 0.5f) {
        // Just below 0.5 rounding can reach 256, which would leave the green byte 0 and show plain
        // red instead of near yellow.
        if (n > 255) n = 255;
        return 0xFFFF0000u | static_cast<std::uint32_t>(n) << 8;
    }
    long red = 511 - n;
    // Just below 1 rounding can reach 512 and make red -1, whose bits would fill the red byte and
    // turn green into yellow.
    if (red < 0) red = 0;
    return 0xFF00FF00u | static_cast<std::uint32_t>(red) << 16;
}

void buildSeatOsd(const CarType& type, CarInstance* car, int seat) {
    if (!car || seat < 0 || seat >= kCarSeats) return;
    CarSeat& s = car->seats[seat];
    // Cleared before the checks below, so a call for a seat that has lost its display object, or
    // is not the driver's, still removes the old elements.
    s.osd.clear();
    const ResourceRef& parent = s.osdObject;
    if (!parent.node() || seat != type.driverSeat) return;
    ResourceRef* e = s.osd.elements;
    const OsdGauge& gear = type.gauges[kGaugeGearLetter];
    if (gear.renderType.node())
        TextRef::create2(e[kOsdGearNumber], parent, 256, gear.position, gear.renderType,
                         static_cast<std::uint32_t>(gear.textParam), 1.0f, 2u);
    const OsdGauge& gauge = type.gauges[kGaugeGeneric];
    if (gauge.renderType.node() && e[kOsdGauge].create(parent, gauge.renderType, "gauge")) {
        const Ypr turn{gauge.angles.x, gauge.angles.y, gauge.angles.z};
        RenderRef::setMatrix(e[kOsdGauge], RenderRef::getBoneId(e[kOsdGauge], "bone00"), nullptr, &turn, &gauge.position);
    }
    const OsdGauge& damage = type.gauges[kGaugeDamage];
    // The letters all use this gauge's render type, so without one none are made.
    if (!damage.renderType.node()) return;
    const auto letter = [&](int slot, const char* text) {
        TextRef::create(e[slot], parent, damage.renderType, text, damage.position, nullptr, 0xFFFFFFFFu, 1.0f, 2u);
        paint(e[slot], kOsdGreen);
    };
    for (const Letter& l : kCarLetters) letter(l.slot, l.text);
    for (int w = 0; w < osdWheels(car); ++w) {
        letter(kOsdTyre + w, kTyreLetters[w]);
        letter(kOsdBrake + w, kBrakeLetters[w]);
        letter(kOsdSuspension + w, kSuspensionLetters[w]);
    }
}

void showDamageIndicators(const CarInstance* car, int seat) {
    if (!car || seat < 0 || seat >= kCarSeats) return;
    const ResourceRef* e = car->seats[seat].osd.elements;
    const CarDriveState& d = car->drive;
    // Chassis health of 0 shows black here, where conditionColour alone would give red.
    const std::uint32_t chassis = d.health > 0.0f ? conditionColour(d.health) : kOsdBlack;
    for (int slot : kOsdChassis) paint(e[slot], chassis);
    paint(e[kOsdEngine], partColour(d.engineWear.wear, car->dynoScript, false));
    // With gears in the drivetrain but no gearbox part, the gearbox letter shows its wear alone;
    // without gears it goes black.
    const bool gears = car->drivetrain && car->drivetrain->gearCount > 0;
    paint(e[kOsdGearbox], partColour(d.gearboxWear.wear, car->gearboxPart, gears));
    paint(e[kOsdClutch], partColour(d.clutchWear.wear, car->clutchPart, true));
    paint(e[kOsdCooling], partColour(d.coolingDamage.wear, car->coolingPart, true));
    for (int w = 0; w < osdWheels(car); ++w) {
        const WheelDrive& wd = car->wheelDrive[static_cast<std::size_t>(w)];
        paint(e[kOsdTyre + w], partColour(wd.tyreWear.wear, tyrePart(car, w), false));
        // Brakes and suspension have no part lookup: their colour comes from the wheel's wear
        // alone.
        paint(e[kOsdBrake + w], conditionColour(1.0f - wd.brakeWear.wear));
        paint(e[kOsdSuspension + w], conditionColour(1.0f - wd.suspensionWear.wear));
    }
}
