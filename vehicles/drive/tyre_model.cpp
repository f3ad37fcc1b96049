/*
 * Turns a wheel's slip, load and contact normal into a ground force and a change of wheel speed.
 * tyreForceStep leads: it updates the slips, derates the load, takes one force from the combined
 * slip, splits it by slip direction and lays the shares along the contact axes. The slips kept in
 * TyreState feed the next step's low-speed relaxation, and tyreOffGround clears them so that a
 * landing wheel starts from none.
 */
#include "vehicles/drive/tyre_model.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

float clampUnit(float v) { return v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v; }

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

const float kAligningRecord[11] = {-2.3f, 0.0f, 1.49f, 0.0f, 15.2f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f};

float pacejkaForce(const float* p, float slip, float load) {
    const float fz = load;
    const float peak = p[1] * fz + p[2];  // D / Fz
    const float cd = p[0] * peak;
    if (cd == 0.0f) return 0.0f;
    // Dividing by the shape and the peak makes the slope at x = 0 independent of the peak: less
    // surface friction lowers the greatest force, not the initial stiffness.
    const float b = (p[3] * fz + p[4]) * std::exp(-p[5] * fz) / cd;
    const float x = slip + p[9] * fz + p[10];
    const float y = b * x;
    const float e = p[6] * fz * fz + p[7] * fz + p[8];
    return fz * peak * std::sin(p[0] * std::atan(y + e * (std::atan(y) - y)));
}

float pacejkaForceClamped(const float* record, float slip, float load) {
    const float f = pacejkaForce(record, slip, load);
    return f > 0.0f ? f : 0.0f;  // a non-number fails the test too
}

void wheelSlip(float a, float b, float c, float d, float& slipRatio, float& slipAngle) {
    const float speed = std::fabs(b);
    // Blend weight of the direct form: 0 up to 0.1 m/s, 0.5 at 5.1 m/s, 1 from 10.1 m/s.
    float w = (speed - 0.1f) * 0.1f;
    w = w < 0.0f ? 0.0f : w > 1.0f ? 1.0f : w;
    float ratioDirect = 0.0f, angleDirect = 0.0f;
    if (speed > 0.1f) {
        ratioDirect = (a - b) / speed;
        angleDirect = std::atan(c / speed);
    }
    if (w >= 1.0f) {
        slipRatio = ratioDirect;
        slipAngle = angleDirect;
        return;
    }
    // An implicit step, so before the clamp it approaches its steady value, (a - b) / 1.5, without
    // overshoot however long d is. From 0 with a - b = 0.3 and d = 0.02 it gives 0.006 / 0.33,
    // about 0.018 of the final 0.2. The angle settles at c / 5 in the same way.
    float ratioRelaxed = ((a - b) * d + 0.3f * slipRatio) / ((0.1f * 50.0f * d + 1.0f) * 0.3f);
    if (std::fabs(ratioRelaxed) > 1.0f) ratioRelaxed = ratioRelaxed > 0.0f ? 1.0f : -1.0f;
    float angleRelaxed = (0.5f * slipAngle + c * d) / ((0.2f * 50.0f * d + 1.0f) * 0.5f);
    if (std::fabs(angleRelaxed) > 1.0f) angleRelaxed = angleRelaxed > 0.0f ? 1.0f : -1.0f;
    slipRatio = ratioRelaxed * (1.0f - w) + ratioDirect * w;
    slipAngle = angleRelaxed * (1.0f - w) + angleDirect * w;
}

void tyreOffGround(TyreState& wheel) {
    wheel.slipRatio = 0.0f;
    wheel.slipAngle = 0.0f;
    wheel.aligning = 0.0f;
}

float effectiveTyreLoad(float load, const Vector3& n, float maxLoad, float smoothing) {
    // The arctangent limit tends to 0 with the maximum load; at 0 it would be 0 x infinity.
    if (!(maxLoad > 0.0f)) return 0.0f;
    const float hard = load < maxLoad ? load : maxLoad;
    // At a load equal to a maximum of 5000 N the soft limit gives about 3195 N, where the hard one
    // still gives 5000.
    const float soft = std::atan(load * (kPi / 2.0f) / maxLoad) * maxLoad * (2.0f / kPi);
    const float tilt = (std::sqrt(n.y * n.y + n.z * n.z) + 1.0f) * 0.5f;
    return tilt * ((1.0f - smoothing) * hard + smoothing * soft);
}

void tyreContactAxes(const Vector3& n, Vector3& lateral, Vector3& forward) {
    // n x (0, 0, 1)
    Vector3 l{n.y, -n.x, 0.0f};
    float len = std::sqrt(l.x * l.x + l.y * l.y);
    if (!(len > 1e-6f)) {
        l = {1.0f, 0.0f, 0.0f};
        len = 1.0f;
    }
    lateral = {l.x / len, l.y / len, 0.0f};
    // l x n
    Vector3 f{lateral.y * n.z - lateral.z * n.y, lateral.z * n.x - lateral.x * n.z, lateral.x * n.y - lateral.y * n.x};
    const float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    forward = fl > 1e-6f ? Vector3{f.x / fl, f.y / fl, f.z / fl} : Vector3{0.0f, 0.0f, 1.0f};
}

