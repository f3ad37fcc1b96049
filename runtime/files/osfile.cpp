/*
 * Serves file requests through OS calls on two trees: the path as given and an overlay copy of it
 * below the user cache folder. Reading and stat calls look in the overlay first, while saving and
 * opening for writing try the plain path first, fall back to the overlay, and drop the overlay
 * copy once the plain path opens, so that later reads find the new data. Open files and searches
 * are handed out as indices into two fixed tables. The table lock covers taking and freeing file
 * slots; reads, writes, seeks and searches run without it. initTempFolder must run first, as it
 * sets up the tables, the lock and the overlay root.
 */
#include "runtime/files/osfile.h"

#include "platform/os/os.h"
#include "platform/os/os_path.h"
#include "runtime/core/error.h"
#include "runtime/core/strings.h"
#include "runtime/core/sync.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An fd below 0 marks the slot as free, so resetting a slot to FileSlot{} is what gives it back.
struct FileSlot {
    int fd = -1;
    // Length when the file was opened; osWrite does not update it, so osFileLength does not grow
    // with what is written.
    int size = 0;
};

// Plain arrays throughout: the tables are used by the start-up list, before any static object of
// the program has been constructed.
struct SearchSlot {
    // Null marks a free search slot.
    DIR* dir = nullptr;
    char pattern[256] = {};  // the last component, matched without case
    // readdir yields bare names, so nextMatch needs this folder to build the full path that it
    // stats.
    char folder[4096] = {};  // resolved OS folder, for the folder flag
};

FileSlot g_files[kOsFileSlots];
SearchSlot g_searches[kOsSearchSlots];
// Below 0 there is no lock: lockTable then returns at once without holding anything.
int g_tableLock = -1;  // semaphore slot
// A plain array: errors reported while the program's statics are torn down still write logs.
char g_rootText[4096];

// Not a real errno: the folder of a path is missing, which the callers treat apart from a
// missing file.
constexpr int kPathNotFound = -1000;

// Waits as long as it takes, but gives up on a lock that is gone: an error reported at exit,
// after the table lock was closed, must still be able to write its log.
bool g_locked = false;
void lockTable() {
    for (;;) {
        // 0 means the lock was taken and -1 that it is gone; after any other result the wait
        // starts again.
        int r = g_tableLock >= 0 ? waitSemaphore(g_tableLock, -1) : -1;
        if (r == 0) {
            g_locked = true;
            return;
        }
        if (r == -1) return;
    }
}
void unlockTable() {
    // After lockTable gave up there is nothing to release, and callers still call this
    // unconditionally.
    if (!g_locked) return;
    // Cleared before the release: the next holder sets the flag as soon as it gets the lock, and
    // clearing it afterwards could wipe that holder's flag and leave the lock taken for good.
    g_locked = false;
    releaseSemaphore(g_tableLock);
}

// strerror knows nothing of kPathNotFound, so it gets the text of ENOENT.
const char* errorText(int err) { return err == kPathNotFound ? std::strerror(ENOENT) : std::strerror(err); }

// Callers test folderMissing before they use path for an OS call; failure() turns it into
// kPathNotFound.
struct OsPath {
    std::string path;
    bool folderMissing = false;
};

OsPath resolve(const std::string& enginePath) {
    OsPath r;
    r.folderMissing = osResolvePath(enginePath.c_str(), r.path) == kOsPathFolderMissing;
    return r;
}

OsPath plainPath(const char* path) { return resolve(path ? path : ""); }

// The root stays empty when there is no lock, no cache folder, or a folder name too long for the
// array; the overlay steps are then skipped.
bool hasOverlay() { return g_rootText[0] != 0; }

// Leading separators are dropped because the root already ends in '/': "/data/a" becomes the root
// followed by "data/a".
OsPath overlayPath(const char* path) {
    std::string p = path ? path : "";
    while (!p.empty() && (p[0] == '\\' || p[0] == '/')) p.erase(0, 1);
    return resolve(g_rootText + p);
}

