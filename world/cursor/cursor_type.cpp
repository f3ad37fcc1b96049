/*
 * Moves a screen cursor from a driver's axes or the system mouse, picks the world under it and
 * reports hover, press, drag, drop and click as text events to the objects concerned and to the
 * cursor itself. step does this in a fixed order: move, pick, hover events, then the two buttons,
 * which read the fresh pick. Text commands bind the controller and change the mode and flags. The
 * pick record, sensitivity and system cursor mode are shared by all cursors.
 */
#include "world/cursor/cursor_type.h"

#include "framework/config_settings.h"
#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "framework/world/picking.h"
#include "framework/world/replication.h"
#include "physics/body/rigid_body.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "render/device/main_window.h"
#include "render/scene/effects/debug_lines.h"
#include "resources/instance_node.h"
#include "resources/resource_engine.h"
#include "resources/resource_node.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"
#include "vehicles/drive/driver_inputs.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Compared with a squared length, so a move counts from 0.001 screen units.
constexpr float kMovedSquared = 0.000001f;
constexpr float kButtonDown = 0.2f;
constexpr int kMouseX = 42, kMouseY = 43;
constexpr int kButtonAxes[2] = {45, 46};
constexpr std::uint32_t kFontLocal = 35;
constexpr int kEventTextSize = 160;
constexpr int kWordSize = 32;

float gSensitivity[2] = {1000.0f, 1000.0f};
int gSystemCursor = 0;

// What the last pick found; one record for every cursor.
struct PickRecord {
    ResourceRef object;
    CountedLink body;
    Vector3 point{0.0f, 0.0f, 0.0f}, normal{0.0f, 0.0f, 0.0f};
    Vector3 farPoint{0.0f, 0.0f, 0.0f}, nearPoint{0.0f, 0.0f, 0.0f};
    std::int32_t triangle = -1, material = 0;
    float fraction = 0.0f;
};
// Refreshed only by an enabled cursor, so readers must test that flag before they use what is in
// it.
PickRecord& pickRecord() {
    static PickRecord r;
    return r;
}

RigidBody* linkedBody(const CountedLink& link) { return link.owner<RigidBody>(); }
// The node of a picked body: its scene node, else the physics node that its object made for it
// (a part's bodies do not point back at theirs).
ResourceNode* nodeOf(const CountedLink& link) {
    const RigidBody* b = linkedBody(link);
    if (!b) return nullptr;
    if (ResourceNode* n = b->node.node()) return n;
    // An owner that is unbound or has no children ends the search at once, with null as the
    // result.
    for (ResourceNode* c = b->owner.node() ? b->owner.node()->firstChild() : nullptr; c; c = c->nextSibling()) {
        const auto* physics = c->type == U_IPHYSICS ? dynamic_cast<const PhysicsInstanceNode*>(c) : nullptr;
        if (physics && physics->payload.getBody() == b) return c;
    }
    return nullptr;
}
std::uint32_t nodeIdOf(const CountedLink& link) {
    const ResourceNode* n = nodeOf(link);
    return n ? n->id : 0u;
}
std::uint32_t idOf(const ResourceRef& ref) { return ref.node() ? ref.id() : 0u; }

