#include "fuzz/fuzz_support.h"

#include "runtime/osfile.h"
#include "runtime/sync.h"

namespace {
class QuietSink final : public ErrorSink {
public:
    void showErrorBox(const char*, const char*) override {}
    void exitProgram(int) override { throw FuzzFatal{}; }
};
}  // namespace

void fuzzInitOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    static QuietSink sink;
    setErrorSink(&sink);
    initSemaphoreTable();
    initTempFolder();
}
