/*
 * Sends each call to the archive or to the OS file layer, and keeps two tables of its own: cached
 * OS files and sorted listings. Opening tries the archive first and then the cache, and the number
 * range of the resulting handle tells later calls which side it belongs to. Closing a file opened
 * for reading only marks its entry idle for reuse, while one opened for writing is really closed.
 * Calls that write, copy, move or delete first release the paths they change under the Vfs lock,
 * then do the disk work after letting it go. init must run before the other calls.
 */
#include "runtime/files/vfs.h"

#include "runtime/core/error.h"
#include "runtime/core/memory.h"
#include "runtime/files/osfile.h"
#include "runtime/files/rfi.h"
#include "runtime/core/strings.h"
#include "runtime/core/sync.h"

#include <algorithm>

namespace {

// An entry is empty (slot below 0), in use by a caller, or idle: still open but free to be reused
// or evicted.
struct CacheEntry {
    int slot = -1;  // OS file slot, -1 when empty
    char path[kVfsPathSize] = {};
    int lastUse = 0;
    bool inUse = false;
    bool writeMode = false;
};

struct Record {
    char name[kVfsPathSize];
    int isDir;
};

// Free while records is null. The cursor is the index of the next record to hand out.
struct Listing {
    Record* records = nullptr;
    int count = 0;
    int capacity = 0;
    int cursor = 0;
};

constexpr int kListingStep = 50;

CacheEntry g_cache[kVfsCacheEntries + 1];  // entry 0 is never used: handle 0 means no file
Listing g_listings[kVfsListings];
// Stamps each use of a cache entry, so the idle entry with the lowest stamp is the one unused for
// longest.
int g_useCounter = 0;
// Owned here; Rfi only borrows it, so it must be freed after Rfi has let go of it.
std::uint8_t* g_image = nullptr;
int g_archiveTime = 0;

// Made on first use and never destroyed, so that it exists before the program's statics and
// after them.
Lock& vfsLock() {
    static Lock* lock = new Lock;
    return *lock;
}

struct Guard {
    Guard() { vfsLock().lock(); }
    ~Guard() { vfsLock().unlock(); }
};

// A null path becomes an empty one. When a Path is made as a temporary argument, its text lives
// only until the end of that call's statement.
struct Path {
    char text[kVfsPathSize];
    explicit Path(const char* path) {
        strCopyN(text, path ? path : "", sizeof text);
        for (char* p = text; *p; ++p)
            if (*p == '/') *p = '\\';
    }
    operator const char*() const { return text; }
};

CacheEntry* cacheEntry(VfsHandle h) {
    if (h < 1 || h > kVfsCacheEntries || g_cache[h].slot < 0) return nullptr;
    return &g_cache[h];
}

// The handle 0x10003 gives slot 3. Cache handles come out negative and fail the range test, and a
// slot that is not open reports the size 0xFFFFFFFF.
int archiveSlot(VfsHandle h) {
    int slot = h - kVfsArchiveBase;
    return (slot >= 0 && slot < kRfiOpenSlots && Rfi::size(slot) != 0xFFFFFFFFu) ? slot : -1;
}

// The OS slot is closed before the reset, which forgets its number.
void closeEntry(CacheEntry& e) {
    if (e.slot >= 0) osClose(e.slot);
    e = CacheEntry{};
}

// Cancels the loader's requests for path and closes the idle cache entry of it, so that the file
// can be written, moved or deleted. Runs under the Vfs lock.
void cancelAndClose(const char* path) {
    AsyncLoader::cancelByName(path);
    for (int i = 1; i <= kVfsCacheEntries; ++i) {
        CacheEntry& e = g_cache[i];
        if (e.slot >= 0 && !e.inUse && strCompare(e.path, path, 0) == 0) {
            closeEntry(e);
            break;
        }
    }
}

void freeListing(Listing& l) {
    memFree(l.records);
    l = Listing{};
}

// Capacity grows from 0 to 50, then 100, and so on. The new block goes into a local first, so a
// failed growth leaves the listing's fields as they were and the caller can still free it.
bool addRecord(Listing& l, const char* name, int isDir) {
    if (l.count == l.capacity) {
        void* grown = memRealloc(l.records, static_cast<std::ptrdiff_t>(sizeof(Record)) * (l.capacity + kListingStep));
        if (!grown) return false;
        l.records = static_cast<Record*>(grown);
        l.capacity += kListingStep;
    }
    strCopyN(l.records[l.count].name, name, kVfsPathSize);
    l.records[l.count].isDir = isDir;
    ++l.count;
    return true;
}

void handOut(const Record& r, char* nameOut, std::size_t nameSize, int* isDirOut) {
    if (nameOut && nameSize) strCopyN(nameOut, r.name, nameSize);
    if (isDirOut) *isDirOut = r.isDir;
}

}  // namespace

