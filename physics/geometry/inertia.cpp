/*
 * Inverts a symmetric matrix through its eigenvalues. jacobi diagonalises a double-precision copy
 * and collects the eigenvectors; invertInertia then takes the reciprocal of each usable eigenvalue
 * and multiplies the three matrices back together. That lets one axis be switched off without
 * disturbing the others.
 */
#include "physics/geometry/inertia.h"

#include <cmath>

Matrix34 diagonalMatrix(float a, float b, float c) {
    Matrix34 m;
    m.zero();
    m.at(0, 0) = a;
    m.at(1, 1) = b;
    m.at(2, 2) = c;
    return m;
}

namespace {
// Cyclic Jacobi rotations: a becomes diagonal (its eigenvalues), v collects the eigenvectors as
// columns. Three by three converges to double precision in a handful of sweeps.
void jacobi(double a[3][3], double v[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) v[i][j] = i == j ? 1.0 : 0.0;
    for (int sweep = 0; sweep < 32; ++sweep) {
        double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (off == 0.0) return;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                if (a[p][q] == 0.0) continue;
                // t is the smaller root of t^2 + 2 theta t - 1 = 0, which zeroes a[p][q] with a
                // turn of at most 45 degrees. For a[p][p] = a[q][q] = 2 and a[p][q] = 1, theta is
                // 0, t is 1 and the diagonal becomes 1 and 3.
                double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < 3; ++k) {
                    double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                // The rows are turned after the columns and must read their results; both turns
                // together keep a symmetric.
                for (int k = 0; k < 3; ++k) {
                    double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
}
}  // namespace

bool invertInertia(const Matrix34& m, Matrix34& out) {
    double a[3][3], v[3][3];
    // Jacobi needs exact symmetry, so mirrored entries are averaged. m is read completely here, so
    // out may be the same matrix.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = 0.5 * (double(m.at(i, j)) + m.at(j, i));
    jacobi(a, v);
    double largest = std::fmax(a[0][0], std::fmax(a[1][1], a[2][2]));
    double inv[3];
    const bool usable = std::isfinite(largest) && largest > 0.0;
    bool regular = usable;
    for (int k = 0; k < 3; ++k) {
        // For diag(4, 2, 0) the inverse is diag(0.25, 0.5, 0) and the result false.
        if (usable && a[k][k] > 1e-7 * largest) {
            inv[k] = 1.0 / a[k][k];
        } else {
            inv[k] = 0.0;
            regular = false;
        }
    }
    if (!std::isfinite(largest)) {
        out.zero();
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += v[i][k] * inv[k] * v[j][k];
            out.at(i, j) = static_cast<float>(s);
        }
        out.at(i, 3) = 0.0f;
    }
    return regular;
}
