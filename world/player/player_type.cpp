/*
 * Runs the native type "player", whose instances own a controller, a list of controlled objects
 * and up to four debug lines. Text events enter through handleEvent and reach command(), which
 * changes the instance and sends text commands on to the camera and the objects. Taking an object
 * has two steps: "controllable" activates it and echoes "control", and it is the "control" command
 * that lists it; "leave" and "lost" pair up in the same way. The control pass drops entries whose
 * object is gone, animate draws the debug lines, and getInfo gives others the axes and the
 * controller.
 */
#include "world/player/player_type.h"

#include "framework/config_settings.h"
#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/objects/script_calls.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "resources/frame_counter.h"
#include "runtime/core/format.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"
#include "runtime/input/input.h"
#include "vehicles/drive/driver_inputs.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "world/player/controller_natives.h"
#include "world/player/default_mappings.h"
#include "world/traffic/traffic_manager.h"

#include <cmath>
#include <new>

namespace {

constexpr std::uint32_t kSystemSoundLocal = 9;
constexpr std::uint32_t kFontLocal = 35;
constexpr std::uint32_t kSystemFontLocal = 232;  // the default data has no front end: its pixel font
// Codes this type puts to other objects through getInfo. They have to agree with the numbers those
// objects answer to.
constexpr int kInfoLookAt = 1;
constexpr int kInfoVelocity = 3;
constexpr int kInfoKind = 7;
constexpr int kKindCar = 5;
constexpr int kDebugTextCapacity = 512;
constexpr std::uint32_t kDebugColour = 0xFF00FF00u;
constexpr float kLostCameraDistance = 15.0f;
constexpr int kWordSize = 32;

// An empty target is skipped, so callers may pass the camera or an entry without testing it. The
// event carries an empty sender.
void send(const ResourceRef& target, const char* text) {
    if (target.node()) gameWorld().sendEvent(target, ResourceRef(), kEventText, EventParam::ofText(text), nullptr);
}

template <class... A> void sendf(const ResourceRef& target, const char* format, const A&... args) {
    if (!target.node()) return;
    char text[256];
    formatText(text, format, args...);
    send(target, text);
}

int indexOf(const PlayerInstance* p, std::uint32_t id) {
    for (int i = 0; i < p->controlledCount; ++i)
        if (p->controlled[i].id() == id) return i;
    return -1;
}

// The last entry moves into the removed one's place; the current index follows the entry it
// named, or goes back to 0 when that was the removed one.
void removeEntry(PlayerInstance* p, int i) {
    // i must be a valid index. With A, B, C and current 2, removing 0 puts C at 0, makes the
    // current index 0 and leaves two entries.
    const int last = p->controlledCount - 1;
    // This test has to come first. If the removed entry is both current and last, say index 2 of
    // 3, the other branch would leave the index at 2, past the new end.
    if (i == p->currentIndex)
        p->currentIndex = 0;
    else if (p->currentIndex == last)
        p->currentIndex = i;
    // The set must precede the release, or the last entry's node would be lost. When i is itself
    // the last entry, it is set to its own node and then emptied.
    p->controlled[i].set(p->controlled[last].node());
    p->controlled[last].release();
    p->controlledCount = last;
}

void destroyDebugTexts(PlayerInstance* p) {
    for (ResourceRef& t : p->debugTexts) {
        // The object is destroyed through the reference, so the release comes second. An emptied
        // slot makes drawDebugLine create a new text.
        if (t.node()) t.destroy();
        t.release();
    }
}

// Look at and hover over a point, not an object (what a camera does once its object is gone).
void parkCamera(PlayerInstance* p, float distance) {
    const Vector3& at = p->lastPosition;
    sendf(p->camera, "look 0x%x %f,%f,%f 0,0,-1 %f", 0, at.x, at.y, at.z, -1.0f);
    sendf(p->camera, "move 0x%x %f,%f,%f %f", 0, at.x, at.y, at.z, distance);
}

GameInstancePayload* payloadOfNode(ResourceNode* node) {
    // Other resource types are turned away before the fetch, so only a game object is ever loaded
    // here.
    if (!node || node->type != U_IGAME) return nullptr;
    return dynamic_cast<GameInstancePayload*>(node->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f));
}