float clampScreen(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

void readSensitivity() {
    // Without the setting the present values stay. A setting of 0.5 gives 500 on both axes.
    if (!hasConfigField("mouseSensitivity", "F")) return;
    gSensitivity[0] = gSensitivity[1] = GetConfigDataFloat("mouseSensitivity") * 1000.0f;
}

// A cursor event; an unbound target is skipped.
void send(const ResourceRef& target, const ResourceRef& sender, const char* text) {
    if (!target.node()) return;
    gameWorld().sendEvent(target, sender, kEventCursor, EventParam::ofText(text), nullptr);
}

void copyPoint(float* to, const Vector3& v) {
    to[0] = v.x;
    to[1] = v.y;
    to[2] = v.z;
}

// A point in one body's frame carried into another's.
void carryPoint(float* p, const RigidBody* from, const RigidBody* to) {
    Vector3 v{p[0], p[1], p[2]};
    // A null from means that the point is already in world space, and a null to leaves it there.
    if (from) {
        Vector3 w;
        w.rotate(from->currentState().rotation, v);
        v = Vector3{w.x + from->currentState().position.x, w.y + from->currentState().position.y,
                    w.z + from->currentState().position.z};
    }
    if (to) {
        // The reverse order of the way out: the position comes off first, then the rotation is
        // undone.
        const Vector3 d{v.x - to->currentState().position.x, v.y - to->currentState().position.y,
                        v.z - to->currentState().position.z};
        v.rotateInverse(to->currentState().rotation, d);
    }
    copyPoint(p, v);
}

// The render type a render node shows, or null.
const ResourceNode* renderTypeOfNode(const ResourceNode* n) {
    // The hook may not be installed; the caller then prints the type as unknown.
    if (!sceneHandleHooks().renderTypeOf) return nullptr;
    NodePayload* payload = const_cast<ResourceNode*>(n)->getPayload(1.0f);
    return payload ? sceneHandleHooks().renderTypeOf(payload) : nullptr;
}

// The twelve edges of a box or sphere bound (metres), green.
void outlineBound(const BoundVolume& b) {
    const Vector3 c{b.v[0], b.v[1], b.v[2]};
    // A sphere is drawn as the cube around it, with its radius as all three half sizes.
    const Vector3 h = b.mode == kBoundBox ? Vector3{b.v[3], b.v[4], b.v[5]} : Vector3{b.v[3], b.v[3], b.v[3]};
    const auto corner = [&](int i) {
        return Vector3{c.x + ((i & 1) ? h.x : -h.x), c.y + ((i & 2) ? h.y : -h.y), c.z + ((i & 4) ? h.z : -h.z)};
    };
    // Bits 0 to 2 of a corner's number choose its side on x, y and z. Lines run only from a clear
    // bit to a set one, so each edge is drawn once: corner 0 starts three, corner 7 none.
    for (int i = 0; i < 8; ++i)
        for (int axis = 1; axis < 8; axis <<= 1)
            if (!(i & axis)) DebugLine::add(corner(i), corner(i | axis), 0.0f, 1.0f, 0.0f);
}

}  // namespace

float cursorSensitivity(int axis) { return gSensitivity[axis == 0 ? 0 : 1]; }
int systemCursorMode() { return gSystemCursor; }
// The shared record outlives every cursor, so its references must be dropped here; the plain
// values in it may stay.
void resetCursorModule() {
    gSensitivity[0] = gSensitivity[1] = 1000.0f;
    gSystemCursor = 0;
    PickRecord& r = pickRecord();
    r.object.release();
    r.body.unlink();
}

void registerCursorType(bool install) { setGametypeFactory("cursor", install ? CursorType::create : nullptr); }

Gametype* CursorType::create(const char*, GameType*) { return new (std::nothrow) CursorType; }

// The qualified call names this class's own version, as virtual dispatch in a destructor would not
// reach a derived one.
CursorType::~CursorType() { CursorType::destroy(); }

void CursorType::load() { ++loadCount; }

void CursorType::destroy() { loadCount = 0; }

InstanceData* CursorType::createInstance(const ResourceRef& owner, const char*) {
    // The first instance loads the type; destroy sets the count back to 0, so a later instance
    // loads it again.
    if (loadCount == 0) load();
    auto* c = new (std::nothrow) CursorInstance;
    if (!c) return nullptr;
    ++instanceCount;
    // The cursor keeps a reference to its own object, as it is the sender and one of the receivers
    // of its events.
    c->ref.set(owner.node());
    const std::uint32_t font = resourceEngine().idOf("frontend.rpk", kFontLocal);
    // Without the font the two types stay unbound, and the cursor is still created.
    if (font) {
        c->glyphType.bindTyped(font, U_TROBJECT);
        c->infoFont.bindTyped(font, U_TROBJECT);
    }
    // The values are global, so creating a cursor refreshes them for those that exist already.
    readSensitivity();
    if (hasConfigField("SysCursor", "I")) gSystemCursor = GetConfigDataInt("SysCursor");
    GameRef::setEventMask(c->ref, kCursorEventMask);
    return c;
}

