/*
 * Turns the data block of a game type node into its payload: a script class, a native type object,
 * the lodAmplitude value and a description. GameType::load hands the block to GameTypeReader,
 * which walks tagged chunks and plain text lines in one pass and brings both forms to the same
 * ends: class bytes go to the VM, native definitions to NativeTypeMaker. A definition reaches its
 * factory as a handle written into a short string, which takeDefinitionBlock turns back into the
 * bytes. The VM must be set with setGameVm before a type with a script class loads, or the class
 * is logged and left out.
 */
#include "framework/objects/game_type.h"

#include "framework/objects/gametype.h"
#include "resources/resource_engine.h"
#include "resources/runtime_nodes.h"
#include "runtime/core/byteorder.h"
#include "runtime/core/error.h"
#include "runtime/core/format.h"
#include "runtime/core/handle_kinds.h"
#include "runtime/core/memory.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"
#include "runtime/files/vfs.h"
#include "vm/jvm.h"

#include <cstring>
#include <new>
#include <string>

namespace {

JVM* g_vm = nullptr;

// Counts the terminator, so a word keeps at most 259 characters.
constexpr std::size_t kWordMax = 260;

// A definition block waiting for its factory.
struct DefinitionBlock {
    // Deleting the record does not free this memory; whoever takes it out has to memFree it.
    void* data;
    std::size_t length;
};

// The keywords that named a type this build lacks, each logged once.
std::string g_missingKeywords;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The first word of text[0, n) into word (cut to size); the position after it.
std::size_t firstWord(const char* text, std::size_t n, char (&word)[kWordMax], std::size_t from = 0) {
    std::size_t i = from;
    while (i < n && isBlank(text[i])) ++i;
    std::size_t w = 0;
    // A NUL ends the word as a blank does. An overlong word is still consumed to its end, so the
    // returned position never falls inside it and the next call starts on the next word.
    while (i < n && text[i] && !isBlank(text[i])) {
        if (w + 1 < kWordMax) word[w++] = text[i];
        ++i;
    }
    word[w] = 0;
    return i;
}

const char* packNameOfNode(const ResourceNode* node) {
    const char* name = resourceEngine().packNameOf(node->id);
    return name && *name ? name : "(run time)";
}

}  // namespace

void setGameVm(JVM* vm) { g_vm = vm; }

GameTypePayload* gameTypePayloadOf(ResourceNode* typeNode, std::uint32_t useFlags) {
    if (!typeNode || typeNode->type != U_TGAME) return nullptr;
    return dynamic_cast<GameTypePayload*>(typeNode->fetch(useFlags, 1.0f, 0.0f, 0.0f));
}
JVM* gameVm() { return g_vm; }

// ---- Definition blocks ----

void* takeDefinitionBlock(const char* definition, std::size_t* length) {
    // Cleared first, so that every failing return leaves a length of 0 beside the null.
    if (length) *length = 0;
    if (!definition) return nullptr;
    char dash[8] = "";
    int handle = 0;
    int size = 0;
    // Three fields are enough: in "- 17 42 door.cfg" the origin after them is not scanned. The
    // size must be present but is not used; the length comes from the record.
    if (scanText(definition, "%s %d %d", scanBuffer(dash, sizeof dash), &handle, &size) != 3) return nullptr;
    if (std::strcmp(dash, "-") != 0) return nullptr;
    Handle h = static_cast<Handle>(handle);
    auto* block = static_cast<DefinitionBlock*>(handles().getRaw(h, kHandleDefinitionBlock));
    if (!block) return nullptr;
    // Removing the handle retires the string, so a definition can be taken once. From here the
    // data belongs to the caller.
    handles().remove(h);
    void* data = block->data;
    if (length) *length = block->length;
    delete block;
    return data;
}

namespace {

// Hands a definition to the factory of keyword and installs what it makes on node.
class NativeTypeMaker {
public:
    NativeTypeMaker(GameType* node, float detail) : node_(node), detail_(detail) {}

