/*
 * Serves lookups, reads and folder listings straight out of one in-memory image, working with
 * pointers into it rather than copies of entries. Setting the image walks it once from the root,
 * and the later code leans on that walk: it follows offsets without bounds checks of its own.
 * Opening a path leaves the entry and a read position in a slot; starting a search resolves the
 * folder the same way and leaves a cursor in its array. Both kinds of slot point into the current
 * image, so they must be closed before it is replaced or freed.
 */
#include "runtime/files/rfi.h"

#include "runtime/core/strings.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Free while entry is null. The position counts from the start of the file's contents and may lie
// past their end after a seek.
struct OpenSlot {
    const std::uint8_t* entry = nullptr;
    std::uint32_t position = 0;
};

// Free while cursor is null. The cursor stands on the next entry to examine, not on the one last
// handed out, and an empty extension selects every name.
struct SearchSlot {
    const std::uint8_t* cursor = nullptr;
    char extension[kRfiNameSize] = {};
};

const std::uint8_t* g_image = nullptr;
std::size_t g_size = 0;
OpenSlot g_open[kRfiOpenSlots];
SearchSlot g_search[kRfiSearchSlots];
// The main thread and the loader thread both take and free open slots.
std::mutex g_openMutex;

// Built byte by byte, so it works at any alignment and on any host byte order: the bytes 2C 01 00
// 00 give 44 + 256 = 300.
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Only a has to be terminated; b is bounded by bLength, so a component can be compared in place
// inside a longer path. The last test refuses a longer a: "data" does not match the 3 letters
// "dat".
bool sameName(const char* a, const char* b, std::size_t bLength) {
    std::size_t i = 0;
    for (; i < bLength; ++i)
        if (!a[i] || lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return a[i] == 0;
}

void copyName(char* out, std::size_t outSize, const char* name) {
    if (out) strCopyN(out, name, outSize);
}

// Walks every entry that the root reaches, refusing what would let a lookup or a listing leave
// the image or go round for ever: arrays that run past its end, contents outside it, unterminated
// names, and folders that contain themselves through any path. Folders may share arrays, or parts
// of them: each entry is examined once however many paths lead to it, so the work grows with the
// image, not with the paths.
//
// It is a depth-first search over entries: an entry leads to the next one of its array and, for a
// folder, to the first entry of the folder's array. The next entry always lies further on, so a
// way back to an entry still on the search's path passes through a folder that contains itself.
const char* checkImage(const std::uint8_t* image, std::size_t size) {
    if (size < kRfiEntrySize) return "too short for its root folder";
    enum : std::uint8_t { kOnPath = 1, kDone = 2 };
    std::unordered_map<std::uint64_t, std::uint8_t> state;
    struct Step {
        std::uint64_t at;
        int edge;  // 0: the next entry is to follow, 1: the folder's array, 2: nothing more
    };
    std::vector<Step> path;
    auto enter = [&](std::uint64_t at) -> const char* {
        // The sum is 64-bit, so an offset close to 4 GiB cannot wrap round and pass.
        if (at + kRfiEntrySize > size) return "a folder runs past the end";
        const std::uint8_t* e = image + at;
        std::uint32_t offset = u32(e);
        // Offset 0 ends an array. The rest of such an entry is not checked, because lookups and
        // listings stop at it.
        if (offset != 0) {
            if (!std::memchr(e + 12, 0, kRfiNameSize)) return "a name is not terminated";
            // Only a file's size counts here; a folder's array is bounded by walking it. In 32
            // bits, offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 and look valid.
            if (!(u32(e + 8) & 1) && static_cast<std::uint64_t>(offset) + u32(e + 4) > size)
                return "a file lies past the end";
        }
        state[at] = kOnPath;
        // An end entry leads nowhere, so it starts at edge 2 and is popped on the next round.
        path.push_back({at, offset == 0 ? 2 : 0});
        return nullptr;
    };
    if (const char* why = enter(0)) return why;
    while (!path.empty()) {
        // enter() pushes onto path, which can move its elements and leave this reference dangling.
        // The edge is therefore advanced before that call, and step is not used after it.
        Step& step = path.back();
        const std::uint8_t* e = image + step.at;
        std::uint64_t to = 0;
        if (step.edge == 0) {
            step.edge = 1;
            to = step.at + kRfiEntrySize;
        } else if (step.edge == 1) {
            step.edge = 2;
            // A file has no array to follow; its edge is already 2, so the next round finishes it.
            if (!(u32(e + 8) & 1)) continue;
            to = u32(e);
        } else {
            state[step.at] = kDone;
            path.pop_back();
            continue;
        }
        auto seen = state.find(to);
        if (seen != state.end()) {
            // Take an entry at 44 that is a folder with offset 44: its array edge leads back to
            // 44, still on the path, so the image is refused. An entry already done is merely
            // shared and is skipped.
            if (seen->second == kOnPath) return "a folder contains itself";
            continue;
        }
        if (const char* why = enter(to)) return why;
    }
    return nullptr;
}

// The first entry of an array inside a valid image, or null.
const std::uint8_t* arrayAt(std::uint32_t offset) { return g_image ? g_image + offset : nullptr; }

}  // namespace

