// "data.rfi": the optional read-only archive of folders and files, loaded whole into memory.
//
// Format (little-endian, offsets from the start of the file, no header): an entry is 44 bytes
// {offset u32, size u32, flags u32 (bit 0: folder), name[32] NUL-terminated}. The root folder's
// entry array starts at offset 0; a folder's offset points at its own array; a file's offset at
// its contents. An array ends at the first entry whose offset is 0.
//
// The image is checked once, whole, when it is set: every array must end inside the image, every
// file's contents must lie inside it, every name must be terminated, and no folder may contain
// itself through any path. Folders may share arrays. A damaged image is refused, so lookups never
// read outside it and listings of a folder's subfolders end.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kRfiEntrySize = 44;
inline constexpr int kRfiNameSize = 32;
inline constexpr int kRfiOpenSlots = 32;
inline constexpr int kRfiSearchSlots = 32;

// One 44-byte entry inside the image.
struct RfiEntry {
    const std::uint8_t* bytes;
    std::uint32_t offset() const;
    std::uint32_t size() const;
    bool isFolder() const;
    const char* name() const;  // terminated: checked when the image was set
};

struct Rfi {
    static void init();
    // Makes image the archive after checking it whole; false (and no archive) when it is damaged,
    // with the reason in reason (when not null). A null image forgets the archive. The image must
    // outlive its use; it is never freed here.
    static bool setImage(const std::uint8_t* image, std::size_t size, const char** reason = nullptr);
    static bool hasImage();

    // The entry that path names ('\' between components), or a null entry.
    static RfiEntry lookup(const char* path, bool wantFile);
    static bool contains(const char* path);

    static int open(const char* path);
    static int close(int slot);
    static std::uint32_t size(int slot);
    static std::uint32_t tell(int slot);
    static std::uint32_t seek(int slot, std::uint32_t position);
    static int read(int slot, void* buffer, int n);

    static int findFirst(const char* pattern, char* nameOut, std::size_t nameSize, int* isDirOut);
    static int findNext(int search, char* nameOut, std::size_t nameSize, int* isDirOut);
    static int findClose(int search);
};
