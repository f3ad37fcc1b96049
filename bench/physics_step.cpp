// The world step on two canonical scenes, 1,000 boxes falling into a pile and 100 towers of five
// boxes, each stepped for 10 s of simulated time at the engine's step of 0.02 s; ODE runs the same
// scenes (the same boxes, masses, poses and friction) in the same run at the same step as the
// baseline. Each benchmark reports both times, their ratio (ODE's time over ours: above 1 is
// faster than ODE) and how many boxes of each ended below the ground's top face. A third scene,
// 50 cars on wheel suspensions driving over a mesh ground among 200 loose props, reports its time
// per step.
#include "physics/contact/contact_sweeps.h"
#include "physics/physics_world.h"
#include "runtime/core/sync.h"
#include "tools/physics_scenes.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// With VELMORA_BENCH_HASH set, each scene prints the state hash of its bodies at the end, to tell
// a faster form that keeps results bit for bit from one that does not.
void printHash(const char* scene, const std::vector<RigidBody*>& bodies) {
    if (std::getenv("VELMORA_BENCH_HASH"))
        std::fprintf(stderr, "%s state hash %016llx\n", scene, static_cast<unsigned long long>(scene::stateHash(bodies)));
}

// 10 s at 0.02 s; VELMORA_BENCH_STEPS shortens a run for a profiler.
int steps() {
    static const int n = [] {
        const char* e = std::getenv("VELMORA_BENCH_STEPS");
        const int v = e ? std::atoi(e) : 0;
        return v > 0 ? v : 500;
    }();
    return n;
}

// A box as both engines get it.
struct BoxSpec {
    Vector3 half;
    float mass;
    Vector3 position;
    Quaternion orientation;
};

struct Run {
    double seconds = 0.0;
    int below = 0;
    int asleep = 0;            // ours only
    double relaxations = 0.0;  // ours: on the packed copies
};