int CursorType::destroyInstance(InstanceData* record, int) {
    auto* c = static_cast<CursorInstance*>(record);
    if (!c) return 1;
    // Texts, body links and the net record are let go while the record still exists; delete comes
    // last.
    c->glyph.destroy();
    c->info.destroy();
    for (CursorButton& b : c->buttons) b.body.unlink();
    c->hoveredNode.unlink();
    unlinkNetRecord(c);
    delete c;
    --instanceCount;
    return 1;
}

void CursorType::control(InstanceData* record, float dt) {
    auto* c = static_cast<CursorInstance*>(record);
    if (c && (c->flags & kCursorActivated)) step(c, dt);
}

void CursorType::animate(InstanceData* record, float dt) {
    auto* c = static_cast<CursorInstance*>(record);
    if (!c) return;
    // Runs without a test of the activated flag; step itself returns when no controller is bound,
    // and deactivate releases the controller.
    step(c, dt);
    if (!c->parent.node()) return;
    // The glyph is made on demand, so a mode command need only destroy it for the next pass to
    // build it with the new letter and font. With the system cursor none is made.
    if (!gSystemCursor && !c->glyph.node())
        TextRef::create(c->glyph, c->parent, c->glyphType, c->text, c->position, nullptr, c->glyphColour, 1.0f, 2);
    if (engineSettings().mouseHelp && !c->info.node())
        TextRef::create2(c->info, c->parent, kCursorTextSize, Vector3{-0.95f, 0.95f, 0.0f}, c->infoFont, 0xFF00FF00u,
                         1.1f, 2);
}

void CursorType::moveGlyph(CursorInstance* c) {
    if (c->glyph.node())
        RenderRef::setMatrix(c->glyph, RenderRef::getBoneId(c->glyph, "bone00"), nullptr, nullptr, &c->position);
}

void CursorType::dropHover(CursorInstance* c) {
    // Sends no leave event. When picking starts again the object under the cursor counts as newly
    // entered.
    c->hovered.release();
    c->hoveredNode.unlink();
    c->hitPoint[0] = c->hitPoint[1] = c->hitPoint[2] = 0.0f;
    c->hitValue = 0;
}

