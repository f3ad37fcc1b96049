// The engine's maths types and every operation other subsystems use on them.
//
// The types are plain records with fixed layouts, shared with scripts and the device layer:
// Vector3 {x, y, z}, Ypr {y, p, r}, Matrix34 (three rows of four floats, the fourth 0),
// Matrix44 (16 floats), Quaternion {x, y, z, w}, and the ground's Vector2 {a, b}.
//
// Conventions every operation keeps:
// - Units: metres in simulation with y up; angles in radians. Render positions are metres x 10.
// - Matrix34 works on column vectors (v' = M v); Matrix44 is the device's row-vector layout
//   (v' = v M), so a world matrix is the Matrix34 transposed with the position in row 3.
// - Rotations are right-handed. An orientation is M = Ry(yaw) Rx(pitch) Rz(roll), and yaw 0,
//   pitch 0 looks along -z.
// - Quaternions multiply by the Hamilton product; q and -q are the same rotation.
// - Storage is float; every operation computes in double and rounds once when it stores.
// - An operation that writes this ("this = ...") reads its arguments first, so they may be this.
// - Nothing checks for singular matrices or zero quaternions unless its comment says so.
//
// DenseMatrix and DenseVector (the physics solver's heap arrays) and the path planner's growing
// bounds live here as well.
#pragma once

#include "runtime/math/bounds.h"
#include "runtime/math/dense.h"
#include "runtime/math/matrix.h"
#include "runtime/math/quaternion.h"
#include "runtime/math/vector.h"
#include "runtime/math/ypr.h"
