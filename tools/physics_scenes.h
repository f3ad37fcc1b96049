// Canonical physics scenes, shared by the scenario tests, the determinism test and the benchmarks:
// a world game object (the root of its world tree) with game objects below it, each holding a
// physics instance with its body, stepped at the engine's step of 0.02 s as the main loop would (a
// new frame, one world step, the resource engine's update queue, the frame counter). Header only:
// its users link the physics.
#pragma once

#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/objects/gametype.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/broad/pair_manager.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "physics/tree/world_tree.h"
#include "resources/frame_counter.h"
#include "resources/resource_engine.h"
#include "resources/runtime_nodes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace scene {

// The ground of the canonical scenes: a static box whose top face is the plane y = 0.
inline constexpr float kGroundHalf = 40.0f;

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

    // A grid of n x n container objects of cell size (m) centred on the origin, so that the objects
    // made afterwards are filed into the cell that holds them rather than all under the world.
    void cells(int n, float size, float height = 50.0f) {
        for (int i = 0; i < n * n; ++i) {
            GameInstanceNode* c = object("cell");
            c->flags &= ~RIF_OBJECT;
            BoundVolume& b = c->bound;
            b.mode = kBoundBox;
            const float x = (static_cast<float>(i % n) - 0.5f * static_cast<float>(n - 1)) * size;
            const float z = (static_cast<float>(i / n) - 0.5f * static_cast<float>(n - 1)) * size;
            const float v[6] = {x, 0.5f * height - 1.0f, z, 0.5f * size, 0.5f * height, 0.5f * size};
            std::memcpy(b.v, v, sizeof v);
        }
    }

    // A loaded game type of the native type (which the node deletes); a run-time one unless an id
    // is given.
    static GameType* type(const char* alias, Gametype* native, std::uint32_t id = 0) {
        ResourceDescriptor d;
        d.type = U_TGAME;
        d.id = id ? id : resourceEngine().allocRuntimeId();
        d.alias = alias;
        auto* t = dynamic_cast<GameType*>(resourceEngine().createNodeUnder(d.id, 0, d, nullptr, nullptr, 0));
        if (!t) return nullptr;
        t->setLoaded(1);
        t->detail = 1.0f;
        t->payload.nativeType = native;
        native->typeRef.set(t);
        return t;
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

namespace scene {

// The pile: n boxes of 0.5 m (every fifth a little longer, so that they do not land square on
// each other) dropped in layers of 10 x 10 from 1 m above the ground, 1.25 m apart, onto the
// ground box.
inline std::vector<RigidBody*> pile(Scene& s, int n) {
    s.cells(16, 2.0f);
    s.box("ground", {kGroundHalf, 0.5f, kGroundHalf}, 0.0f, {0, -0.5f, 0});
    std::vector<RigidBody*> boxes;
    for (int i = 0; i < n; ++i) {
        const int layer = i / 100, row = (i / 10) % 10, col = i % 10;
        const float x = (static_cast<float>(col) - 4.5f) * 1.25f + 0.1f * static_cast<float>(layer % 3);
        const float z = (static_cast<float>(row) - 4.5f) * 1.25f - 0.1f * static_cast<float>(layer % 2);
        const float y = 1.0f + 1.25f * static_cast<float>(layer);
        const float hx = i % 5 == 0 ? 0.4f : 0.25f;
        Matrix34 r;
        r.identity();
        r.fromAxisAngle(0, 1, 0, 0.3f * static_cast<float>(i % 7));
        boxes.push_back(s.box("crate", {hx, 0.25f, 0.25f}, 10.0f, {x, y, z}, &r));
    }
    return boxes;
}

// Towers of five boxes on the ground, each box narrower than the one below it (1 m, then 0.9 m
// and so on, 1 m tall, 0.025 m apart); count towers 3 m apart in a square grid.
inline std::vector<RigidBody*> towers(Scene& s, int count) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count))));
    s.cells(side > 8 ? 8 : side, 3.0f * static_cast<float>(side) / static_cast<float>(side > 8 ? 8 : side));
    s.box("ground", {kGroundHalf, 0.5f, kGroundHalf}, 0.0f, {0, -0.5f, 0});
    std::vector<RigidBody*> boxes;
    for (int t = 0; t < count; ++t) {
        const float x = (static_cast<float>(t % side) - 0.5f * static_cast<float>(side - 1)) * 3.0f;
        const float z = (static_cast<float>(t / side) - 0.5f * static_cast<float>(side - 1)) * 3.0f;
        float y = 0.0f;
        for (int k = 0; k < 5; ++k) {
            const float h = 0.5f - 0.05f * static_cast<float>(k);
            y += 0.525f;
            boxes.push_back(s.box("block", {h, 0.5f, h}, 10.0f, {x, y, z}));
            y += 0.5f;
        }
    }
    return boxes;
}

