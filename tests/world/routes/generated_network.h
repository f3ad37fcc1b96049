// The generated network of the route tests and benchmarks: a 7 x 7 jittered grid of curved roads
// of one or two lanes each way, some missing and some left out of routes (route group 1), the same
// for the same seed.
#pragma once

#include "tools/road_network_writer.h"

#include <cmath>
#include <random>
#include <vector>

namespace generated {

constexpr int kSide = 7;             // crossings each way
// With up to 25 m of jitter on each point, neighbours stay at least 100 - 50 = 50 m apart along
// their grid axis, so after both insets a road's chord is at least 42 m and its direction can be
// normalized.
constexpr float kSpacing = 100.0f;   // m between grid points
constexpr float kRoadInset = 4.0f;   // m from a crossing's centre to its roads' ends

inline Vector3 add(const Vector3& a, const Vector3& b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 sub(const Vector3& a, const Vector3& b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 scaled(const Vector3& v, float s) { return Vector3{v.x * s, v.y * s, v.z * s}; }
// Turns v about the vertical axis by a radians, from +x toward +z. The height is dropped, which
// loses nothing here because the whole grid lies at y = 0.
inline Vector3 turned(const Vector3& v, float a) {
    return Vector3{v.x * std::cos(a) - v.z * std::sin(a), 0.0f, v.z * std::cos(a) + v.x * std::sin(a)};
}

// Each random value comes from the one generator, so the order of the draws is part of the result:
// adding, removing or moving a draw changes everything built after it for a given seed. Crossings
// come first, then the choice of roads, then the roads with their lanes, and last the links
// between lanes and crossings.
inline RoadNetworkDescription generatedNetwork(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-25.0f, 25.0f), bend(-0.4f, 0.4f), unit(0.0f, 1.0f);
    RoadNetworkDescription net;
    net.networkId = 3;
    net.crossings.resize(kSide * kSide);
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i)
            net.crossings[static_cast<std::size_t>(j * kSide + i)].position =
                Vector3{kSpacing * static_cast<float>(i) + jitter(rng), 0.0f, kSpacing * static_cast<float>(j) + jitter(rng)};
    struct Pair {
        int a, b;
    };
    std::vector<Pair> pairs;
    // Each crossing looks only at its neighbours in +i and +j, so no pair comes up twice. That
    // gives 2 x 7 x 6 = 84 candidates, of which about 85 in 100 become roads. At the grid's edge
    // the bounds test fails first and no random value is drawn.
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            if (i + 1 < kSide && unit(rng) < 0.85f) pairs.push_back({j * kSide + i, j * kSide + i + 1});
            if (j + 1 < kSide && unit(rng) < 0.85f) pairs.push_back({j * kSide + i, (j + 1) * kSide + i});
        }
    for (const Pair& p : pairs) {
        const std::size_t r = net.roads.size();
        RoadRecord road;
        road.crossingA = net.crossingRef(static_cast<std::size_t>(p.a));
        road.crossingB = net.crossingRef(static_cast<std::size_t>(p.b));
        const Vector3 ca = net.crossings[static_cast<std::size_t>(p.a)].position;
        const Vector3 cb = net.crossings[static_cast<std::size_t>(p.b)].position;
        // d points from crossing B to crossing A, the way the road's path runs, so A's end is
        // moved back along it and B's end forward.
        Vector3 d = sub(ca, cb);
        d.normalize();
        road.pointA = sub(ca, scaled(d, kRoadInset));
        road.pointB = add(cb, scaled(d, kRoadInset));
        const float chord = std::sqrt(road.pointA.distanceSquared(road.pointB));
        // The end tangents are the chord's direction turned by up to 0.4 radians, about 23
        // degrees, and as long as the chord.
        const Vector3 ta = scaled(turned(d, bend(rng)), chord), tb = scaled(turned(d, bend(rng)), chord);
        road.path = {curveSegment(road.pointB, road.pointA, ta, tb)};
        road.routeGroup = unit(rng) < 0.08f ? 1u : 0u;
        road.firstLane = static_cast<std::uint32_t>(net.lanes.size());  // made a reference below
        const int lanes = unit(rng) < 0.5f ? 1 : 2;
        for (int dir = 0; dir <= 1; ++dir)
            for (int k = 0; k < lanes; ++k) {
                LaneRecord lane;
                lane.road = net.roadRef(r);
                lane.direction = static_cast<std::uint8_t>(dir);
                // Lanes run from where their traffic finishes to where it starts: direction 0 from
                // crossing A's end to B's.
                lane.endA = dir == 0 ? road.pointA : road.pointB;
                lane.endB = dir == 0 ? road.pointB : road.pointA;
                // The opposite direction follows the same curve backwards: the ends change places,
                // and the tangents change places and sign.
                lane.path = {dir == 0 ? curveSegment(road.pointB, road.pointA, ta, tb)
                                      : curveSegment(road.pointA, road.pointB, scaled(tb, -1.0f), scaled(ta, -1.0f))};
                net.lanes.push_back(lane);
            }
        const std::size_t first = road.firstLane, end = net.lanes.size();
        // Chains the road's lanes, direction 0 before direction 1. With first = 4 and two lanes
        // each way this links 4 to 5, 5 to 6 and 6 to 7; the last lane keeps its default.
        for (std::size_t n = first; n + 1 < end; ++n) net.lanes[n].nextLane = static_cast<std::uint32_t>(n + 1);
        net.roads.push_back(road);
    }
    // References need the final counts: lanes were numbered 0-based above.
    for (RoadRecord& road : net.roads) road.firstLane = net.laneRef(road.firstLane);
    // Zero means no next lane and must stay zero. It can't be mistaken for lane 0, because a
    // chained index is at least 1.
    for (LaneRecord& lane : net.lanes)
        if (lane.nextLane) lane.nextLane = net.laneRef(lane.nextLane);
    for (std::size_t n = 0; n < net.lanes.size(); ++n) {
        LaneRecord& lane = net.lanes[n];
        const RoadRecord& road = net.roads[lane.road - net.roadRef(0)];
        const std::uint32_t start = lane.direction == 0 ? road.crossingA : road.crossingB;
        const std::uint32_t finish = lane.direction == 0 ? road.crossingB : road.crossingA;
        CrossingRecord& s = net.crossings[start - 1];
        // The link's index is the list's size before the push, so both statements must stay in
        // this order. The second value of the link is 0 where the lane starts and 1 where it ends.
        lane.startLink = static_cast<std::int32_t>(s.links.size());
        s.links.push_back(CrossLinkRecord{net.laneRef(n), 0});
        CrossingRecord& f = net.crossings[finish - 1];
        lane.endLink = static_cast<std::int32_t>(f.links.size());
        f.links.push_back(CrossLinkRecord{net.laneRef(n), 1});
    }
    net.fillSpanRows();
    return net;
}

}  // namespace generated

using generated::generatedNetwork;
