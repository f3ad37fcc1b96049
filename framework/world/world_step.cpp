// The simulation step, the per-object calls and the lists that ask for them, the removal queues
// and the listener slots.
#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/objects/gametype.h"
#include "framework/objects/script_calls.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "resources/resource_node.h"
#include "runtime/core/timer.h"
#include "vm/jvm.h"

#include <algorithm>

// Steps too short to simulate add up until they reach the minimum: two calls of 0.00006 s give 0
// and then one step of 0.00012 s. Objects drive before the time moves on, so during their calls
// time() still reads the start of the step.
int BodilessPhysics::step(float dt) {
    pending_ += dt;
    if (pending_ < kMinStep) return 0;
    float h = pending_;
    pending_ = 0.0f;
    gameWorld().driveAll(h);
    time_ += h;
    return 1;
}

void GameWorld::simulate() {
    // Uses the length of the previous frame. Whatever exceeds maxStep is dropped, so after a stall
    // simulated time falls behind real time instead of leaping.
    float dt = std::min(frameTime * timeScale_, maxStep);

    controlAccumulator += dt;
    if (controlAccumulator > kControlThreshold) {
        // Objects receive all the time gathered since the last control pass, not just this frame's
        // share, so short frames lose nothing.
        passOver(controlList, controlCount, [this](ObjectRefNode* entry) { controlObject(controlAccumulator, entry->ref); });
        controlAccumulator = 0.0f;
    }

    stopwatchStart(0);
    double stepStart = now();
    float simulated = 0.0f;
    float h = physics_->maxStep();
    if (!quit) {
        physics_->markNewFrame();
        while (dt > 0.0f && !quit) {
            // A remainder between one and two sub-steps is halved, which avoids a tiny last step.
            // With h 0.02 and dt 0.05 the steps are 0.02, 0.015 and 0.015.
            float step = dt < h ? dt : (dt - h > h ? h : dt * 0.5f);
            if (!physics_->step(step)) break;
            dt -= step;
            simulated += step;
            // Timers go after each sub-step, so they see the time it has just reached, and
            // removals their handlers queue are carried out before the next sub-step.
            fireTimers();
            processPending();
        }
    }
    // The loop handles removals only after a completed sub-step; a frame without one, such as a
    // paused frame with dt 0, still has to empty the queues.
    if (simulated <= 0.0f) processPending();
    if (simulated > 0.0f) {
        float& cost = physics_->cost();
        float spent = static_cast<float>(now() - stepStart) / simulated;
        // Real time per simulated second, moved a tenth of the way to the new sample. The guard
        // above keeps the division away from zero.
        cost += (spent - cost) * 0.1f;
    }
    followListenerBodies();
}

// ---- Per-object calls ----

void GameWorld::callObject(int kind, float dt, const ResourceRef& object) {
    // Holds a reference of its own, because the called object may take itself off a list, which
    // releases the entry's reference that was passed in.
    ResourceRef self;
    self.set(object.node());
    ResourceNode* node = self.node();
    if (!node) return;
    std::uint32_t flags = node->flags;
    // The node is not marked updateable while its own code runs. The saved flags are merged back
    // at the end, so bits set during the call survive, and only if the node still exists.
    node->flags &= ~RIF_UPDATEABLE;
    auto* payload = node->type == U_IGAME
                        ? dynamic_cast<GameInstancePayload*>(node->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f))
                        : nullptr;
    if (payload && payload->nativeInstance) {
        GameTypePayload* type = gameTypePayloadOf(payload->gameType.node(), kUseLoadNow);
        if (type && type->nativeType) {
            Gametype* native = type->nativeType;
            if (kind == kWantsControl) native->control(payload->nativeInstance, dt);
            else if (kind == kWantsDrive) native->drive(payload->nativeInstance, dt);
            else native->animate(payload->nativeInstance, dt);
        }
    } else if (payload && payload->scriptObject) {
        // Of the three script calls only control is given the time step.
        if (kind == kWantsControl) callObjectScript(payload, "control", ScriptArg::ofFloat(dt));
        else if (kind == kWantsDrive) callObjectScript(payload, "drive");
        else callObjectScript(payload, "animate");
    }
    if (self.node()) node->flags |= flags;
}

void GameWorld::controlObject(float dt, const ResourceRef& object) { callObject(kWantsControl, dt, object); }
void GameWorld::driveObject(float dt, const ResourceRef& object) { callObject(kWantsDrive, dt, object); }

void GameWorld::driveAll(float dt) {
    passOver(driveList, driveCount, [this, dt](ObjectRefNode* entry) { driveObject(dt, entry->ref); });
}

void GameWorld::animateAll(float dt) {
    passOver(animateList, animateCount, [this, dt](ObjectRefNode* entry) {
        if (entry->ref.node() && entry->ref.node()->type == U_IGAME) callObject(kWantsAnimate, dt, entry->ref);
    });
}

