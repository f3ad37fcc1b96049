// The operations of game-object handles: position, velocity and orientation through the object's
// answers, its ground, its parent, its place in the spatial tree, its re-creation, its network id,
// and the commands a camera handle sends.
#include "framework/handles/handle_ops.h"

#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/objects/gametype.h"
#include "framework/world/event_param.h"
#include "framework/world/game_world.h"
#include "framework/world/replication.h"
#include "runtime/core/error.h"
#include "runtime/core/format.h"

namespace {

// The query number fixes what the answer pointer must point to: a ResourceRef for 1, a Vector3 for
// 2 and 3. Passing the wrong type would go unnoticed by the calls here.
constexpr int kQueryOrientation = 1;
constexpr int kQueryPosition = 2;
constexpr int kQueryVelocity = 3;
constexpr std::uint32_t kUseNoUpdate = 0xA0000000u;

// Gives null for an unbound handle, for a node that is no game instance and for a payload of
// another class. The node type is tested first, so other nodes are not fetched.
GameInstancePayload* objectPayload(const ResourceRef& object) {
    ResourceNode* node = object.node();
    if (!node || node->type != U_IGAME) return nullptr;
    return dynamic_cast<GameInstancePayload*>(node->fetch(kUseNoUpdate, 1.0f, 0.0f, 0.0f));
}

// Takes a null payload, so the result of objectPayload can be passed straight in. A non-null
// result implies a non-null payload, which setParent and reCreate rely on when they test only the
// type.
Gametype* nativeTypeOf(GameInstancePayload* payload) {
    GameTypePayload* type = payload ? gameTypePayloadOf(payload->gameType.node(), kUseLoadNow) : nullptr;
    return type ? type->nativeType : nullptr;
}

ResourceNode* groundOf(ResourceNode* node) {
    InstanceNode* instance = node ? node->asInstance() : nullptr;
    return instance ? instance->owner.node() : nullptr;
}

void sendText(const ResourceRef& object, const char* text) {
    gameWorld().sendEvent(object, ResourceRef(), 16, EventParam::ofText(text), nullptr);
}

}  // namespace

int GameRef::getPos(const ResourceRef& object, Vector3* out) {
    if (!object.node()) return 0;
    if (gameWorld().getInfo(object, kQueryPosition, out)) return 1;
    out->zero();
    // A node that is no instance has no bound to read; it reports the zero set above and still
    // returns 1.
    if (InstanceNode* instance = object.node()->asInstance())
        out->set(instance->bound.v[0], instance->bound.v[1], instance->bound.v[2]);
    return 1;
}

int GameRef::getVel(const ResourceRef& object, Vector3* out) {
    if (object.node() && gameWorld().getInfo(object, kQueryVelocity, out)) return 1;
    // Zeroed after the failed query, so the caller gets a defined vector even for an unbound
    // handle.
    out->zero();
    return 0;
}

int GameRef::getOri(const ResourceRef& object, Ypr* out) {
    if (!object.node()) return 0;
    ResourceRef instance;
    // The answer is a reference to a physics instance, not a rotation; the rotation is then read
    // from that instance's body.
    if (!gameWorld().getInfo(object, kQueryOrientation, &instance)) return 0;
    if (!instance.node() || instance.node()->type != U_IPHYSICS) return 0;
    Vector3 position, velocity;
    Matrix34 rotation;
    if (!gameWorld().physics().bodyState(instance, &position, &velocity, &rotation)) {
        instance.destroy();
        return 0;
    }
    // out is written only here, after the last test, so a caller can preset a fallback and ignore
    // a result of 0.
    out->fromMatrix(rotation);
    return 1;
}

std::uint32_t GameRef::getGround(const ResourceRef& object, ResourceRef* out) {
    ResourceNode* ground = groundOf(object.node());
    if (out) out->set(ground);
    return ground ? ground->id : 0;
}

