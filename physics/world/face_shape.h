// FaceShape: a pooled one-triangle shape that stands for one triangle of a game object's collision
// mesh while bodies are near it. Its geometry's polyhedron is the two-sided triangle.
#pragma once

#include "physics/body/rigid_body.h"
#include "physics/shape/collision_geometry.h"
#include "runtime/containers/counted_list.h"
#include "runtime/containers/list.h"

struct PhysicsFace;

inline constexpr int kMaxFaceShapes = 256;

struct FaceShape : public ListLink, public CountedList {
    // The triangle it stood for forgets it.
    ~FaceShape() override;

    CollisionGeometry geometry;
    Vector3 corners[3] = {};       // the triangle's vertices, which the polyhedron points into
    PhysicsFace* owner = nullptr;  // the mesh triangle, whose shape slot points back
    float lastUse = 0.0f;          // s, world time
    int useCount = 0;              // contact joints made on it
    FeatureCacheChain featureCaches;
};
