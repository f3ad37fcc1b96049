/*
 * Reads and writes save files: an 8-byte header, the values in the order the caller writes them,
 * and a directory at the end that gives meaning to the resource keys among those values. Writing
 * collects packs and run-time resources as their ids are written, and close puts them out as the
 * directory. Opening for reading goes the other way: the directory is read first, its packs are
 * registered and its meshes and textures made into nodes, and then the position returns to the
 * first value. Values carry no tags, so they must be read in the order they were written.
 */
#include "framework/save_file.h"

#include "resources/resource_engine.h"
#include "resources/runtime_nodes.h"
#include "runtime/core/byteorder.h"
#include "runtime/core/error.h"
#include "runtime/core/format.h"
#include "runtime/core/memory.h"
#include "runtime/core/strings.h"
#include "vm/vm_error.h"

#include <cstring>

namespace {

// The "sourcefile" value of a definition text, or empty.
std::string sourceFileOf(const char* text, std::size_t n) {
    // Goes line by line up to n or a NUL. For "flags 1\r\nsourcefile a.tga\r\n" the first line
    // does not match and the second gives "a.tga", the value ending at the carriage return.
    std::size_t i = 0;
    while (i < n) {
        std::size_t end = i;
        while (end < n && text[end] != '\n' && text[end] != 0) ++end;
        std::size_t p = i;
        while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
        static const char kKey[] = "sourcefile";
        std::size_t k = sizeof kKey - 1;
        // The strict comparison guarantees a character after the key, which the next test reads.
        // That character must be a blank, so a longer word that merely starts with the key does
        // not match.
        if (end - p > k && strCompare(std::string(text + p, k).c_str(), kKey, true) == 0 &&
            (text[p + k] == ' ' || text[p + k] == '\t')) {
            p += k;
            while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
            std::size_t q = p;
            while (q < end && text[q] != ' ' && text[q] != '\t' && text[q] != '\r') ++q;
            return std::string(text + p, q - p);
        }
        if (end < n && text[end] == 0) break;
        i = end + 1;
    }
    return std::string();
}

// A texture kept as its definition text: one whose source is not itself a saved image.
bool keepsDefinitionText(const ResourceNode* texture, std::size_t* length) {
    *length = 0;
    if (!texture || !texture->inlineData || !texture->dataLength) return false;
    const char* text = static_cast<const char*>(texture->inlineData);
    // The data need not end in a NUL, so the search for one is bounded by dataLength.
    std::size_t n = strnlen(text, texture->dataLength);
    std::string source = sourceFileOf(text, n);
    if (source.empty()) return false;
    // Either slash is accepted. A source such as "save\slot.2" is itself a side file, so false is
    // returned and writeDirectory saves the image instead of the text.
    if (source.size() >= 5 && strCompare(source.substr(0, 5).c_str(), "save\\", true) == 0) return false;
    if (source.size() >= 5 && strCompare(source.substr(0, 5).c_str(), "save/", true) == 0) return false;
    *length = n;
    return true;
}

}  // namespace

SaveDataHooks& saveDataHooks() {
    static SaveDataHooks hooks;
    return hooks;
}

SaveFile::~SaveFile() { close(); }

std::string SaveFile::sideFile(std::uint32_t key) const {
    // The 16 extra bytes cover the dot, up to eleven characters of number and the NUL. Key 3 of
    // "slot" gives "slot.3".
    char path[kSaveNameSize + 16];
    formatText(path, "%s.%d", name_, static_cast<int>(key));
    return path;
}

void SaveFile::damaged(const char* what) { logError("Damaged save file %s: %s", name_, what); }

// ---- Opening ----

bool SaveFile::open(const char* path, int mode) {
    if (handle_) {
        Vfs::close(handle_);
        handle_ = 0;
    }
    strCopy(name_, path ? path : "");
    if (mode != 0 && mode != 1) vmError("vm_file_open: invalid file open mode");
    mode_ = mode;
    size_ = pos_ = 0;
    if (mode == 1) {
        handle_ = Vfs::openWrite(name_);
        if (handle_) {
            // Byte 6 is the version, which open passes to readDirectory to choose the layout.
            const std::uint8_t header[8] = {'S', 'D', 'A', 'T', 0, 1, kSaveVersion, 0};
            Vfs::write(handle_, header, 8);
        }
        return handle_ != 0;
    }
    handle_ = Vfs::open(name_);
    if (!handle_) return false;
    size_ = Vfs::size(handle_);
    std::uint8_t header[8];
    if (size_ < 8 || !readBytes(header, 8)) {
        damaged("it is shorter than its 8-byte header");
        Vfs::close(handle_);
        handle_ = 0;
        size_ = pos_ = 0;
        return false;
    }
    // Damage in the directory is only logged: open still returns true, with the entries read up to
    // that point.
    readDirectory(header[6]);
    // Reading the directory left the position near the end of the file; the values start right
    // behind the header.
    Vfs::seek(handle_, 0, 8);
    pos_ = 8;
    return true;
}

