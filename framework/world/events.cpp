/*
 * Carries events between game objects and keeps the links that forward them. routeEvent counts an
 * event and enters route, which offers it to the target's native type, then to its script through
 * deliverScriptEvent, and then calls itself for the receivers of the target's links. Handlers run
 * in the middle of this and may change the links or unload the object, so route tests its
 * references again after calls that can run them. The counter g_walks spans the nested walks and
 * makes dropLink postpone deletion while one is under way. The GameRef functions edit the same
 * link lists and the event masks that route reads.
 */
#include "framework/world/events.h"

#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/objects/gametype.h"
#include "framework/objects/script_calls.h"
#include "framework/world/game_world.h"
#include "resources/resource_node.h"
#include "runtime/core/format.h"
#include "runtime/core/handle_kinds.h"
#include "runtime/core/scan.h"
#include "vm/classes/class.h"
#include "vm/jvm.h"
#include "vm/objects/field_api.h"
#include "vm/objects/instance.h"

namespace {

// How many walks over link lists are in progress; links that go meanwhile wait on the
// deferred-delete list.
int g_walks = 0;

// One object on the way of a forwarded event, and the one it came from.
struct RouteStep {
    const ResourceNode* node;
    // Null at the object the event was first sent to. The steps live in the stack frames of the
    // nested route calls and are read by the calls below them, so nothing has to be freed.
    const RouteStep* from;
};

// Checks one chain of forwarding, not the whole spread of the event. With links A to B to C, a
// link from C back to A is refused; but when A links to B and C and both link to D, D gets the
// event twice, once by each way.
bool onTheWay(const RouteStep* step, const ResourceNode* node) {
    for (; step; step = step->from)
        if (step->node == node) return true;
    return false;
}

GameInstancePayload* objectPayload(ResourceNode* node) {
    // The type is tested before the fetch, so a node that is no game object is not loaded just to
    // be turned down.
    if (!node || node->type != U_IGAME) return nullptr;
    return dynamic_cast<GameInstancePayload*>(node->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f));
}

// A link leaves its sender's list for good: deleted at once when no walk can be on it, else kept
// until the next processPending. Its next pointer stays, so a walk standing on it goes on.
void dropLink(EventLink* link) {
    // Marked before anything else, so a walk that still holds the link passes over it. The
    // receiver is released now because the deletion itself may come much later.
    link->removed = true;
    link->receiver.release();
    // The counter covers walks over the lists of other objects too, so one walk anywhere is enough
    // to postpone the deletion.
    if (g_walks == 0) {
        delete link;
    } else {
        gameWorld().deferDelete(link);
    }
}

void unlinkFrom(GameInstancePayload* sender, EventLink* link) {
    // The cursor points at the pointer that leads to a link, either the list head or the previous
    // link's next, so removing the first link needs no case of its own. A link that is not in the
    // list changes nothing.
    for (EventLink** at = &sender->notifications; *at; at = &(*at)->next) {
        if (*at != link) continue;
        *at = link->next;
        return;
    }
}

std::uint64_t g_handled = 0;

