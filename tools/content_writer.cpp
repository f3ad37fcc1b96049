/*
 * Makes the engine's data folder from a content folder. Manifests come first: each is split into
 * lines and words, a parser for the line's kind turns them into node records, and the finished
 * pack is written as one file. Then every other content file is converted by its extension or
 * copied as it stands. Line parsers report a fault as a text, empty when all is well, and the
 * callers put the file and line in front of it and stop. All output goes through one function that
 * leaves files with equal bytes alone.
 */
#include "tools/content_writer.h"

#include "resources/resource_types.h"
#include "tools/city_layout.h"
#include "tools/game_object_writer.h"
#include "tools/road_network_writer.h"
#include "tools/scene_content.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The parent of every node a "class" line makes; such a line names no parent itself.
constexpr std::uint32_t kLangPackage = 2;

// The type words a manifest may use and the number stored in the node for each. "object" and
// "game" are also looked up with at(), which throws if they are missing here.
const std::map<std::string, std::uint8_t> kTypes = {
    {"game", 8}, {"object", 1}, {"rtobject", 14}, {"rtlight", 13}, {"rtcamera", 12}, {"mesh", 5}, {"texture", 7},
};

// Content files that become files of the engine's own formats, by extension.
struct Conversion {
    // Both extensions carry their dot, as path::extension() gives it. convert fills out, or
    // returns false with the reason in error.
    const char* from;
    const char* to;
    bool (*convert)(const std::string& text, std::string* out, std::string* error);
};
// Each source extension stands in one row only, since the loop in writeDataFolder applies every
// row that matches. Rows may share a target: "a.mesh" and "a.fontmesh" in one folder would both
// become "a.scx", so such sources need different names.
const Conversion kConversions[] = {{".mesh", ".scx", meshFileOfText},
                                   {".texture", ".ptx", textureFileOfText},
                                   {".merged", ".scy", mergedMeshFileOfText},
                                   {".fontmesh", ".scx", fontMeshFileOfText},
                                   {".fonttexture", ".dds", fontTextureFileOfText}};

// A city layout becomes its road network ("<name>.roads") and its ground's render mesh
// ("<name>_ground.scx"); the pack manifest's "ground" line makes its collision faces.
bool cityFilesOfLayout(const std::string& text, std::vector<std::pair<std::string, std::string>>* out,
                       std::string* error) {
    CityLayout layout;
    if (!readCityLayout(text, &layout, error)) return false;
    std::string mesh;
    if (!meshFileOfText(cityGroundMeshText(cityGround(layout)), &mesh, error)) return false;
    // Added only after both steps that can fail, so a fault leaves out as it was.
    out->emplace_back(".roads", writeRoadNetwork(cityRoadNetwork(layout)));
    out->emplace_back("_ground.scx", mesh);
    return true;
}

// A file that cannot be opened gives an empty string with *ok false; an empty file gives an empty
// string with *ok true, so callers must look at ok.
std::string readFile(const fs::path& path, bool* ok) {
    // Binary keeps the bytes as they are on disk; sameBytes compares them with a size taken from
    // the file system.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    *ok = static_cast<bool>(in) || in.eof();
    return s.str();
}

bool parseNumber(const std::string& word, std::uint32_t* out) {
    // Digits only, so signs, spaces and hex are refused. Nine digits give at most 999999999, which
    // fits 32 bits and keeps stoul from throwing. *out is untouched on a refusal.
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos || word.size() > 9) return false;
    *out = static_cast<std::uint32_t>(std::stoul(word));
    return true;
}

// A layout the line names, read from base.
std::string readLayout(const std::string& name, const fs::path& base, CityLayout* layout) {
    // A manifest may use backslashes in a path; they are turned so that the file is found on
    // systems that only split at '/'.
    std::string path = name;
    for (char& ch : path)
        if (ch == '\\') ch = '/';
    bool ok = false;
    const std::string text = readFile(base / path, &ok);
    std::string why;
    if (!ok) return "cannot read " + (base / path).string();
    // Only the layout's name goes in front here; readPackManifest adds the manifest and the line
    // number.
    if (!readCityLayout(text, layout, &why)) return name + ": " + why;
    return {};
}

