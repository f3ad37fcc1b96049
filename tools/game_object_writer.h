// Builds the data blocks of game objects as packs hold them (the layout is in
// framework/objects/game_object.h), for test fixtures and the fuzz seeds. Everything is appended in
// call order: words(), then records(), then the chunks, each part written when a later one comes
// first (empty). raw() and u32() append bytes as given and leave the rest to the caller, so a
// fixture can write a damaged block on purpose.
#pragma once

#include "tools/pack_writer.h"

#include <cstdint>
#include <string>
#include <vector>

struct GameObjectFace {
    std::int32_t material = 0;
    std::uint32_t vertex[3] = {0, 0, 0};
    float normal[3] = {0, 1, 0};
};

struct GameObjectPolygon {
    std::uint32_t head = 0;
    std::uint32_t countA = 0;  // records of 56 bytes
    std::uint32_t countB = 0;  // records of 12 bytes
    std::uint8_t fill = 0;     // the byte every record byte gets
};

class GameObjectBlockWriter {
public:
    // The leading skipped words (the block always starts with their count).
    GameObjectBlockWriter& words(const std::vector<std::uint32_t>& skipped);
    // The embedded node records (after words(); an empty list when never called).
    GameObjectBlockWriter& records(const std::vector<PackNodeRecord>& nodes);
    // An "RSD\0" chunk with text lines.
    GameObjectBlockWriter& text(const std::string& lines);
    // The chunk of tag 0 and length 0: 4 skipped bytes, then the rest of the block is text.
    GameObjectBlockWriter& trailingText(const std::string& lines);
    // An "EXTP" chunk naming pack references.
    GameObjectBlockWriter& extent(const std::vector<std::uint32_t>& references);
    GameObjectBlockWriter& physics(const std::vector<GameObjectFace>& faces, const std::vector<float>& xyz);
    GameObjectBlockWriter& polygons(const std::vector<GameObjectPolygon>& polygons);
    // A "POLY" chunk of count records already in their bytes.
    GameObjectBlockWriter& polygonRecords(std::uint32_t count, const std::string& records);
    // Any chunk.
    GameObjectBlockWriter& chunk(const char tag[4], const std::string& data);
    GameObjectBlockWriter& u32(std::uint32_t v);
    GameObjectBlockWriter& raw(const std::string& bytes);

    std::string build() const;

private:
    void head();
    std::string out_;
    bool wordsDone_ = false;
    bool recordsDone_ = false;
    bool raw_ = false;
};
