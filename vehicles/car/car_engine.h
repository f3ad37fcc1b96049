// The engine a car runs on: the engine model of a DynoData object that a script keeps in its field
// "dynodata" (the engine part's script, or the car's own when it has no engine slot), and the
// torque modulators that go with the part that made them.
#pragma once

#include "runtime/core/handles.h"

struct CarInstance;
class ResourceRef;

// The handle of the live engine model behind the "dynodata" field of the object's script; 0 when
// the object has no script, no such field, a null one or one whose engine is gone.
Handle scriptDynoEngine(const ResourceRef& object);
// The car's drivetrain takes the engine model of the object's script (a drivetrain the car shares
// with its type is left alone).
void bindDynoEngine(CarInstance* car, const ResourceRef& object);
void releaseDynoEngine(CarInstance* car);
// Deletes the torque modulators made for the part.
void dropTorqueModulators(CarInstance* car, const ResourceRef& part);
