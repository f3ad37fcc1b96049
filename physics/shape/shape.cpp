// Shapes: made from dimensions, from a mesh file or on a physics-body resource's geometry, and
// deleted with their own geometry.
#include "physics/geometry/inertia.h"
#include "physics/geometry/mass_properties.h"
#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "physics/shape/collision_mesh.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kUnitSphereVolume = 4.18879f;  // 4 pi / 3

// The largest distance of a vertex from the body origin.
float largestVertexDistance(const CollisionGeometry& g) {
    float best = 0.0f;
    for (int i = 0; i < g.vertexCount; ++i) best = std::max(best, vec::length2(g.vertices[i]));
    return std::sqrt(best);
}

// Half sizes of the box about the origin that holds every vertex, with the margin.
Vector3 originHalfExtents(const CollisionGeometry& g) {
    Vector3 h{};
    for (int i = 0; i < g.vertexCount; ++i) {
        const Vector3& v = g.vertices[i];
        h = vec::max(h, vec::make(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)));
    }
    return vec::add(h, vec::make(kGeometryMargin, kGeometryMargin, kGeometryMargin));
}

// The geometry and the body-frame inverse inertia of a shape of the kind (for mass 1/invMass).
void shapeByKind(PhysicsShape* shape, CollisionGeometry* g, float invMass, float d1, float d2, float d3,
                 const char* meshFile) {
    const float m = kGeometryMargin;
    g->dimension1 = d1;
    g->dimension2 = d2;
    g->dimension3 = d3;
    Matrix34& inv = shape->inverseInertia;
    switch (g->kind) {
    case kGeometrySphere:
        g->skin = d1;
        g->boundingRadius = d1 + m;
        g->halfExtents = vec::make(d1 + m, d1 + m, d1 + m);
        g->volume = kUnitSphereVolume * d1 * d1 * d1;
        inv = diagonalMatrix(2.5f * invMass / (d1 * d1), 2.5f * invMass / (d1 * d1), 2.5f * invMass / (d1 * d1));
        break;
    case kGeometryRodX:
    case kGeometryRodY:
    case kGeometryRodZ: {
        const int axis = g->rodAxis();
        g->skin = d2;
        g->boundingRadius = d1 + d2 + m;
        g->halfExtents = vec::make(d2 + m, d2 + m, d2 + m);
        vec::setComponent(g->halfExtents, axis, d1 + d2 + m);
        const float along = 2.0f * invMass / (d2 * d2);
        const float across = invMass / (d2 * d2 / 4.0f + (2.0f * d1) * (2.0f * d1) / 12.0f);
        inv = diagonalMatrix(across, across, across);
        inv.at(axis, axis) = along;
        break;
    }
    case kGeometryBox:
        g->boundingRadius = std::sqrt(d1 * d1 + d2 * d2 + d3 * d3) + m;
        g->halfExtents = vec::make(d1 + m, d2 + m, d3 + m);
        g->volume = 8.0f * d1 * d2 * d3;
        inv = diagonalMatrix(3.0f * invMass / (d2 * d2 + d3 * d3), 3.0f * invMass / (d1 * d1 + d3 * d3),
                             3.0f * invMass / (d1 * d1 + d2 * d2));
        break;
    case kGeometryConvexMesh:
        if (!meshFile) {
            inv = diagonalMatrix(2.5f * invMass, 2.5f * invMass, 2.5f * invMass);
            g->volume = kUnitSphereVolume;
            break;
        }
        loadCollisionMesh(meshFile, g);
        computeMassProperties(shape, &g->centreOfMass);
        inv.scale(invMass);
        g->boundingRadius = largestVertexDistance(*g) + m;
        // The narrow phase reads the half extents as a box about the body origin (the centre of
        // mass once the mesh is centred), not about the middle of the vertices.
        g->halfExtents = originHalfExtents(*g);
        break;
    case kGeometryTriangleMesh: {
        float r = 1.0f;
        if (meshFile) {
            loadCollisionMesh(meshFile, g);
            r = largestVertexDistance(*g) + m;
            g->boundingRadius = r;
        }
        inv = diagonalMatrix(2.5f * invMass / (r * r), 2.5f * invMass / (r * r), 2.5f * invMass / (r * r));
        g->volume = 0.0f;
        g->polyhedron.clear();
        g->polyhedron.flags = kPolyBuilt;
        break;
    }
    default:
        inv.zero();
        break;
    }
}

}  // namespace

PhysicsShape* shapeOnNodeGeometry(CollisionGeometry* geometry, float mass) {
    auto* shape = new PhysicsShape;
    shape->flags = kShapeDeletedWithBody;
    shape->geometry.moveTo(geometry);
    if (mass == 0.0f) {
        shape->makeStatic();
    } else {
        shape->setMass(mass);
        const float k = 2.5f / mass;
        shape->inverseInertia = diagonalMatrix(k, k, k);
        // The inertia of the same unit sphere, so that a compound built from such shapes has a
        // usable inertia sum (a zero inertia here would count the part as a point mass).
        shape->inertia = diagonalMatrix(1.0f / k, 1.0f / k, 1.0f / k);
    }
    shape->volume = geometry->volume;
    return shape;
}

void PhysicsShape::makeStatic() {
    inverseMass = 0.0f;
    inverseInertia.zero();
    inertia.zero();
    linearDrag = angularDrag = 0.0f;
    flags |= kShapeStatic;
}

void PhysicsShape::setMass(float mass) {
    inverseMass = 1.0f / mass;
    linearDrag = mass * -0.005f;
    angularDrag = mass * -0.01f;
    flags &= ~kShapeStatic;
}

PhysicsShape* PhysicsWorld::createShape(float mass, int kind, float d1, float d2, float d3, const char* meshFile) {
    auto* shape = new PhysicsShape;
    shape->flags = kShapeDeletedWithBody;
    if (mass == 0.0f)
        shape->makeStatic();
    else
        shape->setMass(mass);
    auto* g = new CollisionGeometry;
    g->kind = kind;
    shape->geometry.moveTo(g);
    shape->flags |= kShapeOwnsGeometry;
    // The shape is in the world's list before its mesh is read, so that a fatal error in the read
    // (which unwinds in tests) leaves nothing unowned.
    shapes.append(shape);
    ++shapeCount;
    ++ownedGeometryCount;
    shapeByKind(shape, g, shape->inverseMass, d1, d2, d3, meshFile);
    if (shape->isStatic()) {
        shape->inverseInertia.zero();
        shape->inertia.zero();
    } else {
        invertInertia(shape->inverseInertia, shape->inertia);
    }
    shape->volume = g->volume;
    return shape;
}

PhysicsShape* PhysicsWorld::createShapeFromNode(float mass, const ResourceRef& bodyNodeRef) {
    ResourceNode* node = bodyNodeRef.node();
    if (!node) return nullptr;
    auto* payload = dynamic_cast<PhysicsBodyPayload*>(node->fetch(0, 1.0f, 0.0f, 0.0f));
    if (!payload || !payload->geometry) return nullptr;
    PhysicsShape* shape = shapeOnNodeGeometry(payload->geometry, mass);
    shapes.append(shape);
    ++shapeCount;
    return shape;
}

void PhysicsWorld::deleteShape(PhysicsShape* shape) {
    if (!shape) return;
    if (shape->flags & kShapeOwnsGeometry) {
        if (CollisionGeometry* g = shape->getGeometry()) {
            g->freeMesh();
            g->release();
            delete g;
            --ownedGeometryCount;
        }
    }
    shape->unlink(0);
    --shapeCount;
    delete shape;
}
