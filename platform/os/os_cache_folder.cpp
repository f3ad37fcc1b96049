// The per-user cache folder: the file layer's overlay and the GPU layer's programs live there.
#include "platform/os/os.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool ownPrivateFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 0022) == 0;
}
}  // namespace

// Looked up each call: tests and launchers may point XDG_CACHE_HOME elsewhere.
std::string osUserCacheFolder() {
    std::string cache;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') {
        cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        cache = std::string(home) + "/.cache";
        mkdir(cache.c_str(), 0700);
    } else {
        return {};
    }
    std::string root = cache + "/Brakmoor";
    if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return ownPrivateFolder(root) ? root : std::string();
}