void SaveFile::readDirectory(int version) {
    if (version == 2) {
        // Twelve bytes are the header and the trailing size word, the least a version 2 file can
        // hold.
        if (size_ < 12) return damaged("no room for the directory size");
        Vfs::seek(handle_, 0, static_cast<int>(size_ - 4));
        pos_ = size_ - 4;
        std::uint32_t d = 0;
        if (!readWord(&d)) return;
        if (d > static_cast<std::uint64_t>(size_ - 12)) return damaged("the directory is larger than the file");
        // The last word is the directory's size without itself. In a file of 100 bytes with d = 20
        // the directory runs from 76 to 96.
        std::int64_t start = size_ - 4 - d;
        Vfs::seek(handle_, 0, static_cast<int>(start));
        pos_ = start;
        std::int64_t end = size_ - 4;
        std::uint32_t count = 0;
        if (!readWord(&count) || !readResourceEntries(count, end)) return;
        if (!readWord(&count)) return;
        readPackEntries(count, end);
    } else if (version == 1) {
        // Version 1 ends in two words, the pack table's size and its entry count, and lists no
        // resources. With the header that makes at least 16 bytes; in a file of 100 bytes with a =
        // 24 the table runs from 68 to 92.
        if (size_ < 16) return damaged("no room for the pack table");
        Vfs::seek(handle_, 0, static_cast<int>(size_ - 8));
        pos_ = size_ - 8;
        std::uint32_t a = 0, n = 0;
        if (!readWord(&a) || !readWord(&n)) return;
        if (a > static_cast<std::uint64_t>(size_ - 16)) return damaged("the pack table is larger than the file");
        std::int64_t start = size_ - 8 - a;
        Vfs::seek(handle_, 0, static_cast<int>(start));
        pos_ = start;
        readPackEntries(n, size_ - 8);
    }
}

bool SaveFile::readPackEntries(std::uint32_t count, std::int64_t end) {
    // Each entry takes 8 bytes at least; a count beyond that is damage, not a reason to allocate.
    if (count > static_cast<std::uint64_t>(end - pos_) / 8) {
        damaged("more pack entries than the directory holds");
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t key = 0, length = 0;
        if (end - pos_ < 8 || !readWord(&key) || !readWord(&length)) {
            damaged("a pack entry runs past the directory");
            return false;
        }
        // Both limits are needed: the first protects the fixed name field, the second keeps the
        // read inside the directory.
        if (length > static_cast<std::uint32_t>(kSaveNameSize) || length > end - pos_) {
            damaged("a pack name is longer than its field");
            return false;
        }
        SavePackEntry entry;
        entry.key = key;
        if (length && !readBytes(entry.name, length)) return false;
        // A name that fills the whole field may come without a NUL, so the last byte is forced to
        // one.
        entry.name[kSaveNameSize - 1] = 0;
        // The file's key is tied to the index the pack has in this run, so saved ids do not depend
        // on the order in which packs are registered.
        entry.packIndex = resourceEngine().registerPack(entry.name);
        packs_.push_back(entry);
    }
    return true;
}

bool SaveFile::readResourceEntries(std::uint32_t count, std::int64_t end) {
    // Twelve is the size of an entry's three words, key, type and length, without its text.
    if (count > static_cast<std::uint64_t>(end - pos_) / 12) {
        damaged("more resource entries than the directory holds");
        return false;
    }
    ResourceRef root;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t key = 0, type = 0, length = 0;
        if (end - pos_ < 12 || !readWord(&key) || !readWord(&type) || !readWord(&length)) {
            damaged("a resource entry runs past the directory");
            return false;
        }
        if (length > end - pos_) {
            damaged("a resource's definition runs past the directory");
            return false;
        }
        // The entry is added before its node is made and stays even if that fails. Its key then
        // reads back as an unbound reference instead of reaching the error at the end of
        // readResID.
        resources_.emplace_back();
        SaveResourceEntry& entry = resources_.back();
        entry.key = key;
        entry.type = static_cast<int>(type);
        ResourceNode* node = nullptr;
        if (type == U_TEXTURE && length > 0) {
            // The text gets a NUL of its own for the definition reader.
            char* text = static_cast<char*>(memAlloc(static_cast<std::ptrdiff_t>(length) + 1));
            if (!text) {
                damaged("no memory for a texture definition");
                return false;
            }
            if (!readBytes(text, length)) {
                memFree(text);
                return false;
            }
            text[length] = 0;
            node = createTextureNode(root, text, length + 1);
        } else {
            // A mesh's text length is 0; bytes a damaged entry claims are passed over to keep in step.
            if (length) {
                Vfs::seek(handle_, 2, static_cast<int>(length));
                pos_ += length;
            }
            if (type == U_MESH) {
                node = createMeshNode(root, sideFile(key).c_str());
            } else if (type == U_TEXTURE) {
                // A texture with length 0 had its image written to a side file, so a definition
                // naming that file is made up here. The fixed text, one digit and the NUL take 23
                // bytes, which the 32 extra cover.
                std::string side = sideFile(key);
                std::size_t n = side.size() + 32;
                char* text = static_cast<char*>(memAlloc(static_cast<std::ptrdiff_t>(n)));
                if (text) {
                    formatTextN(text, n, "sourcefile %s\r\nflags %d\r\n", side.c_str(), 1);
                    node = createTextureNode(root, text, strLength(text) + 1);
                }
            }
        }
        if (node) entry.ref.set(node);
    }
    return true;
}