void Vfs::init() {
    for (CacheEntry& e : g_cache) e = CacheEntry{};
    for (Listing& l : g_listings) l = Listing{};
    g_useCounter = 0;
    // Called only so that the lock exists from here on.
    vfsLock();
    int size = osFileSize("data.rfi");
    // The archive is optional, so its absence is not logged.
    if (size < 0) return;
    // An empty file still gets one byte, so a null result means only that memory ran out. It then
    // fails the checks below, being too short for a root folder.
    g_image = static_cast<std::uint8_t*>(heapAlloc(size > 0 ? size : 1));
    int got = g_image ? osReadFile("data.rfi", g_image, size) : -1;
    const char* reason = "it cannot be read";
    // The image is checked only once the whole file has arrived; otherwise reason keeps its first
    // text.
    if (got == size && Rfi::setImage(g_image, static_cast<std::size_t>(size), &reason)) {
        g_archiveTime = osFileTime("data.rfi");
        return;
    }
    // The game goes on with its loose files.
    logError("data.rfi: damaged archive ignored (%s)", reason);
    diagPrintf("data.rfi: damaged archive ignored (%s)", reason);
    heapFree(g_image);
    g_image = nullptr;
}

void Vfs::shutdown() {
    // Rfi must forget the image before its memory is freed.
    Rfi::setImage(nullptr, 0);
    heapFree(g_image);
    g_image = nullptr;
    for (int i = 1; i <= kVfsCacheEntries; ++i) closeEntry(g_cache[i]);
    for (Listing& l : g_listings) freeListing(l);
}

bool Vfs::hasArchive() { return Rfi::hasImage(); }

int Vfs::exists(const char* path) {
    Path p(path);
    return Rfi::contains(p) ? 1 : osFileExists(p);
}

int Vfs::fileTime(const char* path) {
    Path p(path);
    // Files in the archive carry no times of their own, so the time of data.rfi stands for all of
    // them.
    return Rfi::contains(p) ? g_archiveTime : osFileTime(p);
}

int Vfs::setFileTime(const char* path, int packed) { return osSetFileTime(Path(path), packed); }

// Whether *buffer is null on entry decides between allocating and filling the caller's memory.
// With a given buffer of 100 bytes and a file of 250, 100 bytes are read. The slot is closed on
// each way out, including when memory runs out.
int Vfs::loadFile(const char* path, void** buffer, int capacity) {
    Path p(path);
    if (!buffer) return -1;
    bool given = *buffer != nullptr;
    int slot = Rfi::open(p);
    if (slot >= 0) {
        int size = static_cast<int>(Rfi::size(slot));
        if (given && size > capacity) size = capacity;
        if (!given) *buffer = memAlloc(size);
        if (!*buffer) {
            Rfi::close(slot);
            return -2;
        }
        int got = Rfi::read(slot, *buffer, size);
        Rfi::close(slot);
        return got;
    }
    // Opened directly, not through the cache, so loading a whole file neither takes nor evicts a
    // cache entry.
    int os = osOpenRead(p);
    if (os < 0) return -1;
    int size = osFileLength(os);
    if (given && size > capacity) size = capacity;
    if (!given) *buffer = memAlloc(size);
    if (!*buffer) {
        osClose(os);
        return -2;
    }
    int got = osRead(os, *buffer, size);
    osClose(os);
    return got;
}

VfsHandle Vfs::open(const char* path) {
    Path p(path);
    int slot = Rfi::open(p);
    if (slot >= 0) return kVfsArchiveBase + slot;
    return openCached(p, false);
}

