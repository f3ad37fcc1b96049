/*
 * Turns a path with either kind of slash and loose ASCII case into one that Linux can open,
 * walking it component by component and growing the resolved folder as it goes. Each name is first
 * tried as written, and only on a miss looked up in a per-folder listing keyed by lower-cased
 * names. The listings are shared by all threads, so resolving and clearing both hold the cache's
 * mutex.
 */
#include "platform/os/os_path.h"

#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace {

// Folder (as resolved OS path) -> lower-cased name -> real name. The first entry in readdir order
// wins when two names differ only in case. A listing is read again when the folder's change time
// moved, so names that other programs add are found too.
struct Listing {
    timespec changed{};
    std::unordered_map<std::string, std::string> names;
};
// Made on first use and never destroyed: paths are resolved before the program's statics are
// constructed (start-up list) and after they are destroyed (exit list).
struct Cache {
    std::mutex mutex;
    std::unordered_map<std::string, Listing> listings;
};
Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string lowered(const std::string& s) {
    std::string r(s);
    for (char& c : r) c = lowerAscii(c);
    return r;
}

bool exists(const std::string& path, bool* isDir) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    if (isDir) *isDir = S_ISDIR(st.st_mode);
    return true;
}

// The caller must hold the cache mutex, and the returned reference is good only until
// osPathChanged clears the map. An empty map is read again on every call, so a folder that could
// not be opened is not remembered as having no names.
const std::unordered_map<std::string, std::string>& listing(const std::string& folder) {
    const char* osFolder = folder.empty() ? "." : folder.c_str();
    struct stat st{};
    stat(osFolder, &st);
    Listing& l = cache().listings[folder];
    if (!l.names.empty() && l.changed.tv_sec == st.st_mtim.tv_sec && l.changed.tv_nsec == st.st_mtim.tv_nsec)
        return l.names;
    l.names.clear();
    l.changed = st.st_mtim;
    if (DIR* dir = opendir(osFolder)) {
        while (dirent* e = readdir(dir)) l.names.emplace(lowered(e->d_name), e->d_name);
        closedir(dir);
    }
    return l.names;
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder == "/") return folder + name;
    return folder + "/" + name;
}

}  // namespace

OsPathResult osResolvePath(const char* path, std::string& out) {
    out.clear();
    if (!path) return kOsPathFolderMissing;
    std::string folder = (path[0] == '/' || path[0] == '\\') ? "/" : "";
    const char* p = path;
    bool folderMissing = false;
    bool lastFound = true;
    std::lock_guard<std::mutex> guard(cache().mutex);
    while (*p) {
        while (*p == '/' || *p == '\\') ++p;
        const char* end = p;
        while (*end && *end != '/' && *end != '\\') ++end;
        if (end == p) break;
        std::string name(p, end);
        // Trailing slashes do not start another component: in "a/b//" the name b is still the
        // last.
        bool last = true;
        for (const char* q = end; *q; ++q)
            if (*q != '/' && *q != '\\') last = false;
        p = end;

        // Below a missing folder nothing is looked up and the rest is appended as given; "." and
        // ".." stay in the path for the system to resolve.
        if (folderMissing || name == "." || name == "..") {
            folder = join(folder, name);
            if (!folderMissing && !exists(folder, nullptr)) {
                if (!last) folderMissing = true;
                lastFound = false;
            }
            continue;
        }
        bool isDir = false;
        std::string exact = join(folder, name);
        if (exists(exact, &isDir)) {
            folder = exact;
        } else {
            const auto& names = listing(folder);
            auto hit = names.find(lowered(name));
            if (hit != names.end()) {
                folder = join(folder, hit->second);
                exists(folder, &isDir);
            } else {
                folder = exact;
                if (!last) folderMissing = true;
                lastFound = false;
                continue;
            }
        }
        // A file in the middle of a path counts as a missing folder: if x is a file, "x/y" gives
        // kOsPathFolderMissing.
        if (!last && !isDir) folderMissing = true;
        lastFound = true;
    }
    // An empty path resolves to the working folder and counts as found.
    out = folder.empty() ? "." : folder;
    if (folderMissing) return kOsPathFolderMissing;
    return lastFound ? kOsPathFound : kOsPathMissing;
}

void osPathChanged() {
    std::lock_guard<std::mutex> guard(cache().mutex);
    cache().listings.clear();
}
