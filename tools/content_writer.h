// The data folder made from content/: the manifest of "system.rpk" (content/system.pack) becomes
// that pack, every other manifest of the folder ("cars.pack") the pack of its name, and every
// other file under content/ is copied to the same place in the data folder;
// mesh and texture texts (".mesh", ".texture") become mesh and texture files there instead
// (scene_content.h), a merged mesh text (".merged") a merged mesh (".scy"), and a city layout
// (".layout") its road network and ground mesh (city_layout.h).
// A copy whose bytes are already there is left alone, so its time stamp, and with it the class
// file the engine compiled from it, stays valid.
//
// Manifest lines (see content/system.pack): "node <local> <parent> <type> <alias>", "define <local>
// <parent> <type> <alias> <definition>", "object <local> <parent>", "class <local> <Name>",
// "ground <local> <parent> <gametype> <layout> <params>" (a game object of the game type with the
// creation text params, whose collision faces are the ground of the city layout file), "merged
// <local> <parent> <gametype> <mesh> <params>" (the same, whose polygons are the mesh text's
// triangles, drawn as merged geometry); '#' starts a comment.
#pragma once

#include "tools/pack_writer.h"

#include <filesystem>
#include <string>

// Reads a manifest into a pack; false with the file, line and fault in error.
bool readPackManifest(const std::filesystem::path& manifest, PackWriter* pack, std::string* error);
// Writes the data folder; false with what failed in error.
bool writeDataFolder(const std::filesystem::path& content, const std::filesystem::path& data, std::string* error);