VfsHandle Vfs::openWrite(const char* path) {
    Path p(path);
    {
        // The inner block ends the lock before the disk work, and before openCached takes it
        // again.
        Guard guard;
        cancelAndClose(p);
    }
    // Saving zero bytes starts the file empty, before it is opened for writing.
    if (osSaveFile(p, nullptr, 0) < 0) return 0;
    return openCached(p, true);
}

// One pass looks for an idle entry of this path and, on the way, notes the first empty entry and
// the idle one unused for longest. The archive is not consulted.
VfsHandle Vfs::openCached(const char* path, bool writeMode) {
    Path p(path);
    Guard guard;
    // 0 can stand for "none found" because entry 0 is never used.
    int empty = 0, oldest = 0;
    for (int i = 1; i <= kVfsCacheEntries; ++i) {
        CacheEntry& e = g_cache[i];
        if (e.slot < 0) {
            if (!empty) empty = i;
            continue;
        }
        // An entry in use is passed over even for the same path, so a second reader gets its own
        // entry and its own position.
        if (e.inUse) continue;
        if (strCompare(e.path, p, 0) == 0) {
            if (e.writeMode == writeMode) {
                // The last user may have left the position anywhere, and a fresh open must start
                // at 0.
                osSeek(e.slot, 0);
            } else {
                // The OS file was opened for the other mode, so it has to be opened again; if that
                // fails, the entry is left empty.
                osClose(e.slot);
                e.slot = writeMode ? osOpenWrite(p) : osOpenRead(p);
                if (e.slot < 0) {
                    e = CacheEntry{};
                    return 0;
                }
            }
            e.lastUse = g_useCounter++;
            e.inUse = true;
            e.writeMode = writeMode;
            return i;
        }
        // With idle stamps 12, 7 and 9, the entry stamped 7 is chosen.
        if (!oldest || e.lastUse < g_cache[oldest].lastUse) oldest = i;
    }
    int pick = empty;
    if (!pick) {
        // All 31 entries are in use, so the open fails.
        if (!oldest) return 0;
        // Closed before the new file is opened, which gives its OS slot back first. If the new
        // open fails, the entry simply stays empty.
        closeEntry(g_cache[oldest]);
        pick = oldest;
    }
    int slot = writeMode ? osOpenWrite(p) : osOpenRead(p);
    if (slot < 0) return 0;
    CacheEntry& e = g_cache[pick];
    e.slot = slot;
    strCopyN(e.path, p, sizeof e.path);
    e.lastUse = g_useCounter++;
    e.inUse = true;
    e.writeMode = writeMode;
    return pick;
}

int Vfs::close(VfsHandle handle) {
    // Needs no Vfs lock: Rfi guards its own open slots.
    if (archiveSlot(handle) >= 0) return Rfi::close(handle - kVfsArchiveBase);
    Guard guard;
    if (CacheEntry* e = cacheEntry(handle)) {
        if (e->writeMode) {
            closeEntry(*e);
        } else {
            e->inUse = false;
        }
    }
    return 0;
}

int Vfs::size(VfsHandle handle) {
    if (int slot = archiveSlot(handle); slot >= 0) return static_cast<int>(Rfi::size(slot));
    CacheEntry* e = cacheEntry(handle);
    return e ? osFileLength(e->slot) : -1;
}

// Mode 0 counts from the start, 1 from the end and 2 from the current position: mode 1 with offset
// -10 in a 100-byte file goes to 90. A target before the start becomes 0. For an archive file the
// result is the position before the move; for a disk file it is what osSeek returns.
int Vfs::seek(VfsHandle handle, int mode, int offset) {
    if (mode < 0 || mode > 2) return -1;
    if (int slot = archiveSlot(handle); slot >= 0) {
        std::int64_t base = mode == 0 ? 0 : mode == 1 ? Rfi::size(slot) : Rfi::tell(slot);
        std::int64_t target = base + offset;
        if (target < 0) target = 0;
        return static_cast<int>(Rfi::seek(slot, static_cast<std::uint32_t>(target)));
    }
    CacheEntry* e = cacheEntry(handle);
    if (!e) return -1;
    std::int64_t base = mode == 0 ? 0 : mode == 1 ? osFileLength(e->slot) : osTell(e->slot);
    std::int64_t target = base + offset;
    if (target < 0) target = 0;
    return osSeek(e->slot, static_cast<int>(target));
}

