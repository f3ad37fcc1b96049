/*
 * Appends a block's bytes to one string as the calls come. Two flags remember whether the leading
 * word list and the node record list are there; head() puts in the missing ones as empty lists
 * before a chunk or the trailing text. The builders of known chunks collect their payload first
 * and pass it to chunk(), which sets tag and byte length before it.
 */
#include "tools/game_object_writer.h"

#include "runtime/core/byteorder.h"

void GameObjectBlockWriter::head() {
    if (!wordsDone_) words({});
    if (!recordsDone_) records({});
}

GameObjectBlockWriter& GameObjectBlockWriter::words(const std::vector<std::uint32_t>& skipped) {
    wordsDone_ = true;
    appendU32(out_, static_cast<std::uint32_t>(skipped.size()));
    for (std::uint32_t w : skipped) appendU32(out_, w);
    return *this;
}

GameObjectBlockWriter& GameObjectBlockWriter::records(const std::vector<PackNodeRecord>& nodes) {
    // The word list has to stand before the record count, so an empty one is written if words()
    // was not called.
    if (!wordsDone_) words({});
    recordsDone_ = true;
    appendU32(out_, static_cast<std::uint32_t>(nodes.size()));
    for (const PackNodeRecord& n : nodes) {
        // The offset given is 0; a fixture whose records need a real one encodes them itself and
        // appends them with raw().
        std::vector<std::uint8_t> r = encodeNodeRecord(n, 0);
        out_.append(r.begin(), r.end());
    }
    return *this;
}

GameObjectBlockWriter& GameObjectBlockWriter::chunk(const char tag[4], const std::string& data) {
    head();
    out_.append(tag, 4);
    appendU32(out_, static_cast<std::uint32_t>(data.size()));
    out_ += data;
    return *this;
}

GameObjectBlockWriter& GameObjectBlockWriter::text(const std::string& lines) {
    // The explicit length keeps the tag's zero byte. The temporary string lives until chunk() has
    // returned.
    return chunk(std::string("RSD\0", 4).data(), lines);
}

GameObjectBlockWriter& GameObjectBlockWriter::trailingText(const std::string& lines) {
    head();
    // Three zero words: tag, length and the skipped bytes. The text's own length is stored
    // nowhere, so whatever is appended later becomes part of it.
    appendU32(out_, 0);
    appendU32(out_, 0);
    appendU32(out_, 0);
    out_ += lines;
    return *this;
}

GameObjectBlockWriter& GameObjectBlockWriter::extent(const std::vector<std::uint32_t>& references) {
    std::string data;
    for (std::uint32_t r : references) appendU32(data, r);
    return chunk("EXTP", data);
}

GameObjectBlockWriter& GameObjectBlockWriter::physics(const std::vector<GameObjectFace>& faces,
                                                      const std::vector<float>& xyz) {
    std::string data;
    appendU32(data, static_cast<std::uint32_t>(faces.size()));
    for (const GameObjectFace& f : faces) {
        appendU32(data, static_cast<std::uint32_t>(f.material));
        for (std::uint32_t v : f.vertex) appendU32(data, v);
        for (float n : f.normal) appendF32(data, n);
    }
    // Counts vertices, not floats: nine floats give 3. The list should hold whole triples, as the
    // loop below writes every float.
    appendU32(data, static_cast<std::uint32_t>(xyz.size() / 3));
    for (float v : xyz) appendF32(data, v);
    return chunk("PHYS", data);
}

GameObjectBlockWriter& GameObjectBlockWriter::polygonRecords(std::uint32_t count, const std::string& records) {
    std::string data;
    appendU32(data, 0);
    appendU32(data, count);
    return chunk("POLY", data + records);
}

GameObjectBlockWriter& GameObjectBlockWriter::polygons(const std::vector<GameObjectPolygon>& polygons) {
    std::string data;
    for (const GameObjectPolygon& p : polygons) {
        appendU32(data, p.head);
        appendU32(data, p.countA);
        appendU32(data, p.countB);
        // Counts of 1 and 2 give 56 + 24 = 80 filler bytes.
        data.append(static_cast<std::size_t>(p.countA) * 56 + static_cast<std::size_t>(p.countB) * 12,
                    static_cast<char>(p.fill));
    }
    return polygonRecords(static_cast<std::uint32_t>(polygons.size()), data);
}

GameObjectBlockWriter& GameObjectBlockWriter::u32(std::uint32_t v) {
    // Only build() heeds this flag; a chunk added later still goes through head().
    raw_ = true;
    appendU32(out_, v);
    return *this;
}

GameObjectBlockWriter& GameObjectBlockWriter::raw(const std::string& bytes) {
    raw_ = true;
    out_ += bytes;
    return *this;
}

std::string GameObjectBlockWriter::build() const {
    // Works on a copy, so the writer can go on afterwards. A writer without calls gives two zero
    // counts, 8 bytes.
    std::string out = out_;
    if (raw_) return out;
    if (!wordsDone_) appendU32(out, 0);
    if (!recordsDone_) appendU32(out, 0);
    return out;
}
