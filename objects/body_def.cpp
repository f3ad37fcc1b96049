/*
 * Resets and releases definition records: their lists, resource references and shape link.
 */
#include "objects/body_def.h"

#include "physics/shape/physics_shape.h"

void BodyDef::clear() {
    shapeLink.unlink();
    resource.release();
    flags = 0;
    colors.clear();
    renderTypes.clear();
}

void BodyDef::release() {
    colors.clear();
    renderTypes.clear();
    resource.release();
    shapeLink.unlink();
}

void BodyDef::setShape(PhysicsShape* s) { shapeLink.moveTo(s); }

PhysicsShape* BodyDef::shape() const { return shapeLink.owner<PhysicsShape>(); }

void MaterialDef::init() {
    // Releasing first lets a filled record be set up again; release() alone leaves the two numbers
    // as they were.
    release();
    contactThreshold = 0.0f;
    scale = 1.0f;
}

void MaterialDef::release() {
    impactSound.release();
    secondRef.release();
    effect.release();
    contactSound.release();
}