// out may come from a script or from the engine, and its tag decides how it may be read. Anything
// but a script integer counts as 0.
std::int32_t intArgument(void* out) {
    return out && queryArgumentOf(out) == QueryArgument::ScriptInt ? *static_cast<const std::int32_t*>(out) : 0;
}

// The tag says only that the engine supplied the record, not which type it is. The caller must
// name the T that belongs to the query code.
template <class T> T* engineRecord(void* out) {
    return out && queryArgumentOf(out) == QueryArgument::Engine ? static_cast<T*>(out) : nullptr;
}

}  // namespace

Gametype* PlayerType::create(const char*, GameType*) { return new (std::nothrow) PlayerType; }

PlayerType::~PlayerType() {
    for (ResourceRef& s : sounds) s.release();
}

// Calling this again is harmless to the natives, which register once. Without a VM they are left
// out until a later load finds one.
void PlayerType::load() {
    ++loadCount;
    bindPackResource(sounds[0], "system.rpk", kSystemSoundLocal, U_SOUND);
    bindPackResource(sounds[1], "system.rpk", kSystemSoundLocal, U_SOUND);
    if (JVM* vm = gameWorld().vm()) registerControllerNatives(*vm);
}

// A zero count makes the next createInstance load again. The sounds stay bound until the
// destructor or a new load.
void PlayerType::destroy() { loadCount = 0; }

InstanceData* PlayerType::createInstance(const ResourceRef& owner, const char* params) {
    if (loadCount == 0) load();
    auto* p = new (std::nothrow) PlayerInstance;
    if (!p) return nullptr;
    ++instanceCount;
    p->flags = 1;
    p->ref.set(owner.node());
    p->controller.registerUpdate();
    // The configuration overrides the record's defaults only where the field exists with the
    // expected type.
    if (hasConfigField("player_display", "I") == 1) p->debugDisplay = static_cast<std::uint32_t>(GetConfigDataInt("player_display"));
    if (hasConfigField("player_damage_multiplier", "F") == 1) p->damageMultiplier = GetConfigDataFloat("player_damage_multiplier");
    std::int32_t unused = 0, held = 0;
    // The first number is read and ignored, the second is the id of a resource to hold (0 for
    // none) and the third is the player number: "0 0 2" holds nothing and gives the name
    // "Player2".
    scanText(params ? params : "", "%d %d %d", &unused, &held, &p->playerNumber);
    formatText(p->name, "Player%d", p->playerNumber);
    if (!bindPackResource(p->font, "frontend.rpk", kFontLocal, U_TROBJECT))
        bindPackResource(p->font, "system.rpk", kSystemFontLocal, U_TROBJECT);
    if (held) p->heldResource.bind(static_cast<std::uint32_t>(held));
    // Sets the mask to text events, the one kind handleEvent acts on.
    if (GameInstancePayload* payload = payloadOf(p, kUseLoadNow | kUseNoUpdate)) payload->eventMask = kEventText;
    return p;
}

int PlayerType::destroyInstance(InstanceData* record, int) {
    auto* p = static_cast<PlayerInstance*>(record);
    if (!p) return 1;
    // The camera is queued, not destroyed on the spot. This and the debug texts need the record's
    // references, so both come before the delete.
    if (p->camera.node()) gameWorld().queueDestroy(p->camera);
    destroyDebugTexts(p);
    delete p;  // the controller leaves the input layer's update list with it
    --instanceCount;
    return 1;
}

