// MouseCursor (where the cursor object is and what it points at), FindFile (folder listings) and
// Painter (paint and big decals on the car or part under the cursor).
//
// FindFile lists only inside the game folder: a pattern that is absolute, names a drive, climbs
// out with ".." or leads out through a link is refused as a folder that cannot be listed.
#include "framework/handles/handle_ops.h"
#include "framework/script_api/script_api.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "framework/world/picking.h"
#include "runtime/core/error.h"
#include "runtime/files/vfs.h"
#include "vm/jvm.h"
#include "vm/objects/field_api.h"
#include "vm/objects/instance.h"
#include "vm/vm_error.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kInfoScreenPosition = 2;
constexpr int kInfoKind = 7;
constexpr int kInfoPickedPoint = 59;
constexpr int kKindCar = 5;
constexpr int kKindPart = 9;

// The "cursor" field's reference; a fatal script error without one.
const ResourceRef& cursorOf(CallInfo* call, const char* error) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    Instance* field = self && vm_check_field(self, "cursor", "LGameRef;") == 1
                          ? vm_get_instance_field(self, "cursor", "LGameRef;")
                          : nullptr;
    const ResourceRef* ref = peerOf(field);
    if (!ref) vmError(error);
    return *ref;
}

NativeResult cursorVector(CallInfo* call, int code, const char* error) {
    const ResourceRef& cursor = cursorOf(call, error);
    Vector3 v{0.0f, 0.0f, 0.0f};
    gameWorld().getInfo(cursor, code, &v);
    return NativeResult(newVector3(call, v));
}

// ---- FindFile ----

// The next acceptable name of the listing: not "." or "..", a file unless only folders are asked
// for, a folder unless only files are.
Instance* acceptable(CallInfo* call, int listing, int flags, const char* name, int isDir) {
    char buffer[kVfsPathSize];
    std::snprintf(buffer, sizeof buffer, "%s", name);
    int dir = isDir;
    for (;;) {
        const bool dots = std::strcmp(buffer, ".") == 0 || std::strcmp(buffer, "..") == 0;
        if (!dots && (dir ? flags != 1 : flags < 2)) return call->jvm->newString(buffer);
        if (Vfs::findNext(listing, buffer, sizeof buffer, &dir) != 0) return nullptr;
    }
}

// The int fields "handle" and "flags"; a class without them reads -1 and keeps nothing.
std::int32_t intField(Instance* self, const char* name) {
    return self && vm_check_field(self, name, "I") == 1 ? vm_get_int_field(self, name) : -1;
}
void setIntField(Instance* self, const char* name, std::int32_t value) {
    if (self && vm_check_field(self, name, "I") == 1) vm_set_int_field(self, name, value);
}

void closeListing(Instance* self) {
    const std::int32_t listing = intField(self, "handle");
    setIntField(self, "handle", -1);
    if (listing >= 0) Vfs::findClose(listing);
}

// ---- Painter ----

// The object under the cursor when it is a car or a part, with the ends of the picking ray.
bool paintable(std::int32_t cursorPeer, ResourceRef* hit, Vector3* farPoint, Vector3* nearPoint) {
    const ResourceRef* cursor = refOfPeer(cursorPeer);
    if (!cursor || !cursor->node()) return false;
    float screen[3] = {0.0f, 0.0f, 0.0f};
    Vector3 at{0.0f, 0.0f, 0.0f};
    gameWorld().getInfo(*cursor, kInfoScreenPosition, &at);
    screen[0] = at.x;
    screen[1] = at.y;
    PickOutputs out;
    out.object = hit;
    out.farPoint = farPoint;
    out.nearPoint = nearPoint;
    if (!pickWorldFromScreen(screen, out) || !hit->node()) return false;
    const int kind = gameWorld().getInfo(*hit, kInfoKind, nullptr);
    return kind == kKindCar || kind == kKindPart;
}

void tell(const ResourceRef& object, const char* text) {
    gameWorld().sendEvent(object, ResourceRef(), kEventText, EventParam::ofText(text), nullptr);
}

}  // namespace

