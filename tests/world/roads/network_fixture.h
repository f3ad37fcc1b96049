// Road networks for the reader's and the elements' tests, described for the writer.
//
// The small network: plain crossing C (1), light crossing L (2), road R (3) from C to L with lane
// 0 (5) toward L and lane 1 (6) back toward C, and road S (4) without crossings, whose one lane 2
// (7) starts and ends nowhere. Links: C {lane 0 starting, lane 1 ending}, L {lane 0 ending, lane 1
// starting}; C has a turn from lane 1 into lane 0.
#pragma once

#include "tools/road_network_writer.h"

inline RoadNetworkDescription smallNetwork() {
    RoadNetworkDescription net;
    net.networkId = 7;
    net.crossings.resize(1);
    net.lightCrossings.resize(1);
    net.roads.resize(2);
    net.lanes.resize(3);
    const Vector3 c{0, 0, 0}, l{100, 0, 0};
    CrossingRecord& cc = net.crossings[0];
    cc.position = c;
    cc.tag = 0x1234;
    cc.links = {{net.laneRef(0), 0}, {net.laneRef(1), 1}};
    CrossConnectionRecord turn;
    turn.fromLink = 1;
    turn.toLink = 0;
    turn.priority = 15;
    turn.reserved = 77;
    turn.turnSignal = 0xFFFFFFFFu;
    turn.path = curveSegment(Vector3{6, 0, 2}, Vector3{6, 0, -2}, Vector3{-4, 0, 0}, Vector3{4, 0, 0});
    cc.connections = {turn};
    CrossingRecord& lc = net.lightCrossings[0];
    lc.position = l;
    lc.links = {{net.laneRef(0), 1}, {net.laneRef(1), 0}};

    RoadRecord& r = net.roads[0];
    r.firstLane = net.laneRef(0);
    r.crossingA = net.crossingRef(0);
    r.crossingB = net.lightCrossingRef(0);
    r.pointA = Vector3{6, 0, 0};
    r.pointB = Vector3{94, 0, 0};
    r.routeGroup = 2;
    r.path = {lineSegment(r.pointB, r.pointA)};
    RoadRecord& s = net.roads[1];
    s.firstLane = net.laneRef(2);
    s.path = {lineSegment(Vector3{0, 0, 50}, Vector3{0, 0, 100})};

    // Lanes run from where their traffic finishes to where it starts.
    LaneRecord& a = net.lanes[0];
    a.road = net.roadRef(0);
    a.nextLane = net.laneRef(1);
    a.direction = 0;
    a.endA = Vector3{6, 0, -2};
    a.endB = Vector3{94, 0, -2};
    a.startLink = 0;
    a.endLink = 0;
    a.sideA = net.laneRef(1);
    a.speedLimit = 12.0f;
    a.capacity = 0.8f;
    a.classMask = 3;
    a.path = {lineSegment(a.endB, a.endA)};
    LaneRecord& b = net.lanes[1];
    b.road = net.roadRef(0);
    b.direction = 1;
    b.endA = Vector3{94, 0, 2};
    b.endB = Vector3{6, 0, 2};
    b.startLink = 1;
    b.endLink = 1;
    b.speedLimit = 14.0f;
    b.path = {lineSegment(b.endB, b.endA)};
    LaneRecord& d = net.lanes[2];
    d.road = net.roadRef(1);
    d.endA = Vector3{0, 0, 50};
    d.endB = Vector3{0, 0, 100};
    d.path = {lineSegment(d.endB, d.endA)};
    net.fillSpanRows();
    return net;
}
