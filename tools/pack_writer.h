// Builds resource pack images (".rpk") for test fixtures, benchmarks and content tools.
//
// The writer lays a pack out as the engine reads it: the 16-byte header with the two reference
// counts, the 64-byte reference records, the node table header and records, then every node's data
// block in node order. Ids are written as given (pack-local: high half 0 = this pack, n = reference n).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PackNodeRecord {
    std::uint32_t parentId = 0;
    std::uint32_t id = 0;
    std::uint8_t type = 0;
    std::uint8_t flags = 0;  // bit 0 adds the 48-byte bound block
    std::string alias;       // written for every type (at most 255 bytes); the engine keeps it for type 8
    std::string data;        // the data block; empty: none (offset 0, length 0)
    float box[6] = {};       // centre x, y, z and half extents, written when flags bit 0 is set
};

class PackWriter {
public:
    // Adds a reference to another pack file; its number (1, 2, ...) is returned.
    int addReference(const std::string& fileName, std::uint32_t lastWord = 0);
    // How many references the first count field holds; the others go in the second. Default: all.
    void setFirstCount(int n) { firstCount_ = n; }
    // Adds a node record; its index is returned.
    int addNode(const PackNodeRecord& node);

    std::vector<std::uint8_t> build() const;
    bool writeFile(const std::string& path) const;

    // Where build() puts things, for fixtures that damage a pack on purpose.
    struct Layout {
        std::size_t referencesAt = 16;
        std::size_t tableHeaderAt = 0;
        std::size_t tableAt = 0;
        std::size_t tableSize = 0;
        std::vector<std::size_t> recordAt;  // offsets in the file
        std::vector<std::size_t> dataAt;    // offsets in the file (0 for nodes without data)
        std::size_t fileSize = 0;
    };
    Layout layout() const;

private:
    struct Reference {
        std::string name;
        std::uint32_t lastWord;
    };
    std::vector<Reference> refs_;
    std::vector<PackNodeRecord> nodes_;
    int firstCount_ = -1;
};

// One node record as a pack holds it, with its data block at dataOffset; also the form of the node
// records embedded in game-object data.
std::vector<std::uint8_t> encodeNodeRecord(const PackNodeRecord& node, std::uint32_t dataOffset);
