/*
 * Ties a walkway's registration to the life of a walk object. createInstance parses the creation
 * text and registers the area with the ground's manager, update activates it while it is close or
 * large enough on screen, and destroyInstance takes it back. The record keeps the manager as a
 * handle that is resolved again at each use, and a non-null walkway pointer is the sign that
 * registration succeeded.
 */
#include "world/pedestrians/walk_type.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/game_world.h"
#include "framework/world/replication.h"
#include "runtime/core/scan.h"
#include "world/pedestrians/pedestrian_manager.h"
#include "world/roads/road_type.h"

#include <cstring>
#include <new>

void registerWalkType(bool install) { setGametypeFactory("walk", install ? WalkType::create : nullptr); }

Gametype* WalkType::create(const char*, GameType*) { return new (std::nothrow) WalkType; }

InstanceData* WalkType::createInstance(const ResourceRef& owner, const char* params) {
    auto* walk = new (std::nothrow) WalkInstance;
    if (!walk) return nullptr;
    // Counted before the text is read: from here on each return hands the record back, so the
    // decrement in destroyInstance balances it.
    ++instanceCount;
    // Must come before the ground lookup, which starts from this reference.
    walk->ref.set(owner.node());
    if (loadCount == 0) load();

    const char* semicolon = params ? std::strchr(params, ';') : nullptr;
    if (!semicolon) return walk;
    // Ids of 0 or less are never registered: nothing would remove them.
    if (scanText(params, "%d;", &walk->walkwayId) < 1 || walk->walkwayId <= 0) {
        walk->walkwayId = 0;
        return walk;
    }
    ResourceRef ground;
    if (!GameRef::getGround(walk->ref, &ground)) return walk;
    const auto handle = static_cast<Handle>(gameWorld().getInfo(ground, 61, nullptr));
    PedestrianManager* pm = handles().get<PedestrianManager>(handle);
    if (!pm) return walk;
    // For "7;ABCD" the id is 7 and the manager gets "ABCD" to decode.
    walk->walkway = pm->registerWalkway(walk->walkwayId, semicolon + 1, walk->ref);
    if (!walk->walkway) return walk;
    walk->manager = handle;
    ResourceNode* node = walk->ref.node();
    if (!node) return walk;
    if (auto* payload = dynamic_cast<GameInstancePayload*>(node->fetch(0xA0000000u, 1.0f, 0.0f, 0.0f)))
        payload->payloadFlags |= kGameObjectQueueUpdates;
    // Reached only with a registered walkway, so a walk without one does not ask for updates here.
    node->flags |= RIF_UPDATEABLE;
    return walk;
}

int WalkType::destroyInstance(InstanceData* record, int) {
    auto* walk = static_cast<WalkInstance*>(record);
    if (!walk) return 1;
    if (walk->walkway && walk->walkwayId > 0)
        if (PedestrianManager* pm = handles().get<PedestrianManager>(walk->manager)) pm->removeWalkway(walk->walkwayId);
    walk->walkway = nullptr;
    unlinkNetRecord(walk);
    delete walk;
    --instanceCount;
    return 1;
}

void WalkType::update(InstanceData* record, float detail) {
    auto* walk = static_cast<WalkInstance*>(record);
    PedestrianManager* pm = PedestrianManager::current();
    if (!walk || !pm || !walk->walkway || walk->walkwayId <= 0 || !walk->ref.node()) return;
    // The walkway of another manager, or one removed since, is not this one's to touch.
    if (handles().get<PedestrianManager>(walk->manager) != pm || pm->walkway(walk->walkwayId) != walk->walkway) return;
    // Full detail passes at once, without the screen size test.
    if (detail == 1.0f || nearOrLargeOnScreen(walk->ref.node(), detail, 1.0f)) pm->activateWalkway(walk->walkway);
}

int WalkType::selectLod(InstanceData*, float*, float*, float) { return 0; }

int WalkType::getInfo(InstanceData*, int, void*) { return 0; }
