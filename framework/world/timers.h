// Timers: events that the world delivers to an object at a simulated time.
//
// A timer sits in the world's timer list until it fires. After every physics sub-step fireTimers
// walks the list in order, so timers due at the same time fire in the order they were added: a due
// timer routes its event (no sender, the code's kind, its parameter and handler name) to its
// object; a one-shot timer (code bit 31) is then deleted, any other waits one period more. A timer
// whose object is gone is deleted without an event. Due times are seconds of the physics world's
// time (GameWorld::simulatedTime).
#pragma once

#include "framework/world/event_param.h"
#include "framework/world/game_world.h"

#include <cstdint>

inline constexpr std::uint32_t kTimerOneShot = 0x80000000;
// What GameType.addTimer asks for: a one-shot timer event (kind 128).
inline constexpr std::uint32_t kTimerEventCode = 0x80000080;

class TimerEvent : public ObjectRefNode {
public:
    float due = 0.0f;
    float period = 0.0f;
    std::uint32_t code = 0;
    KeptParam param;
    HandlerName name;
};

namespace GameRef {
// Appends a timer for object to the world's timer list; 0 when object is unbound, else 1.
int addTimer(const ResourceRef& object, float due, std::uint32_t code, const EventParam& param, const char* name);
// Releases the object reference of every timer of object; such timers go at the next fireTimers
// without an event (GameType.removeAllTimers).
void releaseTimers(const ResourceRef& object);
}  // namespace GameRef
