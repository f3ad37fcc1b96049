// Game-object data blocks: the input is the data of a game object in a pack (with a game type and
// a referenced pack beside it). Loading, updating, unloading and loading again must stay inside
// the block, however its counts and lengths lie. An odd-sized input loads recursively, so that its
// embedded records load too.
#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/objects/gametype.h"
#include "fuzz/fuzz_support.h"
#include "resources/resource_engine.h"
#include "runtime/core/byteorder.h"
#include "runtime/files/vfs.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// A game type with a native type of the base class and no data of its own to read, so that every
// game type an input names (its embedded records may make more) can build objects.
class FuzzGameType : public GameType {
public:
    explicit FuzzGameType(const ResourceDescriptor& desc) : GameType(desc) { payload.nativeType = new Gametype; }
    float load(void*, float) override { return 1.0f; }
    int unload(int) override { return 0; }
};

ResourceNode* makeFuzzGameType(const ResourceDescriptor& desc, const BoundVolume*, int) {
    return new (std::nothrow) FuzzGameType(desc);
}

void releaseShape(void*) {}

// Written in place: GCC 12 at -O3 takes a range insert of four bytes for an out-of-bounds copy.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::size_t at = out.size();
    out.resize(at + 4);
    writeU32(out.data() + at, v);
}

// The pack: a reference to a pack that does not exist, the game type (node 1, no data) and the
// game object (node 2, a box bound, the input as its data).
std::vector<std::uint8_t> packImage(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out = {'R', 'P', 'A', 'K', 0, 2, 0, 0};
    put32(out, 1);
    put32(out, 0);
    put32(out, 1u << 16);
    const char name[] = "missing.rpk";
    std::size_t at = out.size();
    out.resize(at + 56, 0);
    std::memcpy(out.data() + at, name, sizeof name);
    put32(out, 0);
    const std::uint32_t recordsSize = 23 + 23 + 48;
    put32(out, recordsSize);
    put32(out, 2);
    put32(out, 0);
    put32(out, 0);
    const std::uint32_t dataAt = static_cast<std::uint32_t>(out.size()) + recordsSize;
    auto record = [&](std::uint32_t id, int type, int flags, std::uint32_t offset, std::uint32_t length) {
        put32(out, 0);
        put32(out, id);
        out.push_back(static_cast<std::uint8_t>(type));
        out.push_back(static_cast<std::uint8_t>(flags));
        put32(out, 0);
        put32(out, offset);
        put32(out, length);
        out.push_back(0);
    };
    record(1, U_TGAME, 0, 0, 0);
    record(2, U_IGAME, 1, size ? dataAt : 0, static_cast<std::uint32_t>(size));
    const float box[6] = {0, 0, 0, 1, 1, 1};
    for (float f : box) {
        std::uint8_t b[4];
        writeF32(b, f);
        out.insert(out.end(), b, b + 4);
    }
    out.resize(out.size() + 24, 0);
    out.insert(out.end(), data, data + size);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    std::vector<std::uint8_t> image = packImage(data, size);
    if (!writeFuzzFile("fuzz.rpk", image.data(), image.size())) return 0;

    ResourceEngine& engine = resourceEngine();
    registerGameObjectNodes();
    engine.setNodeMaker(U_TGAME, makeFuzzGameType);
    gameObjectHooks().releaseFaceShape = releaseShape;
    try {
        engine.init();
        int index = engine.registerPack("fuzz.rpk");
        ResourceNode* node = index >= 0 ? engine.getNode(static_cast<std::uint32_t>(index) << 16 | 2, U_IGAME) : nullptr;
        if (auto* o = dynamic_cast<GameInstanceNode*>(node)) {
            if (size & 1) o->flags |= RIF_LOADRECURSIVE;
            o->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
            o->setRequestedDetail(0.5f);
            o->request(0.5f, 1.0f, 1.0f);
            ++frameCounter;
            o->update(0.5f, nullptr);
            o->unload(0);
            o->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
            o->unload(kUnloadForced);
        }
    } catch (const FuzzFatal&) {
    }
    engine.deinit();
    engine.liveGameObjects = 0;
    Vfs::remove("fuzz.rpk");
    return 0;
}
