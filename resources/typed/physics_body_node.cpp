/*
 * Turns a physics-body text block into a definition and mass values, then has the physics hook
 * build the geometry and shape from them. The payload holds the results until its release passes
 * them to the hook that frees them. Unload, both destructors and a new load go through that
 * release.
 */
#include "resources/typed/physics_body_node.h"

#include "resources/typed/definition_text.h"
#include "runtime/core/scan.h"

// Mass 2 gives inverse mass 0.5, drags -0.01 and -0.02 and inverse inertia 1.25, as a solid sphere
// of radius 1 has inertia 0.4 × mass. Mass 0 returns before the divisions and leaves all four
// values 0.
PhysicsBodyMass PhysicsBodyMass::of(float mass) {
    PhysicsBodyMass m;
    m.shapeFlags = kShapeDeletedWithBody;
    if (mass == 0.0f) {
        m.shapeFlags |= kShapeStatic;
        return m;
    }
    m.inverseMass = 1.0f / mass;
    m.linearDrag = -0.005f * mass;
    m.angularDrag = -0.01f * mass;
    m.inverseInertia = 2.5f / mass;
    return m;
}

PhysicsBodyPayload::~PhysicsBodyPayload() { release(); }

void PhysicsBodyPayload::release() {
    // The hook gets the payload with its pointers still set; clearing them afterwards makes a
    // second release do nothing.
    if ((geometry || shape) && physicsNodeHooks().releaseBody) physicsNodeHooks().releaseBody(this);
    geometry = nullptr;
    shape = nullptr;
}

PhysicsBodyNode::PhysicsBodyNode(const ResourceDescriptor& desc) : DefinitionNode(desc) { payload.nodeId = desc.id; }

PhysicsBodyNode::~PhysicsBodyNode() { payload.release(); }

float PhysicsBodyNode::load(void* data, float) {
    if (isLoaded()) return 1.0f;
    payload.release();
    PhysicsBodyDefinition& d = payload.definition;
    d = PhysicsBodyDefinition{};
    DefinitionText text(data, blockLength());
    while (text.next()) {
        if (text.is("shape")) text.word(d.shapeFile);
        else if (text.is("type")) scanText(text.line(), "%*s %d", &d.kind);
        else if (text.is("friction")) scanText(text.line(), "%*s %f", &d.friction);
        else if (text.is("coll_coeff")) scanText(text.line(), "%*s %f", &d.collisionCoefficient);
        else if (text.is("skin")) scanText(text.line(), "%*s %f", &d.skin);
        else if (text.is("mass")) scanText(text.line(), "%*s %f", &d.mass);
    }
    payload.massValues = PhysicsBodyMass::of(d.mass);
    setLoaded(1);
    if (!d.shapeFile[0] || !physicsNodeHooks().buildBody) return 0.0f;
    return physicsNodeHooks().buildBody(&payload) ? 1.0f : 0.0f;
}

int PhysicsBodyNode::unload(int) {
    if (!isLoaded()) return 0;
    payload.release();
    setLoaded(0);
    return 0;
}
