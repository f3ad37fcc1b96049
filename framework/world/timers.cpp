/*
 * Keeps the world's list of timed events and its count in step: an append raises the count, and
 * the pass in fireTimers lowers it when a spent timer is deleted. Releasing an object's timers
 * only clears their references, so the list stays whole even when an event handler asks for it in
 * the middle of a pass.
 */
#include "framework/world/timers.h"

#include "framework/world/events.h"
#include "resources/resource_node.h"

int GameRef::addTimer(const ResourceRef& object, float due, std::uint32_t code, const EventParam& param, const char* name) {
    if (!object.node()) return 0;
    auto* timer = new TimerEvent;
    timer->ref.set(object.node());
    timer->due = due;
    timer->code = code;
    timer->param.set(param);
    timer->name.set(name);
    GameWorld& world = gameWorld();
    world.timerList.append(timer);
    ++world.timerCount;
    return 1;
}

void GameRef::releaseTimers(const ResourceRef& object) {
    // Timers already released have no id either, so an unbound object must not be compared with
    // them.
    if (object.id() == 0) return;
    for (ListLink* l = gameWorld().timerList.first(); l; l = l->next()) {
        auto* timer = static_cast<TimerEvent*>(l);
        if (timer->ref.id() == object.id()) timer->ref.release();
    }
}

void GameWorld::fireTimers() {
    const ResourceRef none;
    passOver(timerList, timerCount, [this, &none](ObjectRefNode* entry) {
        auto* timer = static_cast<TimerEvent*>(entry);
        if (timer->due > simulatedTime()) return;
        routeEvent(timer->ref, none, static_cast<int>(timer->code & kEventKindMask), timer->param.get(), timer->name.get());
        if (timer->code & kTimerOneShot) {
            delete timer;
            --timerCount;
        } else {
            timer->due += timer->period;
        }
    });
}