// ---- Values ----

bool SaveFile::readBytes(void* out, std::size_t n) {
    // Zero bytes succeed even without an open file.
    if (!handle_ || n == 0) return n == 0;
    if (n > static_cast<std::size_t>(0x7FFFFFFF)) return false;
    int got = Vfs::read(handle_, out, static_cast<int>(n));
    // A short read still advances pos_ by what arrived, so it keeps matching the file's real
    // position, and then returns false.
    if (got > 0) pos_ += got;
    return got == static_cast<int>(n);
}

// Words are little-endian in the file whatever the host's order. On failure out keeps its old
// value, which is why callers set it to 0 first.
bool SaveFile::readWord(std::uint32_t* out) {
    std::uint8_t b[4];
    if (!readBytes(b, 4)) return false;
    *out = getU32LE(b);
    return true;
}

int SaveFile::writeWord(std::uint32_t value) {
    if (!handle_) return 0;
    std::uint8_t b[4];
    putU32LE(b, value);
    return Vfs::write(handle_, b, 4);
}

int SaveFile::writeString(const char* text) {
    if (!handle_) return 0;
    // The length counts the NUL: "ab" is written as 3 and three bytes. Null is written as length 0
    // and an empty text as length 1, so readString can tell them apart by returning false or true.
    std::size_t length = text ? strLength(text) + 1 : 0;
    int result = writeWord(static_cast<std::uint32_t>(length));
    if (length) result = Vfs::write(handle_, text, static_cast<int>(length));
    return result;
}

int SaveFile::writeResource(std::uint32_t id) {
    if (!handle_) return 0;
    if (id == 0) return writeWord(0);
    ResourceEngine& engine = resourceEngine();
    if (isRuntimeId(id)) {
        ResourceNode* node = engine.findNode(id, 0);
        // Run-time ids mean nothing in another run, so the node itself has to be saved, and only
        // meshes and textures can be.
        if (!node || (node->type != U_MESH && node->type != U_TEXTURE)) vmError("ERROR! Unsaveable resource!");
        for (const SaveResourceEntry& e : resources_)
            if (e.ref.id() == id) return writeWord(e.key);
        resources_.emplace_back();
        SaveResourceEntry& e = resources_.back();
        // The key is taken after the entry was added, so the first is 1 and 0 stays free to mean
        // no resource. A resource written again reuses its key.
        e.key = static_cast<std::uint32_t>(resources_.size());
        e.type = node->type;
        e.ref.set(node);
        return writeWord(e.key);
    }
    Pack* pack = engine.packOf(id);
    if (!pack) {
        logError("Save file %s: resource %08X belongs to no pack and is saved as none", name_, id);
        return writeWord(0);
    }
    int index = static_cast<int>(packIndexOf(id));
    std::uint32_t key = 0;
    for (const SavePackEntry& p : packs_)
        if (p.packIndex == index) {
            key = p.key;
            break;
        }
    if (!key) {
        SavePackEntry entry;
        // Pack keys start at 1 as well, so a pack resource's word is above 0xFFFF, which is how
        // readResID tells it from a run-time key.
        entry.key = key = static_cast<std::uint32_t>(packs_.size() + 1);
        entry.packIndex = index;
        strCopy(entry.name, pack->fileName());
        packs_.push_back(entry);
    }
    // Pack key 2 and local number 0x15 give 0x00020015.
    return writeWord(key << 16 | localNumberOf(id));
}