// "props <first local> <parent> <light gametype> <building gametype> <layout>": a game object for
// every prop of the layout's city, numbered from the first local on; the buildings with the
// collision faces of their walls.
std::string parseProps(const std::vector<std::string>& w, const fs::path& base, std::vector<PackNodeRecord>* nodes) {
    // The count includes the keyword itself, as in the other parsers.
    if (w.size() != 6) return "props needs <first local> <parent> <light gametype> <building gametype> <layout>";
    std::uint32_t first = 0, parent = 0, light = 0, building = 0;
    if (!parseNumber(w[1], &first) || !parseNumber(w[2], &parent) || !parseNumber(w[3], &light) || !parseNumber(w[4], &building))
        return "bad number";
    CityLayout layout;
    if (std::string fault = readLayout(w[5], base, &layout); !fault.empty()) return fault;
    std::uint32_t local = first;
    for (const CityProp& p : cityProps(layout)) {
        const bool isLight = p.kind == CityProp::Kind::Light;
        PackNodeRecord node;
        // Numbers follow the order of cityProps: with first 100, three props get 100, 101 and 102.
        // A layout change that adds or drops a prop shifts those after it, so leave room before
        // the next number used in the manifest.
        node.id = local++;
        node.parentId = parent;
        node.type = kTypes.at("object");
        // Set together with a bound of the node's own, as for an "object" line that gives one.
        node.flags = 1;
        const float half[3] = {isLight ? 0.5f : kBuildingHalfWidth, isLight ? 2.5f : kBuildingHalfHeight,
                               isLight ? 0.5f : kBuildingHalfWidth};
        // The bound is a centre and half sizes, while a prop's position is its foot, so the centre
        // is raised by half the height. A building at y 0 has its centre at 6 and reaches from 0
        // to 12 m; a light reaches from 0 to 5 m.
        const float box[6] = {p.position.x, p.position.y + half[1], p.position.z, half[0], half[1], half[2]};
        std::copy(box, box + 6, node.box);
        char params[128];
        // The object's own local number is the last value, so the id must be set before this. The
        // text has no spaces, and snprintf cuts it to the buffer if it should be too long.
        std::snprintf(params, sizeof params, "%.3f,%.3f,%.3f,%.4f,0,0,%u", p.position.x, p.position.y, p.position.z, p.yaw,
                      static_cast<unsigned>(node.id));
        GameObjectBlockWriter block;
        // A building's walls are faces of its own, as the ground's are.
        if (!isLight) {
            // These faces are already in the world frame round the foot, so no offset is added for
            // the node's position.
            const CityGround walls = buildingFaces(p.position);
            block.physics(walls.faces, cityGroundXyz(walls));
        }
        node.data = block.text("gametype " + std::to_string(isLight ? light : building) + "\r\nparams " + params + "\r\n").build();
        nodes->push_back(node);
    }
    return {};
}

// A "walkways <first local> <parent> <gametype> <layout>" line: a walk object of the game type for
// each pavement of the layout, locals from the first, each with its strip as its bound.
std::string parseWalkways(const std::vector<std::string>& w, const fs::path& base, std::vector<PackNodeRecord>* nodes) {
    if (w.size() != 5) return "walkways needs <first local> <parent> <gametype> <layout>";
    std::uint32_t first = 0, parent = 0, type = 0;
    if (!parseNumber(w[1], &first) || !parseNumber(w[2], &parent) || !parseNumber(w[3], &type)) return "bad number";
    CityLayout layout;
    if (std::string fault = readLayout(w[4], base, &layout); !fault.empty()) return fault;
    for (const CityWalkway& c : cityWalkways(layout)) {
        PackNodeRecord node;
        // Walkway ids start at 1, so the first pavement gets the first local itself: with first
        // 200, walkway 3 becomes node 202. The walkway's own id goes into the params unchanged.
        node.id = first + static_cast<std::uint32_t>(c.id) - 1;
        node.parentId = parent;
        node.type = kTypes.at("object");
        node.flags = 1;
        const float box[6] = {c.centre.x, c.centre.y, c.centre.z, c.halfExtent.x, c.halfExtent.y, c.halfExtent.z};
        std::copy(box, box + 6, node.box);
        node.data = GameObjectBlockWriter()
                        .text("gametype " + std::to_string(type) + "\r\nparams " + walkText(c.id, c.walkway) + "\r\n")
                        .build();
        nodes->push_back(node);
    }
    return {};
}

