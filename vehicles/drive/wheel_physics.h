// Between a car wheel's values (drive_state.h) and its suspension element in the physics world:
// what the drive step reads of the element (viewOf), what it hands back (applyView), the contact
// velocity at the tyre, and the tyre step on the real bodies (applyTyre): the tyre model's force
// turned from the wheel body's frame into the root body's and applied at the contact patch, with
// the jacking of the suspension's instant centres.
//
// The wheel body is the element's strut body, whose frame (x lateral, y up the strut, z forward)
// follows the steering through WheelSuspension::setMount.
#pragma once

#include "vehicles/drive/drive_state.h"

class WheelSuspension;

// The drive step's view of an element; a null element gives a view that is not present.
SuspensionView viewOf(const WheelSuspension* element);
// The anti-roll bar's extra load and, when changed, the new settings.
void applyView(WheelSuspension* element, const SuspensionView& view);

// The ground's velocity relative to the wheel at the contact, in the wheel body's frame, with r w
// added to the forward component; zero in the air or without an element.
Vector3 contactVelocity(const WheelSuspension* element, float radius, float omega);

// The contact patch values of WheelRef.setCPatch.
struct ContactPatch {
    float a = 0.0f, b = 0.0f, c = 0.0f;
};
// One wheel's tyre step on the physics: off the ground (or without a surface) the slips go; on it
// the force is applied to the root body, which is woken. Returns the force that was applied
// (root frame; zero when none).
Vector3 applyTyre(WheelSuspension* element, WheelDrive& wheel, const ContactPatch& patch, float dt);