// The error of a failed call on an OS path: path-not-found when a folder on the way is missing.
int failure(const OsPath& p) { return p.folderMissing ? kPathNotFound : errno; }

// The closing '/' lets names be appended directly, and makePath relies on it to find where the
// cache folder's name ends.
std::string buildOverlayRoot() {
    std::string root = osUserCacheFolder();
    return root.empty() ? root : root + "/";
}

// Expects the table lock to be held and freeSlotLeft to have been true under that same lock; on -1
// the fd would still be open and belong to nobody.
int openSlotFor(int fd) {
    for (int i = 0; i < kOsFileSlots; ++i) {
        if (g_files[i].fd < 0) {
            struct stat st;
            g_files[i].fd = fd;
            g_files[i].size = fstat(fd, &st) == 0 ? static_cast<int>(st.st_size) : 0;
            return i;
        }
    }
    return -1;
}

// Asked before a file is opened, so that a full table neither creates a file nor leaves an fd
// without a slot.
bool freeSlotLeft() {
    for (const FileSlot& s : g_files)
        if (s.fd < 0) return true;
    return false;
}

int openExisting(const OsPath& p, int flags) {
    if (p.folderMissing) {
        errno = ENOENT;
        return -1;
    }
    int fd = ::open(p.path.c_str(), flags | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        // Linux opens a folder with O_RDONLY without complaint, so folders are turned away here.
        // errno is set after the close, which could otherwise overwrite it.
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            errno = EISDIR;
            return -1;
        }
    }
    return fd;
}

// Reads look in the overlay first, so an older copy left there would hide what was just written to
// the plain path.
void removeOverlayCopy(const char* path) {
    if (!hasOverlay()) return;
    OsPath o = overlayPath(path);
    if (!o.folderMissing && ::unlink(o.path.c_str()) == 0) osPathChanged();
}

// Creates every folder named before a separator of osPath; 0 or the error code.
int makeFolders(const std::string& osPath, std::size_t from) {
    for (std::size_t i = from; i < osPath.size(); ++i) {
        // Only text before a separator is made into a folder: "/x/y/f" gives "/x" and "/x/y", and
        // "f" is left to the caller. Index 0 is skipped because the text before it is empty.
        if (osPath[i] != '/' || i == 0) continue;
        std::string folder = osPath.substr(0, i);
        // A folder that is already there is no error, so the whole chain can be walked from its
        // start each time.
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return errno;
        osPathChanged();
    }
    return 0;
}

// makeFolders and osPathStaysInside split at '/' alone, so backslashes must be gone before they
// see a name. Null becomes an empty name.
std::string withSlashes(const char* path) {
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// The resolved existing part of a path followed by the rest as given, with '/' separators.
std::string creatable(const std::string& enginePath) {
    std::string out;
    osResolvePath(enginePath.c_str(), out);
    return out;
}

// Returns 0 or an error code. With createFile the plain path also gets an empty file, and one
// already there is truncated. When the plain path fails, only folders are made in the overlay, so
// 0 does not promise that the file exists; callers open or copy again afterwards.
int makePath(const char* path, bool createFile) {
    std::string plain = creatable(withSlashes(path));
    int err = makeFolders(plain, 0);
    if (err == 0) {
        if (!createFile) return 0;
        int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            osPathChanged();
            return 0;
        }
        err = errno;
    }
    if (!hasOverlay()) return err;
    std::string rel = withSlashes(path);
    while (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
    std::string root = g_rootText;
    std::string overlay = creatable(root + rel);
    // Starts at the slash that ends the root, so the cache folder itself is made when absent but
    // its parents are not: for "/c/g/" the start is index 4 and the first folder made is "/c/g".
    // The root is not empty here, so the subtraction cannot wrap.
    err = makeFolders(overlay, root.size() - 1);
    return err;
}

// Returns 0 or an errno. The target is truncated before the first byte is read, and after a
// failure it keeps whatever had been written.
int copyContents(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return err;
    }
    char buf[32768];
    int err = 0;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        // write may take fewer bytes than offered, so the rest of the block is offered again from
        // where it stopped.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                err = errno;
                break;
            }
            done += w;
        }
        if (err) break;
    }
    ::close(in);
    // Some file systems report a failed write only at close. An earlier error is kept, as it is
    // the first cause.
    if (::close(out) != 0 && !err) err = errno;
    osPathChanged();
    return err;
}