// A "roads <first local> <parent> <gametype> <layout>" line: a road piece of the game type for
// each road and crossing of the layout's network, locals from the first, each with its stretch as
// its bound.
std::string parseRoads(const std::vector<std::string>& w, const fs::path& base, std::vector<PackNodeRecord>* nodes) {
    if (w.size() != 5) return "roads needs <first local> <parent> <gametype> <layout>";
    std::uint32_t first = 0, parent = 0, type = 0;
    if (!parseNumber(w[1], &first) || !parseNumber(w[2], &parent) || !parseNumber(w[3], &type)) return "bad number";
    CityLayout layout;
    if (std::string fault = readLayout(w[4], base, &layout); !fault.empty()) return fault;
    // Pieces are numbered in the order cityPieces returns them, without gaps.
    std::uint32_t local = first;
    for (const CityPiece& p : cityPieces(layout)) {
        PackNodeRecord node;
        node.id = local++;
        node.parentId = parent;
        node.type = kTypes.at("object");
        node.flags = 1;
        const float box[6] = {p.centre.x, p.centre.y, p.centre.z, p.half.x, p.half.y, p.half.z};
        std::copy(box, box + 6, node.box);
        // The piece's text names its road or crossing by index: "1;1,0" is road 0 of network 1. It
        // therefore only fits a ".roads" file made from the same layout.
        node.data = GameObjectBlockWriter().text("gametype " + std::to_string(type) + "\r\nparams " + p.text + "\r\n").build();
        nodes->push_back(node);
    }
    return {};
}

// One manifest line into a node record; an empty string when it is good, else the fault. Files
// the line names are found from base.
std::string parseLine(const std::vector<std::string>& w, const fs::path& base, PackNodeRecord* node) {
    // The caller skips empty lines, so there is at least the keyword. On a fault the node may be
    // half filled and must be dropped.
    const std::string& kind = w[0];
    if (kind == "node") {
        // A manifest line is split at white space, so the alias is a single word and cannot be
        // left out.
        if (w.size() != 5) return "node needs <local> <parent> <type> <alias>";
        auto type = kTypes.find(w[3]);
        if (type == kTypes.end()) return "unknown node type " + w[3];
        if (!parseNumber(w[1], &node->id) || !parseNumber(w[2], &node->parentId)) return "bad number";
        node->type = type->second;
        node->alias = w[4];
        return {};
    }
    if (kind == "define") {
        // Five words and at least one of definition; there is no upper limit, as the definition
        // takes the rest of the line.
        if (w.size() < 6) return "define needs <local> <parent> <type> <alias> <definition>";
        auto type = kTypes.find(w[3]);
        if (type == kTypes.end()) return "unknown node type " + w[3];
        if (!parseNumber(w[1], &node->id) || !parseNumber(w[2], &node->parentId)) return "bad number";
        node->type = type->second;
        node->alias = w[4];
        // The definition's lines are separated by ';'.
        std::string line;
        // Words are joined by single spaces until one ends in ';': "a b; c d" gives "a b" and "c
        // d", each closed by a carriage return and line feed. A ';' inside a word does not split
        // it, and one standing alone ends the line before it. The last line needs none.
        for (std::size_t i = 5; i < w.size(); ++i) {
            std::string word = w[i];
            const bool ends = !word.empty() && word.back() == ';';
            if (ends) word.pop_back();
            if (!word.empty()) line += (line.empty() ? "" : " ") + word;
            if (ends) {
                node->data += line + "\r\n";
                line.clear();
            }
        }
        if (!line.empty()) node->data += line + "\r\n";
        return {};
    }
    if (kind == "object") {
        // Four words are refused because a game type must come with its params. With three the
        // object has neither.
        if (w.size() != 3 && w.size() != 5 && w.size() != 6)
            return "object needs <local> <parent> [<gametype> <params> [<bound>]]";
        if (!parseNumber(w[1], &node->id) || !parseNumber(w[2], &node->parentId)) return "bad number";
        node->type = kTypes.at("object");
        std::uint32_t type = 0;
        if (w.size() >= 5 && !parseNumber(w[3], &type)) return "bad number";
        if (w.size() == 6) {
            // Without a bound of its own the object would hold every object made beside it.
            if (std::sscanf(w[5].c_str(), "%f,%f,%f,%f,%f,%f", &node->box[0], &node->box[1], &node->box[2], &node->box[3],
                            &node->box[4], &node->box[5]) != 6)
                return "bad bound " + w[5];
            // Only a bound given here sets the flag; the shorter forms leave the node's flags
            // alone.
            node->flags = 1;
        }
        // Without a game type the block is still built, just with no text in it.
        node->data = w.size() >= 5
                         ? GameObjectBlockWriter().text("gametype " + std::to_string(type) + "\r\nparams " + w[4] + "\r\n").build()
                         : GameObjectBlockWriter().build();
        return {};
    }
    if (kind == "ground" || kind == "merged") {
        // Both kinds have the same six words and differ in what the fifth names and in what
        // geometry goes into the block.
        const bool ground = kind == "ground";
        if (w.size() != 6) return kind + " needs <local> <parent> <gametype> " + (ground ? "<layout>" : "<mesh>") + " <params>";
        std::uint32_t type = 0;
        if (!parseNumber(w[1], &node->id) || !parseNumber(w[2], &node->parentId) || !parseNumber(w[3], &type))
            return "bad number";
        GameObjectBlockWriter block;
        if (ground) {
            CityLayout layout;
            if (std::string fault = readLayout(w[4], base, &layout); !fault.empty()) return fault;
            const CityGround city = cityGround(layout);
            // Centred on the origin like the ground itself. A size of 600 gives half sizes of 300
            // along x and z; the ground is flat, and the half height of 1 gives its bound some
            // depth.
            const float box[6] = {0.0f, 0.0f, 0.0f, 0.5f * layout.groundSize, 1.0f, 0.5f * layout.groundSize};
            std::copy(box, box + 6, node->box);
            block.physics(city.faces, cityGroundXyz(city));
        } else {
            std::string path = w[4];
            for (char& ch : path)
                if (ch == '\\') ch = '/';
            bool ok = false;
            const std::string text = readFile(base / path, &ok);
            if (!ok) return "cannot read " + (base / path).string();
            std::string why, polygons;
            // The node's bound is passed in here because this kind of line gives none of its own.
            if (!mergedPolygonsOfText(text, &polygons, node->box, &why)) return w[4] + ": " + why;
            block.polygonRecords(1, polygons);
        }
        node->type = kTypes.at("object");
        // A map's ground is the root of its world tree: what is made below it stays below it, in
        // its world, and meets its faces.
        node->flags = ground ? 1 | RIF_WORLDTREEROOT : 1;
        node->data = block.text("gametype " + std::to_string(type) + "\r\nparams " + w[5] + "\r\n").build();
        return {};
    }
    if (kind == "class") {
        if (w.size() != 3) return "class needs <local> <Name>";
        if (!parseNumber(w[1], &node->id)) return "bad number";
        node->parentId = kLangPackage;
        node->type = kTypes.at("game");
        node->alias = w[2];
        // Only the script's path is stored: the name "Door" gives "scripts\Door.class". The file
        // is not opened here, so a misspelt name is not noticed at this point.
        node->data = "script scripts\\" + w[2] + ".class\n";
        return {};
    }
    return "unknown line kind " + kind;
}

