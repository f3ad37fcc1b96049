/*
 * Builds walkway records and turns them into creation text. The usual path starts with
 * rectangleWalkway or a record filled by hand; walkText then chains writeWalkwayBytes, which lays
 * out the fields, and walkwayLetters, which spells each byte as two letters. No state is kept
 * between calls.
 */
#include "tools/walkway_writer.h"

#include "runtime/core/byteorder.h"

#include <algorithm>

namespace {

void vec(std::string& out, const Vector3& v) {
    appendF32(out, v.x);
    appendF32(out, v.y);
    appendF32(out, v.z);
}

}  // namespace

// The body is built first because its size goes in front of it. That length leaves out its own
// four bytes, so a reader must add 4 to find the end.
std::string writeWalkwayBytes(const WalkwayRecord& w) {
    std::string body;
    appendF32(body, w.originX);
    appendF32(body, w.originZ);
    appendF32(body, w.slopeX);
    appendF32(body, w.slopeZ);
    appendF32(body, w.height);
    appendU32(body, static_cast<std::uint32_t>(w.edges.size()));
    for (const WalkEdgeRecord& e : w.edges) {
        appendU32(body, e.kind);
        // A border path goes between the kind and the four coordinates. The coordinates and the
        // neighbour follow for every kind, path or not.
        if (e.kind == 23) {
            appendU32(body, static_cast<std::uint32_t>(e.ends.size()));
            vec(body, e.start);
            vec(body, e.startDirection);
            for (std::size_t i = 0; i < e.ends.size(); ++i) {
                vec(body, e.ends[i]);
                // When directions is shorter than ends, startDirection fills in, so the segment
                // count written above still matches six floats a segment.
                vec(body, i < e.directions.size() ? e.directions[i] : e.startDirection);
            }
        }
        appendF32(body, e.x0);
        appendF32(body, e.z0);
        appendF32(body, e.x1);
        appendF32(body, e.z1);
        appendU32(body, static_cast<std::uint32_t>(e.neighbour));
    }
    appendU32(body, static_cast<std::uint32_t>(w.links.size()));
    for (std::int32_t id : w.links) appendU32(body, static_cast<std::uint32_t>(id));
    std::string out;
    appendU32(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

// The output has twice the length of the input: the byte 0x2F gives 'A' + 2 and 'A' + 15, that is
// "CP".
std::string walkwayLetters(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(static_cast<char>('A' + (b >> 4)));
        out.push_back(static_cast<char>('A' + (b & 15)));
    }
    return out;
}

std::string walkText(std::int32_t id, const WalkwayRecord& w) {
    return std::to_string(id) + ";" + walkwayLetters(writeWalkwayBytes(w));
}

WalkwayRecord rectangleWalkway(std::int32_t id, float originX, float originZ, float height, float x0, float z0, float x1, float z1,
                               const std::int32_t neighbours[4]) {
    WalkwayRecord w;
    w.originX = originX;
    w.originZ = originZ;
    w.height = height;
    // The first corner is repeated at the end so that corners[i + 1] closes the loop on the fourth
    // edge.
    const float corners[5][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}, {x0, z0}};
    for (int i = 0; i < 4; ++i) {
        WalkEdgeRecord e;
        e.x0 = corners[i][0];
        e.z0 = corners[i][1];
        e.x1 = corners[i + 1][0];
        e.z1 = corners[i + 1][1];
        e.neighbour = neighbours[i];
        e.kind = neighbours[i] == -1 ? 21u : 22u;
        w.edges.push_back(e);
    }
    w.links.push_back(id);
    // Walls are left out and a neighbour on two sides is linked once: id 3 with neighbours {-1, 5,
    // 5, -1} gets the links 3, 5.
    for (int i = 0; i < 4; ++i)
        if (neighbours[i] != -1 && std::find(w.links.begin(), w.links.end(), neighbours[i]) == w.links.end())
            w.links.push_back(neighbours[i]);
    return w;
}