NativeResult nativeMouseCursorGetPickedPos(CallInfo* call) {
    return cursorVector(call, kInfoPickedPoint, "Mighty Mouse ERROR");
}

NativeResult nativeMouseCursorGetPos(CallInfo* call) {
    return cursorVector(call, kInfoScreenPosition, "Mighty Mouse ERROR 2");
}

NativeResult nativeFindFileFirst(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t pattern = 0, flags = 0;
    call->parseParameters(&self, &pattern, &flags);
    if (vm_check_field(self, "handle", "I") != 1) return NativeResult(static_cast<Instance*>(nullptr));
    // A listing still open would otherwise be lost with its slot.
    closeListing(self);
    setIntField(self, "flags", flags);
    const char* text = scriptText(pattern);
    if (!text || !scriptPathAllowed(text, "folder listing")) return NativeResult(static_cast<Instance*>(nullptr));
    char name[kVfsPathSize] = "";
    int isDir = 0;
    const int listing = Vfs::findFirst(text, name, sizeof name, &isDir);
    setIntField(self, "handle", listing < 0 ? -1 : listing);
    if (listing < 0) return NativeResult(static_cast<Instance*>(nullptr));
    return NativeResult(acceptable(call, listing, flags, name, isDir));
}

NativeResult nativeFindFileNext(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    const std::int32_t listing = intField(self, "handle");
    char name[kVfsPathSize] = "";
    int isDir = 0;
    if (listing < 0 || Vfs::findNext(listing, name, sizeof name, &isDir) != 0)
        return NativeResult(static_cast<Instance*>(nullptr));
    return NativeResult(acceptable(call, listing, intField(self, "flags"), name, isDir));
}

NativeResult nativeFindFileClose(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    closeListing(self);
    return NativeResult();
}

NativeResult nativePainterPaintPart(CallInfo* call) {
    std::int32_t cursor = 0, colour = 0;
    call->parseParameters(nullptr, &cursor, &colour);
    ResourceRef hit;
    Vector3 farPoint{0.0f, 0.0f, 0.0f}, nearPoint{0.0f, 0.0f, 0.0f};
    if (!paintable(cursor, &hit, &farPoint, &nearPoint)) return NativeResult();
    char text[64];
    std::snprintf(text, sizeof text, "paint 0 0 %d 0 -1", colour);
    tell(hit, text);
    return NativeResult();
}

NativeResult nativePainterDoPaint(CallInfo* call) {
    std::int32_t cursor = 0, a = 0, textureId = 0, b = 0, e = 0;
    float c = 0.0f, d = 0.0f;
    call->parseParameters(nullptr, &cursor, &a, &textureId, &b, &c, &d, &e);
    ResourceRef texture;
    texture.bind(static_cast<std::uint32_t>(textureId));
    const std::uint32_t textureNode = texture.node() ? texture.id() : 0u;
    ResourceRef hit;
    Vector3 farPoint{0.0f, 0.0f, 0.0f}, nearPoint{0.0f, 0.0f, 0.0f};
    if (!paintable(cursor, &hit, &farPoint, &nearPoint)) return NativeResult();
    char text[256];
    std::snprintf(text, sizeof text, "bigdecal %d,%d %.3f,%.3f,%.3f %.3f,%.3f,%.3f %.2f %.2f %d %d", a,
                  static_cast<int>(textureNode), static_cast<double>(farPoint.x), static_cast<double>(farPoint.y),
                  static_cast<double>(farPoint.z), static_cast<double>(nearPoint.x), static_cast<double>(nearPoint.y),
                  static_cast<double>(nearPoint.z), static_cast<double>(d), static_cast<double>(c), b, e);
    tell(hit, text);
    return NativeResult();
}

NativeResult nativePainterXPaint(CallInfo* call) {
    std::int32_t object = 0;
    call->parseParameters(nullptr, &object);
    if (const ResourceRef* ref = refOfPeer(object); ref && ref->node()) tell(*ref, "bigdecal 0,0 0,0,0 0,0,0 0 0 1 0");
    return NativeResult();
}
