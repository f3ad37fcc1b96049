// Game-object nodes: building (from a pack or at run time), detail, updates, unloading and death.
//
// Building. The native type's createInstance makes the instance record; the type's script class
// makes the script object, pinned while the node holds it, and its constructor "<init>(I)" with
// the node's id runs on a "THRD-CREATE" thread to its end (unless it blocks) before the build
// returns. Then the game world files the object and the native type's postCreate runs. A node is
// built once: a later load of a built node changes nothing.
//
// Peers. Every built script object gets its peer (giveScriptPeer), pack objects and run-time ones
// alike, before its constructor runs: a heap ResourceRef bound to the node, whose handle
// (ResourceRef::kHandleKind, never an address) goes into the object's int "ptr". The peer belongs to the script object from then on and outlives the node:
// after the node dies the script sees an unbound handle (id 0), as with every other ResourceRef
// whose node died. It is freed where every script handle's peer is, by ResourceRef.deleteNative.
//
// Unloading, in order: render records; an unforced unload of a run-time object only touches it;
// the child game objects, any of which can refuse and so keep this one; the native record (its
// type can refuse too, keeping the object whole) and the script object (unpinned); references and
// notifications; the children this object made; the collision mesh, polygons and parameters.
#include "framework/objects/game_object.h"

#include "framework/objects/game_object_local.h"
#include "framework/objects/game_type.h"
#include "framework/objects/gametype.h"
#include "resources/resource_engine.h"
#include "resources/runtime_nodes.h"
#include "runtime/core/error.h"
#include "runtime/core/handle_kinds.h"
#include "runtime/core/memory.h"
#include "vm/classes/class.h"
#include "vm/jvm.h"
#include "vm/objects/field_api.h"
#include "vm/objects/instance.h"
#include "vm/objects/value.h"
#include "vm/run/thread.h"

#include <algorithm>
#include <new>

static_assert(sizeof(GameInstanceNode) <= GameInstancePool::kCellSize,
              "a game-object node must fit a cell of the GameInstancePool");

namespace {

const char* const kDefaultAlias = "_gameinst";

ResourceNode* makeGameInstanceNode(const ResourceDescriptor& desc, const BoundVolume* bound, int extra) {
    return new (std::nothrow) GameInstanceNode(desc, bound, extra);
}

// A parent that is not loaded loads at once (game objects keep their own requested detail).
void loadParent(ResourceNode* node) {
    ResourceNode* up = node->parent();
    if (up && !up->isLoaded()) up->fetch(0, 1.0f, 0.0f, 0.0f);
}

// Runs "<init>(I)" with the node's id on a "THRD-CREATE" thread; the thread is run at once when
// the constructor is script code, and deleted here unless the constructor blocked (it then goes
// on under the scheduler, which deletes it when it ends).
void runConstructor(Instance* object, std::uint32_t nodeId) {
    JVM* vm = object->jvm();
    Thread* thread = new Thread(vm, 10, 0, "THRD-CREATE");
    thread->push(new Value(TypeRef(vm->typeInt()), Value::rawOf(static_cast<std::int32_t>(nodeId))));
    thread->push(new Value(TypeRef(vm->typeInt()), Value::rawOf(static_cast<std::int32_t>(1))));
    int completed = object->callMethodByName(thread, "<init>");
    if (completed == 0) thread->run(0.0f);
    if (completed != 0 || thread->is(kThreadFinished)) {
        thread->kill();
        delete thread;
    }
}

Instance* makeScriptObject(Class* cls) {
    Instance* object = cls->newInstance();
    // Pinned objects are never swept: the node holds this one by its address.
    object->pin();
    return object;
}

void fatalNoConstructor(const char* format, const char* formatNoAlias, std::uint32_t typeId, ResourceNode* typeNode) {
    if (typeNode && typeNode->alias) {
        fatalError(format, typeId, typeNode->alias);
    } else {
        fatalError(formatNoAlias, typeId);
    }
}

// Whether ref holds an id whose node is missing or is not a GameType (fatal for the creators).
bool isWrongGameType(const ResourceRef& type) {
    if (type.id() == 0) return false;
    ResourceNode* node = type.node();
    if (node && node->type == U_TGAME) return false;
    fatalError("create: Wrong GameType! %s:0x%08X", resourceEngine().packNameOf(type.id()), type.id());
    return true;
}

// Steps shared by both creators: a run-time node under parent (its node, else its id; id 0: the
// root), counted, unreproducable, loaded with detail 1.0 and bound to its type node.
GameInstanceNode* makeRuntimeNode(const ResourceRef& parent, const ResourceRef& gameType, const char* name) {
    ResourceEngine& engine = resourceEngine();
    ResourceNode* made = createRuntimeNode(parent, U_IGAME, RIF_INSTANCE | RIF_OBJECT, name ? name : kDefaultAlias, nullptr, 0);
    if (!made) return nullptr;
    auto* node = dynamic_cast<GameInstanceNode*>(made);
    if (!node) {
        // The node kind of type 1 is not this one (registerGameObjectNodes was not called).
        logError("Game object %08X: type 1 is not made as a game object", made->id);
        delete made;
        return nullptr;
    }
    loadParent(node);
    ++engine.liveGameObjects;
    node->flags |= RIF_UNREPRODUCABLE;
    node->setLoaded(1);
    node->detail = 1.0f;
    node->payload.gameType.set(gameType.node());
    return node;
}

// Filing with the game world, postCreate, and the physics scene's entries (steps of both creators).
void finishRuntimeNode(GameInstanceNode* node, const ResourceRef& self, Gametype* nativeType) {
    GameObjectHooks& hooks = gameObjectHooks();
    if (hooks.addObject) hooks.addObject(self);
    if (nativeType && self.node()) nativeType->postCreate(node->payload.nativeInstance);
    if (!self.node()) return;
    node->setLoaded(1);
    node->detail = 1.0f;
    if (hooks.fitIntoSceneTree) hooks.fitIntoSceneTree(node);
    if (hooks.addToBroadPhase && self.node()) hooks.addToBroadPhase(self);
}

// A run-time object takes its type's lod values and its native record; false when the node died
// meanwhile.
bool startInstance(GameInstanceNode* node, GameTypePayload* type, const ResourceRef& self, const char* params) {
    node->lodAmplitude = type->lodAmplitude;
    node->lodBias = type->lodBias;
    if (type->nativeType) node->payload.nativeInstance = type->nativeType->createInstance(self, params);
    return self.node() != nullptr;
}

}  // namespace