void CursorType::step(CursorInstance* c, float dt) {
    if (!c->controller.node()) return;
    const Vector3 was = c->position;
    if (gSystemCursor) {
        // The window gives an absolute position, so neither sensitivity nor dt applies.
        c->position = Vector3{mainWindow().mouseNormX, mainWindow().mouseNormY, 0.0f};
    } else {
        c->position.x += driverAxis(c->controller, kMouseX) * gSensitivity[0] * dt;
        c->position.y += driverAxis(c->controller, kMouseY) * gSensitivity[1] * dt;
    }
    // Measured before the clamp, so pushing against the screen's edge still counts as movement.
    const float dx = c->position.x - was.x, dy = c->position.y - was.y;
    const int moved = dx * dx + dy * dy > kMovedSquared ? 1 : 0;
    // Comes before the enabled flag is read, so a cursor woken from standby picks in the same
    // step.
    if (moved && (c->cursorFlags & kCursorStandby)) c->cursorFlags = (c->cursorFlags | kCursorEnabled) & ~kCursorStandby;
    c->position.x = clampScreen(c->position.x);
    c->position.y = clampScreen(c->position.y);
    c->position.z = 0.0f;
    moveGlyph(c);

    PickRecord& pick = pickRecord();
    const bool enabled = (c->cursorFlags & kCursorEnabled) != 0;
    if (enabled) {
        const float screen[2] = {c->position.x, c->position.y};
        pickWorldFromScreen(screen, PickOutputs{&pick.object, &pick.body, &pick.point, &pick.normal, &pick.triangle,
                                                &pick.fraction, &pick.farPoint, &pick.nearPoint, &pick.material});
        // The fraction runs from the near point to the far one: 0.25 lies a quarter of the way
        // out.
        const Vector3& e = pick.nearPoint;
        const Vector3& s = pick.farPoint;
        c->hitPosition = Vector3{e.x + pick.fraction * (s.x - e.x), e.y + pick.fraction * (s.y - e.y),
                                 e.z + pick.fraction * (s.z - e.z)};

        // The body is compared too, so moving between two parts of one object sends a leave and an
        // enter. Unbound references compare as id 0.
        if (idOf(pick.object) != idOf(c->hovered) || linkedBody(pick.body) != linkedBody(c->hoveredNode)) {
            char text[kEventTextSize];
            const ResourceRef none;
            if (c->hovered.node()) {
                std::snprintf(text, sizeof text, "%d %u %u %u %d", 16, c->ref.id(), idOf(c->hovered),
                              nodeIdOf(c->hoveredNode), moved);
                // A copy, so that the target stays bound even if hovered changes while the event
                // is handled.
                const ResourceRef left = c->hovered;
                send(left, c->ref, text);
                send(c->ref, none, text);
            }
            // Set also when nothing was picked; the cursor then hovers over nothing and no enter
            // event follows.
            c->hovered.set(pick.object.node());
            c->hoveredNode.moveTo(linkedBody(pick.body));
            if (c->hovered.node()) {
                std::snprintf(text, sizeof text, "%d %u %u %u %d", 15, c->ref.id(), idOf(c->hovered),
                              nodeIdOf(c->hoveredNode), moved);
                const ResourceRef entered = c->hovered;
                send(entered, c->ref, text);
                send(c->ref, none, text);
            }
        }
        // Copied on each enabled step, since the point moves while the object stays the same.
        copyPoint(c->hitPoint, pick.point);
        c->hitValue = pick.triangle;
        showInfo(c);
    }

    for (int i = 0; i < 2; ++i) {
        // Tested again for each button, as the events need the cursor's own node as sender and
        // receiver.
        if (!c->ref.node()) return;
        button(c, i, driverButton(c->controller, kButtonAxes[i]) > kButtonDown);
    }
}

void CursorType::showInfo(CursorInstance* c) {
    if (!engineSettings().mouseHelp || !c->info.node()) return;
    // Over nothing the line is emptied; a hovered object whose body leads to no node shows a
    // question mark instead.
    if (!c->hovered.node()) {
        TextRef::printf(c->info, "%s", "");
        return;
    }
    const ResourceNode* n = nodeOf(c->hoveredNode);
    if (!n) {
        TextRef::printf(c->info, "%s", "?");
        return;
    }
    const InstanceNode* instance = n->asInstance();
    const BoundVolume* bound = instance ? &instance->bound : nullptr;
    // For a box this is half its diagonal: half sizes 1, 2 and 2 give 3. Bounds of other kinds
    // show 0 and get no outline.
    float r = 0.0f;
    if (bound && bound->mode == kBoundBox)
        r = std::sqrt(bound->v[3] * bound->v[3] + bound->v[4] * bound->v[4] + bound->v[5] * bound->v[5]);
    else if (bound && bound->mode == kBoundSphere)
        r = bound->v[3];
    const char* name = n->alias ? n->alias : "";
    const double detail = static_cast<double>(n->detail), radius = static_cast<double>(r);
    if (n->type == U_IRENDER) {
        const double amplitude = static_cast<double>(instance ? instance->lodAmplitude : 1.0f);
        if (const ResourceNode* t = renderTypeOfNode(n))
            TextRef::printf(c->info, "%s (%08X) type:%s (%08X) detail:%.3f (amp:%.3f) (R=%.3f)", name, n->id,
                            t->alias ? t->alias : "", t->id, detail, amplitude, radius);
        else
            TextRef::printf(c->info, "%s (%08X) type:%s (?) detail:%.3f (amp:%.3f) (R=%.3f)", name, n->id, "", detail,
                            amplitude, radius);
    } else {
        TextRef::printf(c->info, "%s (%08X) detail:%.3f (R=%.3f) mat:%d", name, n->id, detail, radius,
                        pickRecord().material);
    }
    if (bound && (bound->mode == kBoundBox || bound->mode == kBoundSphere)) outlineBound(*bound);
}