// A move never replaces its target, as the game's data expects of a move.
int moveContents(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE makes the check for an existing target and the rename one step, so no file
    // can appear in between and be overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        osPathChanged();
        return 0;
    }
    int err = errno;
    // EXDEV means the two paths are on different file systems, where a rename is impossible; the
    // move becomes a copy followed by a delete.
    if (err != EXDEV) return err;
    struct stat st;
    // copyContents would truncate an existing target, so the rule against replacing has to be
    // checked by hand on this route.
    if (::stat(to.c_str(), &st) == 0) return EEXIST;
    // The source is unlinked only after a complete copy, so a failed copy does not lose it.
    if ((err = copyContents(from, to)) != 0) return err;
    ::unlink(from.c_str());
    osPathChanged();
    return 0;
}

// The real path that opening osPath reaches, walked as the OS walks it, links followed. Parts
// not there yet are the folders that writing makes on the way, so a ".." after one of them only
// takes it back; the real path is that of the deepest part that is there. False when a link on
// the way leads nowhere.
bool reachedPath(const std::string& osPath, std::string& out) {
    std::string at = !osPath.empty() && osPath[0] == '/' ? "/" : ".";
    int missing = 0;  // parts past "at" not there yet
    for (std::size_t from = 0; from <= osPath.size();) {
        std::size_t end = osPath.find('/', from);
        if (end == std::string::npos) end = osPath.size();
        const std::string part = osPath.substr(from, end - from);
        from = end + 1;
        if (part.empty() || part == ".") continue;
        if (missing > 0) {
            // With only "a" present, "a/new/../b" goes: "new" is absent and sets missing to 1,
            // ".." brings it back to 0, and "b" is looked up in "a" again.
            missing += part == ".." ? -1 : 1;
            continue;
        }
        const std::string next = at == "/" ? "/" + part : at + "/" + part;
        struct stat st;
        // lstat does not follow the last link, so a link that leads nowhere still counts as
        // present; realpath then fails on it instead of the walk taking it for a folder yet to be
        // made.
        if (::lstat(next.c_str(), &st) == 0) {
            at = next;
        } else if (part == "..") {
            return false;  // above a link that leads nowhere
        } else {
            missing = 1;
        }
    }
    // Given a null buffer, realpath allocates the result, which must be freed here.
    char* real = ::realpath(at.c_str(), nullptr);
    if (!real) return false;
    out = real;
    std::free(real);
    return true;
}

bool reachesInside(const std::string& osPath, const std::string& folder) {
    std::string root, reached;
    if (!reachedPath(folder, root) || !reachedPath(osPath, reached)) return false;
    // "/" already ends in the separator that the next test looks for after the root, so that test
    // would refuse "/x".
    if (root == "/") return true;
    // The character after the prefix must end the name: with root "/g/data", "/g/data/x" passes
    // and "/g/database" does not.
    return reached.compare(0, root.size(), root) == 0 && (reached.size() == root.size() || reached[root.size()] == '/');
}

}  // namespace

// ---- start-up and exit ---------------------------------------------------------------------------

