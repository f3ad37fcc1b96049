/*
 * Builds an archive image in memory: a tree of named nodes becomes arrays of 44-byte entries,
 * followed by the contents of the files. packFolder scans a disk folder, sorts the paths, refuses
 * names that are too long and feeds the rest to an RfiWriter, whose build then lays the tree out.
 * An array's offset is not known when its folder's entry is made, so build goes back and fills it
 * in later. Offsets count from the start of the image and, like sizes, are 32-bit little-endian.
 */
#include "tools/rfi_writer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Overwrites four bytes that must already exist, low byte first: 0x1234 is stored as 34 12 00 00.
void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Empty parts are dropped, so "/a//b/" gives a and b, and a path of separators alone gives
// nothing.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

}  // namespace

// The returned pointer points into a parent's children vector, so it must be used before another
// node is added there, which may move the elements.
RfiWriter::Node* RfiWriter::folderNode(const std::string& path) {
    Node* node = &root_;
    for (const std::string& part : split(path)) {
        auto it = std::find_if(node->children.begin(), node->children.end(),
                               [&](const Node& n) { return n.name == part; });
        if (it == node->children.end()) {
            node->children.push_back(Node{part, true, {}, {}});
            // push_back may have moved the vector, so the iterator is taken anew.
            it = node->children.end() - 1;
        }
        node = &*it;
    }
    return node;
}

void RfiWriter::addFolder(const std::string& path) { folderNode(path); }

void RfiWriter::addFile(const std::string& path, const std::string& contents) {
    std::vector<std::string> parts = split(path);
    if (parts.empty()) return;
    std::string name = parts.back();
    parts.pop_back();
    std::string folder;
    // folderNode splits this again and ignores the last separator. A file at the top level leaves
    // folder empty, which resolves to the root.
    for (const std::string& p : parts) folder += p + "\\";
    folderNode(folder)->children.push_back(Node{name, false, contents, {}});
}

std::vector<std::uint8_t> RfiWriter::build() const {
    // Arrays first (breadth first from the root at offset 0), then every file's contents.
    std::vector<std::uint8_t> out;
    struct Pending {
        const Node* folder;
        std::size_t entryAt;  // where the folder's own entry stores its array offset
    };
    // The root has no entry of its own to fill in; SIZE_MAX marks that.
    std::vector<Pending> folders{{&root_, SIZE_MAX}};
    std::vector<std::pair<const Node*, std::size_t>> files;
    // The loop goes by index because subfolders are appended to the list while it runs.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const Node* folder = folders[i].folder;
        std::size_t array = out.size();
        if (folders[i].entryAt != SIZE_MAX) putU32(out, folders[i].entryAt, static_cast<std::uint32_t>(array));
        // One zeroed entry follows the children and ends the array: two children take 132 bytes,
        // and an empty folder still takes 44.
        out.resize(array + (folder->children.size() + 1) * 44, 0);
        for (std::size_t c = 0; c < folder->children.size(); ++c) {
            const Node& child = folder->children[c];
            std::size_t at = array + c * 44;
            putU32(out, at + 8, child.folder ? 1 : 0);
            // The name field is bytes 12 to 43 of the entry; copying at most 31 leaves a zero byte
            // at its end.
            std::memcpy(&out[at + 12], child.name.data(), std::min<std::size_t>(child.name.size(), 31));
            if (child.folder) {
                folders.push_back({&child, at});
            } else {
                putU32(out, at + 4, static_cast<std::uint32_t>(child.contents.size()));
                files.push_back({&child, at});
            }
        }
    }
    for (auto& [file, at] : files) {
        putU32(out, at, static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), file->contents.begin(), file->contents.end());
    }
    return out;
}

bool packFolder(const std::string& folder, std::vector<std::uint8_t>& image, std::string& error) {
    namespace fs = std::filesystem;
    RfiWriter writer;
    std::error_code ec;
    std::vector<fs::path> paths;
    // The error_code forms report a failure through ec instead of throwing, and the loop stops on
    // it.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec))
        paths.push_back(it->path());
    if (ec) {
        error = folder + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified, so sorting makes the same folder give the same entry order
    // each time.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
        std::string rel = fs::relative(p, folder).generic_string();
        for (const std::string& part : split(rel)) {
            if (part.size() > 31) {
                error = rel + ": a name longer than 31 characters";
                return false;
            }
        }
        // Folders are added in their own right so that empty ones are kept too.
        if (fs::is_directory(p)) {
            writer.addFolder(rel);
        } else {
            std::ifstream in(p, std::ios::binary);
            std::ostringstream data;
            data << in.rdbuf();
            writer.addFile(rel, data.str());
        }
    }
    image = writer.build();
    return true;
}
