// Walkways made with the writer: a walled square, a strip between two curved borders, and the
// decoding of a walk text as the manager does it.
#pragma once

#include "tools/walkway_writer.h"
#include "world/pedestrians/walkway.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

inline constexpr std::int32_t kWalls[4] = {-1, -1, -1, -1};

// A square of side size at the origin whose edges are all walls.
inline WalkwayRecord squareWalkway(std::int32_t id, float size, float originX = 0.0f, float originZ = 0.0f) {
    return rectangleWalkway(id, originX, originZ, 0.0f, 0.0f, 0.0f, size, size, kWalls);
}

// A pavement strip along +z between x = 0 and x = width, length long, its two long sides border
// paths and its ends walls.
inline WalkwayRecord stripWalkway(float width, float length, float heightA, float heightB) {
    WalkwayRecord w;
    auto border = [](float x, float y0, float z0, float z1) {
        WalkEdgeRecord e;
        e.kind = 23;
        e.start = Vector3{x, y0, z0};
        e.startDirection = Vector3{0.0f, 0.0f, z1 > z0 ? 1.0f : -1.0f};
        e.ends = {Vector3{x, y0, z1}};
        e.directions = {e.startDirection};
        e.x0 = x;
        e.z0 = z0;
        e.x1 = x;
        e.z1 = z1;
        return e;
    };
    w.edges.push_back(border(width, heightB, 0.0f, length));  // east, northwards
    WalkEdgeRecord north;
    north.x0 = width;
    north.z0 = north.z1 = length;
    w.edges.push_back(north);
    w.edges.push_back(border(0.0f, heightA, length, 0.0f));  // west, southwards
    WalkEdgeRecord south;
    south.x1 = width;
    w.edges.push_back(south);
    w.links = {1};
    return w;
}

// The letters after the ';' of the walk text decoded and read.
inline bool readWalkText(const std::string& text, WalkwayData* out, WalkwayFault* fault) {
    std::vector<std::uint8_t> bytes;
    const char* letters = std::strchr(text.c_str(), ';');
    return decodeWalkwayLetters(letters ? letters + 1 : "", &bytes, fault) &&
           readWalkwayData(bytes.data(), bytes.size(), out, fault);
}

inline void buildWalkway(Walkway& w, const WalkwayRecord& record) {
    WalkwayData data;
    WalkwayFault fault;
    ASSERT_TRUE(readWalkText(walkText(1, record), &data, &fault)) << fault.what;
    w.build(data);
}
