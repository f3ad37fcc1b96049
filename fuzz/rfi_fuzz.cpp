// The "data.rfi" archive image: a damaged image is refused whole, an accepted one can be walked,
// opened and read without leaving it.
#include "fuzz/fuzz_support.h"
#include "runtime/files/rfi.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
void walk(const std::string& folder, int depth) {
    // The root is depth 0, so folders are listed down to depth 8 and a deeper chain ends here.
    if (depth > 8) return;
    char name[64];
    int isDir = 0;
    std::string pattern = folder.empty() ? "*.*" : folder + "\\*.*";
    int s = Rfi::findFirst(pattern.c_str(), name, sizeof name, &isDir);
    if (s < 0) return;
    // Names are collected first so that the search is closed before any recursion or open; at most
    // 64 are kept per folder.
    std::vector<std::pair<std::string, int>> entries;
    do entries.emplace_back(name, isDir);
    while (Rfi::findNext(s, name, sizeof name, &isDir) == 0 && entries.size() < 64);
    Rfi::findClose(s);
    for (auto& [entry, dir] : entries) {
        std::string path = folder.empty() ? entry : folder + "\\" + entry;
        if (dir) {
            walk(path, depth + 1);
            continue;
        }
        int f = Rfi::open(path.c_str());
        if (f < 0) continue;
        char buf[256];
        while (Rfi::read(f, buf, sizeof buf) > 0) {
        }
        // The loop above has read until nothing more came, so this moves back and asks for bytes 3
        // to 9, which a shorter entry cannot fill.
        Rfi::seek(f, 3);
        Rfi::read(f, buf, 7);
        Rfi::close(f);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    Rfi::init();
    if (data && Rfi::setImage(data, size)) {
        walk("", 0);
        Rfi::contains("data\\a.txt");
        Rfi::lookup("Data\\Cars", false);
    }
    // The input bytes belong to the caller, so the archive state is set up anew before returning.
    Rfi::init();
    return 0;
}
