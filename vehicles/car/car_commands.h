// What a car answers besides its drive: the engine events and text commands (car_commands.cpp,
// car_part_commands.cpp) and the information queries (car_queries.cpp). CarType's handleEvent and
// getInfo ask these first.
//
// Numbers in texts that stood for records are handles (a part instance, a slot state, a slot or a
// wing of a type) or node ids; a number that is stale, of another kind or names no node does
// nothing. Commands read their first word into 64 bytes, their arguments with "%*s " formats whose
// missing numbers keep the defaults.
#pragma once

#include "framework/world/event_param.h"
#include "resources/resource_ref.h"
#include "runtime/core/handles.h"

#include <optional>

class CarType;
struct CarInstance;

// The result of an event the car handles itself (1 handled, 0 to the script); none for an event
// left to the part it also is.
std::optional<int> carEvent(CarType& type, CarInstance* car, const ResourceRef& sender, int code, const EventParam& param);
// A command of the car's parts and looks, or none for a word that is not one.
std::optional<int> carPartCommand(CarType& type, CarInstance* car, const char* text);
// A query the car answers itself; none for an id left to the part.
std::optional<int> carQuery(CarType& type, CarInstance* car, int code, void* out);

// The wheel's pose, mount, shares and bearing friction from its definition again.
void restoreCarWheel(CarType& type, CarInstance* car, int wheel);
// The steering wheel back at its entry's pose (car_repair.cpp).
void restoreSteeringWheel(const CarType& type, CarInstance* car);
// The driver figure built anew when a blow moved the driver's pose targets.
void rebuildMovedFigure(CarType& type, CarInstance* car);
// Runs the AI assist factors on the car (nothing while the torque factor is negative).
void applyAiAssist(CarInstance* car);
// The variables update the car asked for (car_variables.cpp): its own drivetrain, the script's
// engine, gearbox, sound and drag values and the dyno's curves in it, the parts' wear, and the
// AI assist afresh.
void updateCarVariables(CarType& type, CarInstance* car);