int Vfs::read(VfsHandle handle, void* buffer, int n) {
    if (int slot = archiveSlot(handle); slot >= 0) return Rfi::read(slot, buffer, n);
    CacheEntry* e = cacheEntry(handle);
    return e ? osRead(e->slot, buffer, n) : -1;
}

int Vfs::write(VfsHandle handle, const void* data, int n) {
    // Archive handles lie above the cache range, so they find no entry here and writing to them
    // gives -1.
    CacheEntry* e = cacheEntry(handle);
    return e ? osWrite(e->slot, data, n) : -1;
}

int Vfs::copy(const char* from, const char* to) {
    Path f(from), t(to);
    {
        Guard guard;
        // Only the target is released, because the source is merely read.
        cancelAndClose(t);
    }
    return osCopyFile(f, t);
}

int Vfs::move(const char* from, const char* to) {
    Path f(from), t(to);
    {
        Guard guard;
        // Both ends change in a move, so both are released.
        cancelAndClose(f);
        cancelAndClose(t);
    }
    return osMoveFile(f, t);
}

int Vfs::remove(const char* path) {
    Path p(path);
    {
        Guard guard;
        cancelAndClose(p);
    }
    return osDeleteFile(p);
}

int Vfs::compareNames(const char* a, const char* b) { return strCompare(a, b, 1); }

// Gathers the whole result before returning, so the search underneath is already closed when the
// caller gets the first name. Archive and disk are not merged: one archive match means the disk is
// not searched.
int Vfs::findFirst(const char* pattern, char* nameOut, std::size_t nameSize, int* isDirOut) {
    Path p(pattern);
    char name[kVfsPathSize];
    int isDir = 0;
    bool archive = false;
    int search = Rfi::hasImage() ? Rfi::findFirst(p, name, sizeof name, &isDir) : -1;
    if (search >= 0) {
        archive = true;
    } else {
        search = osFindFirst(p, name, sizeof name, &isDir);
        if (search < 0) return search;
    }
    auto endSearch = [&] { archive ? Rfi::findClose(search) : osFindClose(search); };
    int listing = 0;
    while (listing < kVfsListings && g_listings[listing].records) ++listing;
    if (listing == kVfsListings) {
        endSearch();
        return -1;
    }
    Listing& l = g_listings[listing];
    bool ok = addRecord(l, name, isDir);
    // ok is tested first, so a failed addRecord stops the loop without asking for another name.
    while (ok && (archive ? Rfi::findNext(search, name, sizeof name, &isDir)
                          : osFindNext(search, name, sizeof name, &isDir)) == 0)
        ok = addRecord(l, name, isDir);
    endSearch();
    if (!ok) {
        freeListing(l);
        return -1;
    }
    // Being stable, the sort leaves names that compare equal in the order they were found.
    std::stable_sort(l.records, l.records + l.count,
                     [](const Record& a, const Record& b) { return compareNames(a.name, b.name) < 0; });
    // There is at least one record, as the search has already delivered its first name.
    handOut(l.records[0], nameOut, nameSize, isDirOut);
    l.cursor = 1;
    return listing;
}

int Vfs::findNext(int listing, char* nameOut, std::size_t nameSize, int* isDirOut) {
    if (listing < 0 || listing >= kVfsListings || !g_listings[listing].records) return -1;
    Listing& l = g_listings[listing];
    // The end does not free the listing; it stays taken until findClose.
    if (l.cursor >= l.count) return -1;
    handOut(l.records[l.cursor++], nameOut, nameSize, isDirOut);
    return 0;
}

int Vfs::findClose(int listing) {
    if (listing < 0 || listing >= kVfsListings) return -1;
    freeListing(g_listings[listing]);
    return 0;
}

int Vfs::loadAsync(const char* path, void* buffer, LoadCallback callback, void* context, int priority) {
    return AsyncLoader::requestFile(Path(path), buffer, callback, context, priority);
}

int Vfs::readAsync(const char* path, void* buffer, int offset, int length, LoadCallback callback, void* context,
                   int priority) {
    return AsyncLoader::requestRange(Path(path), buffer, offset, length, callback, context, priority);
}
