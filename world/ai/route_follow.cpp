#include "world/ai/route_follow.h"

#include <algorithm>
#include <cmath>

namespace {

// The aim's look along the road gives up after this many samples, whatever the road does.
constexpr int kAimSamples = 1000;

Vector3 flatUnit(const Vector3& v) {
    Vector3 u{v.x, 0.0f, v.z};
    const float l = std::sqrt(u.x * u.x + u.z * u.z);
    if (l > 0.00001f) u = Vector3{u.x / l, 0.0f, u.z / l};
    return u;
}

// A monotone form of the bearing of r from w, in [-1, 1].
float bearingMeasure(const Vector3& r, const Vector3& w) {
    const float d = r.x * w.x + r.z * w.z;
    return r.x * w.z - r.z * w.x > 0.0f ? (d + 1.0f) * 0.5f : (-1.0f - d) * 0.5f;
}

}  // namespace

namespace BotAI {

float visibleAimDistance(const BotDriver& bot, const BotCarState& state, const RoadPath& route, float s, float m) {
    const Vector3 w = flatUnit(route.directionAt(bot.carrot));
    const auto measure = [&](const Vector3& p) {
        return bearingMeasure(flatUnit(Vector3{p.x - state.position.x, 0.0f, p.z - state.position.z}), w);
    };
    float left = -1.0f, right = 1.0f, t = s - 10.0f;
    bool backed = false;
    for (int i = 0; i < kAimSamples; ++i) {
        t = std::max(t - 5.0f, bot.carrot);
        const float hm = std::max(route.segmentValueAt(t) - bot.roadMargin, 1.0f);
        const float o = (hm - bot.roadMargin) * m;
        const float plus = measure(route.pointAt(t, hm)), minus = measure(route.pointAt(t, -hm));
        if (plus > minus) break;  // the edges cross in view
        const float target = measure(route.pointAt(t, o));
        if (target < left || target > right) {
            t += 5.5f;  // half a metre back after the next step
            backed = true;
        } else {
            left = std::max(left, plus);
            right = std::min(right, minus);
            if (backed) break;
        }
        if (t <= bot.carrot) break;
    }
    return std::max(s - 0.8f * (s - t), bot.routeEnd);
}

Vector3 aimPoint(const BotDriver& bot, const BotCarState& state, const RoadPath& route, float da, float m, float* along) {
    const float la = (route.segmentValueAt(da) - bot.roadMargin) * m;
    Vector3 a = route.pointAt(da, la);
    Vector3 o{a.x - state.position.x, a.y - state.position.y, a.z - state.position.z};
    o.normalize();
    float at = da;
    float step = 28.0f;
    int n = 100000;
    while (step >= 1.0f) {
        const Vector3 c{a.x + step * o.x, a.y + step * o.y, a.z + step * o.z};
        float d = 0.0f, lateral = 0.0f;
        if (route.projectStrict(c.x, c.z, &d, &lateral) && std::fabs(lateral) < route.segmentValueAt(d) &&
            d > bot.routeEnd) {
            a = c;
            at = d;
            if (--n == 0) {
                step /= 3.0f;
                n = 2;
            }
        } else {
            step /= 3.0f;
            n = 2;
        }
    }
    if (along) *along = at;
    return a;
}

float roadSpeedLimit(BotDriver& bot, const BotCarState& state, const RoadPath& route, float s, float v,
                     float maxHalfWidth) {
    const bool spline = bot.aiMode == 3;
    float q = spline ? 5.0f : 15.0f;
    const float braking = state.speed * state.speed / (2.0f * bot.brakingDecel);
    const float reach = q + (spline ? 3.0f : 1.5f) * braking;
    float t = s - q;
    Vector3 previous = flatUnit(route.directionAt(t));
    float slope = route.directionAt(t).y;
    t -= 2.0f;
    const float grip =
        0.25f * (state.wheels[0].grip + state.wheels[1].grip + state.wheels[2].grip + state.wheels[3].grip);
    while (q < reach && t >= 0.0f) {
        const Vector3 d = route.directionAt(t);
        const float a = std::clamp(bot.brakingDecel - d.y * 9.81f, 0.0f, bot.brakingDecel);
        const float k = route.speedFactorAt(t);
        const float hw = route.segmentValueAt(t);
        const float widthFactor = maxHalfWidth > 0.0f && hw > 0.0f ? (maxHalfWidth / hw + 2.0f) * (1.0f / 3.0f) : 1.0f;
        bot.bestGrip = std::max(bot.bestGrip, grip);
        const float g = (1.0f - d.y * d.y) * bot.bestGrip * bot.gripShare;
        const Vector3 h = flatUnit(d);
        const float turn = std::acos(std::clamp(h.x * previous.x + h.z * previous.z, -1.0f, 1.0f));
        const float stop = 2.0f * a * q;
        if (turn > 0.0f) v = std::min(v, std::sqrt(g * 19.62f / turn / widthFactor * k * k + stop));
        if (spline) {
            const float limit = route.speedLimitAt(t) * bot.paramGrip * 0.694444f;
            v = std::min(v, std::sqrt(limit * limit + stop));
        }
        const float crest = std::asin(std::clamp(d.y, -1.0f, 1.0f)) - std::asin(std::clamp(slope, -1.0f, 1.0f));
        if (bot.nightValue < 0.0f && crest > 0.001f)
            v = std::min(v, std::sqrt(std::cos(crest) * state.wheelbase * 19.62f / std::sin(crest) * 0.25f * k * k + stop));
        slope = d.y;
        previous = h;
        t -= 2.0f;
        q += 2.0f;
    }
    return v;
}

}  // namespace BotAI
