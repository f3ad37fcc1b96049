/*
 * Supplies the behaviour a native object type has when it overrides nothing, plus the keyword
 * table through which factories are found and installed. Calls start from an instance record: its
 * ref leads to the game object's node, whose payload holds the script object, and the per-frame
 * and event slots hand the call to that script. The GameRef functions take one step more, from
 * payload to GameType node to native type, and call the slot there. createInstance and
 * destroyInstance keep instanceCount in balance, and destroy and the destructor log what is left
 * of it.
 */
#include "framework/objects/gametype.h"

#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/objects/script_calls.h"
#include "framework/world/events.h"
#include "framework/world/replication.h"
#include "resources/resource_node.h"
#include "runtime/core/error.h"
#include "runtime/core/strings.h"

GametypeFactoryEntry GametypeFactoryTable[kGametypeFactories] = {
    {"ground", nullptr}, {"camera", nullptr}, {"object", nullptr},  {"car", nullptr},     {"part", nullptr},
    {"trigger", nullptr}, {"player", nullptr}, {"button", nullptr}, {"cursor", nullptr},  {"bot", nullptr},
    {"road", nullptr},    {"walk", nullptr},   {"trlight", nullptr}, {"ped", nullptr},    {"building", nullptr},
};

GametypeFactoryEntry* findGametypeFactory(const char* keyword) {
    if (!keyword) return nullptr;
    for (GametypeFactoryEntry& e : GametypeFactoryTable)
        if (strCompare(e.keyword, keyword, true) == 0) return &e;
    return nullptr;
}

bool setGametypeFactory(const char* keyword, GametypeFactory factory) {
    GametypeFactoryEntry* e = findGametypeFactory(keyword);
    if (!e) return false;
    e->factory = factory;
    return true;
}

// ---- Queries from scripts ----

namespace {
// Head of a linked list of live query scopes that runs through outer_; null while no script query
// is in progress.
ScriptQueryScope* gInnermostQuery = nullptr;
}

// Scopes must end in the reverse order of their construction, since the destructor simply puts
// back the head that was current when this one began.
ScriptQueryScope::ScriptQueryScope(const void* out, QueryArgument kind) : out_(out), kind_(kind), outer_(gInnermostQuery) {
    gInnermostQuery = this;
}

ScriptQueryScope::~ScriptQueryScope() { gInnermostQuery = outer_; }

// Searches from the innermost scope outwards, so a nested scope that marks the same address again
// wins. A null or unmarked address counts as an engine argument.
QueryArgument queryArgumentOf(const void* out) {
    for (const ScriptQueryScope* s = gInnermostQuery; s && out; s = s->outer_)
        if (s->out_ == out) return s->kind_;
    return QueryArgument::Engine;
}

// ---- The base slots ----

Gametype::~Gametype() {
    if (instanceCount > 0)
        logError("Gametype destructor (ID %08X): still has %d instances", typeRef.id(), instanceCount);
}

void Gametype::load() {}

void Gametype::destroy() {
    if (instanceCount > 0) logError("Gametype destroy (ID %08X): still has %d instances", typeRef.id(), instanceCount);
}

InstanceData* Gametype::createInstance(const ResourceRef& owner, const char*) {
    InstanceData* record = new InstanceData;
    record->ref.set(owner.node());
    ++instanceCount;
    return record;
}

// A null record returns 1 too, so it does not keep the game object loaded. The record is unlinked
// before the delete because its NetLink lies inside it, and a replication list would otherwise
// point into freed memory.
int Gametype::destroyInstance(InstanceData* record, int) {
    if (!record) return 1;
    record->ref.release();
    --instanceCount;
    unlinkNetRecord(record);
    delete record;
    return 1;
}

// Null for a null record, an unbound ref, a node that is not a game object, or a failed fetch;
// dynamic_cast passes a null pointer through as null.
GameInstancePayload* Gametype::payloadOf(InstanceData* record, std::uint32_t useFlags) {
    ResourceNode* node = record ? record->ref.node() : nullptr;
    if (!node || node->type != U_IGAME) return nullptr;
    return dynamic_cast<GameInstancePayload*>(node->fetch(useFlags, 1.0f, 0.0f, 0.0f));
}

