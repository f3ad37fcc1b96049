/*
 * Turns a definition text into one collision shape and one render pose, then builds button
 * instances from them. Creating the type only stores the text; the first createInstance parses it
 * through load, and the keyword handlers fill the type's body and render fields. Instances use the
 * type's one shape, so the type keeps ownership of it and deletes it in destroy. Events arriving
 * at handleEvent end in moveZ, which shifts the body, or in command, which also tracks the pushed
 * status and swaps the render instance.
 */
#include "world/triggers/button_type.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/world/events.h"
#include "framework/world/replication.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/physics_world.h"
#include "render/scene/instances/render_instance.h"
#include "resources/resource_engine.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"

#include <new>

namespace {

// Both sizes count the terminating zero, so the scan widths below must stay one less: %63s here
// and %127s for the shape word.
constexpr int kWordSize = 64;
constexpr int kShapeWordSize = 128;
constexpr float kStatusPush = 0.01f;  // m
constexpr float kCursorPush = 0.1f;   // m

ButtonType* typeOf(void* context) { return static_cast<ButtonType*>(context); }

// A definition without a usable shape returns before anything is touched, so a shape from an
// earlier body line stays in force.
void onBody(char* keyword, void* context) {
    ButtonType* t = typeOf(context);
    char word[kShapeWordSize] = "";
    float unused[3] = {0.0f, 0.0f, 0.0f};
    scanText(cfgArguments(keyword), "%127s %f %f %f", word, &unused[0], &unused[1], &unused[2]);
    PhysicsShape* shape = nullptr;
    std::int32_t number = 0;
    if (readsAsNumber(word, &number)) {
        ResourceRef node;
        if (bindPackNumber(node, t->pack, number, U_TPHYSICSBODY))
            shape = physicsWorld().createShapeFromNode(0.0f, node);
    } else if (word[0]) {
        shape = physicsWorld().createShape(0.0f, kGeometryTriangleMesh, 1.0f, 1.0f, 1.0f, word);
    }
    if (!shape) return;
    // Clearing kShapeDeletedWithBody matters because the shape serves each instance of the type:
    // destroying one button's body must not take it from the others.
    shape->flags = ((shape->flags | kShapeNoMeshTests) & ~kShapeDeletedWithBody) | kShapeStatic;
    if (PhysicsShape* old = t->body.shape()) {
        // Detached before deletion so that the definition never holds a pointer to a deleted
        // shape.
        t->body.setShape(nullptr);
        physicsWorld().deleteShape(old);
    }
    t->body.kind = kBodySolid;
    t->body.position = Vector3{0.0f, 0.0f, 0.0f};
    t->body.orientation.identity();
    t->body.setShape(shape);
}

// Numbers missing from the line keep their zeros, so "render 3" means resource 3 at the origin,
// unrotated.
void onRender(char* keyword, void* context) {
    ButtonType* t = typeOf(context);
    int number = 0;
    Vector3 p{0.0f, 0.0f, 0.0f};
    Ypr a{0.0f, 0.0f, 0.0f};
    scanText(cfgArguments(keyword), "%d %f %f %f %f %f %f", &number, &p.x, &p.y, &p.z, &a.y, &a.p, &a.r);
    t->render.kind = kBodyRender;
    t->render.position = p;
    t->render.orientation.fromYpr(a);
    bindPackNumber(t->render.resource, t->pack, number, U_TROBJECT);
}

const CfgKeyword kButtonKeywords[] = {
    {"body", onBody},
    {"render", onRender},
    {"eof", nullptr},
};

}  // namespace

void registerButtonType(bool install) { setGametypeFactory("button", install ? ButtonType::create : nullptr); }

Gametype* ButtonType::create(const char* text, GameType* node) {
    auto* type = new (std::nothrow) ButtonType;
    if (!type) return nullptr;
    type->source.take(text);
    type->pack = node ? resourceEngine().packOf(node->id) : nullptr;
    return type;
}

ButtonType::~ButtonType() { ButtonType::destroy(); }

void ButtonType::load() {
    // Counts successful parses only; while it stays 0, each createInstance tries again.
    if (source.parse(kButtonKeywords, this, typeRef)) ++loadCount;
}

void ButtonType::destroy() {
    source.freeText();
    if (PhysicsShape* shape = body.shape()) {
        body.setShape(nullptr);
        physicsWorld().deleteShape(shape);
    }
    render.resource.destroy();
    render.resource.release();
    loadCount = 0;
}

// Needs the body reference filled in first, as the render instance is attached to it with the pose
// of the render line as offset.
void ButtonType::attachRender(ButtonInstance* b) {
    const int bone = RenderRef::getBoneId(b->renderInstance, "bone00");
    RenderRef::attachChild(b->renderInstance, bone, &b->physics, &render.position, &render.orientation);
}

