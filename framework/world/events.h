// Events and notifications between game objects.
//
// An event is a code, an optional sender, a parameter (event_param.h) and an optional name of the
// script method that is to handle it. The low 28 bits of the code are the kind handlers see; the
// high four are flags of the records that carry events (timers, links). Delivery is synchronous:
// routeEvent returns after the target and everything its links forward to have handled it.
//
// Delivery to one object: only a code that shares a bit with the object's event mask reaches the
// object itself: its native type first (handleEvent), then, unless that handled it, its script.
// Forwarding, whatever the mask said: the object's outgoing links (EventLink), newest first, each
// matching code forwarded to the link's receiver, with the link's kind and parameter when it
// carries them. Link mask flags: bit 30 forwards only events that have no sender (the object that
// holds the link becomes the sender), bit 31 removes the link after the first matching event.
// Link code flags: bit 28 forwards the link's own parameter, bit 29 says it owns it.
//
// A forwarded event never comes back round to an object it already passed through on its way
// (links may form cycles; the chain of one event stops at the object that would close one), so
// forwarding ends after at most one step per object.
//
// Re-entrancy: handlers may send events, add and remove links and timers, and queue removals.
// Links that go while links may be walked are unlinked from their sender and kept on the world's
// deferred-delete list until the next processPending, so no walk ever steps onto a freed link.
#pragma once

#include "framework/world/event_param.h"
#include "resources/resource_ref.h"
#include "runtime/containers/list.h"

#include <cstdint>

class GameInstancePayload;

// Event kinds the engine knows.
inline constexpr int kEventContact = 1;
inline constexpr int kEventRemoved = 2;
inline constexpr int kEventImpact = 4;
inline constexpr int kEventText = 16;
inline constexpr int kEventCollisionBegins = 32;
inline constexpr int kEventCollisionEnds = 64;
inline constexpr int kEventTimer = 128;
inline constexpr int kEventWater = 0x200;
inline constexpr int kEventCursor = 0x10000;
inline constexpr int kEventHotkey = 0x100000;
inline constexpr int kEventObstacle = 0x400000;
inline constexpr std::uint32_t kEventKindMask = 0x0FFFFFFF;

// Flags of a link's forwarded code and of a timer's code.
inline constexpr std::uint32_t kLinkOwnParameter = 0x10000000;
inline constexpr std::uint32_t kOwnedParameter = 0x20000000;
// Flags of a link's mask.
inline constexpr std::uint32_t kLinkSenderless = 0x40000000;
inline constexpr std::uint32_t kLinkOneShot = 0x80000000;

// A notification link from its sender (whose payload lists it) to a receiver.
class EventLink : public ListNode {
public:
    EventLink* next = nullptr;  // the sender's next link; kept when the link is removed
    ResourceRef receiver;
    std::uint32_t mask = 0;
    std::uint32_t code = 0;
    KeptParam param;
    HandlerName name;
    bool removed = false;  // no longer in its sender's list
};

// What the physics world tells about its records, installed by it. Until then no record names a
// body: contact events reach scripts with no text, collision events do not reach them.
struct EventHooks {
    // The game object of the body of a contact or collision record that is not the target's: the
    // first body's object, or the second's when the first one's is the target (with followAttached
    // each body is first followed up to its first free ancestor). False when param is no such
    // record or one of its bodies is missing.
    bool (*otherObject)(const EventParam& param, std::uint32_t targetId, bool followAttached, ResourceRef* out) = nullptr;
    // The live contact record an impact text names by its number, or none.
    EventParam (*contactOfNumber)(std::uint32_t number) = nullptr;
};
EventHooks& eventHooks();

// How many events have been routed so far: code that keeps what it read of the world across a call
// that may send one sees by this whether handlers may have run meanwhile.
std::uint64_t routedEvents();
// How many times a routed event has reached a handler (native or script) so far: events that
// reached none ran nothing.
std::uint64_t eventsHandled();

// Delivers and forwards an event (see above); sender unbound for none. Always 1.
int routeEvent(const ResourceRef& target, const ResourceRef& sender, int code, const EventParam& param, const char* name);
// Hands one event to the target's script object: the method name given, else "handleEventAsync"
// when the object's int field "asyncMode" is set, else "handleEvent", with the sender as a new
// GameRef (or null), the kind and the parameter as the kind wants it.
void deliverScriptEvent(const ResourceRef& target, const ResourceRef& sender, int code, const EventParam& param,
                        GameInstancePayload* payload, const char* name);

// Deletes an object's list of outgoing links (the payload's unload and death).
void deleteNotifications(EventLink* first);

namespace GameRef {
// Puts a new link at the front of sender's links; 0 when sender is unbound or its payload cannot be
// had, else 1. A text parameter is copied.
int addNotification(const ResourceRef& sender, const ResourceRef& receiver, std::uint32_t mask, std::uint32_t code,
                    const EventParam& param, const char* name);
// Removes sender's first link to receiver whose mask equals mask; 1 when one went, else 0.
int remNotification(const ResourceRef& sender, const ResourceRef& receiver, std::uint32_t mask);
// The object's event mask |= mask, or &= ~mask; the new mask (0 when the payload cannot be had).
std::uint32_t setEventMask(const ResourceRef& object, std::uint32_t mask);
std::uint32_t clearEventMask(const ResourceRef& object, std::uint32_t mask);
}  // namespace GameRef