void giveScriptPeer(Instance* object, ResourceNode* node) {
    if (!object || vm_check_field(object, "ptr", "I") != 1) return;
    ResourceRef* peer = new ResourceRef;
    peer->set(node);
    Handle handle = handles().add(peer, ResourceRef::kHandleKind);
    if (!handle) {
        delete peer;
        logError("Game object %08X: no handle left for a script object's peer", node ? node->id : 0u);
        return;
    }
    vm_set_int_field(object, "ptr", static_cast<std::int32_t>(handle));
}

GameObjectHooks& gameObjectHooks() {
    static GameObjectHooks hooks;
    return hooks;
}

void registerGameObjectNodes() { resourceEngine().setNodeMaker(U_IGAME, makeGameInstanceNode); }

void releaseCollisionMesh(GameInstancePayload& payload) {
    if (payload.faces) {
        void (*release)(void*) = gameObjectHooks().releaseFaceShape;
        for (int i = 0; i < payload.faceCount; ++i) {
            if (payload.faces[i].shape && release) release(payload.faces[i].shape);
            payload.faces[i].shape = nullptr;
        }
    }
    delete[] payload.faces;
    payload.faces = nullptr;
    payload.faceCount = 0;
    delete[] payload.vertices;
    payload.vertices = nullptr;
    payload.vertexCount = 0;
}

// ---- Node ----

GameInstanceNode::GameInstanceNode(const ResourceDescriptor& desc, const BoundVolume* bound, int extra)
    : PooledInstanceNode(desc, bound, extra) {
    payload.nodeId = desc.id;
}

GameInstanceNode::~GameInstanceNode() {
    unload(kUnloadForced);
    // A native type that refused even the forced unload keeps its record (it is its own); what
    // this node owns goes regardless.
    if (isLoaded()) --resourceEngine().liveGameObjects;
    if (payload.scriptObject && gameVm()) payload.scriptObject->unpin();
    payload.scriptObject = nullptr;
    payload.nativeInstance = nullptr;
    releaseCollisionMesh(payload);
    memFree(payload.polygons);
    payload.polygons = nullptr;
    memFree(payload.params);
    payload.params = nullptr;
    if (payload.notifications && gameObjectHooks().deleteNotifications)
        gameObjectHooks().deleteNotifications(payload.notifications);
    payload.notifications = nullptr;
    payload.gameType.release();
    payload.collisionOwner.release();
}

NodePayload* GameInstanceNode::getPayload(float) { return &payload; }