InstanceData* ButtonType::createInstance(const ResourceRef& owner, const char* params) {
    if (loadCount == 0) load();
    auto* b = new (std::nothrow) ButtonInstance;
    if (!b) return nullptr;
    ++instanceCount;
    b->ref.set(owner.node());
    b->status = 1;
    Vector3 position{0.0f, 0.0f, 0.0f};
    Ypr angles{0.0f, 0.0f, 0.0f};
    scanText(params ? params : "", "%f,%f,%f,%f,%f,%f", &position.x, &position.y, &position.z, &angles.y, &angles.p,
             &angles.r);
    Matrix34 m;
    m.fromYpr(angles);
    if (PhysicsShape* shape = body.shape()) {
        Matrix34 r;
        // The creation angles are combined with the definition's orientation, which onBody leaves
        // as identity.
        r.setProduct(m, body.orientation);
        PhysicsRef::create(b->physics, b->ref, shape, position, &r, nullptr);
    }
    if (render.resource.node()) {
        b->renderInstance.set(createRenderInstanceNode(b->ref, render.resource, "r_object"));
        attachRender(b);
    }
    GameRef::setEventMask(b->ref, kButtonEventMask);
    return b;
}

int ButtonType::destroyInstance(InstanceData* record, int) {
    auto* b = static_cast<ButtonInstance*>(record);
    if (!b) return 1;
    // Both objects are destroyed while their references still name them, and released only
    // afterwards. The type's shape is left alone.
    b->physics.destroy();
    b->renderInstance.destroy();
    b->physics.release();
    b->renderInstance.release();
    unlinkNetRecord(b);
    delete b;
    --instanceCount;
    return 1;
}

// Adds to the z of the body's position, whatever the button's rotation. The bounds are recomputed
// before the spatial entry is refreshed.
void ButtonType::moveZ(ButtonInstance* b, float dz) {
    RigidBody* body = PhysicsRef::bodyOf(b->physics);
    if (!body) return;
    body->currentState().position.z += dz;
    body->nextState().position = body->currentState().position;
    RigidBody::updateNodeBounds(body);
    GameRef::updateSpatial(b->ref);
}

void ButtonType::command(ButtonInstance* b, const char* text) {
    char word[kWordSize] = "";
    std::int32_t value = 0;
    scanText(text, "%63s", word);
    if (strCompare(word, "status", true) == 0) {
        scanText(text, "%*s %d", &value);
        // Undoing the old push before applying the new one keeps the offset tied to the status.
        // From 1, "status 2" moves -0.01; a second "status 2" moves +0.01 then -0.01, net zero;
        // "status 1" then moves +0.01. A missing number reads as 0 and so releases the button.
        if (b->status == kButtonPushed) moveZ(b, kStatusPush);
        if (value == kButtonPushed) moveZ(b, -kStatusPush);
        b->status = value;
    } else if (strCompare(word, "render", true) == 0 && render.resource.node()) {
        scanText(text, "%*s %d", &value);
        // The old instance goes before the new id is bound; if the id yields no node, the button
        // is left without a render object.
        b->renderInstance.destroy();
        b->renderInstance.release();
        b->renderInstance.bind(static_cast<std::uint32_t>(value));
        if (b->renderInstance.node()) attachRender(b);
    }
}

int ButtonType::handleEvent(InstanceData* record, const ResourceRef&, int code, const EventParam& param) {
    auto* b = static_cast<ButtonInstance*>(record);
    if (!b || !b->physics.node()) return 1;
    const char* text = param.text();
    // Cursor events must match the whole code, while text events match on the kind bits alone. A
    // cursor event without text leaves action at 0 and moves nothing.
    if (code == kEventCursor) {
        int action = 0, second = 0;
        if (text) scanText(text, "%d %d", &action, &second);
        if (action == 1) moveZ(b, -kCursorPush);
        else if (action == 2) moveZ(b, kCursorPush);
    } else if ((code & kEventKindMask) == kEventText && text) {
        command(b, text);
    }
    return 1;
}

// Codes 1 and 23 need an instance, 6 and 7 answer from the type alone. The out reference is
// optional; the id is returned either way.
int ButtonType::getInfo(InstanceData* record, int code, void* out) {
    auto* b = static_cast<ButtonInstance*>(record);
    switch (code) {
    case 1:
        if (!b) return 0;
        if (out) static_cast<ResourceRef*>(out)->set(b->physics.node());
        return static_cast<int>(b->physics.id());
    case 6:
        if (out) static_cast<ResourceRef*>(out)->set(typeRef.node());
        return static_cast<int>(typeRef.id());
    case 7:
        return 10;
    case 23:
        if (!b) return 0;
        if (out) static_cast<ResourceRef*>(out)->set(b->renderInstance.node());
        return static_cast<int>(b->renderInstance.id());
    default:
        return 0;
    }
}