PlayerInstance* PlayerType::of(const ResourceRef& object) {
    GameInstancePayload* payload = payloadOfNode(object.node());
    if (!payload || !payload->nativeInstance) return nullptr;
    GameTypePayload* type = gameTypePayloadOf(payload->gameType.node(), kUseLoadNow);
    // nativeInstance may belong to any native type. The cast below is valid only because this
    // check proves that the type is a PlayerType.
    if (!type || !dynamic_cast<PlayerType*>(type->nativeType)) return nullptr;
    return static_cast<PlayerInstance*>(payload->nativeInstance);
}

// A remote player's values come from netControls and a local one's from its own controller.
// Callers go through here so that they need not know which, and a bad index reads as 0.
float PlayerType::axisValue(PlayerInstance* p, int axis) {
    if (axis < 0 || axis >= kControllerAxes) return 0.0f;
    return (p->flags & kPlayerRemote) ? p->netControls[axis] : p->controller.axisValue(axis);
}

void PlayerType::control(InstanceData* record, float) {
    auto* p = static_cast<PlayerInstance*>(record);
    if (!p) return;
    // Runs backwards because removeEntry fills the hole with the last entry, which has then
    // already been checked. Going forwards would skip the entry that was moved.
    for (int i = p->controlledCount - 1; i >= 0; --i) {
        if (p->controlled[i].node()) continue;
        removeEntry(p, i);
        // Only the loss of the last object parks the camera; while others remain, the camera is
        // left alone here.
        if (p->controlledCount == 0 && p->camera.node()) {
            parkCamera(p, kLostCameraDistance);
            send(p->camera, "circle 1.0");
        }
    }
}

void PlayerType::animate(InstanceData* record, float) {
    auto* p = static_cast<PlayerInstance*>(record);
    if (!p) return;
    // Without an on-screen object the texts have nothing to hang on, so any still held are
    // removed.
    if (!p->osdObject.node()) {
        destroyDebugTexts(p);
        return;
    }
    for (int k = 1; k <= 4; ++k) {
        const int kind = static_cast<int>((p->debugDisplay >> (8 * (k - 1))) & 0xFFu);
        if (kind) drawDebugLine(p, k, kind, -1.0f + 0.1f * static_cast<float>(k));
    }
}

// Kinds without a counter of this engine behind them (physics phases, textures, buffers,
// resources, allocators) show what they showed, as 0, 15 and 17 do.
void PlayerType::drawDebugLine(PlayerInstance* p, int slot, int kind, float y) {
    ResourceRef& text = p->debugTexts[slot];
    // The text object is created the first time its slot has something to show; later frames only
    // print into it.
    auto line = [&](const char* format, const auto&... args) {
        if (!text.node()) TextRef::create2(text, p->osdObject, kDebugTextCapacity, Vector3{-0.9f, y, 0.0f}, p->font, kDebugColour, 1.0f, 2);
        TextRef::printf(text, format, args...);
    };
    // The conditional makes a temporary reference in both cases, and binding it to a const
    // reference keeps it alive to the end of the function. With nothing controlled it is empty.
    const ResourceRef& current = p->controlledCount > 0 ? p->controlled[p->currentIndex] : ResourceRef();
    GameWorld& world = gameWorld();
    auto rate = [](float seconds) { return seconds > 0.0f ? 1.0f / seconds : 0.0f; };
    switch (kind) {
    case 1:
        // The largest frame time gives the lowest rate: 0.05 s is 20 FPS. rate() turns a time of 0
        // into 0 and so avoids the division.
        line("%.1f(%.1f) FPS min: %.1f(%.1f)", rate(world.smoothedFrameTime), rate(world.smoothedRenderTime),
             rate(world.frameRing.maxValue), rate(world.renderRing.maxValue));
        return;
    case 2: {
        Vector3 at{0, 0, 0};
        // If no position can be had, neither the line nor lastPosition changes. parkCamera uses
        // lastPosition as the point to look at.
        if (current.node() && GameRef::getPos(current, &at)) {
            p->lastPosition = at;
            line("pos %.2f %.2f %.2f", at.x, at.y, at.z);
        }
        return;
    }
    case 3: {
        Vector3 v{0, 0, 0};
        if (current.node()) world.getInfo(current, kInfoVelocity, &v);
        // With no current object the vector stays zero and the line shows 0. A speed of 10 m/s
        // shows as 36 km/h and 22 mph.
        const float s = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        line("%.0f km/h %.0f mph %.1f m/s", s * 3.6f, s * 2.236025f, s);
        return;
    }
    case 4:
        line(" %.2f %.2f %.2f %.2f", axisValue(p, kAxisSteer), axisValue(p, kAxisThrottle), axisValue(p, kAxisBrake),
             axisValue(p, 7));
        return;
    case 6:
        line("time %.3f", world.simulatedTime());
        return;
    case 23:
        line("time: %.4f %.4f", Input::frameMs() * 0.001f, world.frameTime);
        return;
    case 24:
        line("frame: %d", static_cast<int>(frameCounter % 10));
        return;
    case 11:
        line("Traffic: %d, %d", trafficCounters().activeLanes, trafficCounters().materialisedAgents);
        return;
    case 13:
        line("TrafficCar: %d, %d, %d", trafficCounters().carsInUse, trafficCounters().carRequests, trafficCounters().carsParked);
        return;
    // These kinds return without touching the slot, so a text already there stays as it was.
    case 0: case 5: case 7: case 8: case 9: case 12: case 14: case 15: case 16: case 17: case 18:
    case 20: case 21: case 22: case 32:
        return;
    // A kind not listed above clears its slot, and the text is created anew once a drawing kind is
    // set.
    default:
        if (text.node()) text.destroy();
        text.release();
    }
}

