// Where a wheel's linkage puts its hub: on a solid axle to its linked wheel, on a swinging arm, on a
// hub link or about a steering axis. A wheel without any hangs straight off its mount.
#pragma once

#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"

struct CarInstance;

// False for a wheel that hangs off its mount (nothing written). Otherwise the hub's point and rotation (the
// steering's turn in it, the wheel's own roll not) and the arm's rotation, in the root's frame.
bool linkWheel(const CarInstance* car, int wheel, Vector3& hubAt, Matrix34& arm, Matrix34& hub);
