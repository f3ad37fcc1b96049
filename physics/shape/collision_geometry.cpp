/*
 * Derives a collision geometry's polyhedron from its kind and gives back what the geometry holds.
 * The destructor frees only the mesh; the skid and material references need a call to release
 * beforehand.
 */
#include "physics/shape/collision_geometry.h"

#include "physics/geometry/vec.h"
#include "runtime/core/memory.h"

CollisionGeometry::~CollisionGeometry() { freeMesh(); }

void CollisionGeometry::release() {
    skidParticles.release();
    skidSound.release();
    skidMarks.release();
    for (int i = 0; materials && i < materialCount; ++i) materials[i].release();
}

void CollisionGeometry::freeMesh() {
    polyhedron.clear();
    memFree(vertices);
    memFree(faces);
    vertices = nullptr;
    faces = nullptr;
    // With pointers and counts cleared, the destructor can run after an explicit call without
    // freeing twice.
    vertexCount = faceCount = 0;
}

bool CollisionGeometry::buildPolyhedron() {
    switch (kind) {
    case kGeometrySphere:
        polyhedron.buildPoint();
        break;
    case kGeometryRodX:
    case kGeometryRodY:
    case kGeometryRodZ: {
        // A half length of 2 along y gives a segment from y = -2 to y = 2; the radius is not part
        // of it.
        polyhedron.buildSegment(vec::axis(rodAxis(), -dimension1), vec::axis(rodAxis(), dimension1));
        break;
    }
    case kGeometryBox:
        polyhedron.buildBox(dimension1, dimension2, dimension3);
        break;
    case kGeometryConvexMesh:
        // A convex mesh without vertices is a compound's box bound, whose corners are in place.
        if (vertexCount == 0)
            polyhedron.buildBoxFaces();
        else
            polyhedron.build(vertexCount, vertices, faceCount, faces);
        break;
    case kGeometryTriangleMesh:
        polyhedron.clear();
        // Marked built although empty, so that a triangle mesh still returns true.
        polyhedron.flags = kPolyBuilt;
        break;
    default:
        break;
    }
    return polyhedron.isBuilt();
}
