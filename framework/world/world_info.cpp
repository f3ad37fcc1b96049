// GameWorld::getInfo: the one dispatcher of queries to game objects and game types.
//
// A query answered by nobody is 0. A node that is neither a game object nor a game type, or a game
// object with a native record whose game type cannot be had, also answers 0: such a query was not
// answered, and out was not written.
#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/objects/gametype.h"
#include "framework/objects/script_calls.h"
#include "framework/world/game_world.h"
#include "resources/resource_node.h"

int GameWorld::getInfo(const ResourceRef& object, int code, void* out) {
    ResourceNode* node = object.node();
    if (!node) return 0;
    if (node->type == U_IGAME) {
        auto* payload = dynamic_cast<GameInstancePayload*>(node->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f));
        if (!payload) return 0;
        if (payload->nativeInstance) {
            GameTypePayload* type = gameTypePayloadOf(payload->gameType.node(), kUseLoadNow);
            if (!type || !type->nativeType) return 0;
            return type->nativeType->getInfo(payload->nativeInstance, code, out);
        }
        if (payload->scriptObject) return callObjectScript(payload, "getInfo", ScriptArg::ofInt(code));
        return 0;
    }
    if (node->type == U_TGAME) {
        GameTypePayload* type = gameTypePayloadOf(node, kUseLoadNow);
        return type && type->nativeType ? type->nativeType->getInfo(nullptr, code, out) : 0;
    }
    return 0;
}
