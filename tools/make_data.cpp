// make_data CONTENT DATA: makes the game's data folder DATA from the content folder CONTENT.
#include "tools/content_writer.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_data CONTENT DATA\n");
        return 2;
    }
    std::string error;
    if (!writeDataFolder(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "make_data: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