    // definition (memAlloc'd, owned from here; null: none) for the type of keyword; origin names
    // the file it was read from ("" for a chunk's text).
    void make(const char* keyword, void* definition, std::size_t length, const char* origin = "") {
        GametypeFactoryEntry* entry = findGametypeFactory(keyword);
        // An unknown keyword is dropped silently, while a known one without a factory is logged.
        // Either way the definition is freed here, since make owns it from the call on.
        if (!entry || !entry->factory) {
            if (entry) missing(entry->keyword);
            memFree(definition);
            return;
        }
        // Stays empty when there is no definition. The 32 extra characters hold "- ", two ints of
        // up to 11 characters and two blanks (26), beside an origin of at most 259 and the
        // terminator.
        char name[kWordMax + 32] = "";
        Handle handle = 0;
        if (definition) {
            auto* block = new (std::nothrow) DefinitionBlock{definition, length};
            handle = block ? handles().add(block, kHandleDefinitionBlock) : 0;
            if (!handle) {
                delete block;
                memFree(definition);
                logError("GameType %s: no memory for the definition of \"%s\"", node_->alias, keyword);
                return;
            }
            formatText(name, "- %d %d %s", static_cast<int>(handle), static_cast<int>(length), origin);
        }
        // The handle is live during this call, so the factory can redeem the string with
        // takeDefinitionBlock. If it returns null, the node keeps the native type it had.
        Gametype* made = entry->factory(name, node_);
        if (made) {
            replace(made);
            made->typeRef.set(node_);
            // Runs after the old type is gone and typeRef is set, so load() can reach the node. At
            // a detail of 0.9 or less the type is installed without being loaded.
            if (detail_ > 0.9f) made->load();
        }
        // A block the factory did not take goes now rather than never.
        if (handle) {
            // Relies on a taken handle no longer resolving: the call then gives null and the
            // factory's data is not freed a second time.
            std::size_t unused = 0;
            memFree(takeDefinitionBlock(name, &unused));
        }
    }

private:
    void replace(Gametype* made) {
        Gametype* old = node_->payload.nativeType;
        // The new type is in place before the old one is destroyed, so code that runs in destroy()
        // and looks at the payload does not find the dying object.
        node_->payload.nativeType = made;
        if (old) {
            old->destroy();
            delete old;
        }
    }

    static void missing(const char* keyword) {
        // The blanks on both sides make the search match whole keywords: " car " is not found in "
        // carriage ".
        std::string key = std::string(" ") + keyword + " ";
        if (g_missingKeywords.find(key) != std::string::npos) return;
        g_missingKeywords += key;
        logError("Native game type not available in this build: %s", keyword);
    }

    GameType* node_;
    float detail_;
};

}  // namespace

// ---- The node ----

GameType::GameType(const ResourceDescriptor& desc) : ResourceNode(desc) { payload.nodeId = desc.id; }

GameType::~GameType() { releaseContent(); }

void GameType::releaseContent() {
    if (Gametype* type = payload.nativeType) {
        // Detached before destroy() for the same reason as in replace. The pointers are nulled
        // throughout, so the destructor can run this again after an unload.
        payload.nativeType = nullptr;
        type->destroy();
        delete type;
    }
    // The class is only forgotten, not freed.
    payload.scriptClass = nullptr;
    memFree(payload.description);
    payload.description = nullptr;
}

int GameType::unload(int) {
    if (!isLoaded()) return 0;
    releaseContent();
    setLoaded(0);
    return 0;
}

namespace {

// Reads one game type's data block into its node.
class GameTypeReader {
public:
    GameTypeReader(GameType* node, const std::uint8_t* data, std::size_t length, float detail)
        : node_(node), data_(data), length_(length), detail_(detail), natives_(node, detail) {}

    void run() {
        std::size_t pos = 0;
        // Each turn moves on by at least one byte, as even an empty line takes its line end. A
        // chunk with 100 bytes of data moves pos by 108.
        while (pos < length_) {
            std::size_t left = length_ - pos;
            const std::uint8_t* at = data_ + pos;
            int tag = left >= 4 ? tagAt(at) : kNoTag;
            if (tag == kNoTag) {
                pos += line(reinterpret_cast<const char*>(at), left);
                continue;
            }
            // The test for 8 bytes comes first: it keeps the length field inside the block and
            // left - 8 from wrapping below zero. An overrun ends the reading, but what was read
            // before it stays in the payload.
            if (left < 8 || getU32LE(at + 4) > left - 8) {
                logError("GameType %s (%s:%08X): chunk \"%.4s\" runs past the end of its data", node_->alias,
                         packNameOfNode(node_), node_->id, std::string(reinterpret_cast<const char*>(at), 4).c_str());
                return;
            }
            std::size_t n = getU32LE(at + 4);
            chunk(tag, reinterpret_cast<const char*>(at + 8), n);
            pos += 8 + n;
        }
    }

private:
    // The order must match kTags, because tagAt adds the table index to kICLA: "XCFG" has index 3
    // and gives 1 + 3 = kXCFG.
    enum { kNoTag, kICLA, kXCLA, kICFG, kXCFG, kLODA };

