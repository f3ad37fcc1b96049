// The per-user cache folder: made private under $XDG_CACHE_HOME, and refused where another user
// could put files in it.
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

TEST(OsCacheFolder, IsMadePrivateAndRefusedWhenOthersCanWriteIt) {
    std::string base = std::getenv("XDG_CACHE_HOME");
    std::string folder = osUserCacheFolder();
    EXPECT_EQ(folder, base + "/Brakmoor");
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    chmod(folder.c_str(), 0777);
    EXPECT_EQ(osUserCacheFolder(), "");
    chmod(folder.c_str(), 0700);
    // A relative $XDG_CACHE_HOME is not trusted: the folder is under $HOME/.cache then.
    const char* home = std::getenv("HOME");
    std::string savedHome = home ? home : "", ownHome = base + "/home";
    mkdir(ownHome.c_str(), 0700);
    setenv("HOME", ownHome.c_str(), 1);
    setenv("XDG_CACHE_HOME", "relative/cache", 1);
    std::string fallback = osUserCacheFolder();
    setenv("XDG_CACHE_HOME", base.c_str(), 1);
    if (home) setenv("HOME", savedHome.c_str(), 1);
    EXPECT_EQ(fallback, ownHome + "/.cache/Brakmoor");
}

// A device keeps its programs there when it goes, which may be while the program's statics and the
// thread's own objects are being destroyed.
TEST(OsCacheFolder, AnswersWhileTheThreadsObjectsAreBeingDestroyed) {
    std::string seen;
    std::thread([&seen] {
        struct Late {
            std::string* out;
            ~Late() { *out = osUserCacheFolder(); }
        };
        thread_local Late late{&seen};  // made first, so destroyed after anything the call makes
        (void)late;
        osUserCacheFolder();
    }).join();
    EXPECT_EQ(seen, std::string(std::getenv("XDG_CACHE_HOME")) + "/Brakmoor");
}

}  // namespace
