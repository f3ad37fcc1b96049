// make_fuzz_seeds OUT: writes the seed corpus of the fuzz targets under OUT/<target>/, from our
// own writers. The checked-in fuzz/corpus is made by it.
#include "tools/rfi_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
bool put(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
std::string str(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds OUT\n");
        return 2;
    }
    std::filesystem::path out = argv[1];
    bool ok = true;

    RfiWriter small;
    small.addFile("readme.txt", "hello");
    ok &= put(out / "rfi" / "small.rfi", str(small.build()));
    RfiWriter tree;
    tree.addFolder("Data\\Cars");
    tree.addFile("Data\\a.cfg", "mass 10\n");
    tree.addFile("Data\\Cars\\b.Cfg", "name x\n");
    tree.addFile("Music\\Roam_Ride\\t.mp3", std::string(100, 'm'));
    tree.addFile("system.rpk", std::string(64, '\0'));
    ok &= put(out / "rfi" / "tree.rfi", str(tree.build()));

    ok &= put(out / "cfg" / "car.cfg", "; a car\nmass 1200.5 3 4 7 // kg\nname Duster 3 x\nlist 1 2 3 4\nEOF\nmass 1\n");
    ok &= put(out / "cfg" / "crlf.cfg", "  Mass\t1 2 3\r\nNAME a # c\r\nunknown 4\r\n");

    ok &= put(out / "scan" / "numbers.txt", "12 abc 3.75");
    ok &= put(out / "scan" / "command.txt", "add_part 5 control 0x1F 2.50");
    ok &= put(out / "scan" / "list.txt", "1.5:2.25, 3:4");
    ok &= put(out / "scan" / "words.txt", "ab:cd -7 0X7fffffff");
    if (!ok) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
