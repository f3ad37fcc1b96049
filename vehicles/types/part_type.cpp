/*
 * Loads and frees the part type, which the car type builds on by calling beginLoad and finishLoad
 * around its own parse. beginLoad resets what a parse fills in, and finishLoad moves the slots
 * from the definition's frame into that of a reference body. Slots and the click body outlast a
 * reload, while the other bodies are read anew. destroy frees the shapes and slots and sets
 * loadCount back to 0.
 */
#include "vehicles/types/part_type.h"

#include "framework/config_settings.h"
#include "physics/physics_world.h"
#include "resources/resource_engine.h"
#include "vehicles/types/car_type.h"

#include <new>

// The next link is read before the delete, because the current one cannot be used afterwards.
void deleteMembers(List& list) {
    for (ListLink* l = list.first(); l;) {
        ListLink* next = l->next();
        delete l;
        l = next;
    }
}

// Unlinks before deleting, so the link never refers to a dead shape. A link without a shape is
// left alone, which makes repeated calls harmless.
void deleteLinkedShape(CountedLink& link) {
    if (auto* shape = link.owner<PhysicsShape>()) {
        link.unlink();
        physicsWorld().deleteShape(shape);
    }
}

PartSlot::~PartSlot() {
    deleteMembers(bolts);
    deleteMembers(attach);
    deleteMembers(compatible);
}

void registerVehicleTypes(bool install) {
    setGametypeFactory("part", install ? PartType::create : nullptr);
    setGametypeFactory("car", install ? CarType::create : nullptr);
}

Gametype* PartType::create(const char* text, GameType*) {
    auto* type = new (std::nothrow) PartType;
    if (!type) return nullptr;
    type->source.take(text);
    bindPackResource(type->boltObject, "part.rpk", 30, U_TROBJECT);
    return type;
}

PartType::PartType() {
    for (PartBodyDef& b : bodies) b.clear();
    clickBody.clear();
    shadowBody.clear();
    material.init();
}

PartType::~PartType() {
    // Has to precede the releases below, as it reaches the shapes through the bodies' links.
    PartType::destroy();
    deleteMembers(stockParts);
    deleteMembers(slots);
    material.release();
    texture.release();
    mesh.release();
    firstRenderObject.release();
    logo.release();
    boltObject.release();
    decalTexture.release();
    for (PartBodyDef& b : bodies) b.release();
    clickBody.release();
    shadowBody.release();
}

void PartType::beginLoad() {
    category = 0;
    deformFactor = 1.0f;
    // What the keywords skip while the type is loaded stays as the first parse made it: its slots
    // and its click body.
    if (firstParse()) {
        slotCount = 0;
        clickBody.kind = kBodyFree;
    }
    bodyCount = 0;
    deformableCount = 0;
    mainBody = -1;
    bodySelector = -1;
    internalDamageLimit = 1.0e7f;
    damageResistance = 1.0f;
    damageScale = GetConfigDataFloat("external_damage");
    skinned = 0;
    skinOffset = {0.0f, 0.4f, 0.0f};
    bindPackResource(decalTexture, "decals.rpk", 11, U_TEXTURE);
    pack = packOfType(typeRef);
}

void PartType::finishLoad() {
    // Slots are read only by a first parse; a later one must not move them again.
    if (bodyCount <= 0 || !firstParse()) return;
    // Without a valid main body the click body serves as the reference.
    PartBodyDef* reference = mainBody >= 0 && mainBody < bodyCount ? &bodies[mainBody] : &clickBody;
    PhysicsShape* shape = reference->shape();
    if (!shape) return;
    if (reference == &clickBody) shape->flags |= kShapeStatic;
    Vector3 origin = reference->position;
    // A movable body is measured from its centre of mass, an immovable one from its position. With
    // no rotation, a body at (1, 0, 0) and a centre of (0, 0.5, 0) give the origin (1, 0.5, 0),
    // and a slot at (1, 2, 0) ends up at (0, 1.5, 0).
    if (shape->inverseMass > 0.0f) {
        if (const CollisionGeometry* g = shape->getGeometry()) {
            Vector3 centre;
            centre.rotate(reference->orientation, g->centreOfMass);
            origin.add(centre);
        }
    }
    // The transpose of a rotation is its inverse, so this turns vectors into the body's own axes.
    Matrix34 back;
    back.setTranspose(reference->orientation);
    for (ListLink* l = slots.first(); l; l = l->next()) {
        auto* slot = static_cast<PartSlot*>(l);
        Vector3 d;
        d.sub(slot->position, origin);
        slot->position.rotate(back, d);
        slot->rotation.preMultiply(back);
        // A hinge is in the same frame as its slot.
        if (FlapDef* flap = slot->flap.get()) {
            // The hinge point is a place, so it is shifted and turned; the axis and closed
            // direction are only turned.
            d.sub(flap->hingePoint, origin);
            flap->hingePoint.rotate(back, d);
            flap->hingeAxis.rotate(back, flap->hingeAxis);
            flap->closedDirection.rotate(back, flap->closedDirection);
        }
    }
}

void PartType::load() {
    beginLoad();
    bindPackResource(material.contactSound, "sound.rpk", 11, U_SOUND);
    // A definition file that cannot be read is fatal; without a definition nothing is parsed.
    source.parse(kKeywords, static_cast<PartType*>(this), typeRef);
    finishLoad();
    ++loadCount;
}

void PartType::destroy() {
    Gametype::destroy();
    source.freeText();
    deleteLinkedShape(clickBody.shapeLink);
    // The second bound keeps the loop inside the array should bodyCount exceed it.
    for (int i = 0; i < bodyCount && i < kPartBodies; ++i) {
        deleteLinkedShape(bodies[i].shapeLink);
        bodies[i].resource.release();
    }
    deleteMembers(slots);
    slotCount = 0;
    loadCount = 0;
}