std::uint32_t RfiEntry::offset() const { return u32(bytes); }
std::uint32_t RfiEntry::size() const { return u32(bytes + 4); }
bool RfiEntry::isFolder() const { return (u32(bytes + 8) & 1) != 0; }
const char* RfiEntry::name() const { return reinterpret_cast<const char*>(bytes + 12); }

void Rfi::init() {
    g_image = nullptr;
    g_size = 0;
    std::lock_guard<std::mutex> guard(g_openMutex);
    for (OpenSlot& s : g_open) s = OpenSlot{};
    for (SearchSlot& s : g_search) s = SearchSlot{};
}

bool Rfi::setImage(const std::uint8_t* image, std::size_t size, const char** reason) {
    // The old archive is dropped before the check, so a refused image leaves none in place.
    g_image = nullptr;
    g_size = 0;
    if (!image) return true;
    if (const char* why = checkImage(image, size)) {
        if (reason) *reason = why;
        return false;
    }
    g_image = image;
    g_size = size;
    return true;
}

bool Rfi::hasImage() { return g_image != nullptr; }

// Takes one component at a time: the name is sought in the current array, and a folder that
// matches supplies the array for the next component. Where an array repeats a name, the first
// entry wins.
RfiEntry Rfi::lookup(const char* path, bool wantFile) {
    if (!g_image || !path) return RfiEntry{nullptr};
    const std::uint8_t* array = g_image;
    const std::uint8_t* match = nullptr;
    const char* p = path;
    for (;;) {
        const char* end = p;
        while (*end && *end != '\\') ++end;
        std::size_t length = static_cast<std::size_t>(end - p);
        // Names are terminated within 32 bytes, so a component of 32 characters or more cannot
        // match.
        if (length >= kRfiNameSize) return RfiEntry{nullptr};
        match = nullptr;
        for (const std::uint8_t* e = array; u32(e) != 0; e += kRfiEntrySize) {
            if (sameName(reinterpret_cast<const char*>(e + 12), p, length)) {
                match = e;
                break;
            }
        }
        if (!match) return RfiEntry{nullptr};
        if (!*end) break;
        // A file in the middle of a path has no array to go on with.
        if (!(u32(match + 8) & 1)) return RfiEntry{nullptr};
        array = arrayAt(u32(match));
        p = end + 1;
    }
    bool isFolder = (u32(match + 8) & 1) != 0;
    // Keeps the match only when it is of the kind asked for, so a folder is not found as a file,
    // nor a file as a folder.
    return RfiEntry{isFolder != wantFile ? match : nullptr};
}

bool Rfi::contains(const char* path) { return lookup(path, true).bytes != nullptr; }

int Rfi::open(const char* path) {
    RfiEntry entry = lookup(path, true);
    if (!entry.bytes) return -1;
    // Held over both the search and the claim, so that two threads cannot take the same slot.
    std::lock_guard<std::mutex> guard(g_openMutex);
    for (int i = 0; i < kRfiOpenSlots; ++i) {
        if (!g_open[i].entry) {
            g_open[i] = OpenSlot{entry.bytes, 0};
            return i;
        }
    }
    return -1;
}

int Rfi::close(int slot) {
    if (slot >= 0 && slot < kRfiOpenSlots) {
        std::lock_guard<std::mutex> guard(g_openMutex);
        g_open[slot] = OpenSlot{};
    }
    return 0;
}

namespace {
OpenSlot* openSlot(int slot) {
    if (slot < 0 || slot >= kRfiOpenSlots || !g_open[slot].entry) return nullptr;
    return &g_open[slot];
}
}  // namespace

