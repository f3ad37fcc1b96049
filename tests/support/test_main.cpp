// Every test process, and every test in it, runs in a fresh folder of its own, with the per-user folders (cache overlay,
// runtime lock folder) inside it, so that tests never touch the user's files or each other's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <sys/stat.h>

// The shaders the GL driver compiles reach thread-local storage in a way that the leak checker's
// tracking of dynamic thread-local blocks misreads, and the checker then crashes at exit in any
// test process that drew through GL. That tracking is off; leaks are still checked.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace {
// Each test starts in a fresh folder of its own, with the per-user folders inside it, so that tests
// run in one process cannot see each other's files.
class FreshFolderPerTest : public testing::EmptyTestEventListener {
public:
    explicit FreshFolderPerTest(std::string root) : root_(std::move(root)) {}
    void OnTestStart(const testing::TestInfo& info) override {
        std::string name = std::to_string(++count_) + "-" + info.test_suite_name() + "." + info.name();
        for (char& c : name)
            if (c == '/') c = '_';
        std::string folder = root_ + "/" + name;
        mkdir(folder.c_str(), 0700);
        std::string cache = folder + "/cache", runtime = folder + "/runtime";
        mkdir(cache.c_str(), 0700);
        mkdir(runtime.c_str(), 0700);
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        if (chdir(folder.c_str()) != 0) std::perror("chdir");
    }

private:
    std::string root_;
    int count_ = 0;
};

// The process's folder. A passing process removes it; so does a death test's child, which ends
// with exit() inside its test.
std::string g_folder;
pid_t g_owner = 0;
void removeFolder() {
    if (getpid() != g_owner) return;  // a forked child: the folder is its parent's
    std::error_code ignored;
    if (chdir("/") == 0) std::filesystem::remove_all(g_folder, ignored);
}
}  // namespace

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
    // A passing process leaves nothing behind (thousands of test processes would fill the disk); a
    // failing one keeps its files for a look.
    g_folder = pattern;
    g_owner = getpid();
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--gtest_internal_run_death_test", 0) == 0) std::atexit(removeFolder);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshFolderPerTest(pattern));
    int result = RUN_ALL_TESTS();
    if (result == 0)
        removeFolder();
    else
        std::fprintf(stderr, "test files kept in %s\n", pattern.c_str());
    return result;
}
