#include "vehicles/car/car_linkage.h"

#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "physics/shape/physics_shape.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/drive/wheel_pose.h"

#include <cmath>

namespace {

// The strut's length to the ground, held at its maximum; the free length without an element.
float reach(const CarWheel& w) {
    const WheelSuspension* e = w.element();
    return e ? std::fmin(e->length, e->maxLength) : w.suspensionLength + w.radius;
}

// The wheel's centre below its mount, along the unsteered mount's up axis.
Vector3 centreOf(const CarWheel& w) { return vec::madd(w.mount, vec::column(w.rotation, 1), w.radius - reach(w)); }

}  // namespace

bool linkWheel(const CarInstance* car, int i, Vector3& p, Matrix34& W, Matrix34& R) {
    const CarWheel& w = car->wheel(i);
    const float steer = car->wheelDrive[static_cast<std::size_t>(i)].steerAngle;
    const bool hub = w.hubLength >= 0.0f;
    // On a solid axle the hub length is the axle's.
    const CarWheel* axle = w.linkedWheel;
    if (!axle && !(w.armLength > 0.0f) && !hub) return false;
    p = centreOf(w);
    if (hub) p.y += w.hubVectors[0].y;
    W.identity();
    if (axle) solidAxlePose(p, centreOf(*axle), w.hubLength, W);
    else if (w.armLength > 0.0f) swingingArmPose(p, w.armPivot, w.armAxis, w.armLength, W);
    const Matrix34 Y = rotationAbout(Vector3{0.0f, 1.0f, 0.0f}, steer);
    R = w.rotation;
    if (axle || !hub) {
        Matrix34 YW;
        YW.setProduct(Y, W);
        R.setProduct(YW, w.rotation);
    } else if (w.hubLength > 0.0f) {
        hubLinkPose(p, R, Y, w.hubPoint, w.hubVectors[0], w.hubVectors[1], w.hubLength);
    } else {
        steeringAxisPose(p, R, w.hubPoint, w.hubVectors[0], w.hubVectors[1], steer);
    }
    return true;
}
