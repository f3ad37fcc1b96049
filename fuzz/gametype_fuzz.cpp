// Game-type data: chunks and text lines in any mix, native types made through the factory table
// with their definition blocks, classes added to the VM. Nothing read may fall outside the block,
// and every definition and native type made is freed with the node.
#include "framework/objects/game_type.h"
#include "framework/objects/gametype.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/script_vm.h"
#include "resources/resource_engine.h"
#include "runtime/core/memory.h"
#include "runtime/core/scan.h"
#include "runtime/files/vfs.h"
#include "vm/front/source_compiler.h"

#include <cstring>

namespace {

// Sources are not the subject here: the compile step is a no-op, so that a class path only
// reads what is there.
class NoCompile : public SourceCompiler {
public:
    int compileSource(JVM&, const char*) override { return 0; }
};

// A native type that reads its definition the way the game's types read theirs.
class ReadingType : public Gametype {
public:
    void load() override { ++loads; }
    int loads = 0;
};

Gametype* readingFactory(const char* definition, GameType*) {
    std::size_t n = 0;
    void* block = takeDefinitionBlock(definition, &n);
    if (block) {
        float mass = 0;
        char name[32];
        // The block holds no NUL of its own: read a terminated copy.
        char* text = static_cast<char*>(memAlloc(static_cast<std::ptrdiff_t>(n + 1)));
        if (text) {
            std::memcpy(text, block, n);
            text[n] = 0;
            scanText(text, "%s %f", name, &mass);
            memFree(text);
        }
        memFree(block);
    }
    return new ReadingType;
}

// One that never takes its block.
Gametype* carelessFactory(const char*, GameType*) { return new Gametype; }

void noNatives(JVM&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    static NoCompile noCompile;
    ScriptVm& box = scriptVm(noNatives);
    // In the VM's work folder, where the inputs' relative paths lead.
    static bool once = [] {
        setGametypeFactory("car", readingFactory);
        setGametypeFactory("part", carelessFactory);
        // A definition file for a name the inputs can use.
        writeFuzzFile("car.cfg", "mass 1200\n", 10);
        return true;
    }();
    (void)once;

    JVM& vm = box.vm();
    vm.setCompiler(&noCompile);
    setGameVm(&vm);
    ResourceEngine& engine = resourceEngine();
    try {
        engine.init();
        registerGameTypeNodes();
        ResourceDescriptor d;
        d.type = U_TGAME;
        d.id = engine.allocRuntimeId();
        d.alias = "fuzz_type";
        if (size) {
            d.inlineData = memAlloc(static_cast<std::ptrdiff_t>(size));
            if (d.inlineData) std::memcpy(d.inlineData, data, size);
        }
        d.dataLength = d.inlineData ? static_cast<std::uint32_t>(size) : 0;
        ResourceNode* node = engine.createNode(d.id, 0, d, nullptr, 0);
        if (auto* type = dynamic_cast<GameType*>(node)) {
            // Low detail first (lines that need more are passed over), then full detail again on
            // top of what is there.
            type->load(type->inlineData, 0.5f);
            type->load(type->inlineData, 1.0f);
            if (type->payload.scriptClass) box.used();
            type->unload(0);
        }
    } catch (const FuzzFatal&) {
        box.used();
    }
    engine.deinit();
    setGameVm(nullptr);
    ScriptVm::cleanUpAfterInput();
    return 0;
}