// The mask strips the other bits from the code before the comparison. The answer is 1 even for
// events that are ignored.
int PlayerType::handleEvent(InstanceData* record, const ResourceRef&, int code, const EventParam& param) {
    auto* p = static_cast<PlayerInstance*>(record);
    if (p && (code & static_cast<int>(kEventKindMask)) == kEventText && param.text()) command(p, param.text());
    return 1;
}

// Naming the base class bypasses the override above, so the echo does not pass straight back into
// command().
void PlayerType::tellSelf(PlayerInstance* p, const char* text) {
    if (payloadOf(p, kUseLoadNow | kUseNoUpdate)) Gametype::handleEvent(p, ResourceRef(), kEventText, EventParam::ofText(text));
}

void PlayerType::setRenderCamera(PlayerInstance* p, ResourceNode* object, int index, const ResourceRef* viewport) {
    if (object != p->renderCamera.node()) {
        // The old camera must be told to hide while viewport still names the one it was rendering
        // into, so this comes before the viewport changes.
        if (p->renderCamera.node()) sendf(p->renderCamera, "hide 0x%x 0x%x", p->viewport.id(), p->ref.id());
        p->renderCamera.set(object);
    }
    // A null pointer keeps the present viewport, while a reference replaces it. If the camera is
    // unchanged, "render" is simply sent again.
    if (viewport) p->viewport.set(viewport->node());
    if (object && p->viewport.node())
        sendf(p->renderCamera, "render 0x%x 0x%x %d", p->viewport.id(), p->ref.id(), index);
}

void PlayerType::activateObject(PlayerInstance* p, const ResourceRef& object) {
    if (p->camera.node()) {
        ResourceRef target;
        // The object names what the camera should follow, which need not be the object itself. If
        // it names nothing, the camera keeps its targets but still becomes the render camera.
        gameWorld().getInfo(object, kInfoLookAt, &target);
        if (target.node()) {
            sendf(p->camera, "look 0x%x %f,%f,%f 0,0,-1 %f", target.id(), 0.0f, 0.0f, 0.0f, -1.0f);
            sendf(p->camera, "move 0x%x %f,%f,%f %f %f,%f,%f", target.id(), 0.0f, 0.0f, 0.0f, p->cameraDistance, 0.0f, 0.0f,
                  0.0f);
        }
        setRenderCamera(p, p->camera.node(), 0, nullptr);
    }
    sendf(object, "activate 0x%x 0x%x 0x%x", p->ref.id(), p->camera.id(), p->renderInstance.id());
    sendf(object, "damage_multiplier %.3f", p->damageMultiplier);
    char echo[64];
    formatText(echo, "control 0x%x", object.id());
    // Activating does not add the object to controlled[]; that is left to the "control" command,
    // whose text this echo has.
    tellSelf(p, echo);
}

