// Canonical scenes for the physics scenarios, the determinism test and the benchmarks: a world
// game object (the root of its world tree) with game objects below it, each holding a physics
// instance with its body, stepped at the engine's step of 0.02 s as the main loop would (a new
// frame, one world step, the resource engine's update queue, the frame counter).
#pragma once

#include "framework/game_object.h"
#include "framework/game_type.h"
#include "framework/gametype.h"
#include "physics/broad/pair_manager.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "physics/tree/world_tree.h"
#include "resources/frame_counter.h"
#include "resources/resource_engine.h"
#include "resources/runtime_nodes.h"

#include <cstring>
#include <string>
#include <vector>

namespace scene {

inline constexpr float kStep = 0.02f;

inline ResourceRef refTo(ResourceNode* n) {
    ResourceRef r;
    r.set(n);
    return r;
}

// The resource side of a scene: the engine with the game-object, game-type and physics-instance
// node kinds, and the world object everything stands under.
struct Scene {
    ResourceNode* world = nullptr;

    void start() {
        frameCounter = 1;
        registerGameObjectNodes();
        registerGameTypeNodes();
        registerPhysicsInstanceNodes();
        resourceEngine().init();
        world = createRuntimeNode(ResourceRef(), U_IGAME, RIF_INSTANCE, "world", nullptr, 0);
        world->setLoaded(1);
        world->detail = 1.0f;
        world->flags |= RIF_WORLDTREEROOT;
        world->setOwner(refTo(world));
        world->asInstance()->bound.initInfinite();
    }
    void stop() {
        resourceEngine().deinit();
        resourceEngine().setNodeMaker(U_IGAME, nullptr);
        resourceEngine().setNodeMaker(U_TGAME, nullptr);
        resourceEngine().setNodeMaker(U_IPHYSICS, nullptr);
    }

    // A run-time game object under parent (the world by default).
    GameInstanceNode* object(const char* name, ResourceNode* parent = nullptr, const ResourceRef& type = ResourceRef()) {
        return createGameInstanceNode(refTo(parent ? parent : world), type, "", name);
    }
    // The game object filed into the world tree and known to the broad phase, as a new object is.
    static void file(ResourceNode* object) {
        SpatialTree::updateNode(object);
        while (SpatialTree::relocateNode(object)) {
        }
        pairManager().addObject(refTo(object), nullptr);
    }
    // A body of shape in a physics instance under object.
    static RigidBody* body(ResourceNode* object, PhysicsShape* shape, Vector3 at, const Matrix34* rotation = nullptr) {
        RigidBody* b = physicsWorld().createBody(shape, at, rotation);
        ResourceNode* instance = createPhysicsInstanceNode(refTo(object), b, nullptr);
        b->node.set(instance);
        b->owner.set(object);
        file(object);
        return b;
    }
    // A box body of half extents h and mass (0: static) in a new object.
    RigidBody* box(const char* name, Vector3 h, float mass, Vector3 at, const Matrix34* rotation = nullptr) {
        return body(object(name), physicsWorld().createShape(mass, kGeometryBox, h.x, h.y, h.z, nullptr), at, rotation);
    }
    RigidBody* sphere(const char* name, float r, float mass, Vector3 at) {
        return body(object(name), physicsWorld().createShape(mass, kGeometrySphere, r, 0, 0, nullptr), at);
    }
    // A game object whose collision mesh is the given triangles (world positions, wound so that
    // their normals (v1 - v0) x (v2 - v0) face the side that collides), with its bound around them.
    GameInstanceNode* mesh(const char* name, const std::vector<Vector3>& vertices, const std::vector<int>& triangles,
                           int material = 0) {
        GameInstanceNode* o = object(name);
        GameInstancePayload& p = o->payload;
        p.vertexCount = static_cast<int>(vertices.size());
        p.vertices = new float[vertices.size()][3];
        Vector3 lo = vertices[0], hi = vertices[0];
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            p.vertices[i][0] = vertices[i].x;
            p.vertices[i][1] = vertices[i].y;
            p.vertices[i][2] = vertices[i].z;
            lo = vec::min(lo, vertices[i]);
            hi = vec::max(hi, vertices[i]);
        }
        p.faceCount = static_cast<int>(triangles.size() / 3);
        p.faces = new PhysicsFace[static_cast<std::size_t>(p.faceCount)];
        for (int f = 0; f < p.faceCount; ++f) {
            PhysicsFace& face = p.faces[f];
            face.material = material;
            for (int k = 0; k < 3; ++k) face.vertex[k] = triangles[static_cast<std::size_t>(3 * f + k)];
            const Vector3& a = vertices[static_cast<std::size_t>(face.vertex[0])];
            const Vector3 n = vec::unit(vec::cross(vec::sub(vertices[static_cast<std::size_t>(face.vertex[1])], a),
                                                   vec::sub(vertices[static_cast<std::size_t>(face.vertex[2])], a)));
            face.normal[0] = n.x;
            face.normal[1] = n.y;
            face.normal[2] = n.z;
        }
        BoundVolume& b = o->bound;
        b.mode = kBoundBox;
        const Vector3 c = vec::scale(vec::add(lo, hi), 0.5f), h = vec::add(vec::scale(vec::sub(hi, lo), 0.5f), vec::make(0.1f, 0.1f, 0.1f));
        const float v[6] = {c.x, c.y, c.z, h.x, h.y, h.z};
        std::memcpy(b.v, v, sizeof v);
        pairManager().addObject(refTo(o), nullptr);
        return o;
    }
    // A flat square of two triangles at height y, half size s, facing up.
    GameInstanceNode* floor(float y, float s, int material = 0) {
        return mesh("floor", {{-s, y, -s}, {s, y, -s}, {s, y, s}, {-s, y, s}}, {0, 2, 1, 0, 3, 2}, material);
    }

    // One frame of the main loop with one world step.
    static void frame(float h = kStep) {
        PhysicsWorld& w = physicsWorld();
        w.markNewFrame();
        w.step(h);
        resourceEngine().processUpdateQueue();
        ++frameCounter;
    }
    static void run(int frames, float h = kStep) {
        for (int i = 0; i < frames; ++i) frame(h);
    }
};

}  // namespace scene
