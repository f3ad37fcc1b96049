// Keyword-per-line definition text, with handlers that read their arguments the way the game's
// definition keywords do.
#include "fuzz/fuzz_support.h"
#include "runtime/files/cfg.h"
#include "runtime/core/scan.h"

#include <vector>

namespace {
void numbers(char* keyword, void*) {
    float a = 0, b = 0, c = 0;
    int i = 0;
    scanText(cfgArguments(keyword), "%f %f %f %d", &a, &b, &c, &i);
}
void words(char* keyword, void*) {
    char name[32], other[8];
    int n = 0;
    scanText(cfgArguments(keyword), "%s %d %s", name, &n, other);
}
void list(char* keyword, void*) {
    const char* p = cfgArguments(keyword);
    // Bounds the work for one line to 300 numbers, however long the list is.
    for (int guard = 0; guard < 300; ++guard) {
        int v = 0;
        int used = scanText(p, "%#%d", &v);
        // Stops when nothing was consumed, since p would no longer move forward.
        if (used <= 0) break;
        p += used;
    }
}
const CfgKeyword kTable[] = {{"mass", numbers}, {"name", words}, {"list", list}, {"eof", nullptr}};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    // The parser and its handlers take writable text, while the fuzzer's input is const, so they
    // work on a copy that lasts for the whole parse.
    std::vector<char> text(data, data + size);
    parseCfgBuffer(text.data(), text.size(), kTable, nullptr);
    return 0;
}