float tyreContactShift(float nx, float a, float b, float c) {
    if (b == 0.0f) return 0.0f;
    float t;
    if (std::fabs(nx) > b)
        t = nx > 0.0f ? 1.0f : nx < 0.0f ? -1.0f : 0.0f;
    else
        t = clampUnit(nx / b);
    return c - t * a;
}

Vector3 jackingForce(const Vector3& f, const Vector3& p, const Vector3& upper, const Vector3& lower) {
    Vector3 out = f;
    // The share follows the slope of the line from contact to centre: 1000 N sideways with a
    // centre 0.5 m up and 2 m across adds 250 N. The 0.1 m test bounds the division.
    if (upper.z < 1000.0f && std::fabs(upper.x - p.x) > 0.1f) out.y += (upper.y - p.y) * f.x / (upper.x - p.x);
    if (lower.x < 1000.0f && std::fabs(lower.z - p.z) > 0.1f) out.y += (lower.y - p.y) * f.z / (lower.z - p.z);
    return out;
}

TyreForce tyreForceStep(const TyreContact& contact, TyreRecord& tyre, TyreState& w, float dt) {
    TyreForce out;
    const float fz = contact.load;
    if (!(fz > 0.0f)) return out;
    const float b = contact.groundSpeed;
    const float c = w.contactVelocity.x;
    // Working copies: the trial step below needs the old slips still in w.
    float sigma = w.slipRatio, alpha = w.slipAngle;
    wheelSlip(-w.radius * w.omega, b, c, dt, sigma, alpha);

    float* r = tyre.values;
    const float k = r[TyreRecord::kSlipRatioWeight];
    const float sa = std::sin(alpha), ca = std::cos(alpha);
    // The two terms become the force's direction once divided by s: 0.03 and 0.04 give s = 0.05,
    // so the lateral share is 0.6 of the force and the longitudinal 0.8.
    const float s = std::sqrt(sa * sa + (ca * sigma * k) * (ca * sigma * k));
    if (!(s > 0.0001f)) {
        w.combinedSlip = s;
        w.slipRatio = sigma;
        w.slipAngle = alpha;
        w.aligning = 0.0f;
        return out;
    }
    // Written before the coefficients are copied, so the formula and the aligning force both see
    // this surface's peak.
    r[TyreRecord::kPeak] = contact.surfaceFriction * w.wornFriction;
    r[TyreRecord::kRollingResistance] = contact.surfaceRollingResistance + w.rollingResistance;

    const float load = effectiveTyreLoad(fz, contact.normal, r[TyreRecord::kMaxLoad], r[TyreRecord::kLoadSmoothing]);
    // Load sensitivity scales the stiffness for this step only: the stored record keeps its value.
    float coefficients[11];
    for (int i = 0; i < 11; ++i) coefficients[i] = r[i];
    // With reference 3000, sensitivity 1000 and load 7000 the stiffness halves.
    if (r[TyreRecord::kLoadSensitivity] > 0.0f)
        coefficients[TyreRecord::kStiffness] *= (r[TyreRecord::kLoadReference] + r[TyreRecord::kLoadSensitivity]) /
                                               (load + r[TyreRecord::kLoadSensitivity]);

    const float force = pacejkaForceClamped(coefficients, s, load);
    const float fy = sa / s * force;
    float fx = sigma * k * ca / s * force;
    float dOmega = dt * 50.0f * w.inverseInertia * fx * w.radius * 2.8f;

    // A step that would carry the slip past 0 is cut back to end at 0.
    float trialRatio = w.slipRatio, trialAngle = w.slipAngle;
    wheelSlip(-(w.omega + dOmega) * w.radius, b, c, dt, trialRatio, trialAngle);
    if (trialRatio * sigma < 0.0f) {
        // Opposite signs keep the divisor non-zero and f below 1: sigma 0.1 and trial -0.3 give
        // 0.25. Force and speed change shrink together, so car and wheel get matching reactions.
        const float f = std::fabs(sigma / (trialRatio - sigma));
        fx *= f;
        dOmega *= f;
    }

    w.combinedSlip = s;
    w.slipRatio = sigma;
    w.slipAngle = alpha;
    w.omega += dOmega;
    w.contactVelocity.z += dOmega * w.radius;
    w.aligning = pacejkaForce(kAligningRecord, alpha, load) * r[TyreRecord::kPeak];

    out.lateral = fy;
    // b is negative when rolling forward, so the resistance points backward; a driven wheel has a
    // negative fx, which pushes the car forward.
    out.longitudinal = load * b * r[TyreRecord::kRollingResistance] * 0.01f - fx;
    out.load = load;
    Vector3 lateral, forward;
    tyreContactAxes(contact.normal, lateral, forward);
    out.force = {fy * lateral.x + out.longitudinal * forward.x, fy * lateral.y + out.longitudinal * forward.y,
                 fy * lateral.z + out.longitudinal * forward.z};
    out.acts = finite(out.force);
    if (!out.acts) out.force = Vector3{};
    return out;
}
