// Save files: the header, the version 1 and 2 directories (pack names, run-time meshes and
// textures made from their entries) and reads of every kind of value past the end of the file.
#include "framework/save_file.h"
#include "fuzz/fuzz_support.h"
#include "resources/resource_engine.h"
#include "runtime/files/vfs.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    if (!writeFuzzFile("fuzz.sav", data, size)) return 0;
    ResourceEngine& engine = resourceEngine();
    try {
        engine.init();
        SaveFile file;
        if (file.open("fuzz.sav", 0)) {
            // A hash of the input picks the order of the reads, so that every kind of read meets
            // every position.
            std::uint32_t pattern = 2166136261u;
            for (std::size_t i = 0; i < size; ++i) pattern = (pattern ^ data[i]) * 16777619u;
            std::string text;
            for (int i = 0; i < 48; ++i) {
                switch ((pattern >> (2 * (i % 16))) & 3) {
                case 0: file.readInt(); break;
                case 1: file.readFloat(); break;
                case 2: file.readString(&text); break;
                default: file.readResID(); break;
                }
            }
            file.close();
        }
    } catch (const FuzzFatal&) {
    }
    engine.deinit();
    // The file layer keeps read handles open with the size they had; let this input's go.
    Vfs::remove("fuzz.sav");
    return 0;
}