// A hash of the bodies' current positions, orientations and velocities, bit for bit.
inline std::uint64_t stateHash(const std::vector<RigidBody*>& bodies) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        for (int i = 0; i < 4; ++i) {
            h ^= (u >> (8 * i)) & 0xFFu;
            h *= 1099511628211ull;
        }
    };
    for (const RigidBody* b : bodies) {
        const BodyState& c = b->currentState();
        for (float f : {c.position.x, c.position.y, c.position.z, c.velocity.x, c.velocity.y, c.velocity.z,
                        c.orientation.x, c.orientation.y, c.orientation.z, c.orientation.w})
            mix(f);
    }
    return h;
}

// Cars: each a box body on four wheel suspensions, driven round a circle of its own as a car's
// drive call would (a forward force up to a cruising speed, side grip, a steady turn), its struts'
// ground touches handed to its wheels as a car's event handler does.
class CarType : public Gametype {
public:
    struct Car {
        RigidBody* body = nullptr;
        std::vector<WheelSuspension*> wheels;
        float turn = 0.0f;  // rad/s
    };

    int handleEvent(InstanceData* record, const ResourceRef&, int code, const EventParam& param) override {
        if (code != kEventCollisionBegins) return 1;
        const auto* j = static_cast<const Joint*>(param.record(kEventRecordJoint));
        const auto it = cars.find(record->ref.id());
        if (!j || it == cars.end()) return 1;
        for (WheelSuspension* w : it->second.wheels)
            if (w->onContact(j)) break;
        return 1;
    }
    void drive(InstanceData* record, float) override {
        const auto it = cars.find(record->ref.id());
        if (it == cars.end()) return;
        const Car& car = it->second;
        RigidBody* b = car.body;
        const BodyState& c = b->currentState();
        const float mass = 1.0f / b->getShape()->inverseMass;
        const Vector3 ahead = vec::column(c.rotation, 2), side = vec::column(c.rotation, 0);
        const float forward = vec::dot(c.velocity, ahead), across = vec::dot(c.velocity, side);
        Vector3 f = vec::scale(ahead, mass * std::fmin(2.0f, 0.5f * (kCruise - forward)));
        f = vec::madd(f, side, -4.0f * mass * across);
        b->addForceAtBodyPoint(f, nullptr);
        const Vector3 up = vec::column(c.rotation, 1);
        const float yaw = vec::dot(c.angularVelocity, up);
        b->addTorque(vec::scale(up, 4.0f * mass * (car.turn - yaw)));
    }

    static constexpr float kCruise = 6.0f;  // m/s
    std::map<std::uint32_t, Car> cars;
};

// The rolling ground's height at (x, z), at its mesh's vertices.
inline float groundHeight(float x, float z) { return 0.3f * std::sin(0.21f * x) * std::cos(0.17f * z); }