int route(const ResourceRef& target, const ResourceRef& sender, int code, const EventParam& param, const char* name,
          const RouteStep* from) {
    // A reference of route's own: handlers may rebind or release the caller's, and the later tests
    // of self.node() must still ask about this object.
    ResourceRef self;
    self.set(target.node());
    ResourceNode* node = self.node();
    GameInstancePayload* payload = objectPayload(node);
    if (!payload) return 1;
    std::uint32_t bits = static_cast<std::uint32_t>(code);

    if (bits & payload->eventMask) {
        ++g_handled;
        bool handled = false;
        if (payload->nativeInstance) {
            GameTypePayload* type = gameTypePayloadOf(payload->gameType.node(), kUseLoadNow);
            // The native type sees the kind without the four flag bits. A nonzero answer means
            // handled and keeps the event from the script.
            if (type && type->nativeType)
                handled = type->nativeType->handleEvent(payload->nativeInstance, sender, static_cast<int>(bits & kEventKindMask), param) != 0;
        }
        // The native handler may have removed the object, so self is tested before payload is read
        // again.
        if (!handled && self.node() && payload->scriptObject) deliverScriptEvent(self, sender, code, param, payload, name);
    }
    // The handlers may have unloaded the object; its links are gone then.
    if (!self.node() || !objectPayload(node)) return 1;

    const RouteStep here{node, from};
    // Raised before the first link is read and lowered after the loop. The loop has no return,
    // which would leave the count too high and postpone deletions from then on.
    ++g_walks;
    for (EventLink* link = payload->notifications; link && self.node();) {
        // New links go in at the front, behind this walk, so a link added by a handler waits for
        // the next event. If a handler removes the link saved here, it is still readable and the
        // removed test skips it.
        EventLink* next = link->next;
        if (link->removed) {
            link = next;
            continue;
        }
        ResourceNode* receiver = link->receiver.node();
        // Links to receivers that have gone are cleared here, when an event next passes, and not
        // at the moment the receiver goes.
        if (!receiver) {
            unlinkFrom(payload, link);
            dropLink(link);
            link = next;
            continue;
        }
        if (!(link->mask & bits) || onTheWay(&here, receiver)) {
            link = next;
            continue;
        }
        // A link code with kind bits replaces the event's kind: 0x10000010 forwards kind 16. A
        // link code of 0x10000000 has none, so an event of kind 4 goes on as 4.
        std::uint32_t kind = (link->code & kEventKindMask) ? link->code : bits;
        kind &= kEventKindMask;
        // This copy still points at the text held inside the link. That holds up during the nested
        // route because a link dropped meanwhile is deferred, not deleted.
        EventParam forwarded = (link->code & kLinkOwnParameter) ? link->param.get() : param;
        // A separate reference, since a handler that removes the link also releases
        // link->receiver.
        ResourceRef to;
        to.set(receiver);
        if (!sender.node()) {
            route(to, self, static_cast<int>(kind), forwarded, link->name.get(), &here);
        } else if (!(link->mask & kLinkSenderless)) {
            route(to, sender, static_cast<int>(kind), forwarded, link->name.get(), &here);
        }
        // This stands outside the branches above, so a matching event that was held back for
        // having a sender also uses up the link. The removed test matters: unloading the object
        // drops its links, and payload must not be touched then.
        if ((link->mask & kLinkOneShot) && !link->removed) {
            unlinkFrom(payload, link);
            dropLink(link);
        }
        link = next;
    }
    --g_walks;
    return 1;
}

// The script's text of a contact or collision event: "%d" with the other object's id.
bool otherObjectText(const EventParam& param, std::uint32_t targetId, bool followAttached, char* text, std::size_t size) {
    EventHooks& hooks = eventHooks();
    ResourceRef other;
    if (!hooks.otherObject || !hooks.otherObject(param, targetId, followAttached, &other)) return false;
    // The id is printed as a signed number, so 0xFFFF0001 reaches the script as -65535.
    formatTextN(text, size, "%d", static_cast<int>(other.id()));
    return true;
}

// The script's text of an impact: "%d %f" with the id the other body's object names for query 24
// and the strength. The text the event came with names its contact record by number; a number that
// names no live contact record gives the id 0.
void impactText(const EventParam& param, std::uint32_t targetId, char* text, std::size_t size) {
    float strength = 0.0f;
    unsigned number = 0;
    // The text "12.5,1f" gives strength 12.5 and record number 31, as the number is hexadecimal.
    // Without a text both stay zero, and zero skips the lookup below.
    if (const char* given = param.text()) scanText(given, "%f,%x", &strength, &number);
    std::uint32_t id = 0;
    EventHooks& hooks = eventHooks();
    if (hooks.contactOfNumber && hooks.otherObject && number) {
        EventParam contact = hooks.contactOfNumber(number);
        ResourceRef other;
        if (!contact.isNone() && hooks.otherObject(contact, targetId, false, &other)) {
            ResourceRef answer;
            gameWorld().getInfo(other, 24, &answer);
            id = answer.id();
        }
    }
    formatTextN(text, size, "%d %f", static_cast<int>(id), static_cast<double>(strength));
}

// A new script GameRef on sender's node; null when there is no GameRef class.
Instance* senderObject(Instance* receiver, const ResourceRef& sender) {
    Class* cls = receiver->jvm()->getClassByName(receiver->cls, "LGameRef;", true);
    if (!cls) return nullptr;
    // A fresh object is made for each delivery, so scripts cannot recognise a sender by comparing
    // object references.
    Instance* object = cls->newInstance();
    giveScriptPeer(object, sender.node());
    return object;
}

}  // namespace

EventHooks& eventHooks() {
    // Built on first use, so hooks can be installed during start-up whatever the order in which
    // static objects are initialised.
    static EventHooks hooks;
    return hooks;
}

namespace {
std::uint64_t g_routed = 0;
}  // namespace

std::uint64_t routedEvents() { return g_routed; }

std::uint64_t eventsHandled() { return g_handled; }

int routeEvent(const ResourceRef& target, const ResourceRef& sender, int code, const EventParam& param, const char* name) {
    // Forwarding calls route directly, so an event that passes on through three links still counts
    // once.
    ++g_routed;
    return route(target, sender, code, param, name, nullptr);
}

