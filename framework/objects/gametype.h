// Native game-object types.
//
// A game type (the GameType resource node, framework/objects/game_type.h) may name a native type:
// an engine class that owns the instance records of its game objects and answers their per-frame
// calls, events and queries. Gametype is the base of all of them. It counts its live instances and
// hands every call a subclass does not override to the object's script object, so a subclass that
// overrides only getInfo still has control, drive and animate run by its script.
//
// The slots keep one order (the native types of the other subsystems override them by that
// order's meaning): destructor, load, destroy, createInstance, destroyInstance, update, selectLod,
// reCreate, reparent, two reserved, control, drive, animate, handleEvent, getInfo, postCreate,
// then the five replication operations.
//
// GametypeFactoryTable maps the fifteen native keywords to their factories. A keyword whose type
// is not part of this build yet has no factory; a game type naming it gets no native type, and the
// load logs that once per keyword.
#pragma once

#include "framework/world/event_param.h"
#include "resources/resource_ref.h"

#include <cstdint>

class DynamicNode;
class EventArgs;
class Gametype;
class GameType;
class GameInstancePayload;

// The link of an instance record into its replication node's list.
struct NetLink {
    DynamicNode* node = nullptr;
    NetLink* next = nullptr;
};

// The head of every native instance record.
struct InstanceData {
    ResourceRef ref;  // the game object's node
    std::uint32_t flags = 0;
    NetLink net;
};

class Gametype {
public:
    Gametype() = default;
    Gametype(const Gametype&) = delete;
    Gametype& operator=(const Gametype&) = delete;

    // Logs "Gametype destructor (ID %08X): still has %d instances" while instances remain.
    virtual ~Gametype();
    // Reads the type's definition data; called after the factory when the game type loads to a
    // detail above 0.9 [nothing].
    virtual void load();
    // The game type unloads [logs "Gametype destroy (ID %08X): still has %d instances" while
    // instances remain].
    virtual void destroy();
    // The instance record of a new game object [an InstanceData bound to owner's node].
    virtual InstanceData* createInstance(const ResourceRef& owner, const char* params);
    // Frees a record made by createInstance; 0 keeps the game object loaded [1]. flags are the
    // game object's unload flags.
    virtual int destroyInstance(InstanceData* record, int flags);
    // [The script's "update()".]
    virtual void update(InstanceData* record, float detail);
    // Sets the object's update range for detail; [0, nothing set].
    virtual int selectLod(InstanceData* record, float* low, float* high, float detail);
    // Moves or resets the object from an event's arguments [the script's "reCreate()"].
    virtual void reCreate(InstanceData* record, EventArgs* args);
    // Moves the object's node under another parent [relinks it at the head of the new parent's
    // children and recomputes the owners].
    virtual void reparent(InstanceData* record, const ResourceRef& newParent);
    virtual void reserved9(void* a, void* b, void* c);
    virtual void reserved10(void* a, void* b, void* c);
    // [The script's "control(float)".]
    virtual void control(InstanceData* record, float dt);
    // [The script's "drive()".]
    virtual void drive(InstanceData* record, float dt);
    // [The script's "animate()".]
    virtual void animate(InstanceData* record, float dt);
    // Non-zero when the event is handled; code is the event's kind [delivered to the script
    // object; 1 whenever the object's payload can be had].
    virtual int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param);
    // Answers a query; record is null for a query about the type itself [the script's
    // "getInfo(int)", or 0].
    virtual int getInfo(InstanceData* record, int code, void* out);
    // Runs once after the new object was filed in the world's lists [nothing].
    virtual void postCreate(InstanceData* record);
    // Replication [nothing].
    virtual void writeNetState(void* state);
    virtual void createRemote(void* a, void* b);
    virtual void attachNetNode(InstanceData* record, void* netNode);
    virtual void detachNetNode(InstanceData* record);
    virtual void readNetState(void* state);

    // The GameType node that made this type; bound by that node right after the factory.
    ResourceRef typeRef;
    int instanceCount = 0;

protected:
    // The payload of the record's game object, fetched with useFlags; null when it cannot be had.
    static GameInstancePayload* payloadOf(InstanceData* record, std::uint32_t useFlags);
};

// Makes a native type. definition names the type's definition data ("- <address> <length>" of a
// block the factory then owns, see GameType), or is empty when there is none.
using GametypeFactory = Gametype* (*)(const char* definition, GameType* node);

struct GametypeFactoryEntry {
    const char* keyword;
    GametypeFactory factory;
};

inline constexpr int kGametypeFactories = 15;

// The fifteen keywords in table order, with the factories installed so far.
extern GametypeFactoryEntry GametypeFactoryTable[kGametypeFactories];

// The entry whose keyword equals keyword without regard to ASCII case, first match in table order;
// null when none does.
GametypeFactoryEntry* findGametypeFactory(const char* keyword);
// Installs (or with null removes) the factory of one of the fifteen keywords; false for a keyword
// not in the table. The subsystem of each native type installs its own.
bool setGametypeFactory(const char* keyword, GametypeFactory factory);

// What the out argument of a query holds. Engine callers hand the record the query asks for (a
// reference to bind, a vector, a text); a script's GameRef.getInfo hands its int or its text
// whatever the query, so a native type writes through out, or reads it as another kind, only when
// an engine caller gave it.
enum class QueryArgument : std::uint8_t { Engine, ScriptInt, ScriptText };
QueryArgument queryArgumentOf(const void* out);
// Marks out as a script's argument of that kind while the scope lives (scopes nest).
class ScriptQueryScope {
public:
    ScriptQueryScope(const void* out, QueryArgument kind);
    ScriptQueryScope(const ScriptQueryScope&) = delete;
    ScriptQueryScope& operator=(const ScriptQueryScope&) = delete;
    ~ScriptQueryScope();

private:
    friend QueryArgument queryArgumentOf(const void* out);

    const void* out_;
    QueryArgument kind_;
    ScriptQueryScope* outer_;
};

// Calls on the native type of a record's game object: record → its node (0xA0000000) → the node's
// GameType node (0x80000000) → the type. 0 or nothing when a step fails.
// GameRef gathers the engine's operations on a reference bound to a game object; the events, timers
// and handle operations add theirs in their own headers.
namespace GameRef {
int typeGetInfo(InstanceData* record, int code, void* out);
void attachNetNode(InstanceData* record, void* netNode);
void detachNetNode(InstanceData* record);
}  // namespace GameRef
