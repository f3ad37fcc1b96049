// The linkage geometry that places a wheel's hub and arm bodies as its suspension moves: a solid
// axle to the linked wheel, a swinging arm about its pivot, a hub link of fixed length to its hub
// point, or a steering axis through it. Each solve takes the wheel point w (car frame) and gives
// the linkage's rotation and the moved point.
//
// Layouts with no real answer (a wheel point on the arm's axis, a hub triangle that cannot close,
// zero-length vectors) keep the wheel point and the rotation they were given and report false,
// and square-root arguments that rounding takes below 0 are held at 0: a non-number never reaches
// the bodies.
#pragma once

#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"

// The rotation about axis (any length) by angle; the identity for an axis of length 0.
Matrix34 rotationAbout(const Vector3& axis, float angle);

// Solid axle to the linked wheel's point q: W rolls the wheel by the axle's angle to the level
// (about the level line across the axle), and w moves along the axle so that an axle of length
// axleLength (> 0) is centred between the two points. False when q is w.
bool solidAxlePose(Vector3& w, const Vector3& q, float axleLength, Matrix34& W);
// Swinging arm of length armLength about the axis through pivot: W turns about the axis, w lies on
// the arm's circle.
bool swingingArmPose(Vector3& w, const Vector3& pivot, const Vector3& axis, float armLength, Matrix34& W);
// Hub link of length hubLength from hubPoint: R (in: the wheel's rotation) gains the link's turn
// after steer (the rotation by the steer angle about y), and w moves back by R h1. False when the
// triangle does not close (R and w unchanged).
bool hubLinkPose(Vector3& w, Matrix34& R, const Matrix34& steer, const Vector3& hubPoint, const Vector3& h1,
                 const Vector3& h2, float hubLength);
// Steering axis along g through hubPoint: R becomes the turn by steerAngle about the line to the
// hub point after the turn that carries h1 onto it; w moves back by R h1.
bool steeringAxisPose(Vector3& w, Matrix34& R, const Vector3& hubPoint, const Vector3& h1, const Vector3& g,
                      float steerAngle);