void PlayerType::deactivateObject(PlayerInstance* p, const ResourceRef& object) {
    if (p->camera.node()) parkCamera(p, p->cameraDistance);
    // A null object hides the present render camera and leaves none, so nothing is rendered until
    // a later command sets one.
    setRenderCamera(p, nullptr, 0, nullptr);
    // Undoes the multiplier set by activateObject before the object is let go. The entry itself
    // stays listed until "lost" names it.
    sendf(object, "damage_multiplier %.3f", 1.0f);
    sendf(object, "deactivate 0x%x", p->ref.id());
    char echo[64];
    formatText(echo, "lost 0x%x", object.id());
    tellSelf(p, echo);
}

void PlayerType::command(PlayerInstance* p, const char* text) {
    char word[kWordSize] = "";
    scanText(text, "%s", word);
    std::int32_t n = 0;
    scanText(text, "%*s %d", &n);
    // Ids travel as signed decimals, so one above 0x7FFFFFFF arrives negative and this cast
    // restores it: -2147483647 becomes 0x80000001. A missing number gives 0.
    const auto id = static_cast<std::uint32_t>(n);
    auto is = [&](const char* name) { return strCompare(word, name, true) == 0; };
    GameInstancePayload* payload = payloadOf(p, kUseLoadNow | kUseNoUpdate);

    // A player with a script object leaves the mapping to its script; the built-in layout serves
    // only players without one.
    if (is("device")) {
        if (payload && payload->scriptObject)
            callObjectScript(payload, "addDeviceMapping", ScriptArg::ofInt(n));
        else
            applyDefaultMappings(p->controller, n);
    } else if (is("setcontrol")) {
        if (payload && payload->scriptObject) callObjectScript(payload, "setcontrol");
    } else if (is("viewport")) {
        ResourceRef viewport;
        viewport.bindTyped(id, U_VIEWPORT);
        setRenderCamera(p, p->renderCamera.node(), p->selfView - 1, &viewport);
    } else if (is("osd")) {
        // Naming the present object again stops here, which spares the texts and a second
        // "activate".
        if (id == p->osdObject.id()) return;
        p->osdObject.release();
        p->osdObject.bindTyped(id, U_IGAME);
        if (p->controlledCount > 0)
            sendf(p->controlled[p->currentIndex], "activate 0x%x 0x%x 0x%x", p->ref.id(), p->camera.id(),
                  p->renderInstance.id());
        // The texts were created under the former on-screen object, so they go, and animate builds
        // them again under the new one.
        destroyDebugTexts(p);
    } else if (is("renderinstance")) {
        p->renderInstance.release();
        p->renderInstance.bind(id);
    } else if (is("camera")) {
        p->camera.release();
        p->camera.bindTyped(id, U_IGAME);
        // The camera learns its player before it is shown and before activateObject gives it
        // targets.
        sendf(p->camera, "control %d", static_cast<std::int32_t>(p->ref.id()));
        setRenderCamera(p, p->camera.node(), 0, nullptr);
        if (p->controlledCount > 0 && p->controlled[p->currentIndex].node())
            activateObject(p, p->controlled[p->currentIndex]);
    } else if (is("controllable")) {
        ResourceRef object;
        // An object already listed is not activated twice.
        if (indexOf(p, id) < 0 && object.bindTyped(id, U_IGAME)) activateObject(p, object);
    } else if (is("leave")) {
        for (int i = 0; i < p->controlledCount; ++i)
            if (p->controlled[i].id() == id) deactivateObject(p, ResourceRef(p->controlled[i]));
    } else if (is("control")) {
        // Rejects id 0, duplicates and a full list, which also keeps the slot taken below within
        // the array.
        if (id == 0 || indexOf(p, id) >= 0 || p->controlledCount >= kPlayerControlled) return;
        ResourceRef& entry = p->controlled[p->controlledCount];
        // The count has not been raised yet, so a failed bind leaves the list as it was.
        if (!entry.bindTyped(id, U_IGAME)) return;
        const int index = p->controlledCount++;
        // A car becomes the current object as soon as it is added. Other kinds join the list
        // without changing the index.
        if (gameWorld().getInfo(entry, kInfoKind, nullptr) == kKindCar) p->currentIndex = index;
        // Without a camera the controlled object itself is asked to render, and selfView records
        // that.
        setRenderCamera(p, p->camera.node() ? p->camera.node() : entry.node(), 0, nullptr);
        p->selfView = p->camera.node() ? 0 : 1;
    } else if (is("lost")) {
        const int i = indexOf(p, id);
        if (i >= 0) removeEntry(p, i);
    } else if (is("team")) {
        p->team = n;
    }
}

