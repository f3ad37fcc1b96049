#include "tools/pack_writer.h"

#include "runtime/byteorder.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::size_t at = out.size();
    out.resize(at + 4);
    writeU32(out.data() + at, v);
}

}  // namespace

std::vector<std::uint8_t> encodeNodeRecord(const PackNodeSpec& node, std::uint32_t dataOffset) {
    std::vector<std::uint8_t> out;
    appendU32(out, node.parentId);
    appendU32(out, node.id);
    out.push_back(node.type);
    out.push_back(node.flags);
    appendU32(out, 0);
    appendU32(out, node.data.empty() ? 0 : dataOffset);
    appendU32(out, static_cast<std::uint32_t>(node.data.size()));
    std::size_t aliasLength = std::min<std::size_t>(node.alias.size(), 255);
    out.push_back(static_cast<std::uint8_t>(aliasLength));
    out.insert(out.end(), node.alias.begin(), node.alias.begin() + static_cast<std::ptrdiff_t>(aliasLength));
    if (node.flags & 1) {
        for (float f : node.box) {
            std::size_t at = out.size();
            out.resize(at + 4);
            writeF32(out.data() + at, f);
        }
        out.resize(out.size() + 24, 0);
    }
    return out;
}

int PackWriter::addReference(const std::string& fileName, std::uint32_t lastWord) {
    refs_.push_back({fileName, lastWord});
    return static_cast<int>(refs_.size());
}

int PackWriter::addNode(const PackNodeSpec& node) {
    nodes_.push_back(node);
    return static_cast<int>(nodes_.size()) - 1;
}

PackWriter::Layout PackWriter::layout() const {
    Layout l;
    l.tableHeaderAt = 16 + 64 * refs_.size();
    l.tableAt = l.tableHeaderAt + 16;
    std::size_t at = l.tableAt;
    for (const PackNodeSpec& n : nodes_) {
        l.recordAt.push_back(at);
        at += 23 + std::min<std::size_t>(n.alias.size(), 255) + ((n.flags & 1) ? 48 : 0);
    }
    l.tableSize = at - l.tableAt;
    for (const PackNodeSpec& n : nodes_) {
        l.dataAt.push_back(n.data.empty() ? 0 : at);
        at += n.data.size();
    }
    l.fileSize = at;
    return l;
}

std::vector<std::uint8_t> PackWriter::build() const {
    Layout l = layout();
    std::vector<std::uint8_t> out;
    out.reserve(l.fileSize);
    const char magic[8] = {'R', 'P', 'A', 'K', 0, 2, 0, 0};
    out.insert(out.end(), magic, magic + 8);
    std::uint32_t total = static_cast<std::uint32_t>(refs_.size());
    std::uint32_t first = firstCount_ < 0 ? total : std::min<std::uint32_t>(static_cast<std::uint32_t>(firstCount_), total);
    appendU32(out, first);
    appendU32(out, total - first);
    for (std::size_t i = 0; i < refs_.size(); ++i) {
        appendU32(out, static_cast<std::uint32_t>(i + 1) << 16);
        std::uint8_t name[56] = {};
        std::memcpy(name, refs_[i].name.data(), std::min<std::size_t>(refs_[i].name.size(), 55));
        out.insert(out.end(), name, name + 56);
        appendU32(out, refs_[i].lastWord);
    }
    appendU32(out, static_cast<std::uint32_t>(l.tableSize));
    appendU32(out, static_cast<std::uint32_t>(nodes_.size()));
    appendU32(out, 0);
    appendU32(out, 0);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        std::vector<std::uint8_t> record = encodeNodeRecord(nodes_[i], static_cast<std::uint32_t>(l.dataAt[i]));
        out.insert(out.end(), record.begin(), record.end());
    }
    for (const PackNodeSpec& n : nodes_) out.insert(out.end(), n.data.begin(), n.data.end());
    return out;
}

bool PackWriter::writeFile(const std::string& path) const {
    std::vector<std::uint8_t> image = build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out);
}
