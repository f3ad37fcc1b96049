// The natives of the script classes Chassis and Vehicle, which a car's script class derives from:
// torque, mass, box and wheel places, wheel damage texts, horn and nitro sounds, cooling, mileage,
// torque modulators and steering-wheel values of the car the object stands for.
//
// The object's "ptr" holds the handle of its engine peer, a reference bound to the car's game
// object. A handle that is 0, stale or of another kind, or a node that is no car, makes the native
// answer its failure value (0, the origin, null, -1.0) and change nothing; so does a wheel index
// the car lacks.
#pragma once

class JVM;

// Registers the Chassis and Vehicle natives of this file in their order.
void registerChassisNatives(JVM& vm);
// These and the WheelRef and SfxTable natives, unless the machine has them already: the world's
// start-up registers them with the part natives, and the first car type asks again.
void registerVehicleNatives(JVM& vm);
