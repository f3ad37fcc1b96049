// Inertia matrices: diagonal ones and the inverse of a symmetric one that stays usable when the
// matrix is singular.
#pragma once

#include "runtime/math/matrix.h"

// diag(a, b, c).
Matrix34 diagonalMatrix(float a, float b, float c);
// The inverse of the symmetric matrix m. About an axis along which m has no inertia (an eigenvalue
// at or below 1e-7 of the largest, or a zero matrix) the body cannot turn: the inverse is 0 there
// instead of infinite. true when m was regular.
bool invertInertia(const Matrix34& m, Matrix34& out);
