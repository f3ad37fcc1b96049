// Typed node definitions: the first byte chooses the node's type, the rest is its definition text,
// which need not end with a NUL. Every typed node loads it (with resources that a stand-in factory
// makes ready), is copied where its type copies, unloads and is destroyed; nothing read may fall
// outside the block.
#include "fuzz/fuzz_support.h"
#include "resources/resource_engine.h"
#include "resources/typed/render_resource.h"
#include "resources/typed/typed_node.h"
#include "runtime/core/memory.h"

#include <cstring>

namespace {

const int kTypes[] = {U_MESH,     U_SOUND,    U_TEXTURE,  U_TPHYSICSBODY, U_TPHYSICSCONSTRAINT, U_TRCAMERA,
                      U_TRLIGHT,  U_TROBJECT, U_VIEWPORT, U_ANIMATION,    U_TRMICROPHONE,       U_SOUNDMIXER};

class ReadyResource : public RenderResource {
public:
    RenderResource* clone() override {
        auto* copy = new ReadyResource;
        copy->flags = flags;
        return copy;
    }
};

RenderResource* makeReady(int kind, int, const char* path, int, std::uint32_t, int) {
    auto* r = new ReadyResource;
    r->kind = kind;
    r->flags = RRF_READY | RRF_DONE;
    r->setName(path);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    if (size < 1) return 0;
    renderResourceHooks().create = makeReady;
    ResourceEngine& engine = resourceEngine();
    try {
        engine.init();
        registerTypedNodes();
        ResourceDescriptor d;
        d.type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
        d.id = engine.allocRuntimeId();
        d.alias = "fuzz_node";
        if (size > 1) {
            d.inlineData = memAlloc(static_cast<std::ptrdiff_t>(size - 1));
            if (d.inlineData) std::memcpy(d.inlineData, data + 1, size - 1);
        }
        d.dataLength = d.inlineData ? static_cast<std::uint32_t>(size - 1) : 0;
        if (ResourceNode* node = engine.createNode(d.id, 0, d, nullptr, 0)) {
            node->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
            if (ResourceNode* copy = node->clone()) delete copy;
            node->unload(kUnloadForced);
            delete node;
        }
    } catch (const FuzzFatal&) {
    }
    engine.deinit();
    for (int type : kTypes) engine.setNodeMaker(type, nullptr);
    renderResourceHooks() = RenderResourceHooks{};
    return 0;
}
