// Walkways: the walkable areas of the city (pavements, squares, crossings) that walk objects carry
// in their parameter text and register with the ground's pedestrian manager.
//
// Text: the walkway id in decimal, ';', then the data letter-encoded, two letters a byte (high
// nibble first, 'A' + nibble). The first four bytes hold the data length, which is not trusted:
// the data runs to the end of the text. At most kWalkwayBytesMax bytes decode.
//
// Data (little-endian, packed): f32 originX, originZ, slopeX, slopeZ, height; u32 edge count E;
// E edge records {u32 kind; kind 23 only: u32 segment count S, start point and direction
// (6 x f32), S x {end point, end direction} (6 x f32); f32 x0, z0, x1, z1; i32 neighbour id, -1
// a wall}; u32 link count L; L walkway ids (u32). Every count is checked against the bytes left
// and every float must be finite; damaged data is refused whole. Bytes after the links are not
// read.
//
// A walkway with exactly two path edges is a strip between its two borders; any other is a plane
// y = slopeX x + slopeZ z + height in coordinates local to its origin. Edges are kept newest first
// (the reverse of the file order). Main thread only.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/math/vector.h"
#include "world/roads/road_path.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Walker;
struct Walkway;

// The kinds the force table is keyed by.
inline constexpr int kKindWalker = 1;
inline constexpr int kKindWall = 21;
inline constexpr int kKindPortal = 22;
inline constexpr int kKindPathEdge = 23;
inline constexpr std::int32_t kWallNeighbour = -1;
inline constexpr std::size_t kWalkwayBytesMax = 10000;
// Edges shorter than this are dropped, m.
inline constexpr float kShortestEdge = 0.0001f;

// The decoded form of one walkway, as the data lists it.
struct WalkwayEdgeData {
    std::uint32_t kind = 0;
    Vector3 start{0.0f, 0.0f, 0.0f};
    Vector3 startDirection{0.0f, 0.0f, 0.0f};
    std::vector<Vector3> ends;        // path edges: per segment the end point
    std::vector<Vector3> directions;  // and the end direction
    float x0 = 0.0f, z0 = 0.0f, x1 = 0.0f, z1 = 0.0f;
    std::int32_t neighbourId = kWallNeighbour;
};

struct WalkwayData {
    float originX = 0.0f, originZ = 0.0f;
    float slopeX = 0.0f, slopeZ = 0.0f, height = 0.0f;
    std::vector<WalkwayEdgeData> edges;  // file order
    std::vector<std::int32_t> links;
};

struct WalkwayFault {
    std::string what;
    std::size_t offset = 0;  // of the decoded byte, or of the letter while decoding
};

// The letters after the ';' to bytes (length field included); false on a letter outside 'A'..'P'
// or more than kWalkwayBytesMax bytes. A last single letter is ignored.
bool decodeWalkwayLetters(const char* letters, std::vector<std::uint8_t>* out, WalkwayFault* fault);
// The decoded bytes (length field included) to the walkway's fields.
bool readWalkwayData(const std::uint8_t* bytes, std::size_t size, WalkwayData* out, WalkwayFault* fault);

// A straight boundary piece, or a curved border with its path.
struct WalkEdge {
    Walkway* walkway = nullptr;
    float x0 = 0.0f, z0 = 0.0f, x1 = 0.0f, z1 = 0.0f;
    std::int32_t neighbourId = kWallNeighbour;
    float normalX = 0.0f, normalZ = 0.0f;  // left normal of p0 -> p1, unit
    Walkway* neighbour = nullptr;          // behind a portal, while that walkway is active
    std::unique_ptr<RoadPath> path;        // path edges only

    int kind() const { return path ? kKindPathEdge : neighbourId == kWallNeighbour ? kKindWall : kKindPortal; }
    bool isWall() const { return neighbourId == kWallNeighbour; }
    // The squared distance from (px, pz), in this edge's walkway frame, and the direction to the
    // nearest point.
    float distance(float px, float pz, float* dx, float* dz) const;
};

struct WalkwayLink {
    std::int32_t walkwayId = 0;
    Walkway* walkway = nullptr;  // resolved while that walkway is active
};

struct Walkway {
    Walkway* next = nullptr;
    std::vector<std::unique_ptr<WalkEdge>> edges;  // newest first
    std::vector<WalkwayLink> links;
    Walker* walkers = nullptr;
    std::int32_t id = 0;
    float originX = 0.0f, originZ = 0.0f;
    float slopeX = 0.0f, slopeZ = 0.0f, height = 0.0f;
    ResourceRef walkObject;  // the walk object the pedestrians hang from
    const RoadPath* borderA = nullptr;
    const RoadPath* borderB = nullptr;
    std::uint8_t active = 0;
    std::uint8_t removed = 0;  // emptied by removal, unlinked at the next update
    float area = 0.0f;         // m², signed by the orientation of the edges

    bool isStrip() const { return borderA && borderB; }
    // Fills the fields from decoded data: edges, borders, links and area.
    void build(const WalkwayData& data);
    Vector3 pointToWorld(float x, float z) const;
};
