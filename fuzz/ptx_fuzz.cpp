// Level-coded JPEG textures of any bytes: the header and every record checked, each level's JPEGs
// decoded row by row into its pixels after their size was checked against the level's.
#include "fuzz/fuzz_support.h"
#include "render/device/textures/texture_files.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    PtxHeader header;
    std::string why;
    if (!readPtxHeader(data, size, 2048, &header, &why)) return 0;
    std::size_t at = 16;
    for (std::uint32_t k = 0; k < header.levels; ++k) {
        PtxRecord record;
        if (!readPtxRecord(data, size, at, &record, &why)) return 0;
        at = record.next;
        const int level = static_cast<int>(header.levels - 1 - k);
        PtxLevelDecoder decoder;
        try {
            if (!decoder.begin(record, levelSize(header.width, level), levelSize(header.height, level), &why)) continue;
            while (decoder.step(&why) == 1) {
            }
        } catch (const FuzzFatal&) {
        }
    }
    return 0;
}