void GameInstanceNode::setRequestedDetail(float value) {
    value = value * lodAmplitude + lodBias;
    requestedDetail = stampIsOld(requestStamp) ? value : std::max(requestedDetail, value);
    requestStamp = frameCounter;
}

void GameInstanceNode::setKeepDetail(float value) {
    value = value * lodAmplitude + lodBias;
    keepDetail = stampIsOld(keepStamp) ? value : std::max(keepDetail, value);
    keepStamp = frameCounter;
}

int GameInstanceNode::request(float value, float b, float c) {
    if ((flags & RIF_INSTANTUPDATE) || (b == 0.0f && c == 0.0f)) {
        update(value, nullptr);
        return 0;
    }
    if (flags & RIF_IN_UPDATE_QUEUE) return 0;
    if ((payload.payloadFlags & kGameObjectQueueUpdates) || value < payload.updateLow || value > payload.updateHigh) {
        if (value > 0.0f) setRequestedDetail(value);
        return 1;
    }
    return 0;
}

int GameInstanceNode::update(float, RefreshList*) {
    if (requestStamp == frameCounter) return 0;
    ResourceRef self;
    self.set(this);
    float value = keepDetail;
    if (GameTypePayload* type = gameTypePayloadOf(payload.gameType.node(), 0)) {
        if (type->nativeType && payload.nativeInstance) {
            type->nativeType->update(payload.nativeInstance, value);
            if (self.node() && payload.nativeInstance && (value < payload.updateLow || value > payload.updateHigh))
                type->nativeType->selectLod(payload.nativeInstance, &payload.updateLow, &payload.updateHigh, value);
        } else if (!type->nativeType && !type->scriptClass) {
            fatalError("unload: Undefined GameType Update method!");
        }
    }
    if (self.node()) requestStamp = frameCounter;
    return 1;
}

float GameInstanceNode::load(void* data, float) {
    loadParent(this);
    if (!isLoaded() && !data && dataLength > 0) {
        // The block could not be read: like every node kind, not asked to load again.
        state |= kNodeLoadFailed;
        return 0.0f;
    }
    if (!isLoaded()) {
        parse(&payload, this, static_cast<const std::uint8_t*>(data), data ? dataLength : 0);
        if (!payload.collisionOwner.node()) {
            if (auto* up = dynamic_cast<GameInstanceNode*>(parent()))
                payload.collisionOwner.set(up->payload.collisionOwner.node());
        }
        if (!isLoaded()) return detail;
    }
    if (payload.nativeInstance || payload.scriptObject) return 1.0f;
    if (payload.gameType.id() != 0) {
        ResourceNode* typeNode = payload.gameType.node();
        GameTypePayload* type = gameTypePayloadOf(typeNode, kUseLoadNow);
        if (!type) return detail;
        setLoaded(1);
        detail = 1.0f;
        lodAmplitude = type->lodAmplitude;
        lodBias = type->lodBias;
        ResourceRef self;
        self.set(this);
        Gametype* nativeType = type->nativeType;
        if (nativeType) {
            payload.nativeInstance = nativeType->createInstance(self, payload.params);
            memFree(payload.params);
            payload.params = nullptr;
            if (!self.node()) return 0.0f;
        }
        if (type->scriptClass) {
            payload.scriptObject = makeScriptObject(type->scriptClass);
            // Scripts reach a pack object by its handle as they reach a run-time one.
            giveScriptPeer(payload.scriptObject, this);
            runConstructor(payload.scriptObject, id);
            if (!self.node()) return 0.0f;
        }
        if (!payload.nativeInstance && !payload.scriptObject) {
            fatalNoConstructor("load: Undefined GameType Constructor! %08X (%s)", "load: Undefined GameType Constructor! %08X",
                               payload.gameType.id(), payload.gameType.node());
            return detail;
        }
        if (gameObjectHooks().addObject) gameObjectHooks().addObject(self);
        if (nativeType && self.node()) nativeType->postCreate(payload.nativeInstance);
        if (!self.node()) return 0.0f;
        loadPackChildren(this);
        if (!self.node()) return 0.0f;
    }
    return 1.0f;
}

