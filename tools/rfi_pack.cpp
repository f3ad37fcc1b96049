// rfi_pack FOLDER OUT: packs every file under FOLDER into the archive OUT ("data.rfi").
#include "tools/rfi_writer.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rfi_pack FOLDER OUT\n");
        return 2;
    }
    std::vector<std::uint8_t> image;
    std::string error;
    if (!packFolder(argv[1], image, error)) {
        std::fprintf(stderr, "rfi_pack: %s\n", error.c_str());
        return 1;
    }
    // The output is opened only after packing has succeeded, so a folder that fails to pack leaves
    // an existing archive as it was; trunc then drops the old contents.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // This also catches a failed open, since writing to an unopened stream sets its fail state.
    if (!out) {
        std::fprintf(stderr, "rfi_pack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