// 0xFFFFFFFF means the slot is not open; the Vfs uses this answer to tell whether an archive
// handle is valid.
std::uint32_t Rfi::size(int slot) {
    OpenSlot* s = openSlot(slot);
    return s ? u32(s->entry + 4) : 0xFFFFFFFFu;
}

std::uint32_t Rfi::tell(int slot) {
    OpenSlot* s = openSlot(slot);
    return s ? s->position : 0;
}

// Returns the position before the move. Nothing is clamped: a position past the end is accepted,
// and reads from there return 0.
std::uint32_t Rfi::seek(int slot, std::uint32_t position) {
    OpenSlot* s = openSlot(slot);
    if (!s) return 0;
    std::uint32_t previous = s->position;
    s->position = position;
    return previous;
}

int Rfi::read(int slot, void* buffer, int n) {
    OpenSlot* s = openSlot(slot);
    if (!s) return -1;
    std::uint32_t size = u32(s->entry + 4);
    // The position test also keeps the subtraction below from wrapping.
    if (n <= 0 || s->position >= size) return 0;
    std::uint32_t count = size - s->position;
    if (count > static_cast<std::uint32_t>(n)) count = static_cast<std::uint32_t>(n);
    std::memcpy(buffer, g_image + u32(s->entry) + s->position, count);
    s->position += count;
    return static_cast<int>(count);
}

namespace {

// Goes by the last dot, so "a.b.txt" has the extension "txt". Folders are filtered by their names
// just like files.
bool selected(const SearchSlot& s, const std::uint8_t* entry) {
    if (!s.extension[0]) return true;
    const char* name = reinterpret_cast<const char*>(entry + 12);
    const char* dot = std::strrchr(name, '.');
    return dot && sameName(dot + 1, s.extension, std::strlen(s.extension));
}

}  // namespace

// Accepts an optional folder followed by "*.extension"; a wildcard anywhere else in the last
// component is not understood as one.
int Rfi::findFirst(const char* pattern, char* nameOut, std::size_t nameSize, int* isDirOut) {
    if (!g_image || !pattern) return -1;
    const char* slash = std::strrchr(pattern, '\\');
    const std::uint8_t* array = g_image;
    const char* rest = pattern;
    if (slash) {
        std::size_t folderLength = static_cast<std::size_t>(slash - pattern);
        // A pattern such as "\*.dat" has an empty folder part and searches the root.
        if (folderLength > 0) {
            char folder[256];
            if (folderLength >= sizeof folder) return -1;
            std::memcpy(folder, pattern, folderLength);
            folder[folderLength] = 0;
            RfiEntry entry = lookup(folder, false);
            if (!entry.bytes) return -1;
            array = arrayAt(entry.offset());
        }
        rest = slash + 1;
    }
    if (rest[0] != '*' || rest[1] != '.') return -1;
    const char* extension = rest + 2;
    // "*.*" becomes the empty extension, which also selects names without a dot.
    if (std::strcmp(extension, "*") == 0) extension = "";
    if (std::strlen(extension) >= kRfiNameSize) return -1;
    int slot = 0;
    while (slot < kRfiSearchSlots && g_search[slot].cursor) ++slot;
    if (slot == kRfiSearchSlots) return -1;
    g_search[slot].cursor = array;
    copyName(g_search[slot].extension, kRfiNameSize, extension);
    // The first name comes from the same code as the later ones. When nothing matches, the slot is
    // freed at once, so the caller has nothing to close.
    if (findNext(slot, nameOut, nameSize, isDirOut) != 0) {
        g_search[slot] = SearchSlot{};
        return -1;
    }
    return slot;
}

// At the end the cursor stays on the array's last entry, so further calls keep returning -1; the
// slot remains taken until findClose.
int Rfi::findNext(int search, char* nameOut, std::size_t nameSize, int* isDirOut) {
    if (search < 0 || search >= kRfiSearchSlots || !g_search[search].cursor) return -1;
    SearchSlot& s = g_search[search];
    while (u32(s.cursor) != 0 && !selected(s, s.cursor)) s.cursor += kRfiEntrySize;
    if (u32(s.cursor) == 0) return -1;
    copyName(nameOut, nameSize, reinterpret_cast<const char*>(s.cursor + 12));
    if (isDirOut) *isDirOut = (u32(s.cursor + 8) & 1) ? 1 : 0;
    s.cursor += kRfiEntrySize;
    return 0;
}

int Rfi::findClose(int search) {
    if (search < 0 || search >= kRfiSearchSlots) return -1;
    g_search[search] = SearchSlot{};
    return 0;
}
