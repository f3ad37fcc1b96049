/*
 * Finds the smallest turn away from an aim that leads past circular obstacles around an origin.
 * setTarget empties the lists and fixes the frame, addObstacle turns each circle into an interval
 * of bearings and links it into clusters, merging clusters that it bridges, and plan takes the
 * clusters nearest first and rotates the aim. Chains run through obstacle indices, not pointers,
 * so they survive growth of the arrays. The planner and its heap are shared statics, so one use
 * must end before the next begins.
 */
#include "world/ai/path_planner.h"

#include "runtime/math/vector.h"
#include "runtime/containers/min_heap.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTurn = 2.0f * kPi;
constexpr std::size_t kBlock = 1024;

template <class T> void reserveBlock(std::vector<T>& v) {
    // Grows by a fixed step and only when full; references into the vector are invalid after that.
    if (v.size() == v.capacity()) v.reserve(v.capacity() + kBlock);
}

struct HeapEntry {
    std::int32_t cluster;
    float key;
};
struct ByKey {
    float operator()(const HeapEntry& e) const { return e.key; }
};

// The sweep's heap: one for the program, as the planner is.
MinHeap<HeapEntry, ByKey>& plannerHeap() {
    static MinHeap<HeapEntry, ByKey> heap;
    return heap;
}

}  // namespace

BotPathPlanner& botPathPlanner() {
    static BotPathPlanner planner;
    return planner;
}

void BotPathPlanner::setTarget(float originX, float originZ, float aimX, float aimZ, float margin, float minRange,
                               int flag) {
    (void)flag;
    obstacles_.clear();
    clusters_.clear();
    originX_ = originX;
    originZ_ = originZ;
    margin_ = margin;
    aimDistance_ = std::sqrt(aimX * aimX + aimZ * aimZ);
    // addObstacle drops whatever has its gap beyond this: aim (3, 4) with a minRange of 8 gives an
    // aim distance of 5 but a range of 8.
    range_ = std::fmax(aimDistance_, minRange);
    aimX_ = aimX;
    aimZ_ = aimZ;
    // A zero aim is not divided; it stays zero, and plan then writes a zero vector.
    if (aimDistance_ > 0.0f) {
        aimX_ /= aimDistance_;
        aimZ_ /= aimDistance_;
    }
}

bool BotPathPlanner::touches(const PlannerObstacle& added, const PlannerObstacle& member) const {
    const float c = added.radius + member.radius;
    // Where the two circles would touch, as seen from the origin.
    const float gx = (member.radius / c) * added.x + (added.radius / c) * member.x - originX_;
    const float gz = (member.radius / c) * added.z + (added.radius / c) * member.z - originZ_;
    const float g = std::sqrt(gx * gx + gz * gz);
    const float dx = added.x - member.x, dz = added.z - member.z;
    const float o = std::sqrt(dx * dx + dz * dz);
    // With the touching point within 1.5 times the radii's sum of the origin, only real overlap
    // counts.
    if (2.0f * g <= 3.0f * c) return o <= c;
    if (o <= c) return true;
    const float cosine = g > 0.0f && o > 0.0f ? (dx * gx + dz * gz) / (g * o) : 0.0f;
    // Squared sine of the angle between the line of centres and the line of sight. Side by side
    // (sine 1) the reach is c, one behind the other (sine 0) it is 3c; c = 2 with a sine of 0.5
    // gives 6 / 2 = 3.
    const float s2 = 1.0f - cosine * cosine;
    const float reach = s2 <= 0.0f ? 3.0f * c : 3.0f * c / (2.0f * std::sqrt(s2) + 1.0f);
    return o <= reach;
}

