// Save data: the sequential value files that scripts write and read through the script class
// File (careers, garages, tuned cars).
//
// Format, little-endian:
//   0  "SDAT" 00 01 <version> 00      version 2 written; 1 and 2 read
//   8  the values, in the order written: int and float 4 bytes; String u32 length counting its
//      NUL (0: null), then the bytes; resource reference u32 (below)
//   version 2 ends with the directory and its size D:
//      u32 resource entries, each {u32 key, u32 type, u32 L, L bytes of definition text}
//      u32 pack entries, each {u32 key, u32 name length with NUL, the name}
//      u32 D
//   version 1 ends with the pack entries, then u32 A (their bytes) and u32 N (their count).
//
// A resource reference is stored pack-independently: 0 for none, (pack key << 16) | local number
// for a resource of a pack, whose pack entry names the pack's file; the resource key for a mesh or
// texture made at run time, which lives beside the save file in the side file "<path>.<key>" (or,
// for a texture, as its definition text in the directory) and is made anew when the file is read.
//
// A damaged directory (sizes or counts that run past the file, a pack name longer than its field)
// is logged with the file's name and read no further; the values stay readable. A file shorter
// than its header is logged the same way and does not open.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/core/handle_kinds.h"
#include "runtime/files/vfs.h"

#include <cstdint>
#include <string>
#include <vector>

class JVM;
class ResourceNode;

inline constexpr int kSaveNameSize = 256;
inline constexpr int kSaveVersion = 2;

struct SavePackEntry {
    std::uint32_t key = 0;
    int packIndex = -1;
    char name[kSaveNameSize] = {};
};

struct SaveResourceEntry {
    std::uint32_t key = 0;
    int type = 0;
    ResourceRef ref;
};

class SaveFile {
public:
    static constexpr HandleKind kHandleKind = kHandleSaveFile;

    SaveFile() = default;
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;
    ~SaveFile();

    // Mode 0 reads (the header and the directory are read; a file shorter than the header is
    // refused), 1 writes (the header is written). A handle still open is closed first, writing
    // nothing; the entries stay. True when the file is open; any other mode is a fatal script error.
    bool open(const char* path, int mode);
    // Writes the directory in mode 1, closes the file and drops every entry.
    void close();
    bool isOpen() const { return handle_ != 0; }

    // The file layer's write result; 0 when the file is not open.
    int writeWord(std::uint32_t value);
    int writeString(const char* text);
    int writeResource(std::uint32_t id);

    // 0 (0.0, null) when the file is not open or nothing could be read.
    std::int32_t readInt();
    float readFloat();
    // False for a null string (or nothing read); the text ends at its first NUL.
    bool readString(std::string* out);
    std::uint32_t readResID();

    int mode() const { return mode_; }
    const char* name() const { return name_; }
    const std::vector<SavePackEntry>& packs() const { return packs_; }
    const std::vector<SaveResourceEntry>& resources() const { return resources_; }

private:
    bool readBytes(void* out, std::size_t n);
    bool readWord(std::uint32_t* out);
    void readDirectory(int version);
    bool readPackEntries(std::uint32_t count, std::int64_t end);
    bool readResourceEntries(std::uint32_t count, std::int64_t end);
    void writeDirectory();
    void damaged(const char* what);
    std::string sideFile(std::uint32_t key) const;

    VfsHandle handle_ = 0;
    int mode_ = 0;
    char name_[kSaveNameSize] = {};
    std::int64_t size_ = 0;
    std::int64_t pos_ = 0;
    std::vector<SavePackEntry> packs_;
    std::vector<SaveResourceEntry> resources_;
};

// What the scene subsystem does for saved run-time resources; a missing one is logged and the
// resource is not saved.
struct SaveDataHooks {
    // Writes a mesh to a file of its own format (ResourceRef::saveTo); non-zero on success.
    int (*saveMesh)(ResourceNode* mesh, const char* path) = nullptr;
    // Writes a texture as a JPEG image (ResourceRef::saveTextTo); non-zero on success.
    int (*saveTexture)(ResourceNode* texture, const char* path) = nullptr;
};
SaveDataHooks& saveDataHooks();

// The fourteen natives of "LFile;".
void registerFileNatives(JVM& vm);
