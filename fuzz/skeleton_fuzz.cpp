// Skeleton texts and animation blocks of any bytes: parsed, posed, animated, solved by the IK and
// evaluated. A damaged text or block is refused; nothing loops or reads past the input.
#include "fuzz/fuzz_support.h"
#include "render/scene/meshes/skeleton.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    const char* text = reinterpret_cast<const char*>(data);
    Skeleton skeleton;
    if (skeleton.parse(text, size) && skeleton.boneCount() > 0) {
        const float offset[3] = {1, 0, 0};
        const int chain = skeleton.addChain("chain", skeleton.bones.back().name.c_str(), 3, offset);
        BoneMatrices matrices;
        matrices.setSkeleton(&skeleton);
        std::unique_ptr<Pose> pose(skeleton.createBindPose());
        AnimationData animation;
        if (animation.load(data, size)) {
            animation.sample(*pose, getAnimationBoneMap(&skeleton, &animation), 0.5f, animation.duration() * 0.5f);
        }
        IkChains* ik = skeleton.getIkChains();
        ik->clearTargets();
        ik->setTarget(chain, Vector3{0.5f, 0.5f, 0.5f});
        if (skeleton.boneCount() > 1) matrices.setOverride(0, matrices.records[0].world);
        ik->solve(*pose, matrices, size % 2 ? 1.0f : 0.3f);
        matrices.evaluate(*pose);
    }
    AnimationData animation;
    if (animation.load(data, size)) {
        Pose pose(animation.boneCount);
        AnimationData::BoneMap map;
        for (int b = 0; b < animation.boneCount; ++b) map.bone.push_back(b), map.length.push_back(1.0f);
        animation.sample(pose, map, 1.0f, 0.25f);
    }
    return 0;
}
