// What the physics does for physics-body resource nodes: the geometry read from the definition's
// mesh file and the shape on it, which the node owns and frees through these hooks. Shapes that
// bodies use are made on the node's geometry by PhysicsWorld::createShapeFromNode; when the node
// lets its geometry go, their links to it are cleared.
#include "physics/shape/body_nodes.h"

#include "physics/geometry/vec.h"
#include "physics/shape/collision_mesh.h"
#include "physics/shape/physics_shape.h"
#include "resources/typed/physics_body_node.h"

#include <cmath>

namespace {

bool buildBody(PhysicsBodyPayload* payload) {
    const PhysicsBodyDefinition& d = payload->definition;
    auto* g = new CollisionGeometry;
    // The payload holds the geometry before the read, so that a fatal error in it (which unwinds
    // in tests) leaves nothing unowned.
    payload->geometry = g;
    loadCollisionMesh(d.shapeFile, g);
    g->kind = d.kind;
    g->friction = d.friction;
    g->collisionCoefficient = d.collisionCoefficient;
    g->skin = d.skin;
    if (g->kind == kGeometryConvexMesh) g->buildPolyhedron();
    float far2 = 0.0f;
    for (int i = 0; i < g->vertexCount; ++i) far2 = std::fmax(far2, vec::length2(g->vertices[i]));
    g->boundingRadius = std::sqrt(far2) + kGeometryMargin;
    const float mass = payload->massValues.inverseMass > 0.0f ? 1.0f / payload->massValues.inverseMass : 0.0f;
    payload->shape = shapeOnNodeGeometry(g, mass);
    return true;
}

void releaseBody(PhysicsBodyPayload* payload) {
    delete payload->shape;
    if (CollisionGeometry* g = payload->geometry) {
        g->freeMesh();
        g->release();
        delete g;
    }
    payload->shape = nullptr;
    payload->geometry = nullptr;
}

}  // namespace

void installBodyNodeHooks() {
    physicsNodeHooks().buildBody = buildBody;
    physicsNodeHooks().releaseBody = releaseBody;
}
