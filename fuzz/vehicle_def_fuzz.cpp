// Car, part and object definition texts, read by their types' keyword tables. The first byte picks
// the type ('0' part, '1' car, '2' object, by its value modulo 3); the rest is the definition. The
// type's game type is a run-time node, so a number in the text names a run-time id as given:
// 0xFFFF007E is a render object, 0xFFFF007D a light, 0xFFFF007C a sound, 0xFFFF007B a texture,
// 0xFFFF007A a mesh and 0xFFFF0079 a game type. Every input starts from a fresh resource engine
// and physics world; a fatal error (a mesh file that is not there) ends the input, and what the
// type made until then goes with it.
#include "fuzz/fuzz_support.h"
#include "objects/object_type.h"
#include "physics/physics_world.h"
#include "resources/resource_engine.h"
#include "resources/runtime_nodes.h"
#include "runtime/core/memory.h"
#include "vehicles/types/car_type.h"
#include "vehicles/types/part_type.h"

#include <cstring>
#include <memory>

namespace {

// The nodes the numbers of a text can name, made in this order after the type's own node.
constexpr int kNamedTypes[] = {U_TROBJECT, U_TRLIGHT, U_SOUND, U_TEXTURE, U_MESH, U_TGAME};

// The definition as the type owns a text handed over with its game type.
void giveText(DefinitionSource& source, const std::uint8_t* data, std::size_t size) {
    source.text = static_cast<char*>(memAlloc(static_cast<std::ptrdiff_t>(size + 1)));
    if (!source.text) return;
    if (size) std::memcpy(source.text, data, size);
    source.text[size] = 0;
    source.length = size;
    std::strcpy(source.path, "-");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    if (size == 0) return 0;
    ResourceEngine& engine = resourceEngine();
    engine.init();
    physicsWorld().init();
    ResourceNode* typeNode = createRuntimeNode(ResourceRef(), U_TGAME, 0, "fuzz_type", nullptr, 0);
    for (int type : kNamedTypes) createRuntimeNode(ResourceRef(), type, 0, "named", nullptr, 0);

    std::unique_ptr<Gametype> type;
    const int kind = data[0] % 3;
    if (kind == 0) {
        auto* t = static_cast<PartType*>(PartType::create("", nullptr));
        giveText(t->source, data + 1, size - 1);
        type.reset(t);
    } else if (kind == 1) {
        auto* t = static_cast<CarType*>(CarType::create("", nullptr));
        giveText(t->source, data + 1, size - 1);
        type.reset(t);
    } else {
        auto* t = static_cast<ObjectType*>(ObjectType::create("", nullptr));
        giveText(t->source, data + 1, size - 1);
        type.reset(t);
    }
    type->typeRef.set(typeNode);
    try {
        type->load();
        // A second load of a loaded type passes over what the first one kept.
        type->load();
    } catch (const FuzzFatal&) {
    }
    type.reset();
    engine.deinit();
    physicsWorld().shutdown();
    return 0;
}
