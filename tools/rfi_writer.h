// Builds "data.rfi" images: for test fixtures and for packing a data folder into an archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RfiWriter {
public:
    // Adds a file (folders on its path are made as needed); path uses '\' or '/'.
    void addFile(const std::string& path, const std::string& contents);
    void addFolder(const std::string& path);
    // Entries keep the order they were added in, as the archive's listings do.
    std::vector<std::uint8_t> build() const;

private:
    struct Node {
        std::string name;
        bool folder = false;
        std::string contents;
        std::vector<Node> children;
    };
    Node* folderNode(const std::string& path);
    Node root_{"", true, {}, {}};
};

// Packs every file under folder into an archive image; false when the folder cannot be read or a
// name does not fit the format.
bool packFolder(const std::string& folder, std::vector<std::uint8_t>& image, std::string& error);