// Handles one button as a small state machine: up, pressed, dragging. A press remembers the
// object, body and point under the cursor, and all later events of that press refer to them,
// wherever the cursor has gone since. A release ends either in a drop or in a click, never both.
void CursorType::button(CursorInstance* c, int index, bool down) {
    CursorButton& b = c->buttons[index];
    const PickRecord& pick = pickRecord();
    const bool enabled = (c->cursorFlags & kCursorEnabled) != 0;
    const ResourceRef none;
    const ResourceRef me = c->ref;
    char text[kEventTextSize];
    // Button 1's codes, then button 2's: press, drag start, release, release after a drag, drop, click.
    static constexpr int kCodes[2][6] = {{1, 9, 2, 10, 11, 5}, {3, 12, 4, 13, 14, 6}};
    const int* code = kCodes[index];

    if (down && !b.pressed) {
        b.pressed = true;
        // Clears a mark that the other button's drag may have left while this one was up.
        b.dragging = false;
        b.pressPosition = c->position;
        if (enabled && pick.object.node()) {
            b.object.set(pick.object.node());
            b.body.moveTo(linkedBody(pick.body));
            copyPoint(b.pressPoint, pick.point);
            if (index == 1) b.objectKind = gameWorld().getInfo(b.object, 7, nullptr);
        } else {
            // A press on nothing, or by a disabled cursor, still counts: the cursor gets its event
            // with object id 0, and a drag can follow.
            b.object.release();
            b.body.unlink();
            b.pressPoint[0] = b.pressPoint[1] = b.pressPoint[2] = 0.0f;
        }
        // The local copy stays bound through both sends, even if a handler changes the button's
        // state.
        const ResourceRef pressed = b.object;
        if (index == 0)
            std::snprintf(text, sizeof text, "%d %u %u %u %.3f %.3f %.3f", code[0], me.id(), idOf(pressed),
                          nodeIdOf(b.body), static_cast<double>(b.pressPoint[0]), static_cast<double>(b.pressPoint[1]),
                          static_cast<double>(b.pressPoint[2]));
        else
            std::snprintf(text, sizeof text, "%d %u %u %u", code[0], me.id(), idOf(pressed), nodeIdOf(b.body));
        send(pressed, me, text);
        send(me, none, text);
        return;
    }
    if (down && b.pressed) {
        // The start of a drag is reported once; after that, holding the button sends nothing until
        // it is released.
        if (b.dragging) return;
        const float dx = c->position.x - b.pressPosition.x, dy = c->position.y - b.pressPosition.y;
        // Measured from the press position, not from the last step, so a slow drag adds up to the
        // threshold as well. Both sides are squared to save the root.
        if (dx * dx + dy * dy < kDragThreshold * kDragThreshold) return;
        b.dragging = true;
        // If button 1 is held as well, its release now ends as a drag and not as a click, without
        // a drag start of its own.
        if (index == 1) c->buttons[0].dragging = true;
        std::snprintf(text, sizeof text, "%d %u %u", code[1], me.id(), nodeIdOf(b.body));
        const ResourceRef pressed = b.object;
        send(me, none, text);
        send(pressed, me, text);
        return;
    }
    // Only the change from pressed to up goes further; a button that stays up has nothing to
    // report.
    if (down || !b.pressed) return;

    b.pressed = false;
    const ResourceRef pressed = b.object;
    // Read once before the sends, so all release events name the same node.
    const std::uint32_t node = nodeIdOf(b.body);
    // The plain release goes out in every case, ahead of the drag's end or the click.
    std::snprintf(text, sizeof text, "%d %u %u %u", code[2], me.id(), idOf(pressed), node);
    send(me, none, text);
    send(pressed, me, text);
    if (b.dragging) {
        b.dragging = false;
        std::snprintf(text, sizeof text, "%d %u %u", code[3], me.id(), node);
        send(me, none, text);
        send(pressed, me, text);
        // A drop needs something under the cursor now. The receiving object is told the picked
        // node and what was pressed, while the cursor gets both object ids and the world position
        // under the same code.
        if (enabled && pick.object.node()) {
            const ResourceRef hit = pick.object;
            std::snprintf(text, sizeof text, "%d %u %u %u %u", code[4], me.id(), nodeIdOf(pick.body), idOf(pressed),
                          node);
            send(hit, me, text);
            std::snprintf(text, sizeof text, "%d %u %u %u %.3f %.3f %.3f", code[4], me.id(), idOf(hit), idOf(pressed),
                          static_cast<double>(c->hitPosition.x), static_cast<double>(c->hitPosition.y),
                          static_cast<double>(c->hitPosition.z));
            send(me, hit, text);
        }
    } else if (pressed.node()) {
        float p[3] = {b.pressPoint[0], b.pressPoint[1], b.pressPoint[2]};
        if (index == 1) {
            ResourceRef named;
            gameWorld().getInfo(pressed, 1, &named);
            // Button 2 reports the point in the frame of the body that the object names, so a
            // point pressed on another body is carried over first.
            const RigidBody* to = PhysicsRef::bodyOf(named);
            if (to != linkedBody(b.body)) carryPoint(p, linkedBody(b.body), to);
        }
        std::snprintf(text, sizeof text, "%d %u %u %.3f %.3f %.3f", code[5], me.id(), node, static_cast<double>(p[0]),
                      static_cast<double>(p[1]), static_cast<double>(p[2]));
        send(pressed, me, text);
        // The cursor's own copy also carries the world position under it, as a second group of
        // three numbers.
        std::snprintf(text, sizeof text, "%d %u %u %.3f %.3f %.3f %.3f %.3f %.3f", code[5], me.id(), idOf(pressed),
                      static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]),
                      static_cast<double>(c->hitPosition.x), static_cast<double>(c->hitPosition.y),
                      static_cast<double>(c->hitPosition.z));
        send(me, pressed, text);
        if (engineSettings().mouseHelp && c->info.node())
            TextRef::printf(c->info, "%.3f %.3f", static_cast<double>(c->position.x), static_cast<double>(c->position.y));
    }
    // The references last only as long as the press, so an idle button holds on to no object.
    b.object.release();
    b.body.unlink();
}

