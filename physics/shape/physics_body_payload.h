// The payload of a physics-body resource node (type 9): the collision geometry that the shapes made
// from the node share (PhysicsWorld::createShapeFromNode), and the shape its definition made on it.
// The node owns the geometry; the shapes only link to it.
#pragma once

#include "physics/shape/collision_geometry.h"
#include "resources/resource_node.h"

class PhysicsShape;

class PhysicsBodyPayload : public NodePayload {
public:
    CollisionGeometry geometry;
    PhysicsShape* shape = nullptr;
};
