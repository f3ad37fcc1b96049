// Writes walkways, the walkable areas walk objects carry in their creation text (the layout is in
// world/pedestrians/walkway.h), for the game's content and for the tests and fuzz seeds of the
// reader: the record written field by field, little-endian, behind its u32 length, then each byte
// as two letters 'A' + nibble, high nibble first. Nothing is checked, so a fixture can describe
// damaged data on purpose.
#pragma once

#include "runtime/math/vector.h"

#include <cstdint>
#include <string>
#include <vector>

struct WalkEdgeRecord {
    std::uint32_t kind = 21;  // 23 a border path, anything else a straight edge
    Vector3 start{0.0f, 0.0f, 0.0f};
    Vector3 startDirection{0.0f, 0.0f, 1.0f};
    std::vector<Vector3> ends;        // kind 23: per segment the end point
    std::vector<Vector3> directions;  // and the end direction
    float x0 = 0.0f, z0 = 0.0f, x1 = 0.0f, z1 = 0.0f;
    std::int32_t neighbour = -1;
};

struct WalkwayRecord {
    float originX = 0.0f, originZ = 0.0f;
    float slopeX = 0.0f, slopeZ = 0.0f, height = 0.0f;
    std::vector<WalkEdgeRecord> edges;
    std::vector<std::int32_t> links;
};

// The data bytes, the length field first.
std::string writeWalkwayBytes(const WalkwayRecord& w);
// Bytes as letters.
std::string walkwayLetters(const std::string& bytes);
// The walk object's creation text "id;letters".
std::string walkText(std::int32_t id, const WalkwayRecord& w);

// A plane walkway over the rectangle [x0, x1] x [z0, z1] in local coordinates (origin at
// originX, originZ; flat at height), its edges counter-clockwise seen from above (the inside on
// their left): south (z0), east (x1), north (z1), west (x0). Each side's neighbour id (-1 a wall)
// comes from the array in that order; the walkway (id) links to itself and to its neighbours.
WalkwayRecord rectangleWalkway(std::int32_t id, float originX, float originZ, float height, float x0, float z0, float x1, float z1,
                               const std::int32_t neighbours[4]);
