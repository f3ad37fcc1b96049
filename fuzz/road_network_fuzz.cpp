// Road network files: the input is the whole image. A file the reader takes must leave elements
// whose every pointer is safe to follow, so a taken network is walked as the traffic code walks
// it: the crossings' set-up and turn limits, the lanes' crossings and neighbours, each road's lane
// chain, and queries on every path.
#include "fuzz/fuzz_support.h"
#include "world/roads/road_network.h"

#include <cmath>

namespace {

volatile float gSink = 0.0f;

void walkPath(const RoadPath& p) {
    if (p.segmentCount() == 0) return;
    float d = 0.0f, lateral = 0.0f, height = 0.0f;
    const Vector3 a = p.centerAt(0.5f * p.length);
    const Vector3 b = p.pointAt(-0.25f * p.length, 1.0f);
    gSink = a.x + b.z + p.directionAt(p.length).y + p.speedLimitAt(1.0f);
    if (std::isfinite(a.x) && std::isfinite(a.z)) {
        if (p.project(a.x + 1.0f, a.z - 1.0f, &d, &lateral)) gSink = d + lateral;
        if (p.projectStrict(a.x, a.z, &d, &lateral)) gSink = d;
        if (p.heightAt(a.x, a.z, &height, &lateral)) gSink = height;
    }
}

void walkCrossing(RoadElement& c) {
    c.setup();
    for (int i = 0; i < c.connectionCount(); ++i) {
        gSink = c.speedLimit(i);
        RoadPath turn;
        turn.segments.push_back(c.connections[static_cast<std::size_t>(i)].path);
        turn.length = turn.segments[0].length;
        walkPath(turn);
    }
    for (const CrossLink& l : c.links) gSink = c.linkEnd(l).x + static_cast<float>(l.lane->direction);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    RoadNetwork net;
    RoadNetworkFault fault;
    if (!readRoadNetwork(data, size, &net, &fault)) return 0;
    for (RoadCross& c : net.crossings) walkCrossing(c);
    for (LightCross& c : net.lightCrossings) walkCrossing(c);
    for (RoadSegment& r : net.roads) {
        walkPath(r.path);
        for (TrafficLane* l = r.firstLane; l; l = l->nextLane) gSink = l->laneSpeedLimit;
        if (r.crossingA) gSink = r.crossingA->position.x;
    }
    for (TrafficLane& l : net.lanes) {
        walkPath(l.path);
        for (RoadElement* c : {l.startCrossing(), l.endCrossing()})
            if (c) gSink = c->position.z;
        for (TrafficLane* n : {l.successorA, l.successorB, l.sideA, l.sideB, l.nextLane})
            if (n) gSink = n->road->pointA.x;
        gSink = net.lanes[l.spanLane].spanLimit;
    }
    return 0;
}
