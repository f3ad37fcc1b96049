// The road network file: a map's lanes, roads and crossings, which the ground names and the
// traffic manager reads whole. The program only reads it; tools/road_network_writer.h writes it.
//
// Layout, little-endian and packed:
//   u32 network id (a road piece's reference must carry the same), u32 Nc plain crossings,
//   u32 Nl light crossings, u32 Nr roads, u32 Nn lanes; then the records back to back in that
//   order. References are u32 global indices: 0 none, 1..Nc the plain crossings, then the light
//   crossings, the roads and the lanes (the first lane is Nc + Nl + Nr + 1); they may point
//   forward.
//   Crossing: u32 K links {u32 lane, u8 incoming}; u32 M connections of 69 bytes {u8 fromLink,
//     u8 toLink, u16 priority, u32 reserved, u32 turnSignal, one 57-byte path segment}; 3 x f32
//     position; u32 tag.
//   Road: u32 first lane, u32 crossing A, u32 crossing B, 3 x f32 point A, 3 x f32 point B,
//     u32 route group, the centre path (road_path.h).
//   Lane: u32 road, u32 next lane, u8 direction, 3 x f32 end A, 3 x f32 end B, i32 start link,
//     i32 end link, f32 span key, f32 span reach, f32 span limit, u32 span lane, u32 successor A,
//     u32 successor B, u32 side A, u32 side B, f32 speed limit, f32 capacity, u32 class mask,
//     then the lane's path.
//
// The file is outside input and carries no checksum, so the reader checks everything before it
// trusts it: every count and record against the bytes left, every reference against its range
// and kind (a lane's road, next lane, successors and sides; a road's lanes and crossings; a
// link's lane), every link index (connections and the lanes' start and end links, which must
// name the lane back at the crossing of that end), every float (finite; lengths not negative,
// a curve's above 0), the flag bytes, the span index (rows ascending, lanes in range), and that
// each road's lane chain ends and holds only lanes of that road. A file that fails any check is
// refused whole.
#pragma once

#include "world/roads/road_elements.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One kind's elements, in file order; element i is slot i. Their addresses never change.
template <class T> struct ElementPool {
    std::unique_ptr<T[]> elements;
    std::uint32_t count = 0;

    void allocate(std::uint32_t n) {
        elements.reset(n ? new T[n] : nullptr);
        count = n;
    }
    T& operator[](std::uint32_t i) const { return elements[i]; }
    T* begin() const { return elements.get(); }
    T* end() const { return elements.get() + count; }
};

struct RoadNetwork {
    std::uint32_t networkId = 0;
    ElementPool<RoadCross> crossings;
    ElementPool<LightCross> lightCrossings;
    ElementPool<RoadSegment> roads;
    ElementPool<TrafficLane> lanes;

    // The crossing of 0-based number i of all crossings: the plain ones, then the light ones.
    RoadElement* crossingAt(std::uint32_t i) const;
    std::uint32_t crossingCount() const { return crossings.count + lightCrossings.count; }
};

// Why a file was refused: what was wrong, and the byte offset of the record or field.
struct RoadNetworkFault {
    std::string what;
    std::size_t offset = 0;
};

// Reads a network image into out (which it replaces); false, with out empty and the fault
// filled, when the image is damaged.
bool readRoadNetwork(const std::uint8_t* image, std::size_t size, RoadNetwork* out, RoadNetworkFault* fault);