// The steps are ordered: the old and new grounds are compared while the node still has its old
// owner, then the node moves, then owners are worked out from the new parent. Comparing after the
// move would miss a change of ground.
int GameRef::setParent(const ResourceRef& object, const ResourceRef& newParent) {
    ResourceNode* node = object.node();
    ResourceNode* parent = newParent.node();
    if (!node || !parent) return 0;
    if (node->parent() && node->parent()->id == parent->id) return 1;

    ResourceNode* ground = groundOf(parent);
    // Moving between two parents on the same ground keeps the attachments; only a change of ground
    // clears them.
    if (groundOf(node) != ground) node->clearAttachmentsRecursive();
    if (ground) ground->flags |= RIF_ADDEDTOMESH;

    switch (node->type) {
    case U_IGAME: {
        GameInstancePayload* payload = objectPayload(object);
        Gametype* type = nativeTypeOf(payload);
        if (type && payload->nativeInstance) {
            // The native type does the whole move itself, owners included, so the steps of the
            // branch below are not repeated for it.
            type->reparent(payload->nativeInstance, newParent);
        } else if (node->moveUnder(parent)) {
            // A script-only object moves as the base type moves a native one.
            node->computeOwner(parent);
            node->updateOwners();
        }
        // Runs after either branch, once the node is in its new place; physics and render
        // instances below skip it.
        if (gameObjectHooks().addToBroadPhase) gameObjectHooks().addToBroadPhase(object);
        return 1;
    }
    case U_IPHYSICS:
    case U_IRENDER:
        if (node->moveUnder(parent)) {
            node->computeOwner(parent);
            node->updateOwners();
        }
        return 1;
    default:
        return 0;
    }
}

void GameRef::updateSpatial(const ResourceRef& object) {
    if (object.node() && gameObjectHooks().fitIntoSceneTree) gameObjectHooks().fitIntoSceneTree(object.node());
}

int GameRef::reCreate(const ResourceRef& object, EventArgs* args) {
    GameInstancePayload* payload = objectPayload(object);
    Gametype* type = nativeTypeOf(payload);
    // A script-only object has no native instance to re-create and gives 0.
    if (!type || !payload->nativeInstance) return 0;
    type->reCreate(payload->nativeInstance, args);
    return 1;
}

void GameRef::getNetworkId(const ResourceRef& object, std::uint32_t* peerKey, std::int32_t* nodeId) {
    GameInstancePayload* payload = objectPayload(object);
    // Called even without a payload, with a null instance, so both outputs are left to
    // networkIdOf.
    networkIdOf(payload ? payload->nativeInstance : nullptr, peerKey, nodeId);
}

// One call can send up to three events, in the order look, move, zoom. Each text is sent before
// the shared buffer is filled again. A second move point without a first is ignored.
void CameraRef::command(const ResourceRef& object, const ResourceRef& camera, const Vector3* look, const Vector3* move,
                        float moveTime, const Vector3* move2, float zoom, float lookTime) {
    if (!object.node()) return;
    char text[kMessageSize];
    if (look) {
        formatText(text, "look 0x%x %f,%f,%f 0,0,-1 %f", camera.id(), look->x, look->y, look->z, lookTime);
        sendText(object, text);
    }
    if (move && move2) {
        // The move time stands between the two points, so the text for one point is a prefix of
        // this form.
        formatText(text, "move 0x%x %f,%f,%f %f %f,%f,%f", camera.id(), move->x, move->y, move->z, moveTime, move2->x,
                   move2->y, move2->z);
        sendText(object, text);
    } else if (move) {
        formatText(text, "move 0x%x %f,%f,%f %f", camera.id(), move->x, move->y, move->z, moveTime);
        sendText(object, text);
    }
    // A zoom of 0 or less means no zoom event.
    if (zoom > 0.0f) {
        formatText(text, "zoom %f", zoom);
        sendText(object, text);
    }
}
