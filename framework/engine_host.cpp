/*
 * Answers the script VM's questions about classes and packs from the resource engine, and ties its
 * collector and shutdown to the game world. Node ids link the steps of a class lookup: it starts
 * at the id from searchRoot, goes down through findChild and ends in loadClassResource, with 0
 * meaning that nothing was found. The world pointer may be null; marking and flushing then do
 * nothing, and the search root comes from the resource engine.
 */
#include "framework/engine_host.h"

#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/world/game_world.h"
#include "resources/resource_engine.h"
#include "runtime/core/strings.h"
#include "vm/jvm.h"

std::uint32_t EngineHost::resourceId(const char* packFileName, int localNumber) {
    if (!packFileName || localNumber < 0) return 0;
    return resourceEngine().idOf(packFileName, static_cast<std::uint32_t>(localNumber));
}

const char* EngineHost::packFileNameOf(std::uint32_t id) {
    if (id == 0) return nullptr;
    const char* name = resourceEngine().packNameOf(id);
    return name && *name ? name : nullptr;
}

Class* EngineHost::loadClassResource(std::uint32_t id) {
    if (id == 0) return nullptr;
    ResourceRef ref;
    ResourceNode* node = ref.bindTyped(id, U_TGAME);
    if (!node) return nullptr;
    // An unloaded node gets its detail request before the payload is fetched below.
    if (!node->isLoaded()) node->setRequestedDetail(1.0f);
    GameTypePayload* type = gameTypePayloadOf(node, kUseLoadNow);
    return type ? type->scriptClass : nullptr;
}

// A failed registration becomes 0xFFFF, an index packAvailable refuses, so the result can be
// handed on untested.
int EngineHost::registerPack(const char* packFileName) {
    int index = resourceEngine().registerPack(packFileName);
    return index < 0 ? 0xFFFF : index;
}

bool EngineHost::packAvailable(int packIndex) {
    if (packIndex < 0 || packIndex >= 0xFFFF) return false;
    // The pack index is the upper half of an id: index 3 asks about id 0x30000.
    return resourceEngine().packOf(static_cast<std::uint32_t>(packIndex) << 16) != nullptr;
}

std::uint32_t EngineHost::searchRoot() {
    if (world_ && world_->rootGameType().id()) return world_->rootGameType().id();
    // A VM without a started world (tools, tests of the VM over packs) searches the same node.
    return resourceEngine().idOf("system.rpk", kRootGameTypeLocal);
}

std::uint32_t EngineHost::findChild(std::uint32_t nodeId, const char* name) {
    if (!nodeId || !name) return 0;
    ResourceNode* node = resourceEngine().getNode(nodeId, 0);
    if (!node) return 0;
    for (ResourceNode* child = node->firstChild(); child; child = child->nextSibling())
        if (child->alias && strCompare(child->alias, name, true) == 0) return child->id;
    return 0;
}

void EngineHost::markRoots(JVM& vm) {
    if (!world_) return;
    for (const ResourceRef* ref : {&world_->config(), &world_->rootObject(), &world_->gameInit()}) {
        ResourceNode* node = ref->node();
        // An unbound reference, or one to another node type, adds no root.
        if (!node || node->type != U_IGAME) continue;
        auto* payload = dynamic_cast<GameInstancePayload*>(node->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f));
        if (payload && payload->scriptObject) vm.markRoot(payload->scriptObject);
    }
}

void EngineHost::flushPendingRemovals() {
    if (world_) world_->processPending();
}
