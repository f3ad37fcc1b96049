// Every test process runs in a fresh folder of its own, with the per-user folders (cache overlay,
// runtime lock folder) inside it, so that tests never touch the user's files or each other's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <sys/stat.h>

int main(int argc, char** argv) {
    const char* base = std::getenv("VELMORA_TEST_TMP");
    std::string root = base && *base ? base : "/tmp";
    mkdir(root.c_str(), 0700);
    std::string pattern = root + "/run-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    if (chdir(pattern.c_str()) != 0) {
        std::perror("chdir");
        return 1;
    }
    std::string cache = pattern + "/cache", runtime = pattern + "/runtime";
    mkdir(cache.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