void BotPathPlanner::addObstacle(float x, float z, float extra1, float extra2, float radius) {
    PlannerObstacle ob;
    ob.x = x;
    ob.z = z;
    ob.extra1 = extra1;
    ob.extra2 = extra2;
    ob.radius = (radius + margin_) * 1.05f;
    const float ux0 = x - originX_, uz0 = z - originZ_;
    const float d = std::sqrt(ux0 * ux0 + uz0 * uz0);
    ob.distance = d;
    float gap = d - ob.radius;
    float ux = 0.0f, uz = 0.0f;
    if (d > 0.00001f) {
        ux = ux0 / d;
        uz = uz0 / d;
    }
    const float bearing = safeAcos(aimX_ * ux + aimZ_ * uz);
    // The cosine gives only the size of the angle; the cross product gives its side. Aim (1, 0)
    // and an obstacle toward (0, 1) give +pi/2.
    ob.bearing = aimX_ * uz - aimZ_ * ux > 0.0f ? bearing : -bearing;
    if (gap <= 0.0f) {
        // The origin is inside the inflated circle: it shrinks to leave a sliver of gap.
        ob.radius = 0.95f * d;
        gap = 0.05f * d;
    }
    // An obstacle centred on the origin has no gap even after shrinking and leaves here, before d
    // divides its radius.
    if (gap <= 0.0f || gap > range_) return;
    const float half = std::asin(std::fmin(ob.radius / d, 1.0f));
    const float lo = ob.bearing - half, hi = ob.bearing + half;
    reserveBlock(obstacles_);
    obstacles_.push_back(ob);
    const auto index = static_cast<std::int32_t>(obstacles_.size() - 1);

    std::int32_t taker = -1;
    for (std::size_t k = 0; k < clusters_.size();) {
        PlannerCluster& cluster = clusters_[k];
        const float bx = x - cluster.bound.centre.a, bz = z - cluster.bound.centre.b;
        const float largest = cluster.bound.largestIncluded;
        // Cheap rejection before the chain is walked: touches accepts centres at most three radii
        // sums apart, and the cluster's largest radius stands for every member.
        if (!(std::sqrt(bx * bx + bz * bz) < (largest + ob.radius) * 3.0f + cluster.bound.radius - largest)) {
            ++k;
            continue;
        }
        std::int32_t touched = -1;
        for (std::int32_t j = cluster.first; j >= 0; j = obstacles_[static_cast<std::size_t>(j)].next) {
            if (j != index && touches(ob, obstacles_[static_cast<std::size_t>(j)])) {
                touched = j;
                break;
            }
        }
        if (touched < 0) {
            ++k;
            continue;
        }
        if (taker < 0) {
            taker = static_cast<std::int32_t>(k);
            cluster.interval.include(lo, hi);
            cluster.nearestGap = std::fmin(cluster.nearestGap, gap);
            cluster.bound.include(Vector2{x, z}, ob.radius);
            PlannerObstacle& member = obstacles_[static_cast<std::size_t>(touched)];
            // Spliced in behind the member it touched: chain 0, 2 with 0 touched by 5 becomes 0,
            // 5, 2.
            obstacles_[static_cast<std::size_t>(index)].next = member.next;
            member.next = index;
            ++k;
            continue;
        }
        // A second cluster touched: it joins the first, behind the chain that runs on from the new
        // obstacle, and the last cluster takes its slot.
        PlannerCluster& first = clusters_[static_cast<std::size_t>(taker)];
        first.interval.include(lo, hi);
        first.interval.include(cluster.interval.lo, cluster.interval.hi);
        first.nearestGap = std::fmin(std::fmin(first.nearestGap, gap), cluster.nearestGap);
        first.bound.include(cluster.bound.centre, cluster.bound.radius);
        // The new obstacle is already in the first cluster's chain, so its tail is found from
        // there. k does not advance afterwards, because its slot then holds a cluster not yet
        // tested.
        std::int32_t end = index;
        while (obstacles_[static_cast<std::size_t>(end)].next >= 0) end = obstacles_[static_cast<std::size_t>(end)].next;
        obstacles_[static_cast<std::size_t>(end)].next = cluster.first;
        cluster = clusters_.back();
        clusters_.pop_back();
        if (static_cast<std::size_t>(taker) == clusters_.size()) taker = static_cast<std::int32_t>(k);
    }
    if (taker >= 0) return;
    PlannerCluster c;
    c.first = index;
    float from = lo, to = hi;
    // New intervals start at or above 0, so hi may pass a full turn: d = 10, radius 5 and bearing
    // 0.2 give -0.324 to 0.724, stored as 5.959 to 7.007.
    while (from < 0.0f) {
        from += kTurn;
        to += kTurn;
    }
    c.interval = AngleRange{from, to};
    c.nearestGap = gap;
    c.bound = BoundCircle{Vector2{x, z}, ob.radius, ob.radius};
    reserveBlock(clusters_);
    clusters_.push_back(c);
}

void BotPathPlanner::plan(float previousX, float previousZ, float* outX, float* outZ) {
    (void)previousX;
    (void)previousZ;
    MinHeap<HeapEntry, ByKey>& heap = plannerHeap();
    heap.clear();
    for (std::size_t k = 0; k < clusters_.size(); ++k) heap.push(HeapEntry{static_cast<std::int32_t>(k), clusters_[k].nearestGap});
    // a is the turn on the negative side and b on the positive; aMin and bMax are the edges of
    // nearer clusters lying farther out, which limit later moves.
    float a = 0.0f, aMin = -kPi, b = 0.0f, bMax = kPi;
    while (!heap.empty()) {
        const PlannerCluster& c = clusters_[static_cast<std::size_t>(heap.pop().cluster)];
        float lo = c.interval.lo, hi = c.interval.hi;
        // Bounded shifts: an interval never spans more than a few turns.
        for (int i = 0; i < 64 && lo > 0.0f; ++i) lo -= kTurn, hi -= kTurn;
        for (int i = 0; i < 64 && lo <= -kTurn; ++i) lo += kTurn, hi += kTurn;
        // a moves only when this shadow covers it. It goes to the far edge, but stops at aMin once
        // it has left 0: with a = -0.3 and aMin = -0.5, a shadow from -0.8 to -0.2 moves it to
        // -0.5.
        if (lo < a && a <= hi) {
            if (lo > aMin)
                a = lo;
            else if (a == 0.0f)
                a = lo;
            else if (a > aMin)
                a = aMin;
        }
        if (hi < a) aMin = std::fmax(aMin, hi);
        // The positive side starts again from the stored interval, shifted so that hi lies within
        // one turn above 0.
        lo = c.interval.lo;
        hi = c.interval.hi;
        for (int i = 0; i < 64 && hi > kTurn; ++i) lo -= kTurn, hi -= kTurn;
        for (int i = 0; i < 64 && hi < 0.0f; ++i) lo += kTurn, hi += kTurn;
        if (lo <= b && b < hi) {
            if (hi < bMax)
                b = hi;
            else if (b == 0.0f)
                b = hi;
            else if (b < bMax)
                b = bMax;
        }
        if (lo > b) bMax = std::fmin(bMax, lo);
    }
    // Without clusters both are 0 and the aim is kept.
    const float theta = std::fabs(b) <= std::fabs(a) ? b : a;
    const float x = aimX_ * std::cos(theta) - aimZ_ * std::sin(theta);
    const float z = aimZ_ * std::cos(theta) + aimX_ * std::sin(theta);
    // The aim now holds the planned direction while the intervals are still measured from the old
    // one, so setTarget must come before another plan.
    aimX_ = x;
    aimZ_ = z;
    *outX = aimDistance_ * x;
    *outZ = aimDistance_ * z;
}
