// Resource packs: the reference and node tables of a damaged pack are refused whole, a good one
// makes its nodes without reading outside the file.
#include "fuzz/fuzz_support.h"
#include "resources/resource_engine.h"
#include "runtime/files/vfs.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    if (!writeFuzzFile("fuzz.rpk", data, size)) return 0;
    ResourceEngine& engine = resourceEngine();
    try {
        engine.init();
        int index = engine.registerPack("fuzz.rpk");
        if (index >= 0) {
            for (std::uint32_t local = 1; local <= 8; ++local)
                engine.getNode(static_cast<std::uint32_t>(index) << 16 | local, 0);
        }
    } catch (const FuzzFatal&) {
    }
    engine.deinit();
    // The file layer keeps read handles open with the size they had; let this input's go.
    Vfs::remove("fuzz.rpk");
    return 0;
}
