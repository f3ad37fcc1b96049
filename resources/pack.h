// Pack: one resource pack file (".rpk") as the engine knows it, under a global pack index.
//
// File layout (little-endian, offsets from the start of the file):
//   0   8   header "RPAK" 0 2 0 0 (read, not compared)
//   8   4   first reference count        12  4  second reference count
//   16  64 x (sum of the counts)  reference records {u32 number << 16, name[56] NUL-terminated, u32}
//   then 16  node table size in bytes, node record count, two unused words
//   then     the node records, back to back:
//            u32 parent id, u32 node id (pack-local), u8 type, u8 flags, 4 unused, u32 data offset,
//            u32 data length, u8 alias length L, L alias bytes, and when flag bit 0 is set 48 bytes
//            of bound (six f32 of a box: centre, half extents; 24 bytes unused)
// Pack-local ids name a pack by their high half: 0 the pack itself, n its reference n.
//
// A pack is read the first time something needs its table (load). The whole table is read and
// checked against the file before anything of it is used: every count, length, offset and name must
// fit the file, every reference number must exist, and a parent in the same pack must come before its
// children. A pack that fails any check is refused as a whole, with an error that names the file
// and the fault; none of its references is registered and none of its nodes is made. It then counts
// as loaded with an empty table, so it is not read again. A missing file is not an error: the pack
// stays unread and is tried again at its next use.
//
// Node data blocks are read when nodes load: synchronously (readNodeData) or through the loader
// thread (startReadNodeData, completed by onReadDone on that thread). Nodes embedded in game
// objects' data blocks come after the table's checks, so every block's offset and length are held
// against the file before its buffer is allocated; a block outside it is logged with the pack and
// the node, and the node is not asked to load again.
#pragma once

#include "runtime/files/vfs.h"

#include <cstddef>
#include <cstdint>

class ResourceNode;
struct LoadRequest;

inline constexpr int kPackHeaderSize = 16;
inline constexpr int kPackReferenceSize = 64;
inline constexpr int kPackReferenceNameSize = 56;
inline constexpr int kPackTableHeaderSize = 16;
inline constexpr int kNodeRecordHead = 23;
inline constexpr int kNodeRecordBound = 48;

enum PackState : int { kPackNotLoaded = 0, kPackLoading = 1, kPackLoaded = 2 };

struct PackReference {
    std::uint16_t number = 0;  // from the record, not used for mapping
    int packIndex = -1;        // the global index the engine registered the name under; -1 none
    char name[kPackReferenceNameSize] = {};
    std::uint32_t lastWord = 0;
};

class Pack {
public:
    static constexpr int kNameSize = 64;

    Pack() = default;
    Pack(const Pack&) = delete;
    Pack& operator=(const Pack&) = delete;
    ~Pack() { unload(); }

    // A fresh entry with its index and file name (cut to 63 characters), not loaded.
    void init(int index, const char* name);
    // The entry that stands for every run-time node: index 0xFFFF, empty name, counts as loaded.
    void initRuntime();
    // Case-insensitive comparison with the file name.
    bool hasName(const char* name) const;
    int state() const { return state_; }
    // Reads the tables on first use; the state afterwards (0 when the file does not exist).
    int load();
    // The global id of a pack-local id, or 0: local half 0 gives 0; high half 0 is this pack; 1 to
    // the reference count is that reference's pack; anything above gives 0. The run-time entry
    // returns the id unchanged.
    std::uint32_t mapId(std::uint32_t local) const;
    // The pack entry of reference n (its table loaded), or null.
    Pack* referencedPack(int n);
    // Creates the node of the record at record (available bytes from there) under parentNode, or
    // under the node of parentId when parentNode is null; the node (or null) goes to out. The record
    // length, or -1 when the record does not fit in available bytes (nothing is made then).
    int readNodeRecord(const std::uint8_t* record, std::size_t available, std::uint32_t parentId, ResourceNode** out,
                       ResourceNode* parentNode);
    // The node's data block in a new buffer (memAlloc), or null: no data, the file cannot be read,
    // or it does not hold the block (checked before anything is allocated; logged, and the node
    // is not asked to load again).
    void* readNodeData(ResourceNode* node);
    static void freeNodeData(void* buffer);
    // Starts the background read of the node's block into request; 0 when started (for a run-time
    // node: done at once), non-zero when not (the loader's refusal, no memory, or a block that the
    // file did not hold when its table was read, refused as by readNodeData).
    int startReadNodeData(ResourceNode* node, LoadRequest* request);
    // The loader's completion, on the loader thread.
    static void onReadDone(void* context, int code, void* buffer, int length);
    // Frees the reference table, clears the name; index 0xFFFF, not loaded.
    void unload();

    int ownIndex() const { return ownIndex_; }
    const char* fileName() const { return fileName_; }
    bool isRuntime() const { return runtime_; }
    int firstReferenceCount() const { return static_cast<int>(refCounts_[0]); }
    int secondReferenceCount() const { return static_cast<int>(refCounts_[1]); }
    // The number of references (the sum of the two counts); 0 for an unread or refused pack.
    int referenceCount() const { return refTotal_; }
    // Reference n (0: the pack itself), or null.
    const PackReference* reference(int n) const;

private:
    bool readTables(VfsHandle file);
    void setSelfOnlyTable();
    // Whether the node's block lies in a file of fileSize bytes (-1: unknown); logs it when not.
    bool dataInside(ResourceNode* node, std::int64_t fileSize);

    std::uint16_t ownIndex_ = 0xFFFF;
    char fileName_[kNameSize] = {};
    VfsHandle file_ = 0;
    std::int64_t fileSize_ = -1;  // when the table was read
    int state_ = kPackNotLoaded;
    std::uint32_t refCounts_[2] = {0, 0};
    int refTotal_ = 0;
    PackReference* refs_ = nullptr;  // refTotal_ + 1 entries
    bool runtime_ = false;
};

// The length of the node record at record (23 + alias length, + 48 with flag bit 0), or -1 when it
// does not fit in available bytes.
int nodeRecordLength(const std::uint8_t* record, std::size_t available);
