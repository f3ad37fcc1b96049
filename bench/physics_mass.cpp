// Mass properties of convex meshes: a box of 12 triangles and a sphere of 224, each call centring
// the mesh (which then stays centred) and inverting its inertia.
#include "physics/geometry/mass_properties.h"
#include "physics/shape/physics_shape.h"
#include "tools/convex_shapes.h"

#include <benchmark/benchmark.h>

namespace {

void MassProperties(benchmark::State& state) {
    convex::Shape mesh;
    if (state.range(0))
        convex::sphere(mesh, 1.0f, 8, 16);
    else
        convex::meshBox(mesh, 1.0f, 0.5f, 2.0f);
    PhysicsShape shape;
    shape.geometry.moveTo(&mesh.g);
    for (auto _ : state) benchmark::DoNotOptimize(computeMassProperties(&shape, nullptr));
    state.SetItemsProcessed(state.iterations());
    state.counters["triangles"] = mesh.g.faceCount;
}

}  // namespace

// Argument 0: a box of 12 triangles; 1: a sphere of 224.
BENCHMARK(MassProperties)->Arg(0)->Arg(1);