// A rolling ground of tiles x tiles mesh objects, each of cells x cells squares of size m.
inline void rollingGround(Scene& s, int tiles, int cells, float size) {
    const float half = 0.5f * static_cast<float>(tiles * cells) * size;
    auto height = groundHeight;
    for (int t = 0; t < tiles * tiles; ++t) {
        const float x0 = -half + static_cast<float>((t % tiles) * cells) * size;
        const float z0 = -half + static_cast<float>((t / tiles) * cells) * size;
        std::vector<Vector3> v;
        std::vector<int> tri;
        for (int k = 0; k <= cells; ++k)
            for (int i = 0; i <= cells; ++i) {
                const float x = x0 + static_cast<float>(i) * size, z = z0 + static_cast<float>(k) * size;
                v.push_back({x, height(x, z), z});
            }
        for (int k = 0; k < cells; ++k)
            for (int i = 0; i < cells; ++i) {
                const int a = k * (cells + 1) + i, b = a + 1, c = a + cells + 2, d = a + cells + 1;
                for (int n : {a, c, b, a, d, c}) tri.push_back(n);
            }
        s.mesh("ground", v, tri);
    }
}

// A car of the game type (native's) at (x, z) heading along +z, turning at turn rad/s: a 1,200 kg
// body on four wheel suspensions (at x +-0.8 m, z +-1.4 m) with a chassis part below its middle.
inline RigidBody* car(Scene& s, CarType& native, GameType* type, float x, float z, float turn) {
    GameInstanceNode* o = s.object("car", nullptr, refTo(type));
    o->payload.eventMask = 0xFFFFFFFFu;
    gameWorld().addToList(refTo(o), kWantsDrive);
    CarType::Car car;
    // The body's own box bounds the car down to its wheels' reach (a body with parts meets a
    // mesh through its parts once its own shape is near); the chassis is a part of it.
    PhysicsWorld& world = physicsWorld();
    car.body = Scene::body(o, world.createShape(1200.0f, kGeometryBox, 0.9f, 1.15f, 2.0f, nullptr), {x, 1.2f, z});
    world.createAttachedBody(car.body, world.createShape(1.0f, kGeometryBox, 0.9f, 0.3f, 2.0f, nullptr), {x, 1.2f, z}, nullptr)
        ->owner.set(o);
    car.turn = turn;
    for (int w = 0; w < 4; ++w) {
        auto* wheel = new WheelSuspension;
        wheel->create(refTo(o), car.body, {w % 2 ? 0.8f : -0.8f, -0.2f, w < 2 ? 1.4f : -1.4f}, nullptr, 0.9f, 0.0f);
        wheel->setSuspension(40000.0f, 2500.0f, 0.8f, 0.9f, 0.1f, 0.0f, 0.0f);
        car.wheels.push_back(wheel);
    }
    native.cars[o->id] = car;
    return car.body;
}

// count cars in rows 8 m apart, each circling its own way (radius 6 to 10 m), among props loose
// boxes in a grid between them, on a rolling ground of 125 m; the cars' bodies are returned after
// the props'.
inline std::vector<RigidBody*> cars(Scene& s, CarType& native, int count, int props) {
    s.cells(10, 12.5f);
    rollingGround(s, 10, 4, 3.125f);
    GameType* type = Scene::type("car", &native);
    std::vector<RigidBody*> bodies;
    for (int i = 0; i < props; ++i) {
        const float x = (static_cast<float>(i % 20) - 9.5f) * 4.0f + 2.0f, z = (static_cast<float>(i / 20) - 4.5f) * 8.0f;
        const float h = 0.2f + 0.05f * static_cast<float>(i % 4);
        bodies.push_back(s.box("prop", {h, h, h}, 15.0f, {x, 0.5f + h, z}));
    }
    for (int i = 0; i < count; ++i) {
        const float x = (static_cast<float>(i % 10) - 4.5f) * 8.0f, z = (static_cast<float>(i / 10) - 2.0f) * 8.0f;
        bodies.push_back(car(s, native, type, x, z, (i % 2 ? 0.6f : -0.6f) * (1.0f + 0.1f * static_cast<float>(i % 5))));
    }
    return bodies;
}

}  // namespace scene