void initTempFolder() {
    // Slots are reset without closing what they hold, so this belongs before the first open.
    for (FileSlot& s : g_files) s = FileSlot{};
    for (SearchSlot& s : g_searches) s = SearchSlot{};
    g_tableLock = createSemaphore(1, 1, 0);
    std::string root = g_tableLock >= 0 ? buildOverlayRoot() : std::string();
    // A root that does not fit is dropped rather than cut, since a cut one would name another
    // folder. The comparison leaves room for the closing zero.
    if (root.size() >= sizeof g_rootText) root.clear();
    std::memcpy(g_rootText, root.c_str(), root.size() + 1);
}

// The root text stays in place, so overlay paths can still be built after the lock is gone.
void closeTempFolder() {
    if (g_tableLock >= 0) closeSemaphore(g_tableLock);
    g_tableLock = -1;
}

const char* tempFolderRoot() { return g_rootText; }

// ---- times -----------------------------------------------------------------------------------------

int packFileTime(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    // The year has 7 bits counted from 1980, so 1980 to 2107 fit; other times give 0. No valid
    // date packs to 0, because month and day start at 1.
    if (!gmtime_r(&t, &tm) || tm.tm_year < 80 || tm.tm_year > 80 + 127) return 0;
    std::uint32_t date = static_cast<std::uint32_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    std::uint32_t time = static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    // The 16 date bits go to bits 15 to 30 and the time loses its lowest bit, so the result is not
    // negative, later dates compare greater, and seconds keep steps of 4. 2000-01-01 00:00:14
    // gives date 10273 and time 7, stored as 3; unpacking yields 12 seconds.
    return static_cast<int>(date << 15 | ((time >> 1) & 0x7FFF));
}

std::int64_t unpackFileTime(int packed) {
    std::uint32_t p = static_cast<std::uint32_t>(packed);
    // Doubling puts the 15 time bits back in their places with a zero in the lowest, and the mask
    // cuts off the date bit that moves up to bit 16.
    std::uint32_t date = (p >> 15) & 0xFFFF, time = (p * 2) & 0xFFFF;
    std::tm tm{};
    tm.tm_year = static_cast<int>(date >> 9) + 80;
    tm.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
    tm.tm_mday = static_cast<int>(date & 31);
    tm.tm_hour = static_cast<int>(time >> 11);
    tm.tm_min = static_cast<int>((time >> 5) & 63);
    tm.tm_sec = static_cast<int>((time & 31) * 2);
    // timegm reads the fields as UTC, matching gmtime_r in packFileTime; mktime would shift the
    // result by the local time zone.
    return static_cast<std::int64_t>(timegm(&tm));
}

// ---- where names lead -------------------------------------------------------------------------------

bool osPathStaysInside(const char* path) {
    // Absolute names and names with a drive letter do not start from the working folder, so they
    // are refused before any walking.
    if (!path || path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':')) return false;
    std::string rel = withSlashes(path);
    int depth = 0;
    for (std::size_t at = 0; at <= rel.size();) {
        std::size_t end = rel.find('/', at);
        if (end == std::string::npos) end = rel.size();
        std::string part = rel.substr(at, end - at);
        // Counted on the text alone: "a/../b" goes 1, 0, 1 and passes, while "a/../../b" reaches
        // -1 at the second ".." and is refused, even if it would come back in later.
        if (part == ".." && --depth < 0) return false;
        if (!part.empty() && part != "." && part != "..") ++depth;
        at = end + 1;
    }
    // A name that stays inside as text may still lead out through a link, so the real path is
    // compared as well. The overlay gets the same test, since reads look there first.
    if (!reachesInside(creatable(rel), ".")) return false;
    if (!hasOverlay()) return true;
    std::string root = g_rootText;
    struct stat st;
    // An overlay that is gone holds nothing to follow.
    return ::stat(root.c_str(), &st) != 0 || reachesInside(creatable(root + rel), root);
}

// ---- whole-file operations ---------------------------------------------------------------------------