double secondsOf(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

Run runVelmora(const std::function<std::vector<RigidBody*>(scene::Scene&)>& build, std::vector<BoxSpec>* specs) {
    PhysicsWorld& world = physicsWorld();
    world.init();
    scene::Scene s;
    s.start();
    std::vector<RigidBody*> boxes = build(s);
    for (RigidBody* b : boxes) {
        const CollisionGeometry* g = b->geometry();
        specs->push_back({{g->dimension1, g->dimension2, g->dimension3}, 1.0f / b->getShape()->inverseMass,
                          b->currentState().position, b->currentState().orientation});
    }
    Run r;
    const std::uint64_t relaxations = ContactSweeps::relaxations;
    r.seconds = secondsOf([] { scene::Scene::run(steps()); });
    r.relaxations = static_cast<double>(ContactSweeps::relaxations - relaxations);
    for (RigidBody* b : boxes) {
        r.below += b->currentState().position.y < 0.0f;
        r.asleep += b->isAsleep();
    }
    printHash(boxes.size() == 1000 ? "pile" : "towers", boxes);
    s.stop();
    world.shutdown();
    return r;
}

// ODE's side: the usual set-up for boxes on a ground with friction 0.6 (the engine's), soft
// contacts and automatic disabling of resting bodies (the engine's bodies sleep too).
struct Ode {
    dWorldID world;
    dSpaceID space;
    dJointGroupID contacts;
};

void nearCallback(void* data, dGeomID a, dGeomID b) {
    Ode* ode = static_cast<Ode*>(data);
    dBodyID ba = dGeomGetBody(a), bb = dGeomGetBody(b);
    if (ba && bb && dAreConnected(ba, bb)) return;
    dContact contact[4];
    const int n = dCollide(a, b, 4, &contact[0].geom, sizeof(dContact));
    for (int i = 0; i < n; ++i) {
        contact[i].surface.mode = dContactBounce | dContactSoftCFM | dContactApprox1;
        contact[i].surface.mu = 0.6;
        contact[i].surface.bounce = 0.2;
        contact[i].surface.bounce_vel = 0.2;
        contact[i].surface.soft_cfm = 0.0001;
        dJointID j = dJointCreateContact(ode->world, ode->contacts, &contact[i]);
        dJointAttach(j, ba, bb);
    }
}

Run runOde(const std::vector<BoxSpec>& specs) {
    Ode ode;
    ode.world = dWorldCreate();
    ode.space = dHashSpaceCreate(nullptr);
    ode.contacts = dJointGroupCreate(0);
    dWorldSetGravity(ode.world, 0, -9.81, 0);
    dWorldSetAutoDisableFlag(ode.world, 1);
    dWorldSetContactSurfaceLayer(ode.world, 0.001);
    dGeomID ground = dCreateBox(ode.space, 2 * scene::kGroundHalf, 1.0, 2 * scene::kGroundHalf);
    dGeomSetPosition(ground, 0, -0.5, 0);
    std::vector<dBodyID> bodies;
    for (const BoxSpec& b : specs) {
        dBodyID body = dBodyCreate(ode.world);
        dMass m;
        dMassSetBoxTotal(&m, b.mass, 2 * b.half.x, 2 * b.half.y, 2 * b.half.z);
        dBodySetMass(body, &m);
        dBodySetPosition(body, b.position.x, b.position.y, b.position.z);
        const dQuaternion q = {b.orientation.w, b.orientation.x, b.orientation.y, b.orientation.z};
        dBodySetQuaternion(body, q);
        dGeomID geom = dCreateBox(ode.space, 2 * b.half.x, 2 * b.half.y, 2 * b.half.z);
        dGeomSetBody(geom, body);
        bodies.push_back(body);
    }
    Run r;
    r.seconds = secondsOf([&] {
        for (int i = 0, n = steps(); i < n; ++i) {
            dSpaceCollide(ode.space, &ode, nearCallback);
            dWorldQuickStep(ode.world, scene::kStep);
            dJointGroupEmpty(ode.contacts);
        }
    });
    for (dBodyID b : bodies) r.below += dBodyGetPosition(b)[1] < 0.0;
    dJointGroupDestroy(ode.contacts);
    dSpaceDestroy(ode.space);
    dWorldDestroy(ode.world);
    return r;
}

void compare(benchmark::State& state, const std::function<std::vector<RigidBody*>(scene::Scene&)>& build) {
    initSemaphoreTable();
    dInitODE2(0);
    for (auto _ : state) {
        std::vector<BoxSpec> specs;
        const Run ours = runVelmora(build, &specs);
        const Run theirs = runOde(specs);
        state.SetIterationTime(ours.seconds);
        state.counters["velmora_s"] = ours.seconds;
        state.counters["ode_s"] = theirs.seconds;
        state.counters["ratio"] = theirs.seconds / ours.seconds;
        state.counters["velmora_below"] = ours.below;
        state.counters["ode_below"] = theirs.below;
        state.counters["boxes"] = static_cast<double>(specs.size());
        state.counters["velmora_asleep"] = ours.asleep;
        state.counters["packed_relaxations"] = ours.relaxations;
    }
    dCloseODE();
}

void Pile(benchmark::State& state) {
    compare(state, [](scene::Scene& s) { return scene::pile(s, 1000); });
}
void Towers(benchmark::State& state) {
    compare(state, [](scene::Scene& s) { return scene::towers(s, 100); });
}

void Cars(benchmark::State& state) {
    initSemaphoreTable();
    for (auto _ : state) {
        PhysicsWorld& world = physicsWorld();
        world.init();
        scene::Scene s;
        s.start();
        auto* native = new scene::CarType;  // the game type's node deletes it
        const std::vector<RigidBody*> bodies = scene::cars(s, *native, 50, 200);
        // The props' speeds after each step, outside the timing: a shove by a car this slow
        // leaves a prop well below 15 m/s.
        double seconds = 0.0;
        float fastest = 0.0f;
        int fastSteps = 0, sunkSteps = 0;
        for (int i = 0; i < steps(); ++i) {
            seconds += secondsOf([] { scene::Scene::frame(); });
            for (std::size_t k = 0; k + native->cars.size() < bodies.size(); ++k) {
                const float v = vec::length(bodies[k]->currentState().velocity);
                fastest = std::fmax(fastest, v);
                fastSteps += v > 15.0f;
                const Vector3& at = bodies[k]->currentState().position;
                sunkSteps += at.y < scene::groundHeight(at.x, at.z);
            }
        }
        state.SetIterationTime(seconds);
        state.counters["fastest_prop"] = fastest;
        state.counters["prop_steps_over_15"] = fastSteps;
        state.counters["prop_steps_below_surface"] = sunkSteps;
        state.counters["ms_per_step"] = 1000.0 * seconds / steps();
        printHash("cars", bodies);
        // Below the ground's lowest point.
        int below = 0;
        for (RigidBody* b : bodies) below += b->currentState().position.y < -0.5f;
        float speed = 0.0f;
        int carsBelow = 0;
        for (const auto& [id, car] : native->cars) {
            speed += vec::length(car.body->currentState().velocity);
            carsBelow += car.body->currentState().position.y < -0.5f;
        }
        state.counters["props_below"] = below - carsBelow;
        state.counters["cars_below"] = carsBelow;
        state.counters["car_speed"] = speed / static_cast<float>(native->cars.size());
        state.counters["asleep"] = static_cast<double>(std::count_if(bodies.begin(), bodies.end(), [](RigidBody* b) { return b->isAsleep(); }));
        for (const auto& [id, car] : native->cars) gameWorld().removeFromList(car.body->owner, kWantsDrive);
        s.stop();
        world.shutdown();
    }
}

}  // namespace

BENCHMARK(Pile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(Towers)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(Cars)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