    static int tagAt(const std::uint8_t* p) {
        static const char* const kTags[] = {"ICLA", "XCLA", "ICFG", "XCFG", "LODA"};
        for (int i = 0; i < 5; ++i)
            if (std::memcmp(p, kTags[i], 4) == 0) return kICLA + i;
        return kNoTag;
    }

    // Chunks act at any detail, unlike the "script" and "native" text lines, which need more than
    // 0.5.
    void chunk(int tag, const char* body, std::size_t n) {
        switch (tag) {
        case kICLA:
            addClassBytes(body, n, nullptr);
            break;
        case kXCLA: {
            char path[kWordMax];
            firstWord(body, n, path);
            classFromPath(path, true);
            break;
        }
        case kICFG: {
            char keyword[kWordMax];
            std::size_t after = firstWord(body, n, keyword);
            // Just one byte is skipped, so a definition that starts with blanks or binary data
            // keeps them. For "door size 3" after goes from 4 to 5 and the definition is the 6
            // bytes "size 3".
            if (after < n) ++after;  // the one separator
            void* block = nullptr;
            std::size_t size = n - after;
            if (size) {
                block = memAlloc(static_cast<std::ptrdiff_t>(size));
                if (!block) {
                    logError("GameType %s: no memory for the definition of \"%s\"", node_->alias, keyword);
                    return;
                }
                std::memcpy(block, body + after, size);
            }
            // make takes over the block, so it is not freed here. An empty definition goes on as
            // null with size 0.
            natives_.make(keyword, block, size);
            break;
        }
        case kXCFG: {
            char keyword[kWordMax];
            char file[kWordMax];
            std::size_t after = firstWord(body, n, keyword);
            firstWord(body, n, file, after);
            nativeFromFile(keyword, file);
            break;
        }
        case kLODA:
            if (n >= 4) {
                node_->payload.lodAmplitude = getF32LE(body);
            } else {
                logError("GameType %s (%s:%08X): chunk \"LODA\" of %d bytes is shorter than its 4-byte value",
                         node_->alias, packNameOfNode(node_), node_->id, static_cast<int>(n));
            }
            break;
        }
    }

    // One text line at text (left bytes from there); the bytes it took, its line end included.
    std::size_t line(const char* text, std::size_t left) {
        std::size_t n = 0;
        while (n < left && text[n] != '\n') ++n;
        bool ended = n < left;
        // For "lod_amp 0.5" and its line end, n is 11 and 12 bytes are taken. A last line without
        // a line end takes n.
        std::size_t taken = ended ? n + 1 : n;

        // A blank line gives an empty keyword, matches nothing below and is passed over without a
        // message, as is an unknown keyword.
        char keyword[kWordMax];
        std::size_t after = firstWord(text, n, keyword);
        if (strCompare(keyword, "script", true) == 0) {
            if (detail_ > 0.5f) {
                char path[kWordMax];
                firstWord(text, n, path, after);
                classFromPath(path, false);
            }
        } else if (strCompare(keyword, "native", true) == 0) {
            if (detail_ > 0.5f) {
                char type[kWordMax];
                char file[kWordMax];
                std::size_t next = firstWord(text, n, type, after);
                firstWord(text, n, file, next);
                nativeFromFile(type, file);
            }
        } else if (strCompare(keyword, "lod_amp", true) == 0) {
            // The text in the block has no terminator, and the scan needs one to stop at the end
            // of this line.
            std::string copy(text, n);
            float value = 0.0f;
            // The reader counts the skipped word too.
            if (scanText(copy.c_str(), "%*s %f", &value) == 2) node_->payload.lodAmplitude = value;
        } else if (strCompare(keyword, "description", true) == 0) {
            // The rest of the line after the keyword, blanks included; its line end is not kept.
            std::size_t start = 0;
            while (start < n && isBlank(text[start])) ++start;
            // The blank after the keyword is kept: "description Big door" stores " Big door", 20 -
            // 11 = 9 characters. A carriage return before the line end is kept too.
            start += std::strlen(keyword);
            setDescription(text + start, n > start ? n - start : 0);
        }
        return taken;
    }