void CursorType::command(CursorInstance* c, const char* text) {
    char word[kWordSize] = "";
    // The width of 31 leaves room for the terminator in the 32 byte word.
    scanText(text, "%31s", word);
    auto is = [&](const char* name) { return strCompare(word, name, true) == 0; };
    // Taken before any flag changes, so that the system cursor is shown or hidden only when the
    // state really changes.
    const bool wasEnabled = (c->cursorFlags & kCursorEnabled) != 0;
    if (is("cursor")) {
        // Ids missing from the text stay 0.
        std::int32_t a = 0, b = 0, p = 0;
        scanText(text, "%*s %d %d %d", &a, &b, &p);
        c->viewport.bindTyped(static_cast<std::uint32_t>(a), U_VIEWPORT);
        c->extra.bind(static_cast<std::uint32_t>(b));
        c->parent.bindTyped(static_cast<std::uint32_t>(p), U_IGAME);
    } else if (is("mode")) {
        std::int32_t kind = 0, font = 0;
        // Room for one letter and its terminator, which matches the width in the scan.
        char letter[2] = "";
        scanText(text, "%*s %d %1s %d", &kind, letter, &font);
        c->kind = kind;
        std::snprintf(c->text, sizeof c->text, "%s", letter);
        // A font of 0, or none in the text, keeps the present one.
        if (font) c->glyphType.bindTyped(static_cast<std::uint32_t>(font), U_TROBJECT);
        c->glyph.destroy();
        c->glyph.release();
        const char l = letter[0];
        // The letter also chooses the system cursor's shape; those not listed get shape 0.
        setGameCursor(l == 'A' ? 4 : l == 'D' ? 5 : l == 'G' ? 1 : l == 'M' ? 2 : 0);
    } else if (is("color")) {
        std::uint32_t colour = 0;
        scanText(text, "%*s %d", &colour);
        // Kept for a glyph made later, as well as applied to the one shown now.
        c->glyphColour = colour;
        RenderRef::setColor(c->glyph, colour);
    } else if (is("activate")) {
        std::int32_t a = 0, b = 0;
        scanText(text, "%*s %d %d", &a, &b);
        c->controller.bindTyped(static_cast<std::uint32_t>(a), U_IGAME);
        c->second.bindTyped(static_cast<std::uint32_t>(b), U_IGAME);
        c->flags |= kCursorActivated;
    } else if (is("deactivate")) {
        // Releasing the controller is what stops step on both of its paths; the flag alone stops
        // only control.
        c->controller.release();
        c->flags &= ~kCursorActivated;
    } else if (is("enable")) {
        if (gSystemCursor && !wasEnabled) showSystemCursor();
        c->cursorFlags |= kCursorEnabled;
    } else if (is("disable") || is("standby")) {
        if (gSystemCursor && wasEnabled) hideSystemCursor();
        // Both words switch picking off, but standby leaves a mark that lets the next movement
        // switch it on again.
        c->cursorFlags &= ~(kCursorEnabled | kCursorStandby);
        if (is("standby")) c->cursorFlags |= kCursorStandby;
        dropHover(c);
    } else if (is("lock") || is("unlock")) {
        if (gSystemCursor) is("lock") ? lockCursor() : unlockCursor();
    } else if (is("sens")) {
        readSensitivity();
    } else if (is("relmove") || is("move")) {
        float x = 0.0f, y = 0.0f;
        // The two numbers need a comma between them; one that cannot be read stays 0.
        scanText(text, "%*s %f,%f", &x, &y);
        if (is("relmove")) {
            x += c->position.x;
            y += c->position.y;
        }
        // Clamped like a step's result: a relative 0.3 from x = 0.9 ends at 1. The jump falls
        // between steps, so it does not count as movement and does not wake a standby cursor.
        c->position = Vector3{clampScreen(x), clampScreen(y), 0.0f};
        moveGlyph(c);
    }
}

