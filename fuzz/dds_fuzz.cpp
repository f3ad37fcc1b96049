// DDS textures of any bytes: the header checked against the file, and every level's blocks read
// where the offsets put them.
#include "fuzz/fuzz_support.h"
#include "render/device/textures/texture_files.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    DdsInfo info;
    std::string why;
    if (!readDdsHeader(data, size, 4096, &info, &why)) return 0;
    unsigned sum = 0;
    for (int k = 0; k < info.fileLevels; ++k) {
        const std::uint8_t* level = data + info.dataStart + ddsLevelOffset(info, k);
        for (std::size_t i = 0; i < ddsLevelBytes(info, k); ++i) sum += level[i];
    }
    return sum == 0xFFFFFFFFu;
}