    void setDescription(const char* text, std::size_t n) {
        // Allocated before the old text is freed, so a failed allocation leaves the earlier
        // description in place.
        char* copy = static_cast<char*>(memAlloc(static_cast<std::ptrdiff_t>(n + 1)));
        if (!copy) return;
        if (n) std::memcpy(copy, text, n);
        copy[n] = 0;
        memFree(node_->payload.description);
        node_->payload.description = copy;
    }

    void classFromPath(const char* path, bool chunkMessages) {
        const char* dot = strFindLastChar(path, '.');
        // The source is compiled under the path without its extension ("game/Door" for
        // "game/Door.class") before the class file is loaded. A path without a dot skips this step
        // but is still loaded.
        if (dot) {
            std::string base(path, static_cast<std::size_t>(dot - path));
            if (JVM* vm = gameVm()) vm->compileSource(base.c_str());
        } else if (chunkMessages) {
            logError("Invalid classfile: %s", path);
        }
        // Freed also when a fatal error unwinds out of the class reader (the tests' error sinks).
        struct Buffer {
            void* data = nullptr;
            ~Buffer() { memFree(data); }
        } buffer;
        int size = Vfs::loadFile(path, &buffer.data);
        if (size < 0) {
            if (chunkMessages) logError("Missing class: %s", path);
            return;
        }
        // The bytes are only lent: the buffer is freed when this method returns.
        addClassBytes(buffer.data, static_cast<std::size_t>(size), path);
    }

    void addClassBytes(const void* bytes, std::size_t n, const char* fileName) {
        JVM* vm = gameVm();
        if (!vm) {
            logError("GameType %s: no script VM to take its class", node_->alias);
            return;
        }
        if (n > 0x7FFFFFFF) return;
        // A later class in the same block replaces this one, so the last one read counts.
        node_->payload.scriptClass = vm->addClass(bytes, static_cast<int>(n), fileName);
    }

    void nativeFromFile(const char* keyword, const char* file) {
        GametypeFactoryEntry* entry = findGametypeFactory(keyword);
        // Checked before the file is loaded, so an unknown keyword costs no file access. An entry
        // without a factory goes on to make, which logs it and frees the block.
        if (!entry) return;
        void* block = nullptr;
        int size = 0;
        if (*file) {
            size = Vfs::loadFile(file, &block);
            if (size < 0) {
                logError("Missing .cfg: %s", file);
                return;
            }
        }
        natives_.make(keyword, block, static_cast<std::size_t>(size), file);
    }

    GameType* node_;
    const std::uint8_t* data_;
    std::size_t length_;
    float detail_;
    NativeTypeMaker natives_;
};

}  // namespace

float GameType::load(void* data, float detail) {
    if (!data) return 0.0f;
    if (dataLength == 0) return 1.0f;
    // Set before the reader runs, so factories called from it already see the node as loaded. The
    // result is 1.0 even when a damaged chunk cuts the reading short.
    setLoaded(1);
    GameTypeReader(this, static_cast<const std::uint8_t*>(data), dataLength, detail).run();
    return 1.0f;
}

namespace {

ResourceNode* makeGameType(const ResourceDescriptor& desc, const BoundVolume*, int) {
    return new (std::nothrow) GameType(desc);
}

}  // namespace

void registerGameTypeNodes() { resourceEngine().setNodeMaker(U_TGAME, makeGameType); }

ResourceNode* createGameTypeNode(const ResourceRef& parent, Class* scriptClass, const char* name) {
    auto* node = dynamic_cast<GameType*>(
        createRuntimeNode(parent, U_TGAME, RIF_PARENTCOMPATIBLE, name && *name ? name : "_gametype", nullptr, 0));
    // Null when no node was made or when it is not a GameType.
    if (!node) return nullptr;
    // There is no data block to read, so the node is marked loaded at full detail by hand and
    // takes its class straight from the caller.
    node->setLoaded(1);
    node->detail = 1.0f;
    node->payload.scriptClass = scriptClass;
    return node;
}
