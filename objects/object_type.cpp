#include "objects/object_type.h"

#include "framework/script_api/engine_values.h"
#include "physics/physics_world.h"
#include "resources/resource_engine.h"

#include <new>

int gameTimeOfDay() { return engineValues().timeOfDay; }

void registerObjectType(bool install) { setGametypeFactory("object", install ? ObjectType::create : nullptr); }

Gametype* ObjectType::create(const char* text, GameType*) {
    auto* type = new (std::nothrow) ObjectType;
    if (type) type->source.take(text);
    return type;
}

ObjectType::ObjectType() {
    for (BodyDef& b : bodies) b.clear();
    material.init();
}

ObjectType::~ObjectType() {
    ObjectType::destroy();
    for (BodyDef& b : bodies) b.release();
    material.release();
}

void ObjectType::resetDefinition() {
    maxHealth = initialHealth = -1.0f;
    bodyCount = 0;
    mainBody = -1;
    compound = 0;
    materialIndex = 0;
    initFlags = kObjectStartsAsleep;
    isPowerup = 0;
    randomSoundCount = 0;
    material.contactThreshold = 0.0f;
    pack = packOfType(typeRef);
}

void ObjectType::finishDefinition() {
    int solid = 0;
    for (int i = 0; i < bodyCount; ++i)
        if (bodies[i].kind == kBodySolid || bodies[i].kind == kBodyTrigger) ++solid;
    compound = solid > 1 ? 1 : 0;
}

void ObjectType::load() {
    resetDefinition();
    // Only the first parse has a text; a later load of a type that kept its file reads it again.
    // A definition file that cannot be read is fatal and the load is not counted.
    source.parse(kKeywords, this, typeRef);
    finishDefinition();
    ++loadCount;
}

void ObjectType::destroy() {
    Gametype::destroy();
    source.freeText();
    if (loadCount) {
        for (int i = 0; i < bodyCount; ++i) {
            BodyDef& b = bodies[i];
            if (b.kind == kBodySolid || b.kind == kBodyTrigger) {
                PhysicsShape* shape = b.shape();
                b.shapeLink.unlink();
                if (shape) physicsWorld().deleteShape(shape);
            } else if (b.kind == kBodyRender) {
                b.resource.release();
            }
        }
    }
    loadCount = 0;
}

BodyDef* ObjectType::addEntry(int kind, const Vector3& position, const Ypr& angles) {
    if (bodyCount >= kObjectEntries) return nullptr;
    BodyDef& b = bodies[bodyCount++];
    // A later parse of a loaded type keeps the flags and lists its first parse gave the slot.
    if (loadCount == 0) {
        b.clear();
        if (kind == kBodyRender) b.flags = kBodyAllLods;
    } else {
        b.shapeLink.unlink();
        b.resource.release();
    }
    b.kind = kind;
    b.position = position;
    b.orientation.fromYpr(angles);
    return &b;
}

void ObjectType::dropLastEntry() {
    if (bodyCount <= 0) return;
    BodyDef& b = bodies[--bodyCount];
    b.clear();
    b.kind = kBodyFree;
}

void ObjectType::update(InstanceData*, float) {}