bool sameBytes(const fs::path& a, const std::string& bytes) {
    std::error_code ec;
    // The size is compared first, which spares reading a file that must differ. With ec a missing
    // file gives false and no exception.
    if (!fs::is_regular_file(a, ec) || fs::file_size(a, ec) != bytes.size()) return false;
    bool ok = false;
    // ok is looked at after the read that sets it, as && runs its left side first.
    return readFile(a, &ok) == bytes && ok;
}

bool writeIfDifferent(const fs::path& to, const std::string& bytes, std::string* error) {
    // An equal file is not touched, so its time stays the same and whatever goes by file times
    // sees no change.
    if (sameBytes(to, bytes)) return true;
    std::error_code ec;
    // A failure is not reported here; opening the file below then fails and gives the error.
    fs::create_directories(to.parent_path(), ec);
    // Written beside and renamed, so that a run that breaks off leaves no half file.
    fs::path part = to;
    // Appended to the whole name, so "a.scx" and "a.ptx" do not share one part file.
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            *error = "cannot write " + part.string();
            return false;
        }
    }
    // The stream was closed at the end of the block above, which flushes it before the file
    // changes its name. An older file of the final name is replaced.
    fs::rename(part, to, ec);
    if (ec) {
        *error = "cannot write " + to.string() + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

// Nodes go to the pack line by line in the manifest's order. After a fault the pack still holds
// those of the earlier lines, so the caller must not build it.
bool readPackManifest(const fs::path& manifest, PackWriter* pack, std::string* error) {
    std::ifstream in(manifest);
    if (!in) {
        *error = "cannot read " + manifest.string();
        return false;
    }
    std::string line;
    // Empty and comment lines are counted too, so the number in an error is the one an editor
    // shows.
    for (int number = 1; std::getline(in, line); ++number) {
        // A '#' cuts the line wherever it stands, even inside a word, so no alias, path or params
        // may contain one.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        // One record stands ready for the kinds that make a single node; those that make many
        // clear it first, or a blank node would go into the pack with theirs.
        std::vector<PackNodeRecord> nodes(1);
        std::string fault;
        if (w[0] == "props") {
            nodes.clear();
            fault = parseProps(w, manifest.parent_path(), &nodes);
        } else if (w[0] == "walkways") {
            nodes.clear();
            fault = parseWalkways(w, manifest.parent_path(), &nodes);
        } else if (w[0] == "roads") {
            nodes.clear();
            fault = parseRoads(w, manifest.parent_path(), &nodes);
        } else {
            fault = parseLine(w, manifest.parent_path(), &nodes[0]);
        }
        if (!fault.empty()) {
            *error = manifest.string() + ":" + std::to_string(number) + ": " + fault;
            return false;
        }
        // Reached only when the whole line was good, so a line that makes many nodes adds all of
        // them or none.
        for (const PackNodeRecord& node : nodes) pack->addNode(node);
    }
    return true;
}

bool writeDataFolder(const fs::path& content, const fs::path& data, std::string* error) {
    // "system.pack" first: it is required. Every other manifest beside it makes a pack of its name.
    std::vector<fs::path> manifests{content / "system.pack"};
    std::error_code ec;
    // Looks in the content folder alone, not below it. The order of a listing is not fixed, so
    // only "system.pack" has a set place.
    for (fs::directory_iterator it(content, ec), end; it != end; it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file() && it->path().extension() == ".pack" && it->path().filename() != "system.pack")
            manifests.push_back(it->path());
    }
    for (const fs::path& manifest : manifests) {
        // A new writer for each manifest keeps their nodes apart. A fault ends the run, and packs
        // already written stay.
        PackWriter pack;
        if (!readPackManifest(manifest, &pack, error)) return false;
        std::vector<std::uint8_t> image = pack.build();
        fs::path to = data / manifest.filename();
        to.replace_extension(".rpk");
        if (!writeIfDifferent(to, std::string(image.begin(), image.end()), error)) return false;
    }

    for (fs::recursive_directory_iterator it(content, ec), end; it != end; it.increment(ec)) {
        if (ec) break;
        // The manifests become packs; the build's own file is no content.
        if (!it->is_regular_file() || it->path().extension() == ".pack" || it->path().filename() == "CMakeLists.txt") continue;
        bool ok = false;
        std::string bytes = readFile(it->path(), &ok);
        if (!ok) {
            *error = "cannot read " + it->path().string();
            return false;
        }
        // Keeps the path below the content folder, so subfolders appear again in the data folder.
        fs::path to = data / fs::relative(it->path(), content);
        if (it->path().extension() == ".layout") {
            std::vector<std::pair<std::string, std::string>> files;
            std::string why;
            if (!cityFilesOfLayout(bytes, &files, &why)) {
                *error = it->path().string() + ": " + why;
                return false;
            }
            for (const auto& [suffix, made] : files) {
                fs::path file = to;
                // The extension is dropped before the suffix is added: "maps/town.layout" gives
                // "maps/town.roads" and "maps/town_ground.scx".
                file.replace_extension();
                file += suffix;
                if (!writeIfDifferent(file, made, error)) return false;
            }
            // The layout text itself is not copied to the data folder.
            continue;
        }
        for (const Conversion& c : kConversions) {
            if (it->path().extension() != c.from) continue;
            std::string converted, why;
            if (!c.convert(bytes, &converted, &why)) {
                *error = it->path().string() + ": " + why;
                return false;
            }
            // From here on bytes and the target name belong to the converted file, while the test
            // above still goes by the source's extension.
            bytes = std::move(converted);
            to.replace_extension(c.to);
        }
        // A file whose extension has no row arrives here with its bytes and name unchanged.
        if (!writeIfDifferent(to, bytes, error)) return false;
    }
    // A listing that breaks off ends the loop as if it were complete; this check tells the two
    // apart. Files written before that stay.
    if (ec) {
        *error = "cannot list " + content.string() + ": " + ec.message();
        return false;
    }
    return true;
}