void Gametype::update(InstanceData* record, float) {
    if (GameInstancePayload* p = payloadOf(record, kUseLoadNow | kUseNoUpdate)) callObjectScript(p, "update");
}

int Gametype::selectLod(InstanceData*, float*, float*, float) { return 0; }

void Gametype::reCreate(InstanceData* record, EventArgs*) {
    if (GameInstancePayload* p = payloadOf(record, kUseLoadNow | kUseNoUpdate)) callObjectScript(p, "reCreate");
}

void Gametype::reparent(InstanceData* record, const ResourceRef& newParent) {
    ResourceNode* node = record ? record->ref.node() : nullptr;
    ResourceNode* parent = newParent.node();
    // Moving to the present parent is a no-op, so the node keeps its place among its siblings.
    if (!node || !parent || parent == node->parent()) return;
    if (!node->moveUnder(parent)) return;
    // Owners depend on the new position, so they are recomputed only after the move has succeeded.
    node->computeOwner(parent);
    node->updateOwners();
}

void Gametype::reserved9(void*, void*, void*) {}
void Gametype::reserved10(void*, void*, void*) {}

void Gametype::control(InstanceData* record, float dt) {
    if (GameInstancePayload* p = payloadOf(record, kUseLoadNow)) callObjectScript(p, "control", ScriptArg::ofFloat(dt));
}

void Gametype::drive(InstanceData* record, float) {
    if (GameInstancePayload* p = payloadOf(record, kUseLoadNow)) callObjectScript(p, "drive");
}

void Gametype::animate(InstanceData* record, float) {
    if (GameInstancePayload* p = payloadOf(record, kUseLoadNow)) callObjectScript(p, "animate");
}

int Gametype::handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) {
    GameInstancePayload* p = payloadOf(record, kUseLoadNow);
    if (!p) return 0;
    // An object without a script object still returns 1; only a missing payload gives 0.
    if (p->scriptObject) deliverScriptEvent(record->ref, sender, code, param, p, nullptr);
    return 1;
}

// Only the code reaches the script. The answer comes back as the return value, and out is left
// untouched.
int Gametype::getInfo(InstanceData* record, int code, void*) {
    GameInstancePayload* p = payloadOf(record, kUseLoadNow);
    if (!p || !p->scriptObject) return 0;
    return callObjectScript(p, "getInfo", ScriptArg::ofInt(code));
}

void Gametype::postCreate(InstanceData*) {}
void Gametype::writeNetState(void*) {}
void Gametype::createRemote(void*, void*) {}
void Gametype::attachNetNode(InstanceData*, void*) {}
void Gametype::detachNetNode(InstanceData*) {}
void Gametype::readNetState(void*) {}

// ---- Calls through a record's game object ----

namespace {

// Each step may fail and then gives null, which the callers turn into 0 or no call at all.
Gametype* nativeTypeOf(InstanceData* record) {
    ResourceNode* node = record ? record->ref.node() : nullptr;
    if (!node || node->type != U_IGAME) return nullptr;
    auto* object = dynamic_cast<GameInstancePayload*>(node->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f));
    GameTypePayload* type = object ? gameTypePayloadOf(object->gameType.node(), kUseLoadNow) : nullptr;
    return type ? type->nativeType : nullptr;
}

}  // namespace

int GameRef::typeGetInfo(InstanceData* record, int code, void* out) {
    Gametype* type = nativeTypeOf(record);
    return type ? type->getInfo(record, code, out) : 0;
}

void GameRef::attachNetNode(InstanceData* record, void* netNode) {
    if (Gametype* type = nativeTypeOf(record)) type->attachNetNode(record, netNode);
}

void GameRef::detachNetNode(InstanceData* record) {
    if (Gametype* type = nativeTypeOf(record)) type->detachNetNode(record);
}
