// The driver's on-screen display elements that a seat keeps: made under the occupant's display
// object when the driver's seat is taken, coloured by the car's damage each frame, and gone with
// the seat's occupant.
//
// Slots of CarSeat::osd: 24 the gear number, 25 the "gauge" instance of the generic screen gauge,
// and the damage letters, green when made: 1 "A", 4 "B", 5 "C", 3 "D" the chassis; 6 "E" the
// engine, 7 "T" the gearbox, 21 "L" the clutch, 8 "O" the cooling; per wheel w (at most four)
// 9 + w the tyre ("d", "c", "b", "a"), 13 + w the brake ("1" to "4") and 17 + w the suspension
// ("7", "8", "5", "6").
#pragma once

#include "resources/resource_ref.h"

#include <cstdint>

class CarType;
struct CarInstance;

inline constexpr int kSeatOsdElements = 64;
inline constexpr int kOsdGearNumber = 24;
inline constexpr int kOsdGauge = 25;
inline constexpr int kOsdChassis[4] = {1, 4, 5, 3};
inline constexpr int kOsdEngine = 6, kOsdGearbox = 7, kOsdClutch = 21, kOsdCooling = 8;
inline constexpr int kOsdTyre = 9, kOsdBrake = 13, kOsdSuspension = 17;  // + the wheel

// A seat's elements; they are destroyed with it.
struct SeatOsd {
    SeatOsd() = default;
    SeatOsd(const SeatOsd&) = delete;
    SeatOsd& operator=(const SeatOsd&) = delete;
    ~SeatOsd() { clear(); }

    void clear() {
        for (ResourceRef& e : elements) {
            e.destroy();
            e.release();
        }
    }
    ResourceRef elements[kSeatOsdElements];
};

// The colour (ARGB) that shows a condition c: red at 0 and below, through yellow to green at 1,
// dark blue above 1 (a part better than new).
std::uint32_t conditionColour(float c);

// The seat's elements made anew under its display object: none but for the driver's seat.
void buildSeatOsd(const CarType& type, CarInstance* car, int seat);
// The damage letters of the seat coloured by the car's state.
void showDamageIndicators(const CarInstance* car, int seat);