int PlayerType::getInfo(InstanceData* record, int code, void* out) {
    auto* p = static_cast<PlayerInstance*>(record);
    // These two answers are the same for every player, so they are given before the record is
    // tested for null.
    switch (code) {
    case kWantsControl:
    case kWantsAnimate:
        return 1;
    default:
        break;
    }
    if (!p) return 0;
    switch (code) {
    case kInfoPlayerTeam:
        return p->team;
    case kInfoDriverButton: {
        const DriverAxisQuery* q = engineRecord<DriverAxisQuery>(out);
        const std::int32_t axis = q ? q->axis : intArgument(out);
        // Axis 0 is refused, which also covers an argument of the wrong kind, since that reads as
        // 0.
        if (axis < 1 || axis >= kControllerAxes) return 0;
        // Scales -1..1 to -127..127 and cuts towards zero, so 0.5 gives 63.
        return static_cast<int>(axisValue(p, axis) * 127.0f);
    }
    case kInfoPlayerOsd:
        // The reference is filled only for an engine caller, but the id, or 0 for none, is
        // returned to any caller.
        if (auto* ref = engineRecord<ResourceRef>(out)) ref->set(p->osdObject.node());
        return static_cast<int>(p->osdObject.node() ? p->osdObject.id() : 0);
    case kInfoPlayerController:
        // Hands out the address of the instance's own controller. The caller does not own it and
        // must not keep it beyond the player's life.
        if (auto* c = engineRecord<Controller*>(out)) {
            *c = &p->controller;
            return 1;
        }
        return 0;
    case kInfoDriverAxis: {
        auto* q = engineRecord<DriverAxisQuery>(out);
        if (!q) return 0;
        // Axis 0 leaves the value untouched, and an index past the end gives 0. Both still answer
        // 1.
        if (q->axis != 0) q->value = q->axis >= 1 && q->axis < kControllerAxes ? axisValue(p, q->axis) : 0.0f;
        return 1;
    }
    case kInfoPlayerForce: {
        const auto* f = engineRecord<DriverForceRecord>(out);
        // Force goes only to a local player's controller. Unlike the axis queries this accepts
        // axis 0, and it answers 1 even when the record is ignored.
        if (f && !(p->flags & kPlayerRemote) && f->axis >= 0 && f->axis < kControllerAxes) {
            p->controller.setAxisForce(f->axis, f->force, f->parameter);
            p->controller.setAxisSpeed(f->axis, f->speed);
        }
        return 1;
    }
    default:
        return 0;
    }
}

// A null factory takes the name "player" out of use again.
void registerPlayerType(bool install) { setGametypeFactory("player", install ? PlayerType::create : nullptr); }