int GameInstanceNode::unload(int unloadFlags) {
    ResourceEngine& engine = resourceEngine();
    bool forced = (unloadFlags & kUnloadForced) != 0;
    clearAttachments();
    if (!forced && (flags & RIF_UNREPRODUCABLE)) {
        if (lastUse != frameCounter) engine.touch(this);
        return 1;
    }

    bool refused = false;
    for (ResourceNode* child = firstChild(); child; child = child->nextSibling()) {
        if (child->type != U_IGAME || !child->unload(unloadFlags | kUnloadFromParent)) continue;
        refused = true;
        if (lastUse != frameCounter) engine.touch(this);
    }
    if (refused) return 1;
    if (!isLoaded()) return 0;

    ResourceNode* typeNode = payload.gameType.node();
    if (GameTypePayload* type = gameTypePayloadOf(typeNode, 0)) {
        if (payload.nativeInstance && type->nativeType) {
            if (!type->nativeType->destroyInstance(payload.nativeInstance, unloadFlags)) return 1;
            payload.nativeInstance = nullptr;
        }
        if (!type->nativeType && !type->scriptClass)
            fatalNoConstructor("unload: Undefined GameType Destructor! %08X (%s)",
                               "unload: Undefined GameType Destructor! %08X", payload.gameType.id(), typeNode);
    }
    // Without a VM its objects are gone with it.
    if (payload.scriptObject && gameVm()) payload.scriptObject->unpin();
    payload.scriptObject = nullptr;

    payload.gameType.release();
    payload.collisionOwner.release();
    if (payload.notifications && gameObjectHooks().deleteNotifications)
        gameObjectHooks().deleteNotifications(payload.notifications);
    payload.notifications = nullptr;

    // The children this object made: its pack's (the next load embeds them again) and run-time
    // ones. A child of its pack that the pack's own table made is not remade by a load, so only a
    // forced unload (the object goes for good) takes it.
    std::uint32_t ownPack = packIndexOf(id);
    ResourceNode* next = nullptr;
    for (ResourceNode* child = firstChild(); child; child = next) {
        next = child->nextSibling();
        bool runtime = isRuntimeId(child->id);
        bool mine = runtime ? (forced || !(child->flags & RIF_UNREPRODUCABLE))
                            : packIndexOf(child->id) == ownPack && (forced || (child->flags & RIF_REGISTEREDBYPARENT));
        if (mine) delete child;
    }

    releaseCollisionMesh(payload);
    memFree(payload.polygons);
    payload.polygons = nullptr;
    payload.polygonBytes = 0;
    payload.polygonCount = 0;
    memFree(payload.params);
    payload.params = nullptr;

    setLoaded(0);
    --engine.liveGameObjects;
    flags &= ~RIF_UNREPRODUCABLE;
    return 0;
}

// ---- Run-time creation ----

GameInstanceNode* createGameInstanceNode(const ResourceRef& parent, const ResourceRef& gameType, const char* params,
                                         const char* name) {
    if (isWrongGameType(gameType)) return nullptr;
    if (parent.id() == 0) return nullptr;
    GameInstanceNode* node = makeRuntimeNode(parent, gameType, name);
    if (!node || gameType.id() == 0) return node;

    ResourceNode* typeNode = gameType.node();
    GameTypePayload* type = gameTypePayloadOf(typeNode, kUseLoadNow);
    if (!type) return node;
    if (!type->nativeType && !type->scriptClass) {
        fatalNoConstructor("create: Undefined GameType Constructor! %08X (%s)", "create: Undefined GameType Constructor! %08X",
                           gameType.id(), typeNode);
        return node;
    }
    ResourceRef self;
    self.set(node);
    Gametype* nativeType = type->nativeType;
    if (!startInstance(node, type, self, params)) return nullptr;
    if (type->scriptClass) {
        Instance* object = makeScriptObject(type->scriptClass);
        node->payload.scriptObject = object;
        giveScriptPeer(object, node);
        runConstructor(object, node->id);
        if (!self.node()) return nullptr;
    }
    finishRuntimeNode(node, self, nativeType);
    return self.node() ? node : nullptr;
}

GameInstanceNode* createNativeGameInstanceNode(const ResourceRef& parent, const ResourceRef& gameType,
                                               Instance* scriptObject, const char* params, const char* name) {
    if (isWrongGameType(gameType)) return nullptr;
    if (gameType.id() == 0) return nullptr;
    GameInstanceNode* node = makeRuntimeNode(parent, gameType, name);
    if (!node) return nullptr;

    GameTypePayload* type = gameTypePayloadOf(gameType.node(), kUseLoadNow);
    if (!type) return node;
    ResourceRef self;
    self.set(node);
    Gametype* nativeType = type->nativeType;
    if (!startInstance(node, type, self, params)) return nullptr;
    if (scriptObject) {
        // Held by address from now on, as the objects the node makes itself are.
        scriptObject->pin();
        node->payload.scriptObject = scriptObject;
    }
    finishRuntimeNode(node, self, nativeType);
    return self.node() ? node : nullptr;
}
