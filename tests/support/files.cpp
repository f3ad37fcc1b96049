/*
 * Moves whole files through strings in binary mode, so line endings stay unchanged.
 */
#include "support/files.h"

#include <fstream>
#include <sstream>

std::string readWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // Copying no bytes only sets failbit; the string stays empty.
    out << in.rdbuf();
    return out.str();
}

void writeWholeFile(const char* path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}
