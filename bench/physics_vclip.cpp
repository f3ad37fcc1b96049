// The closest-feature query: cold (from each polyhedron's first feature) and warm (from the last
// answer's features while the shapes move a little, as a contact's pair does step to step), and
// the one check of a cached pair. Two boxes, and two convex meshes of 114 vertices (spheres of
// 224 triangles, their quads cut in two).
#include "physics/geometry/vclip.h"
#include "tools/convex_shapes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

struct Pair {
    convex::Shape a, b;
    std::vector<BodyState> posesA;
    BodyState poseB;

    explicit Pair(bool meshes) {
        if (meshes) {
            convex::sphere(a, 0.5f, 8, 16);
            convex::sphere(b, 0.7f, 8, 16);
        } else {
            convex::box(a, 0.5f, 0.5f, 0.5f);
            convex::box(b, 1.0f, 0.25f, 0.75f);
        }
        a.g.buildPolyhedron();
        b.g.buildPolyhedron();
        poseB.reset();
        // A path: A circles B some 0.3 m off its surface, turning as it goes.
        for (int i = 0; i < 256; ++i) {
            BodyState s;
            s.reset();
            const float t = 0.02f * i;
            s.position = {2.0f * std::cos(t), 1.6f + 0.1f * std::sin(3 * t), 2.0f * std::sin(t)};
            Quaternion q{0.3f * std::sin(t), 0.5f, 0.2f * std::cos(2 * t), 1.0f};
            q.normalize();
            s.orientation = q;
            s.rotation.fromQuaternion(q);
            posesA.push_back(s);
        }
    }
};

void ClosestFeaturesCold(benchmark::State& state) {
    Pair p(state.range(0) != 0);
    std::size_t i = 0;
    for (auto _ : state) {
        PolyFeature* fa = nullptr;
        PolyFeature* fb = nullptr;
        Vector3 pa, pb, n;
        benchmark::DoNotOptimize(VClip::closestFeatures(p.posesA[i++ & 255], p.poseB, &p.a.g, &p.b.g, &fa, &fb, &pa, &pb, &n));
    }
    state.SetItemsProcessed(state.iterations());
}

void ClosestFeaturesWarm(benchmark::State& state) {
    Pair p(state.range(0) != 0);
    std::size_t i = 0;
    PolyFeature* fa = nullptr;
    PolyFeature* fb = nullptr;
    for (auto _ : state) {
        Vector3 pa, pb, n;
        benchmark::DoNotOptimize(VClip::closestFeatures(p.posesA[i++ & 255], p.poseB, &p.a.g, &p.b.g, &fa, &fb, &pa, &pb, &n));
    }
    state.SetItemsProcessed(state.iterations());
}

void CachedPairCheck(benchmark::State& state) {
    Pair p(state.range(0) != 0);
    PolyFeature* fa = nullptr;
    PolyFeature* fb = nullptr;
    Vector3 pa, pb, n;
    VClip::closestFeatures(p.posesA[0], p.poseB, &p.a.g, &p.b.g, &fa, &fb, &pa, &pb, &n);
    for (auto _ : state) benchmark::DoNotOptimize(VClip::distance(p.posesA[0], p.poseB, &p.a.g, &p.b.g, &fa, &fb, &pa, &pb, &n));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Argument 0: two boxes; 1: two convex meshes of 224 triangles.
BENCHMARK(ClosestFeaturesCold)->Arg(0)->Arg(1);
BENCHMARK(ClosestFeaturesWarm)->Arg(0)->Arg(1);
BENCHMARK(CachedPairCheck)->Arg(0)->Arg(1);
