// Volume, centre of mass and inertia of a closed triangle mesh by B. Mirtich's method: the volume
// integrals are turned into surface integrals over the faces (divergence theorem), and each face's
// into integrals over its projection onto the coordinate plane where it is largest (Green's
// theorem), which sum over the projected edges in closed form.
#include "physics/geometry/mass_properties.h"

#include "physics/geometry/inertia.h"
#include "physics/shape/physics_shape.h"

#include <cmath>

namespace {

// Volume integrals of 1 (T0), of each coordinate (T1), of its square (T2) and of the products xy,
// yz and zx (TP, in that order). T1, T2 and TP lack their constant divisors until
// computeMassProperties applies them after the last face.
struct Integrals {
    double T0 = 0.0;
    double T1[3] = {0, 0, 0};
    double T2[3] = {0, 0, 0};
    double TP[3] = {0, 0, 0};
};

// Integrals over the projected face; the letters after P name the integrand, so Paab is that of a
// * a * b and P1 is the area. They are signed: a face that runs clockwise in the (A, B) plane
// gives a negative P1.
struct Projection {
    double P1 = 0, Pa = 0, Pb = 0, Paa = 0, Pab = 0, Pbb = 0, Paaa = 0, Paab = 0, Pabb = 0, Pbbb = 0;
};

double at(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Walks the three edges, the last one wrapping back to corner 0, and adds each edge's closed-form
// share. For the corners (0, 0), (1, 0), (0, 1) only the slanted edge counts towards P1: db = 1
// and C1 = 1, which after the division by 2 gives the area 0.5.
Projection projectionIntegrals(const Vector3* p[3], int A, int B) {
    Projection r;
    for (int i = 0; i < 3; ++i) {
        const double a0 = at(*p[i], A), b0 = at(*p[i], B);
        const double a1 = at(*p[(i + 1) % 3], A), b1 = at(*p[(i + 1) % 3], B);
        const double da = a1 - a0, db = b1 - b0;
        const double a0_2 = a0 * a0, a0_3 = a0_2 * a0, a0_4 = a0_3 * a0;
        const double b0_2 = b0 * b0, b0_3 = b0_2 * b0, b0_4 = b0_3 * b0;
        const double a1_2 = a1 * a1, a1_3 = a1_2 * a1;
        const double b1_2 = b1 * b1, b1_3 = b1_2 * b1;
        const double C1 = a1 + a0;
        const double Ca = a1 * C1 + a0_2, Caa = a1 * Ca + a0_3, Caaa = a1 * Caa + a0_4;
        const double Cb = b1 * (b1 + b0) + b0_2, Cbb = b1 * Cb + b0_3, Cbbb = b1 * Cbb + b0_4;
        const double Cab = 3 * a1_2 + 2 * a1 * a0 + a0_2, Kab = a1_2 + 2 * a1 * a0 + 3 * a0_2;
        const double Caab = a0 * Cab + 4 * a1_3, Kaab = a1 * Kab + 4 * a0_3;
        const double Cabb = 4 * b1_3 + 3 * b1_2 * b0 + 2 * b1 * b0_2 + b0_3;
        const double Kabb = b1_3 + 2 * b1_2 * b0 + 3 * b1 * b0_2 + 4 * b0_3;
        r.P1 += db * C1;
        r.Pa += db * Ca;
        r.Paa += db * Caa;
        r.Paaa += db * Caaa;
        r.Pb += da * Cb;
        r.Pbb += da * Cbb;
        r.Pbbb += da * Cbbb;
        r.Pab += db * (b1 * Cab + b0 * Kab);
        r.Paab += db * (b1 * Caab + b0 * Kaab);
        r.Pabb += da * (a1 * Cabb + a0 * Kabb);
    }
    r.P1 /= 2.0;
    r.Pa /= 6.0;
    r.Paa /= 12.0;
    r.Paaa /= 20.0;
    // The sums built with da rather than db run along the other axis, where Green's theorem brings
    // in a minus sign; hence the negative divisors.
    r.Pb /= -6.0;
    r.Pbb /= -12.0;
    r.Pbbb /= -20.0;
    r.Pab /= 24.0;
    r.Paab /= 60.0;
    r.Pabb /= -60.0;
    return r;
}

// Adds one face (unit normal n, offset w = -n . p0) to the volume integrals.
void addFace(Integrals& t, const Vector3* p[3], const double n[3], double w) {
    const double nx = std::fabs(n[0]), ny = std::fabs(n[1]), nz = std::fabs(n[2]);
    // Everything below divides by n[C], so the largest component is taken: for a unit normal it is
    // at least about 0.577. A and B follow C cyclically, which ties the sign of the projected area
    // to that of n[C], so k1 times P comes out positive when winding and normal agree.
    const int C = nx > ny && nx > nz ? 0 : ny > nz ? 1 : 2;
    const int A = (C + 1) % 3, B = (A + 1) % 3;
    if (n[C] == 0.0) return;  // a face of no area adds nothing
    const Projection P = projectionIntegrals(p, A, B);
    const double k1 = 1.0 / n[C], k2 = k1 * k1, k3 = k2 * k1, k4 = k3 * k1;
    const double nA = n[A], nB = n[B];
    const double Fa = k1 * P.Pa, Fb = k1 * P.Pb;
    // On the face's plane the third coordinate is -(nA a + nB b + w) / n[C]. Putting that in for c
    // turns its integrals into sums of the projected ones; its square and cube bring the factors
    // k3 and k4.
    const double Fc = -k2 * (nA * P.Pa + nB * P.Pb + w * P.P1);
    const double Faa = k1 * P.Paa, Fbb = k1 * P.Pbb;
    const double Fcc = k3 * (nA * nA * P.Paa + 2 * nA * nB * P.Pab + nB * nB * P.Pbb +
                             w * (2 * (nA * P.Pa + nB * P.Pb) + w * P.P1));
    const double Faaa = k1 * P.Paaa, Fbbb = k1 * P.Pbbb;
    const double Fccc = -k4 * (nA * nA * nA * P.Paaa + 3 * nA * nA * nB * P.Paab + 3 * nA * nB * nB * P.Pabb +
                               nB * nB * nB * P.Pbbb + 3 * w * (nA * nA * P.Paa + 2 * nA * nB * P.Pab + nB * nB * P.Pbb) +
                               w * w * (3 * (nA * P.Pa + nB * P.Pb) + w * P.P1));
    const double Faab = k1 * P.Paab;
    const double Fbbc = -k2 * (nA * P.Pabb + nB * P.Pbbb + w * P.Pbb);
    const double Fcca = k3 * (nA * nA * P.Paaa + 2 * nA * nB * P.Paab + nB * nB * P.Pabb +
                              w * (2 * (nA * P.Paa + nB * P.Pab) + w * P.Pa));
    // T0 needs the x integral alone, and x may be any of the three roles depending on C.
    t.T0 += n[0] * (A == 0 ? Fa : B == 0 ? Fb : Fc);
    t.T1[A] += n[A] * Faa;
    t.T1[B] += n[B] * Fbb;
    t.T1[C] += n[C] * Fcc;
    t.T2[A] += n[A] * Faaa;
    t.T2[B] += n[B] * Fbbb;
    t.T2[C] += n[C] * Fccc;
    t.TP[A] += n[A] * Faab;
    t.TP[B] += n[B] * Fbbc;
    t.TP[C] += n[C] * Fcca;
}

}  // namespace

// The normals are read from the face records, so they must have been set beforehand and agree with
// the winding. Each face enters through its first three corners; one with fewer corners or with a
// bad index among these is skipped.
bool computeMassProperties(PhysicsShape* shape, Vector3* centreOut) {
    CollisionGeometry* g = shape ? shape->getGeometry() : nullptr;
    if (!g) return false;
    Integrals t;
    for (int f = 0; f < g->faceCount; ++f) {
        const PolyFace& face = g->faces[f];
        const Vector3* p[3];
        bool valid = face.count >= 3;
        for (int j = 0; j < 3 && valid; ++j) {
            valid = face.index[j] >= 0 && face.index[j] < g->vertexCount;
            if (valid) p[j] = &g->vertices[face.index[j]];
        }
        if (!valid) continue;
        const Vector3 nf = face.normal();
        const double n[3] = {nf.x, nf.y, nf.z};
        const double w = -(n[0] * p[0]->x + n[1] * p[0]->y + n[2] * p[0]->z);
        addFace(t, p, n, w);
    }
    for (int i = 0; i < 3; ++i) {
        t.T1[i] /= 2.0;
        t.T2[i] /= 3.0;
        t.TP[i] /= 2.0;
    }
    // Written as a negated comparison so that a NaN volume lands here too.
    if (!(std::fabs(t.T0) > 1e-12) || !std::isfinite(t.T0)) {
        // No enclosed volume (a flat or open mesh): a unit sphere stands in rather than infinities.
        const float k = 2.5f;
        // A solid sphere of mass 1 and radius 1 has the inertia 2/5 about each axis, whose inverse
        // is 2.5.
        shape->inverseInertia = diagonalMatrix(k, k, k);
        g->volume = 0.0f;
        if (centreOut) *centreOut = Vector3{};
        return false;
    }
    // This density makes the total mass 1, so the shift to the centre of mass below subtracts
    // plain squares of r. For a unit cube with one corner at the origin each T2 is 1/3 and each r
    // is 0.5: J[0][0] = 2/3 - 1/2 = 1/6.
    const double density = 1.0 / t.T0;
    const double r[3] = {t.T1[0] / t.T0, t.T1[1] / t.T0, t.T1[2] / t.T0};
    double J[3][3];
    J[0][0] = density * (t.T2[1] + t.T2[2]) - (r[1] * r[1] + r[2] * r[2]);
    J[1][1] = density * (t.T2[2] + t.T2[0]) - (r[2] * r[2] + r[0] * r[0]);
    J[2][2] = density * (t.T2[0] + t.T2[1]) - (r[0] * r[0] + r[1] * r[1]);
    J[0][1] = J[1][0] = -density * t.TP[0] + r[0] * r[1];
    J[1][2] = J[2][1] = -density * t.TP[1] + r[1] * r[2];
    J[2][0] = J[0][2] = -density * t.TP[2] + r[2] * r[0];
    const Vector3 centre{static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
    // The vertices move in place, so this has to wait until the integrals are done. The stored
    // normals stay valid under a shift.
    for (int i = 0; i < g->vertexCount; ++i) {
        Vector3& v = g->vertices[i];
        v = Vector3{static_cast<float>(v.x - r[0]), static_cast<float>(v.y - r[1]), static_cast<float>(v.z - r[2])};
    }
    Matrix34 inertia;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) inertia.at(i, j) = static_cast<float>(J[i][j]);
        inertia.at(i, 3) = 0.0f;
    }
    // The result is not passed on: true from this function means that a volume was found, not that
    // the inertia was regular.
    invertInertia(inertia, shape->inverseInertia);
    g->volume = static_cast<float>(t.T0);
    if (centreOut) *centreOut = centre;
    return true;
}
