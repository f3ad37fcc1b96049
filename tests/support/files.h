#pragma once

#include <string>

// The whole content of a file; empty when it is missing.
std::string readWholeFile(const char* path);
// Writes (replaces) a file.
void writeWholeFile(const char* path, const std::string& content);
