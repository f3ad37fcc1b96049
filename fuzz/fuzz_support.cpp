#include "fuzz/fuzz_support.h"

#include "runtime/files/loader.h"
#include "runtime/files/osfile.h"
#include "runtime/core/sync.h"
#include "runtime/files/vfs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
std::string g_lastError;
std::string g_workFolder;

// A run that ends normally takes its folder with it; a crash leaves it for a look.
void removeWorkFolder() {
    std::error_code ignored;
    if (chdir("/") == 0) std::filesystem::remove_all(g_workFolder, ignored);
}

class QuietSink final : public ErrorSink {
public:
    void showErrorBox(const char*, const char* text) override { g_lastError = text ? text : ""; }
    void exitProgram(int) override { throw FuzzFatal{}; }
};
}  // namespace

const std::string& lastFuzzError() { return g_lastError; }

void fuzzInitOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    static QuietSink sink;
    setErrorSink(&sink);
    // Targets that read files write their input into a folder of their own.
    std::string folder = "/tmp/velmora-fuzz-XXXXXX";
    if (mkdtemp(folder.data()) && chdir(folder.c_str()) == 0) {
        setenv("XDG_CACHE_HOME", folder.c_str(), 1);
        g_workFolder = folder;
        std::atexit(removeWorkFolder);
    } else {
        std::perror("fuzz work folder");
        std::abort();
    }
    initSemaphoreTable();
    initTempFolder();
    AsyncLoader::start();
    Vfs::init();
}

bool writeFuzzFile(const char* name, const void* data, std::size_t size) {
    FILE* f = std::fopen(name, "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
