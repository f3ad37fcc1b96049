// The default city's layout, read from content/world/city.layout (found from this file).
#pragma once

#include "tools/city_layout.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// False with the fault in error when the file is missing or refused.
inline bool readDefaultCityLayout(CityLayout* out, std::string* error) {
    const auto path = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "content" /
                      "world" / "city.layout";
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path.string();
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return readCityLayout(text.str(), out, error);
}