namespace {
// Only regular files count, so a folder of that name in the overlay does not hide a plain file.
bool statEither(const char* path, struct stat& st, bool overlayFirst = true) {
    if (overlayFirst && hasOverlay()) {
        OsPath o = overlayPath(path);
        if (!o.folderMissing && ::stat(o.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    }
    OsPath p = plainPath(path);
    return !p.folderMissing && ::stat(p.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

int osFileExists(const char* path) {
    struct stat st;
    return statEither(path, st) ? 1 : 0;
}

// -1 means no such file, which keeps it apart from an empty one.
int osFileSize(const char* path) {
    struct stat st;
    return statEither(path, st) ? static_cast<int>(st.st_size) : -1;
}

int osFileTime(const char* path) {
    struct stat st;
    return statEither(path, st) ? packFileTime(st.st_mtim.tv_sec) : 0;
}

int osSetFileTime(const char* path, int packed) {
    timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is; only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(unpackFileTime(packed));
    times[1].tv_nsec = 0;
    for (bool overlay : {false, true}) {
        if (overlay && !hasOverlay()) break;
        OsPath p = overlay ? overlayPath(path) : plainPath(path);
        struct stat st;
        if (p.folderMissing || ::stat(p.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::utimensat(AT_FDCWD, p.path.c_str(), times, 0) == 0) return 0;
    }
    return -1;
}

// -1 means that neither copy could be opened. A read error later on ends the loop like the end of
// the file does, so the result is the count of bytes that did arrive, at most bufferSize.
int osReadFile(const char* path, void* buffer, int bufferSize) {
    int fd = -1;
    if (hasOverlay()) fd = openExisting(overlayPath(path), O_RDONLY);
    if (fd < 0) fd = openExisting(plainPath(path), O_RDONLY);
    if (fd < 0) return -1;
    int total = 0;
    while (total < bufferSize) {
        ssize_t n = ::read(fd, static_cast<char*>(buffer) + total, static_cast<std::size_t>(bufferSize - total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<int>(n);
    }
    ::close(fd);
    return total;
}

namespace {
// Opens the path itself, then its overlay copy; err gets the last failure.
int openForWriting(const char* path, int flags, bool& plain, int& err) {
    OsPath p = plainPath(path);
    int fd = p.folderMissing ? -1 : ::open(p.path.c_str(), flags | O_CLOEXEC, 0644);
    plain = fd >= 0;
    // errno is taken right after the open, before the overlay attempt can change it.
    err = fd < 0 ? failure(p) : 0;
    if (fd < 0 && hasOverlay()) {
        OsPath o = overlayPath(path);
        fd = o.folderMissing ? -1 : ::open(o.path.c_str(), flags | O_CLOEXEC, 0644);
        err = fd < 0 ? failure(o) : 0;
    }
    if (fd >= 0) osPathChanged();
    return fd;
}
}  // namespace

int osSaveFile(const char* path, const void* data, int length) {
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    bool plain = false;
    int err = 0;
    int fd = openForWriting(path, flags, plain, err);
    if (fd < 0) {
        // This also prepares the overlay. If the plain file is write-protected and the overlay
        // folder is absent, err is kPathNotFound; osMakePath fails on the plain path, makes the
        // overlay folders and returns 0, and the second attempt opens the file there.
        if (err == kPathNotFound) err = osMakePath(path);
        if (err == 0) fd = openForWriting(path, flags, plain, err);
        if (fd < 0) {
            logError("Save (%s): %s", path, errorText(err));
            return -1;
        }
    }
    if (plain) removeOverlayCopy(path);
    int written = 0;
    const char* bytes = static_cast<const char*>(data);
    // Null data leaves an empty file and returns 0.
    while (bytes && written < length) {
        int piece = length - written > 32768 ? 32768 : length - written;
        ssize_t n = ::write(fd, bytes + written, static_cast<std::size_t>(piece));
        if (n < 0 && errno == EINTR) continue;
        // A short write ends the save. The caller learns of it from a result below length, as the
        // old content is already gone by then.
        if (n != piece) {
            if (n > 0) written += static_cast<int>(n);
            break;
        }
        written += piece;
    }
    ::close(fd);
    return written;
}

int osMakePath(const char* path) { return makePath(path, true); }

namespace {
// Both ends of one attempt lie in the same tree: first plain to plain, then overlay to overlay.
int copyOrMove(const char* from, const char* to, bool move) {
    auto attempt = [&]() {
        OsPath pf = plainPath(from), pt = plainPath(to);
        // -1 stands for not tried yet; it cannot be mistaken for a result, since those are 0, a
        // positive errno or kPathNotFound.
        int err = pf.folderMissing ? kPathNotFound : pt.folderMissing ? kPathNotFound : -1;
        if (err == -1) err = move ? moveContents(pf.path, pt.path) : copyContents(pf.path, pt.path);
        if (err == 0 || !hasOverlay()) return err;
        OsPath of = overlayPath(from), ot = overlayPath(to);
        int overlayErr = of.folderMissing || ot.folderMissing ? kPathNotFound : -1;
        if (overlayErr == -1) overlayErr = move ? moveContents(of.path, ot.path) : copyContents(of.path, ot.path);
        // A missing folder on the plain side outranks the overlay's error, because it is what
        // makes the caller create the folders and try again.
        return overlayErr == 0 ? 0 : (err == kPathNotFound ? err : overlayErr);
    };
    int err = attempt();
    // A move must not have its target file created in advance, since moveContents refuses a target
    // that exists; a copy simply truncates it.
    if (err == kPathNotFound && makePath(to, !move) == 0) err = attempt();
    if (err != 0) {
        logError(move ? "Move (%s to %s): %s" : "Copy (%s to %s): %s", from, to, errorText(err));
        return -1;
    }
    return 0;
}
}  // namespace

int osCopyFile(const char* from, const char* to) { return copyOrMove(from, to, false); }
int osMoveFile(const char* from, const char* to) { return copyOrMove(from, to, true); }

// Goes through both trees, because a copy left in either would still be found by later reads. An
// empty folder is removed too, through rmdir.
int osDeleteFile(const char* path) {
    int err = ENOENT;
    bool done = false;
    for (bool overlay : {false, true}) {
        if (overlay && !hasOverlay()) break;
        OsPath p = overlay ? overlayPath(path) : plainPath(path);
        if (p.folderMissing) continue;
        if (::unlink(p.path.c_str()) == 0 || ::rmdir(p.path.c_str()) == 0) {
            done = true;
            osPathChanged();
        } else if (errno != ENOENT && errno != ENOTDIR) {
            err = errno;
        }
    }
    // One removed copy is enough for success, even if the other tree gave an error.
    if (done) return 0;
    // A name that is in neither tree returns -1 without a log entry.
    if (err != ENOENT) logError("Delete (%s): %s", path, errorText(err));
    return -1;
}

// Takes no table lock and does not call logError, reporting failure only through its result, so it
// can be used while an error is being reported.
int osAppendLog(const char* path, const char* data, int length) {
    bool plain = false;
    int err = 0;
    int fd = openForWriting(path, O_WRONLY | O_CREAT | O_APPEND, plain, err);
    if (fd < 0 && err == kPathNotFound && osMakePath(path) == 0)
        fd = openForWriting(path, O_WRONLY | O_CREAT | O_APPEND, plain, err);
    if (fd < 0) return -1;
    // O_APPEND puts the data at the current end of the file even if others have written meanwhile.
    // A partial write counts as failure.
    bool ok = ::write(fd, data, static_cast<std::size_t>(length)) == length;
    ::close(fd);
    return ok ? 0 : -1;
}

// ---- slots ---------------------------------------------------------------------------------------

int osOpenRead(const char* path) {
    lockTable();
    if (!freeSlotLeft()) {
        unlockTable();
        // A full table has its own code, so that a caller can tell a passing shortage from a file
        // that cannot be opened and try again later.
        return -2;
    }
    int fd = -1;
    if (hasOverlay()) fd = openExisting(overlayPath(path), O_RDONLY);
    if (fd < 0) fd = openExisting(plainPath(path), O_RDONLY);
    int slot = fd >= 0 ? openSlotFor(fd) : -1;
    // The lock is held from the check for a free slot to here, so no other thread can take that
    // slot while the file is being opened.
    unlockTable();
    return slot;
}

int osOpenWrite(const char* path) {
    lockTable();
    if (!freeSlotLeft()) {
        unlockTable();
        // The lock is let go before logging, here and below; if logging opened a slot while it was
        // held, this thread would wait for itself.
        logError("OpenWrite (%s): too many files open", path);
        return -1;
    }
    // Without O_TRUNC an existing file keeps its bytes and is overwritten from the start; what
    // lies past the last write stays.
    const int flags = O_WRONLY | O_CREAT;
    int err = 0;
    bool plain = false;
    int fd = openForWriting(path, flags, plain, err);
    if (fd < 0 && err == kPathNotFound && osMakePath(path) == 0) fd = openForWriting(path, flags, plain, err);
    if (fd < 0) {
        unlockTable();
        logError("OpenWrite (%s): %s", path, errorText(err));
        return -1;
    }
    if (plain) removeOverlayCopy(path);
    int slot = openSlotFor(fd);
    unlockTable();
    return slot;
}

namespace {
// Takes no lock, so the thread that uses a slot must see to it that no other closes it during the
// call.
FileSlot* slotOf(int slot) {
    if (slot < 0 || slot >= kOsFileSlots || g_files[slot].fd < 0) return nullptr;
    return &g_files[slot];
}
}  // namespace

// Returns 0 for a slot that is out of range or already closed as well, so closing twice does no
// harm as long as the slot has not been handed out again.
int osClose(int slot) {
    lockTable();
    if (FileSlot* s = slotOf(slot)) {
        ::close(s->fd);
        *s = FileSlot{};
    }
    unlockTable();
    return 0;
}

int osFileLength(int slot) {
    FileSlot* s = slotOf(slot);
    return s ? s->size : -1;
}

int osTell(int slot) {
    FileSlot* s = slotOf(slot);
    return s ? static_cast<int>(::lseek(s->fd, 0, SEEK_CUR)) : -1;
}

int osSeek(int slot, int position) {
    FileSlot* s = slotOf(slot);
    if (!s) return -1;
    // The result is the position before the move, which lets a caller go back to it later.
    off_t before = ::lseek(s->fd, 0, SEEK_CUR);
    ::lseek(s->fd, position, SEEK_SET);
    return static_cast<int>(before);
}

// Fewer than n bytes means the end of the file was reached. An error gives -1 even if some bytes
// had already arrived, and the file position has then moved past them.
int osRead(int slot, void* buffer, int n) {
    FileSlot* s = slotOf(slot);
    if (!s) return -1;
    int total = 0;
    while (total < n) {
        ssize_t got = ::read(s->fd, static_cast<char*>(buffer) + total, static_cast<std::size_t>(n - total));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            logError("Read: %s", std::strerror(errno));
            return -1;
        }
        if (got == 0) break;
        total += static_cast<int>(got);
    }
    return total;
}

// Returns n or -1; after a failure part of the data may already be in the file.
int osWrite(int slot, const void* data, int n) {
    FileSlot* s = slotOf(slot);
    if (!s) return -1;
    int total = 0;
    while (total < n) {
        ssize_t put = ::write(s->fd, static_cast<const char*>(data) + total, static_cast<std::size_t>(n - total));
        if (put < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too, or the loop could go round without getting any
        // further.
        if (put <= 0) {
            logError("Write: %s", std::strerror(errno));
            return -1;
        }
        total += static_cast<int>(put);
    }
    return total;
}

// ---- searches ------------------------------------------------------------------------------------

namespace {

// Only A to Z change, whatever the locale, so the bytes of UTF-8 names stay intact.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// '*' and '?' without regard to case; "*.*" matches every name, as the game's patterns expect.
bool wildcard(const char* pattern, const char* name) {
    // The general loop would demand a dot, and a name such as "readme" would not match.
    if (std::strcmp(pattern, "*.*") == 0) return true;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || lowerAscii(*pattern) == lowerAscii(*name)) {
            ++pattern;
            ++name;
        } else if (star) {
            // On a mismatch the last star takes one more character and matching resumes after it.
            // "*ab" on "aab" fails at the second 'a', restarts from there and then matches "ab".
            // Earlier stars need no second look.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    // Stars left at the end match nothing; any other character left over means that the name was
    // too short.
    return *pattern == 0;
}

// Goes on from where the last call stopped, in the order readdir gives. "." and ".." are returned
// as well when the pattern fits them.
int nextMatch(SearchSlot& s, char* nameOut, std::size_t nameSize, int* isDirOut) {
    while (dirent* e = ::readdir(s.dir)) {
        if (!wildcard(s.pattern, e->d_name)) continue;
        if (nameOut) strCopyN(nameOut, e->d_name, nameSize);
        if (isDirOut) {
            struct stat st;
            std::string full = std::string(s.folder) + "/" + e->d_name;
            *isDirOut = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
        }
        return 0;
    }
    return -1;
}

}  // namespace

// Returns a slot for osFindNext, -1 when there is no free slot or no pattern, and -2 when the
// folder cannot be opened, the pattern is too long or nothing matches. Only the plain folder is
// searched, not the overlay.
int osFindFirst(const char* pattern, char* nameOut, std::size_t nameSize, int* isDirOut) {
    int slot = 0;
    while (slot < kOsSearchSlots && g_searches[slot].dir) ++slot;
    if (slot == kOsSearchSlots || !pattern) return -1;
    std::string p = pattern;
    std::size_t cut = p.find_last_of("\\/");
    std::string folderPart = cut == std::string::npos ? "" : p.substr(0, cut);
    std::string last = cut == std::string::npos ? p : p.substr(cut + 1);
    std::string folder;
    // In "/x*" the separator is at index 0, so the folder part is empty just as it is for "x*";
    // only the first of them means the root folder.
    if (folderPart.empty() && cut != std::string::npos) {
        folder = "/";
    } else if (osResolvePath(folderPart.c_str(), folder) != kOsPathFound) {
        return -2;
    }
    if (last.size() >= sizeof g_searches[0].pattern || folder.size() >= sizeof g_searches[0].folder) return -2;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return -2;
    SearchSlot& s = g_searches[slot];
    s.dir = dir;
    std::memcpy(s.pattern, last.c_str(), last.size() + 1);
    std::memcpy(s.folder, folder.c_str(), folder.size() + 1);
    // Without a match the slot is freed at once, so the caller has nothing to close after a
    // negative result.
    if (nextMatch(s, nameOut, nameSize, isDirOut) != 0) {
        ::closedir(dir);
        s = SearchSlot{};
        return -2;
    }
    return slot;
}

// -3 means there are no more matches. The slot stays taken until osFindClose, even then.
int osFindNext(int slot, char* nameOut, std::size_t nameSize, int* isDirOut) {
    if (slot < 0 || slot >= kOsSearchSlots) return -1;
    SearchSlot& s = g_searches[slot];
    if (!s.dir) return -2;
    return nextMatch(s, nameOut, nameSize, isDirOut) == 0 ? 0 : -3;
}

int osFindClose(int slot) {
    if (slot < 0 || slot >= kOsSearchSlots) return -1;
    SearchSlot& s = g_searches[slot];
    if (!s.dir) return -2;
    int r = ::closedir(s.dir) == 0 ? 0 : -3;
    // The slot is freed even when closedir reports an error, so it cannot stay taken.
    s = SearchSlot{};
    return r;
}