int CursorType::handleEvent(InstanceData* record, const ResourceRef&, int code, const EventParam& param) {
    auto* c = static_cast<CursorInstance*>(record);
    if (!c) return 1;
    // Only text events carry commands; other kinds are accepted and ignored.
    if ((code & kEventKindMask) == kEventText && param.text()) command(c, param.text());
    return 1;
}

int CursorType::getInfo(InstanceData* record, int code, void* out) {
    // Answered before the record is looked at, so it holds for a null record too.
    if (code == kWantsAnimate) return 1;
    auto* c = static_cast<CursorInstance*>(record);
    if (!c) return 0;
    // out is written only when it is marked as an engine argument; the return value is the same
    // either way.
    const bool engine = out && queryArgumentOf(out) == QueryArgument::Engine;
    switch (code) {
    case kInfoCursorPosition:
        if (engine) *static_cast<Vector3*>(out) = c->position;
        return 1;
    case kInfoCursorKind:
        return c->kind;
    case kInfoCursorHovered:
        if (engine) static_cast<ResourceRef*>(out)->set(c->hovered.node());
        return static_cast<int>(idOf(c->hovered));
    case kInfoCursorPicked:
        // Gives the world position of the last pick, while the return value tells whether anything
        // is hovered: 0 means nothing.
        if (engine) *static_cast<Vector3*>(out) = c->hitPosition;
        return static_cast<int>(idOf(c->hovered));
    default:
        return 0;
    }
}
