// Writes road network files (the layout is in world/roads/road_network.h) for the game's content
// and for the tests and fuzz seeds of the reader: a description of the records, written field by
// field, little-endian, in file order. References are written as given (global indices: 0 none,
// then the plain crossings, the light crossings, the roads and the lanes, from 1); the ref
// helpers compute them, and nothing is checked, so a fixture can describe a damaged file on
// purpose. Layout lets a fixture find where each record went.
//
// The segment helpers make the records a path holds: a line (unit direction, horizontal unit
// normal, 3-D and horizontal length) and a cubic Hermite curve between two points with the given
// tangents, whose length is its arc length found by Gauss-Legendre quadrature.
#pragma once

#include "runtime/math/vector.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PathSegmentRecord {
    Vector3 start{0.0f, 0.0f, 0.0f};
    Vector3 end{0.0f, 0.0f, 0.0f};
    Vector3 startTangent{0.0f, 0.0f, 0.0f};
    Vector3 endTangent{0.0f, 0.0f, 0.0f};
    float length = 0.0f;
    float flatLength = 0.0f;
    std::uint8_t curved = 0;
};

struct CrossLinkRecord {
    std::uint32_t lane = 0;
    std::uint8_t incoming = 0;
};

struct CrossConnectionRecord {
    std::uint8_t fromLink = 0;
    std::uint8_t toLink = 0;
    std::uint16_t priority = 0;
    std::uint32_t reserved = 0;
    std::uint32_t turnSignal = 0;
    PathSegmentRecord path;
};

struct CrossingRecord {
    std::vector<CrossLinkRecord> links;
    std::vector<CrossConnectionRecord> connections;
    Vector3 position{0.0f, 0.0f, 0.0f};
    std::uint32_t tag = 0;
};

struct RoadRecord {
    std::uint32_t firstLane = 0;
    std::uint32_t crossingA = 0;
    std::uint32_t crossingB = 0;
    Vector3 pointA{0.0f, 0.0f, 0.0f};
    Vector3 pointB{0.0f, 0.0f, 0.0f};
    std::uint32_t routeGroup = 0;
    std::vector<PathSegmentRecord> path;
};

struct LaneRecord {
    std::uint32_t road = 0;
    std::uint32_t nextLane = 0;
    std::uint8_t direction = 0;
    Vector3 endA{0.0f, 0.0f, 0.0f};
    Vector3 endB{0.0f, 0.0f, 0.0f};
    std::int32_t startLink = -1;
    std::int32_t endLink = -1;
    float spanKey = 0.0f;
    float spanReach = 0.0f;
    float spanLimit = 0.0f;
    std::uint32_t spanLane = 0;
    std::uint32_t successorA = 0;
    std::uint32_t successorB = 0;
    std::uint32_t sideA = 0;
    std::uint32_t sideB = 0;
    float speedLimit = 13.9f;
    float capacity = 1.0f;
    std::uint32_t classMask = 0xFFFFFFFFu;
    std::vector<PathSegmentRecord> path;
};

struct RoadNetworkDescription {
    std::uint32_t networkId = 0;
    std::vector<CrossingRecord> crossings;
    std::vector<CrossingRecord> lightCrossings;
    std::vector<RoadRecord> roads;
    std::vector<LaneRecord> lanes;

    // The global references of element i (0-based) of each kind.
    std::uint32_t crossingRef(std::size_t i) const { return static_cast<std::uint32_t>(1 + i); }
    std::uint32_t lightCrossingRef(std::size_t i) const { return static_cast<std::uint32_t>(1 + crossings.size() + i); }
    std::uint32_t roadRef(std::size_t i) const {
        return static_cast<std::uint32_t>(1 + crossings.size() + lightCrossings.size() + i);
    }
    std::uint32_t laneRef(std::size_t i) const {
        return static_cast<std::uint32_t>(1 + crossings.size() + lightCrossings.size() + roads.size() + i);
    }

    // Fills each lane's span row from the x extent of its path's end points, sorting the rows by
    // their key (row i is stored in lane i; reach is the running largest limit).
    void fillSpanRows();
};

// Where write() put each record, in file offsets.
struct RoadNetworkLayout {
    std::vector<std::size_t> crossingAt;
    std::vector<std::size_t> lightCrossingAt;
    std::vector<std::size_t> roadAt;
    std::vector<std::size_t> laneAt;
    std::size_t size = 0;
};

std::string writeRoadNetwork(const RoadNetworkDescription& network, RoadNetworkLayout* layout = nullptr);

PathSegmentRecord lineSegment(const Vector3& a, const Vector3& b);
PathSegmentRecord curveSegment(const Vector3& a, const Vector3& b, const Vector3& tangentA, const Vector3& tangentB);
