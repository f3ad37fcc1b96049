// A frame of 100 animated skeletons: each samples its animation at its own time into its pose and
// evaluates its bone matrices (world and skin matrices of every bone), as the skinned instances do
// every frame; and the same with the IK solver on one chain a skeleton.
#include "render/scene/meshes/skeleton.h"
#include "tools/bone_writer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// One skeleton and one animation serve all the characters, while each has its own Pose and
// BoneMatrices. Both benchmarks get them from scene() and run the same steps for each character:
// clear the weights, sample the animation, evaluate the matrices. The IK run sets a target and
// solves between the sampling and the evaluation, so the difference between the two figures is the
// cost of IK.
constexpr int kBones = 32;
constexpr int kSkeletons = 100;

struct Scene {
    Skeleton skeleton;
    AnimationData animation;
    std::vector<std::unique_ptr<Pose>> poses;
    std::vector<BoneMatrices> matrices;
    int chain = -1;

    Scene() {
        std::vector<BoneText> bones;
        std::vector<std::string> names;
        std::vector<std::vector<AnimationKey>> keys;
        for (int b = 0; b < kBones; ++b) {
            // The bones form a binary tree in which a parent comes before its children: bone 31
            // hangs from 15, then 7, 3, 1 and the root 0, whose parent is -1.
            BoneText t{"bone" + std::to_string(b), b == 0 ? -1 : (b - 1) / 2};
            t.rows[3][0] = 2.0f;
            bones.push_back(t);
            names.push_back(t.name);
            std::vector<AnimationKey> k(30);
            for (int i = 0; i < 30; ++i) {
                // The angle stays within 0.05, and b shifts the phase so that the bones move
                // differently. Sine and cosine of the same angle keep the two rotation components
                // at unit length.
                const float a = 0.05f * std::sin(0.3f * i + b);
                k[i].time = i / 30.0f;
                k[i].rotation[2] = std::sin(a), k[i].rotation[3] = std::cos(a);
                k[i].translation[0] = 1.0f;
            }
            keys.push_back(k);
        }
        const std::string text = skeletonText(bones);
        skeleton.parse(text.data(), text.size());
        const std::string block = animationBlock(names, keys);
        animation.load(block.data(), block.size());
        const float offset[3] = {0.2f, 0, 0};
        // The chain names the last bone, so lowering kBones below 32 would leave no bone of that
        // name.
        chain = skeleton.addChain("reach", "bone31", 4, offset);
        matrices.resize(kSkeletons);
        for (int i = 0; i < kSkeletons; ++i) {
            poses.emplace_back(skeleton.createBindPose());
            matrices[i].setSkeleton(&skeleton);
        }
    }
};

// The scene is built on the first call, which both benchmarks make before their timed loop.
Scene& scene() {
    static Scene s;
    return s;
}

void BM_HundredSkeletonsAnimated(benchmark::State& state) {
    Scene& s = scene();
    const AnimationData::BoneMap& map = getAnimationBoneMap(&s.skeleton, &s.animation);
    float time = 0.0f;
    for (auto _ : state) {
        time = std::fmod(time + 0.016f, s.animation.duration());
        for (int i = 0; i < kSkeletons; ++i) {
            s.poses[i]->setWeights(0.0f);
            // Each skeleton runs 0.01 s ahead of the one before it, the last by 0.99 s; the second
            // fmod wraps the sum back into the animation, whose duration must not be zero.
            s.animation.sample(*s.poses[i], map, 1.0f, std::fmod(time + 0.01f * i, s.animation.duration()));
            s.matrices[i].evaluate(*s.poses[i]);
        }
        benchmark::DoNotOptimize(s.matrices[kSkeletons - 1].records[kBones - 1].skin.m[12]);
    }
    state.SetItemsProcessed(state.iterations() * kSkeletons);
}
BENCHMARK(BM_HundredSkeletonsAnimated)->Unit(benchmark::kMicrosecond);

void BM_HundredSkeletonsAnimatedWithIk(benchmark::State& state) {
    Scene& s = scene();
    const AnimationData::BoneMap& map = getAnimationBoneMap(&s.skeleton, &s.animation);
    IkChains* ik = s.skeleton.getIkChains();
    float time = 0.0f;
    for (auto _ : state) {
        time = std::fmod(time + 0.016f, s.animation.duration());
        for (int i = 0; i < kSkeletons; ++i) {
            s.poses[i]->setWeights(0.0f);
            s.animation.sample(*s.poses[i], map, 1.0f, std::fmod(time + 0.01f * i, s.animation.duration()));
            // All the skeletons share this one IkChains, so the target of the one before has to go
            // before the next is set.
            ik->clearTargets();
            ik->setTarget(s.chain, Vector3{1.0f, 0.5f + 0.001f * i, 0.0f});
            ik->solve(*s.poses[i], s.matrices[i], 0.5f);
            // The evaluation follows the solve, so that the matrices come from the pose as the
            // solver leaves it.
            s.matrices[i].evaluate(*s.poses[i]);
        }
        benchmark::DoNotOptimize(s.matrices[kSkeletons - 1].records[kBones - 1].skin.m[12]);
    }
    // An item is one skeleton, so an iteration counts 100.
    state.SetItemsProcessed(state.iterations() * kSkeletons);
}
BENCHMARK(BM_HundredSkeletonsAnimatedWithIk)->Unit(benchmark::kMicrosecond);

}  // namespace