std::int32_t SaveFile::readInt() {
    std::uint32_t v = 0;
    return readWord(&v) ? static_cast<std::int32_t>(v) : 0;
}

float SaveFile::readFloat() {
    std::uint8_t b[4];
    return readBytes(b, 4) ? getF32LE(b) : 0.0f;
}

bool SaveFile::readString(std::string* out) {
    out->clear();
    std::uint32_t length = 0;
    if (!readWord(&length) || length == 0) return false;
    // Never more than the file still holds, whatever the length says.
    std::int64_t left = size_ - pos_;
    std::size_t n = static_cast<std::size_t>(length);
    if (left < 0) left = 0;
    // The length is cut to what is left of the file before the buffer is allocated, so a damaged
    // one cannot ask for a huge block.
    if (n > static_cast<std::uint64_t>(left)) n = static_cast<std::size_t>(left);
    std::string bytes(n, '\0');
    if (n) {
        int got = Vfs::read(handle_, bytes.data(), static_cast<int>(n));
        if (got < 0) got = 0;
        pos_ += got;
        bytes.resize(static_cast<std::size_t>(got));
    }
    // Copying from the C string drops the stored NUL and anything behind it.
    out->assign(bytes.c_str());
    return true;
}

std::uint32_t SaveFile::readResID() {
    std::uint32_t v = 0;
    if (!readWord(&v) || v == 0) return 0;
    // The upper half selects the pack: 0x00020015 looks up pack key 2, and if that pack has index
    // 5 in this run the id is 0x00050015. An unknown key or a negative index gives 0. Words
    // outside this range are looked up among the resources by their lower half.
    if (v > 0xFFFF && v < 0xFFFF0000u) {
        for (const SavePackEntry& p : packs_)
            if (p.key == v >> 16) return p.packIndex < 0 ? 0 : static_cast<std::uint32_t>(p.packIndex) << 16 | (v & 0xFFFF);
        return 0;
    }
    for (const SaveResourceEntry& e : resources_)
        if ((e.key & 0xFFFF) == (v & 0xFFFF)) return e.ref.id();
    vmError("ERROR! Unsaved resource!");
}

// ---- Closing ----

void SaveFile::writeDirectory() {
    // Every listed node is fetched at full detail first, because its definition text or loaded
    // data is about to be written.
    for (SaveResourceEntry& e : resources_)
        if (ResourceNode* node = e.ref.node()) node->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
    std::uint32_t d = 0;
    auto word = [&](std::uint32_t v) {
        writeWord(v);
        // d sums the directory's bytes for the trailing word. With no resources and no packs it is
        // 8, the two counts alone.
        d += 4;
    };
    word(static_cast<std::uint32_t>(resources_.size()));
    for (SaveResourceEntry& e : resources_) {
        word(e.key);
        word(static_cast<std::uint32_t>(e.type));
        ResourceNode* node = e.ref.node();
        std::string side = sideFile(e.key);
        std::size_t length = 0;
        // This choice must agree with readResourceEntries: a non-zero length means the definition
        // text follows, and 0 means the data is in the side file.
        if (e.type == U_TEXTURE && keepsDefinitionText(node, &length)) {
            word(static_cast<std::uint32_t>(length));
            Vfs::write(handle_, node->inlineData, static_cast<int>(length));
            d += static_cast<std::uint32_t>(length);
            continue;
        }
        // The entry is completed even when the node is gone or no writer is installed, since the
        // count already written includes it and the reader would lose step.
        word(0);
        if (!node) continue;
        auto save = e.type == U_MESH ? saveDataHooks().saveMesh : saveDataHooks().saveTexture;
        if (!save)
            logError("Save file %s: cannot write %s: no writer for %s in this build", name_, side.c_str(),
                     e.type == U_MESH ? "meshes" : "textures");
        else if (!save(node, side.c_str()))
            logError("Save file %s: cannot write %s", name_, side.c_str());
    }
    word(static_cast<std::uint32_t>(packs_.size()));
    for (const SavePackEntry& p : packs_) {
        std::uint32_t length = static_cast<std::uint32_t>(strLength(p.name) + 1);
        word(p.key);
        word(length);
        Vfs::write(handle_, p.name, static_cast<int>(length));
        d += length;
    }
    // Written directly and not through word, as the size must not count itself.
    writeWord(d);
}

void SaveFile::close() {
    // The directory needs both the open handle and the two lists, so it is written before either
    // goes. A second close finds no handle and writes nothing, which lets the destructor call it
    // again.
    if (handle_ && mode_ == 1) writeDirectory();
    if (handle_) Vfs::close(handle_);
    handle_ = 0;
    packs_.clear();
    resources_.clear();
}
