// The formatted-text reader over outside text (definition values, text commands), with the
// formats the engine reads them by.
#include "fuzz/fuzz_support.h"
#include "runtime/core/scan.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* t = text.c_str();
    int i = 0, j = 0;
    unsigned u = 0;
    float f = 0, g = 0;
    double d = 0;
    char s[16], small[2], c = 0;
    scanText(t, "%d %s %f", &i, s, &f);
    scanText(t, "%*s %d", &i);
    scanText(t, "%s:%d", s, &i);
    scanText(t, "%#%d", &i);
    scanText(t, "%#%f:%f", &f, &g);
    scanText(t, "%x %u %lf", &u, &u, &d);
    scanText(t, "%c%c%3s%s", &c, &c, small, s);
    scanText(t, "add_part %d control 0x%x %.2f", &j, &u, &f);
    return 0;
}