// ---- The lists ----

List* GameWorld::listOf(int kind, int** count) {
    switch (kind) {
    case kWantsControl:
        *count = &controlCount;
        return &controlList;
    case kWantsDrive:
        *count = &driveCount;
        return &driveList;
    case kWantsAnimate:
        *count = &animateCount;
        return &animateList;
    default:
        return nullptr;
    }
}

void GameWorld::addObject(const ResourceRef& object) {
    const int kinds[3] = {kWantsControl, kWantsDrive, kWantsAnimate};
    int wants[3];
    // All three answers are collected before any list changes, so getInfo never runs with the
    // object only partly added.
    for (int i = 0; i < 3; ++i) wants[i] = getInfo(object, kinds[i], nullptr);
    for (int i = 0; i < 3; ++i)
        if (wants[i]) addToList(object, kinds[i]);
}

int GameWorld::addToList(const ResourceRef& object, int kind) {
    int* count = nullptr;
    List* list = listOf(kind, &count);
    if (!list) return 0;
    list->append(new ObjectRefNode(object.node()));
    return ++*count;
}

void GameWorld::removeFromList(const ResourceRef& object, int kind) {
    int* count = nullptr;
    List* list = listOf(kind, &count);
    // Released entries stay in the list without an id, so an object without one must not be
    // searched for.
    if (!list || !object.id()) return;
    for (ListLink* l = list->first(); l; l = l->next()) {
        auto* entry = static_cast<ObjectRefNode*>(l);
        if (entry->ref.id() != object.id()) continue;
        // The entry stays linked and counted, since this may run while a pass is walking the same
        // list. Only the first match is released: an object added twice has to be removed twice.
        entry->ref.release();
        return;
    }
}

// ---- Deferred removals ----

int GameWorld::queueUnload(const ResourceRef& object) {
    unloadQueue.append(new ObjectRefNode(object.node()));
    return ++unloadCount;
}

int GameWorld::queueDestroy(const ResourceRef& object) {
    destroyQueue.append(new ObjectRefNode(object.node()));
    return ++destroyCount;
}

void GameWorld::processPending() {
    const ResourceRef none;
    bool handled = true;
    // Handlers and deletions can queue further removals, so the queues are gone through again
    // until a whole round finds nothing.
    while (handled) {
        handled = false;
        for (List* queue : {&unloadQueue, &destroyQueue}) {
            int* count = queue == &unloadQueue ? &unloadCount : &destroyCount;
            while (ListLink* first = queue->first()) {
                auto* entry = static_cast<ObjectRefNode*>(first);
                handled = true;
                if (ResourceNode* node = entry->ref.node()) {
                    if (node->type == U_IGAME) routeEvent(entry->ref, none, kEventRemoved, EventParam(), nullptr);
                    // The handler of the removal event may have got rid of the node, so it is read
                    // again; the same holds after the unload, before the delete.
                    if ((node = entry->ref.node())) {
                        node->unload(kUnloadForced);
                        if (queue == &destroyQueue && entry->ref.node()) delete entry->ref.node();
                    }
                    entry->ref.release();
                }
                delete entry;
                --*count;
            }
        }
        while (ListLink* first = deferredDeletes.first()) {
            handled = true;
            delete first;
        }
    }
    if (vm_) vm_->flushDeleteList();
}

// ---- Listener slots ----

void GameWorld::attachListener(const ResourceRef& physicsInstance) {
    if (listenerCount >= kListenerSlots) return;
    for (int i = 0; i < listenerCount; ++i)
        if (listeners[i].ref.id() == physicsInstance.id()) return;
    listeners[listenerCount++].ref.set(physicsInstance.node());
}

// The last slot in use moves into slot i (its last known place with it) and the count goes down.
void GameWorld::dropListener(int i) {
    --listenerCount;
    ListenerSlot& last = listeners[listenerCount];
    ListenerSlot& slot = listeners[i];
    if (&slot != &last) {
        slot.ref.bind(last.ref.id());
        slot.position = last.position;
        slot.velocity = last.velocity;
        slot.rotation = last.rotation;
    }
    last.ref.release();
}

void GameWorld::detachListener(const ResourceRef& physicsInstance) {
    for (int i = 0; i < listenerCount; ++i)
        if (listeners[i].ref.id() == physicsInstance.id()) dropListener(i);
}

void GameWorld::followListenerBodies() {
    // Runs from the end because dropListener fills the gap with the last slot. Going down, that
    // slot has already been updated; going up, it would be passed over for this step.
    for (int i = listenerCount - 1; i >= 0; --i) {
        ListenerSlot& slot = listeners[i];
        if (slot.ref.id()) {
            physics_->bodyState(slot.ref, &slot.position, &slot.velocity, &slot.rotation);
        } else {
            dropListener(i);
        }
    }
}
