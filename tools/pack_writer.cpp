/*
 * Collects references and node records, computes every offset in layout(), then fills a zeroed
 * image of exactly that size. Bytes that are not written therefore stay zero. encodeNodeRecord and
 * layout() each work out the record size, and the two formulas must agree or records would
 * overlap.
 */
#include "tools/pack_writer.h"

#include "runtime/core/byteorder.h"

#include <algorithm>
#include <cstring>
#include <fstream>

std::vector<std::uint8_t> encodeNodeRecord(const PackNodeRecord& node, std::uint32_t dataOffset) {
    std::size_t aliasLength = std::min<std::size_t>(node.alias.size(), 255);
    // 23 fixed bytes, the alias, then an optional 48-byte block: alias "crate" with flag bit 0
    // gives 23 + 5 + 48 = 76. The six floats fill the first 24 bytes of that block and the rest
    // stays zero.
    std::vector<std::uint8_t> out(23 + aliasLength + ((node.flags & 1) ? 48 : 0), 0);
    std::uint8_t* p = out.data();
    writeU32(p, node.parentId);
    writeU32(p + 4, node.id);
    p[8] = node.type;
    p[9] = node.flags;
    writeU32(p + 14, node.data.empty() ? 0 : dataOffset);
    writeU32(p + 18, static_cast<std::uint32_t>(node.data.size()));
    p[22] = static_cast<std::uint8_t>(aliasLength);
    if (aliasLength) std::memcpy(p + 23, node.alias.data(), aliasLength);
    if (node.flags & 1)
        for (int i = 0; i < 6; ++i) writeF32(p + 23 + aliasLength + 4 * i, node.box[i]);
    return out;
}

int PackWriter::addReference(const std::string& fileName, std::uint32_t lastWord) {
    // The size after the push is the number returned, so numbering starts at 1 and leaves 0 for
    // the pack itself.
    refs_.push_back({fileName, lastWord});
    return static_cast<int>(refs_.size());
}

int PackWriter::addNode(const PackNodeRecord& node) {
    nodes_.push_back(node);
    return static_cast<int>(nodes_.size()) - 1;
}

PackWriter::Layout PackWriter::layout() const {
    Layout l;
    // With two references the table header is at 16 + 128 = 144 and the first record at 160.
    l.tableHeaderAt = 16 + 64 * refs_.size();
    l.tableAt = l.tableHeaderAt + 16;
    std::size_t at = l.tableAt;
    for (const PackNodeRecord& n : nodes_) {
        l.recordAt.push_back(at);
        at += 23 + std::min<std::size_t>(n.alias.size(), 255) + ((n.flags & 1) ? 48 : 0);
    }
    l.tableSize = at - l.tableAt;
    // A second pass, because data starts only after the last record, whose end depends on every
    // alias length.
    for (const PackNodeRecord& n : nodes_) {
        l.dataAt.push_back(n.data.empty() ? 0 : at);
        at += n.data.size();
    }
    l.fileSize = at;
    return l;
}

std::vector<std::uint8_t> PackWriter::build() const {
    Layout l = layout();
    std::vector<std::uint8_t> out(l.fileSize, 0);
    std::uint8_t* p = out.data();
    std::memcpy(p, "RPAK", 4);
    p[5] = 2;
    std::uint32_t total = static_cast<std::uint32_t>(refs_.size());
    // A negative count means all references, and a larger one is cut to the total: 3 references
    // with a count of 2 are stored as 2 and 1.
    std::uint32_t first = firstCount_ < 0 ? total : std::min<std::uint32_t>(static_cast<std::uint32_t>(firstCount_), total);
    writeU32(p + 8, first);
    writeU32(p + 12, total - first);
    for (std::size_t i = 0; i < refs_.size(); ++i) {
        std::uint8_t* r = p + l.referencesAt + 64 * i;
        // The reference number sits in the high half: the first record gets 0x00010000.
        writeU32(r, static_cast<std::uint32_t>(i + 1) << 16);
        // The name field is 56 bytes; copying at most 55 keeps a terminating zero.
        std::memcpy(r + 4, refs_[i].name.data(), std::min<std::size_t>(refs_[i].name.size(), 55));
        writeU32(r + 60, refs_[i].lastWord);
    }
    writeU32(p + l.tableHeaderAt, static_cast<std::uint32_t>(l.tableSize));
    writeU32(p + l.tableHeaderAt + 4, static_cast<std::uint32_t>(nodes_.size()));
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        std::vector<std::uint8_t> record = encodeNodeRecord(nodes_[i], static_cast<std::uint32_t>(l.dataAt[i]));
        std::memcpy(p + l.recordAt[i], record.data(), record.size());
        if (!nodes_[i].data.empty()) std::memcpy(p + l.dataAt[i], nodes_[i].data.data(), nodes_[i].data.size());
    }
    return out;
}

bool PackWriter::writeFile(const std::string& path) const {
    std::vector<std::uint8_t> image = build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out);
}
