// World-tree placement of 10,000 game objects: each frame every object's physics instance moves,
// the object is queued, refitted around it and filed again under the container that holds it
// (100 containers in a 10 by 10 grid of 20 m cells); objects cross a cell border now and then.
#include "physics/physics_world.h"
#include "physics/tree/world_tree.h"
#include "resources/resource_engine.h"
#include "runtime/core/sync.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kObjects = 10000;

struct Scene {
    std::vector<ResourceNode*> objects;
    std::vector<ResourceNode*> bodies;
    std::vector<ResourceRef> refs;
};

// The sides are half extents, so with h = 10 neighbouring cells 20 m apart meet edge to edge.
BoundVolume boxAt(float x, float z, float h) {
    BoundVolume b;
    b.mode = kBoundBox;
    const float v[6] = {x, 0, z, h, h, h};
    std::copy(v, v + 6, b.v);
    return b;
}

// Built on the first call and kept for the whole process, because Google Benchmark may enter the
// benchmark function several times and the engine is to be initialised once. Later entries find
// the bodies where the last one left them.
Scene& scene() {
    static Scene s;
    static bool made = false;
    if (made) return s;
    made = true;
    initSemaphoreTable();
    ResourceEngine& e = resourceEngine();
    e.init();
    physicsWorld().init();
    ResourceDescriptor d;
    d.type = U_IGAME;
    d.id = e.allocRuntimeId();
    BoundVolume infinite;
    ResourceNode* top = e.createNodeUnder(d.id, 0, d, nullptr, &infinite, 0);
    top->flags |= RIF_WORLDTREEROOT;
    std::vector<ResourceNode*> cells;
    for (int i = 0; i < 100; ++i) {
        d.id = e.allocRuntimeId();
        const BoundVolume cell = boxAt(20.0f * (i % 10), 20.0f * (i / 10), 10.0f);
        cells.push_back(e.createNodeUnder(d.id, top->id, d, top, &cell, 0));
    }
    s.refs.resize(kObjects);
    for (int i = 0; i < kObjects; ++i) {
        ResourceNode* cell = cells[i % 100];
        const BoundVolume* c = &cell->asInstance()->bound;
        // Spreads the 100 objects of a cell over a 10 by 10 grid, 1 m apart, from -4.5 to 4.5
        // about its centre. Object 1234 goes to cell 34, centred at x 80, z 60, and starts at x
        // 77.5, z 56.5.
        const BoundVolume at = boxAt(c->v[0] + (i / 100 % 10) - 4.5f, c->v[2] + (i / 1000) - 4.5f, 1.0f);
        // The descriptor is shared, and the previous pass left its type at U_IPHYSICS, so it is
        // set back here.
        d.type = U_IGAME;
        d.id = e.allocRuntimeId();
        ResourceNode* object = e.createNodeUnder(d.id, cell->id, d, cell, &at, 0);
        d.type = U_IPHYSICS;
        d.id = e.allocRuntimeId();
        ResourceNode* body = e.createNodeUnder(d.id, object->id, d, object, &at, 0);
        body->flags &= ~RIF_UPDATEABLE;
        s.objects.push_back(object);
        s.bodies.push_back(body);
        s.refs[i].set(object);
    }
    return s;
}

void WorldTreePlacement(benchmark::State& state) {
    Scene& s = scene();
    float t = 0;
    for (auto _ : state) {
        t += 0.05f;
        for (int i = 0; i < kObjects; ++i) {
            BoundVolume& b = s.bodies[i]->asInstance()->bound;
            // The steps add up to a swing of about 6 m either way over some 126 frames, enough to
            // carry objects over the 10 m border. Adding i puts neighbours out of phase, so
            // crossings are spread over the frames.
            b.v[0] += 0.3f * std::sin(t + i);
            b.v[2] += 0.3f * std::cos(t + 0.5f * i);
            queueNodeRefresh(s.refs[i]);
        }
        physicsWorld().processNodeQueue();
        clearNodeQueue();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

}  // namespace

BENCHMARK(WorldTreePlacement)->Unit(benchmark::kMillisecond);
