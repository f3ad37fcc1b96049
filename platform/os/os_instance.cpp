// The single-instance lock is an flock on a file in a folder that only this user can write, so
// another user cannot hold it to keep the game from starting, nor swap the file under it. The lock
// dies with the process, so a crashed copy never leaves the game locked.
#include "platform/os/os.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_lockFd = -1;

bool privateFolder(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0077) == 0;
}

std::string findRuntimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg == '/' && privateFolder(xdg)) return xdg;
    std::string fallback = "/tmp/velmora-" + std::to_string(geteuid());
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return privateFolder(fallback) ? fallback : std::string();
}

}  // namespace

const char* osUserRuntimeFolder() {
    // Looked up each call: tests and launchers may point XDG_RUNTIME_DIR elsewhere.
    static thread_local std::string folder;
    folder = findRuntimeFolder();
    return folder.c_str();
}

int osAcquireSingleInstance(const char* name) {
    if (g_lockFd >= 0) return 1;
    std::string folder = osUserRuntimeFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "velmora: no private runtime folder for the instance lock\n");
        return -1;
    }
    std::string path = folder + "/" + name + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "velmora: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return 0;
        std::fprintf(stderr, "velmora: cannot lock %s: %s\n", path.c_str(), std::strerror(err));
        return -1;
    }
    g_lockFd = fd;
    return 1;
}

void osReleaseSingleInstance() {
    if (g_lockFd < 0) return;
    flock(g_lockFd, LOCK_UN);
    close(g_lockFd);
    g_lockFd = -1;
}