int GameWorld::sendEvent(const ResourceRef& target, const ResourceRef& sender, int code, const EventParam& param,
                         const char* name) {
    return routeEvent(target, sender, code, param, name);
}

void deliverScriptEvent(const ResourceRef& target, const ResourceRef& sender, int code, const EventParam& param,
                        GameInstancePayload* payload, const char* name) {
    Instance* object = payload ? payload->scriptObject : nullptr;
    if (!object) return;
    std::uint32_t kind = static_cast<std::uint32_t>(code) & kEventKindMask;
    std::uint32_t targetId = target.id();

    // Declared outside the switch because text may point into it until newString copies it. The
    // longest case fits: 11 characters of id, a space, 47 of a float in "%f" form and the
    // terminator make 60.
    char made[64];
    const char* text = nullptr;
    switch (kind) {
    case kEventContact:
        if (otherObjectText(param, targetId, true, made, sizeof made)) text = made;
        break;
    case kEventImpact:
        impactText(param, targetId, made, sizeof made);
        text = made;
        break;
    case kEventCollisionBegins:
    case kEventCollisionEnds:
        if (!otherObjectText(param, targetId, false, made, sizeof made)) return;
        text = made;
        break;
    case kEventTimer:
        break;
    default:
        text = param.text();
        break;
    }

    // Compares the whole code, not the masked kind, so a hotkey code with flag bits takes the
    // ordinary path below. Here the method name given is ignored and the object is the one
    // argument.
    if (static_cast<std::uint32_t>(code) == kEventHotkey) {
        callObjectScript(payload, "handleEvent", ScriptArg::ofObject(param.object()));
        return;
    }
    JVM* vm = object->jvm();
    Instance* string = text ? vm->newString(text) : nullptr;
    Instance* from = sender.node() ? senderObject(object, sender) : nullptr;
    const char* method = name;
    if (!method) method = vm_get_int_field(object, "asyncMode") ? "handleEventAsync" : "handleEvent";
    // A timer passes its int where other kinds pass a string or null, so the handler's third
    // parameter differs in type.
    ScriptArg third = kind == kEventTimer ? ScriptArg::ofInt(param.asInt()) : ScriptArg::ofObject(string);
    callObjectScript(payload, method, ScriptArg::ofObject(from), ScriptArg::ofInt(static_cast<std::int32_t>(kind)), third);
}

void deleteNotifications(EventLink* first) {
    for (EventLink* link = first; link;) {
        EventLink* next = link->next;
        // A link already marked is on the deferred list, and dropping it again would delete it
        // twice. The next pointer is saved first because dropLink may free the link at once.
        if (!link->removed) dropLink(link);
        link = next;
    }
}

void GameWorld::deferDelete(ListLink* link) {
    if (link) deferredDeletes.append(link);
}

int GameRef::addNotification(const ResourceRef& sender, const ResourceRef& receiver, std::uint32_t mask, std::uint32_t code,
                             const EventParam& param, const char* name) {
    GameInstancePayload* payload = objectPayload(sender.node());
    if (!payload) return 0;
    // Existing links are not searched, so adding the same link twice forwards an event twice and
    // takes two removals to undo.
    auto* link = new EventLink;
    link->receiver.set(receiver.node());
    link->mask = mask;
    link->code = code;
    link->param.set(param);
    link->name.set(name);
    link->next = payload->notifications;
    payload->notifications = link;
    return 1;
}

int GameRef::remNotification(const ResourceRef& sender, const ResourceRef& receiver, std::uint32_t mask) {
    GameInstancePayload* payload = objectPayload(sender.node());
    if (!payload) return 0;
    for (EventLink* link = payload->notifications; link; link = link->next) {
        // The whole mask must match, flags included: a link added with 0x80000004 is not found by
        // asking for 4.
        if (link->removed || link->receiver.id() != receiver.id() || link->mask != mask) continue;
        unlinkFrom(payload, link);
        link->removed = true;
        link->receiver.release();
        // Deferred even when no walk is in progress, unlike in dropLink.
        gameWorld().deferDelete(link);
        return 1;
    }
    return 0;
}

std::uint32_t GameRef::setEventMask(const ResourceRef& object, std::uint32_t mask) {
    GameInstancePayload* payload = objectPayload(object.node());
    if (!payload) return 0;
    // Adds bits to those already set: 0x04 with 0x80 gives 0x84.
    return payload->eventMask |= mask;
}

std::uint32_t GameRef::clearEventMask(const ResourceRef& object, std::uint32_t mask) {
    GameInstancePayload* payload = objectPayload(object.node());
    if (!payload) return 0;
    // Clearing 0x80 from 0x84 leaves 0x04. A result of 0 can mean an empty mask as well as a
    // missing payload.
    return payload->eventMask &= ~mask;
}
