/*
 * Turns a bot's place on its route into a point to drive to and a speed to hold. followRoute
 * builds a lateral target from curves, traffic and a rival, finds how far along the route that
 * target stays in view, slides the aim point on from there, lowers the speed to what the road
 * allows and hands both to driveToPoint. Travel runs toward smaller distances, so samples ahead
 * are taken by subtracting from s, and route directions point against the car's travel.
 */
#include "world/ai/route_follow.h"

#include "world/routes/route_finder.h"
#include "world/traffic/traffic_manager.h"

#include <algorithm>
#include <cmath>

namespace {

// The aim's look along the road gives up after this many samples, whatever the road does.
constexpr int kAimSamples = 1000;

// Drops the height before scaling; a vector with almost no horizontal part comes back flat but
// unscaled, which avoids a division by zero.
Vector3 flatUnit(const Vector3& v) {
    Vector3 u{v.x, 0.0f, v.z};
    const float l = std::sqrt(u.x * u.x + u.z * u.z);
    if (l > 0.00001f) u = Vector3{u.x / l, 0.0f, u.z / l};
    return u;
}

// The traffic bins ahead of the car, 10 m each.
constexpr int kBins = 23;

// Expects flat unit vectors. From (1, 0, 0) to (0, 0, 1) the angle is +pi/2.
float signedAngle(const Vector3& a, const Vector3& b) {
    const float angle = safeAcos(a.x * b.x + a.z * b.z);
    return b.z * a.x - a.z * b.x > 0.0f ? angle : -angle;
}

Vector3 unit3(const Vector3& v) {
    Vector3 u = v;
    u.normalize();
    return u;
}

// NaN becomes 0 and huge values are clamped, as converting either to int is undefined. The cast
// truncates toward zero, so -0.5 gives 0.
int ftol(float x) { return x == x ? static_cast<int>(std::clamp(x, -2.0e9f, 2.0e9f)) : 0; }

// A monotone form of the bearing of r from w, in [-1, 1].
float bearingMeasure(const Vector3& r, const Vector3& w) {
    // Against w, the way the car travels, the measure is 0; at right angles it is 0.5 or -0.5. It
    // jumps between -1 and 1 only where r points along w.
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
    // The window of bearings starts fully open and is narrowed by the edges of each sample that
    // shows the target.
    float left = -1.0f, right = 1.0f, t = s - 10.0f;
    bool backed = false;
    for (int i = 0; i < kAimSamples; ++i) {
        t = std::max(t - 5.0f, bot.carrot);
        const float hm = std::max(route.segmentValueAt(t) - bot.roadMargin, 1.0f);
        // The margin comes off a second time here, so the target lies inside the edge points used
        // for the window.
        const float o = (hm - bot.roadMargin) * m;
        const float plus = measure(route.pointAt(t, hm)), minus = measure(route.pointAt(t, -hm));
        if (plus > minus) break;  // the edges cross in view
        const float target = measure(route.pointAt(t, o));
        // A hidden target turns the 5 m walk ahead into a creep back of 0.5 m per pass (5.5
        // forward here, 5 back at the top), which ends at the first sample that shows it.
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
    // Only 80 % of the distance seen is used: s = 500 and t = 440 give 452.
    return std::max(s - 0.8f * (s - t), bot.routeEnd);
}

Vector3 aimPoint(const BotDriver& bot, const BotCarState& state, const RoadPath& route, float da, float m, float* along) {
    const float la = (route.segmentValueAt(da) - bot.roadMargin) * m;
    Vector3 a = route.pointAt(da, la);
    Vector3 o{a.x - state.position.x, a.y - state.position.y, a.z - state.position.z};
    o.normalize();
    float at = da;
    float step = 28.0f;
    // At the first step size the count is just a bound on the loop.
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
            // Off the road or past the goal, the step shrinks to a third: 28, 9.33, 3.11, 1.04,
            // then the loop ends. Two tries are enough, since a third would land on the point that
            // has just failed.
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
    // At 20 m/s with a deceleration of 8 the braking distance is 25 m, so the scan reaches 80 m in
    // mode 3 and 52.5 m otherwise.
    const float reach = q + (spline ? 3.0f : 1.5f) * braking;
    float t = s - q;
    Vector3 previous = flatUnit(route.directionAt(t));
    float slope = route.directionAt(t).y;
    // From here on t is s - q - 2, so q counts 2 m less braking room than the sample really has.
    t -= 2.0f;
    const float grip =
        0.25f * (state.wheels[0].grip + state.wheels[1].grip + state.wheels[2].grip + state.wheels[3].grip);
    while (q < reach && t >= 0.0f) {
        const Vector3 d = route.directionAt(t);
        // The direction points against travel, so a positive y is a descent and costs braking; a
        // climb adds none.
        const float a = std::clamp(bot.brakingDecel - d.y * 9.81f, 0.0f, bot.brakingDecel);
        const float k = route.speedFactorAt(t);
        const float hw = route.segmentValueAt(t);
        // 1 on the widest road and more on narrower ones: half the greatest width gives 4/3.
        const float widthFactor = maxHalfWidth > 0.0f && hw > 0.0f ? (maxHalfWidth / hw + 2.0f) * (1.0f / 3.0f) : 1.0f;
        bot.bestGrip = std::max(bot.bestGrip, grip);
        const float g = (1.0f - d.y * d.y) * bot.bestGrip * bot.gripShare;
        const Vector3 h = flatUnit(d);
        const float turn = std::acos(std::clamp(h.x * previous.x + h.z * previous.z, -1.0f, 1.0f));
        const float stop = 2.0f * a * q;
        // A turn of 0.04 rad over 2 m is a radius of 50 m; with g, k and the width factor at 1
        // that allows 22.1 m/s there. The stop term adds the speed that can still be braked off
        // before the sample: a = 8 over q = 25 raises the limit to 29.8.
        if (turn > 0.0f) v = std::min(v, std::sqrt(g * 19.62f / turn / widthFactor * k * k + stop));
        if (spline) {
            const float limit = route.speedLimitAt(t) * bot.paramGrip * 0.694444f;
            v = std::min(v, std::sqrt(limit * limit + stop));
        }
        // The direction's y rising from one sample to the next means that the car's climb falls
        // off, which is a crest. The threshold below keeps the sine away from 0.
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

namespace BotAI {

void followRoute(BotDriver& bot, BotSteering& steering, BotCarState& state, std::vector<SensedObstacle>& sensed,
                 const RoadPath& route, const TrafficManager* tm, const RivalView* rival, float lookahead,
                 float speedGoal) {
    (void)lookahead;
    float s = 0.0f, lat = 0.0f;
    route.project(state.position.x, state.position.z, &s, &lat);
    // Must come before the lateral target, whose hold band depends on nitroFill.
    if (route.routeFlagAt(s) == 0) state.nitroFill = -1.0f;
    state.routeMark = static_cast<std::uint8_t>(route.routeMarkAt(s) != 0 ? 1 : 0);
    float weight[kBins] = {}, sideSum[kBins] = {};
    float v = speedGoal;

    if (bot.nightValue < 0.0f && tm) {
        const float reach = state.speed * state.speed / (2.0f * bot.brakingDecel) + 5.1f;
        for (float o = 0.1f, t = s - 5.1f; o < reach && t >= 0.0f; t -= 10.0f, o += 10.0f) {
            float side = 0.0f;
            const float e = trafficAt(*tm, route.centerAt(t), 5.0f, route, &side);
            const int k = ftol(o * 0.1f);
            // The bins end at 230 m; farther samples still limit the speed but no longer steer.
            if (k >= 0 && k < kBins) {
                sideSum[k] += e * side;
                weight[k] += e;
            }
            if (e > 0.5f) {
                // A value of 1 asks for 7 m/s at the sample and 0.75 for 14; at 0.5 and below
                // there is no limit.
                const float slow = 7.0f / ((e - 0.5f) * 2.0f);
                v = std::min(v, std::sqrt(slow * slow + 2.0f * o * bot.brakingDecel));
            }
        }
    }

    // The lateral target: toward the inside of the curves ahead, nearer ones weighing more, and
    // toward the side the traffic leaves free.
    const float g = 6.0f * bot.gripShare;
    const float d0 = std::min(s - 20.0f, route.length);
    Vector3 f = flatUnit(route.directionAt(d0));
    // e starts at 20, so bins 0 and 1 never steer: traffic that close only slows the car.
    float h = 1.0f, total = 0.0f, m = 0.0f, e = 20.0f, t = d0 - 2.0f;
    if (bot.nightValue < 0.0f && t > 0.0f) {
        for (int i = 0; i < 100; ++i) {
            const Vector3 w = flatUnit(route.directionAt(t));
            float x = std::clamp(-15.0f * g * signedAngle(w, f), -g, g);
            const int k = ftol(e * 0.1f);
            float l = h;
            if (k >= 0 && k < kBins && weight[k] > 0.0f) {
                const float share = std::min(weight[k], 1.0f);
                x = share * (sideSum[k] / weight[k]) + (1.0f - share) * x;
                l = share + h;
            }
            total += l;
            // Running weighted mean; the first sample has l equal to total and so replaces m
            // outright.
            m = (1.0f - l / total) * m + (l / total) * x;
            f = w;
            t -= 2.0f;
            e += 2.0f;
            h *= 0.96f;
            if (t <= 0.0f) break;
        }
    }
    m = std::clamp(m, -0.8f, 0.8f);

    if (rival && (bot.aiMode == 2 || bot.aiMode == 3)) {
        float tr = 0.0f, latR = 0.0f;
        if (route.projectStrict(rival->position.x, rival->position.z, &tr, &latR)) {
            const float hwR = route.segmentValueAt(tr);
            if (std::fabs(latR) < hwR) {
                const float fr = latR / hwR;
                const Vector3 u = unit3(rival->velocity), n = unit3(rival->forward);
                // The rival must move roughly the way it points and be at most 5 m behind.
                if (n.dot(u) > 0.8f && s + 5.0f > tr) {
                    steering.rivalAhead = true;
                    if (tr > s - 20.0f) {
                        const float hh = bot.roadMargin / hwR * 2.5f;
                        const bool left = lat < latR;
                        bool positive = !left;
                        // Beside the rival the car keeps its own side. With the rival more than 5
                        // m ahead the side can change: by the rival's sideways motion if it is not
                        // heading along the route to the goal, else only when it leaves no room at
                        // the edge. A half width of 5 and a margin of 1 give hh = 0.5, so a car on
                        // the negative side changes once fr is below -0.5.
                        if (tr < s - 5.0f) {
                            if (u.dot(route.directionAt(tr)) > -0.8f)
                                positive = u.dot(route.normalAt(tr)) >= 0.0f;
                            else if (left)
                                positive = fr < hh - 1.0f;
                            else
                                positive = !(fr > 1.0f - hh);
                        }
                        if (positive) {
                            const float p = fr + 1.3f * hh;
                            if (p >= m) m = std::min(p, 0.8f);
                        } else {
                            const float n2 = fr - 1.3f * hh;
                            m = n2 < -0.8f ? -0.8f : std::min(m, n2);
                        }
                    }
                }
            }
        }
    }

    if (bot.aiMode == 3 || bot.nightValue > 0.0f) {
        // Near the target line the car keeps where it is; the pull grows over the last B.
        const float hw = route.segmentValueAt(s);
        const float cur = hw > 0.0f ? lat / hw : 0.0f;
        const float a = state.nitroFill > 0.0f ? 0.9f : 0.2f, b = state.nitroFill > 0.0f ? 0.25f : 0.1f;
        const float delta = std::fabs(m - cur);
        if (delta < a) {
            // With a = 0.2 and b = 0.1, an offset of 0.1 or less keeps the car's own line, 0.15
            // goes half way to the target and 0.2 goes all the way.
            const float y = std::max((b + delta - a) / b, 0.0f);
            m = std::clamp((1.0f - y) * cur + y * m, -0.9f, 0.9f);
        }
    }
    steering.lateralTarget = m;

    const float da = visibleAimDistance(bot, state, route, s, m);
    const Vector3 aim = aimPoint(bot, state, route, da, m);
    v = roadSpeedLimit(bot, state, route, s, v, tm ? tm->maxHalfWidth : 0.0f);
    if (state.routeMark) {
        const float hw = route.segmentValueAt(s);
        const float r = hw > 0.0f ? std::fabs(lat) / hw : 0.0f;
        const float k = std::max(1.8f - r, 1.01f);
        // Despite its name this caps v: at 20 m/s with r = 0.5, a v of 40 becomes 26 and a v of 60
        // becomes 30.
        const float floor = std::max(0.5f * v, k * state.speed);
        if (v >= floor) v = floor;
        state.markedOffset = std::min(r, 1.0f);
    }
    steering.speedLimit = v;
    const Vector3 tangent = route.directionAt(da);
    driveToPoint(bot, steering, state, sensed, aim.x, aim.z, -tangent.x, -tangent.z, v, v);
}

}  // namespace BotAI
