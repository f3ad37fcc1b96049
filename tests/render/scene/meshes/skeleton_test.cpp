// Skeleton texts, the bind pose, bone matrices, animation sampling and blending, and the IK
// solver on a small arm.
#include "render/scene/meshes/skeleton.h"
#include "support/error_capture.h"
#include "tools/bone_writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Tests skeleton parsing, skin matrices, animation sampling, pose blending and the IK solver on
// tiny rigs built in memory. arm() describes three bones, parsed() writes them as text and reads
// them back through Skeleton::parse, and the tests hang chains, bone maps and poses on the result.
// Lengths shrink by ten on the way in, so a 10 in a row becomes 1 in the local matrix. Damaged
// input has to be refused with a false return.
constexpr float kPi = 3.14159265f;

// A root at the origin and two bones of one unit (10 file units) along x each.
std::vector<BoneText> arm() {
    // The number is the parent's index in the list, -1 for a root.
    BoneText root{"root", -1}, upper{"upper", 0}, lower{"lower", 1};
    upper.rows[3][0] = 10;
    lower.rows[3][0] = 10;
    lower.limits = false;
    return {root, upper, lower};
}

// A refused text is recorded with EXPECT, because ASSERT cannot be used in a function that returns
// a value; the caller still gets a skeleton back.
Skeleton parsed(const std::vector<BoneText>& bones) {
    Skeleton s;
    const std::string text = skeletonText(bones);
    EXPECT_TRUE(s.parse(text.data(), text.size()));
    return s;
}

void expectIdentity(const Matrix44& m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(m.at(i, j), i == j ? 1.0f : 0.0f, 1e-5f) << i << "," << j;
}

TEST(Skeleton, ATextGivesBonesLimitsAndAParentFirstOrder) {
    // Children before their parents in the file.
    BoneText a{"hand", 2}, b{"arm", 2}, c{"body", -1};
    a.rows[3][1] = 5;
    Skeleton s = parsed({a, b, c});
    ASSERT_EQ(s.boneCount(), 3);
    EXPECT_EQ(s.bones[0].name, "hand");
    EXPECT_FLOAT_EQ(s.bones[0].local.at(3, 1), 0.5f);
    EXPECT_FLOAT_EQ(s.bones[0].maximum[1], kPi);
    std::vector<int> order;
    // Bones keep their file indices, and first and next thread the parent-first order through
    // them. Hand goes in after body, giving 2, 0; arm then goes between them, giving 2, 1, 0.
    for (int i = s.first; i >= 0; i = s.bones[i].next) order.push_back(i);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));  // the later child spliced right after the parent
    Skeleton limited = parsed(arm());
    EXPECT_FLOAT_EQ(limited.bones[0].minimum[0], -kPi);
    // Fewer than six limit numbers: every axis -pi to pi.
    EXPECT_FLOAT_EQ(limited.bones[2].minimum[2], -kPi);
    EXPECT_FLOAT_EQ(limited.bones[2].maximum[0], kPi);
}

TEST(Skeleton, ParentsOutsideTheSkeletonOrInACycleAreRefused) {
    ErrorCapture errors;
    // In turn: a parent past the end, two bones that are each other's parent, a bone that is its
    // own parent, and a valid link leading to a bone whose parent is missing.
    for (auto bones : {std::vector<BoneText>{{"a", 5}}, std::vector<BoneText>{{"a", 1}, {"b", 0}},
                       std::vector<BoneText>{{"a", 0}},
                       std::vector<BoneText>{{"a", 1}, {"b", 7}}}) {
        Skeleton s;
        const std::string text = skeletonText(bones);
        EXPECT_FALSE(s.parse(text.data(), text.size()));
        EXPECT_EQ(s.boneCount(), 0);
    }
}

// In the bind pose a bone's world matrix is exactly what its bind matrix undoes, so their product,
// the skin matrix, leaves vertices where they are.
TEST(Skeleton, TheBindPoseGivesIdentitySkinMatrices) {
    Skeleton s = parsed(arm());
    Matrix44 inverse;
    inverse.setInverse(s.bones[0].local);
    expectIdentity(s.bones[0].bind);  // the root's local matrix is the identity
    BoneMatrices m;
    m.setSkeleton(&s);
    std::unique_ptr<Pose> pose(s.createBindPose());
    m.evaluate(*pose);
    for (const auto& r : m.records) expectIdentity(r.skin);
    // Offsets add up along the hierarchy: 0 + 1 + 1 = 2.
    EXPECT_NEAR(m.records[2].world.at(3, 0), 2.0f, 1e-5f);
}

TEST(Skeleton, ChainsAreFoundByTheirEndBone) {
    Skeleton s = parsed(arm());
    const float offset[3] = {1, 0, 0};
    EXPECT_EQ(s.addChain("reach", "nothing", 2, offset), -1);
    // Names match whatever their case. Length 1 climbs one parent from the end bone, from 2 to 1.
    EXPECT_EQ(s.addChain("reach", "LOWER", 1, offset), 0);
    EXPECT_EQ(s.chains[0].startBone, 1);
    // The chain's name decides: "reach" exists, so its index comes back and the new bone and
    // length are ignored.
    EXPECT_EQ(s.addChain("reach", "root", 9, offset), 0);  // the existing chain, unchanged
    EXPECT_EQ(s.chains[0].endBone, 2);
    EXPECT_EQ(s.addChain("all", "lower", 9, offset), 1);
    EXPECT_EQ(s.chains[1].startBone, 0);  // the hierarchy is shorter than the length
}

std::string walkAnimation() {
    AnimationKey k0, k1;
    k1.time = 1.0f;
    // A quaternion holds half the angle, hence 0.5 for a turn of 1 radian.
    k1.rotation[2] = std::sin(0.5f), k1.rotation[3] = std::cos(0.5f);  // 1 radian about z
    k1.translation[0] = 2.0f;
    return animationBlock({"upper", "elsewhere"}, {{k0, k1}, {k0, k1}});
}

TEST(Animation, SamplesInterpolateBetweenKeysAndExtrapolatePastTheLast) {
    Skeleton s = parsed(arm());
    AnimationData a;
    const std::string block = walkAnimation();
    ASSERT_TRUE(a.load(block.data(), block.size()));
    EXPECT_EQ(a.boneCount, 2);
    EXPECT_EQ(a.names[1], "elsewhere");
    EXPECT_FLOAT_EQ(a.duration(), 1.0f);
    const AnimationData::BoneMap& map = getAnimationBoneMap(&s, &a);
    // The same address twice shows that the map is built once for this pair and then reused.
    EXPECT_EQ(&map, &getAnimationBoneMap(&s, &a));
    EXPECT_EQ(map.bone, (std::vector<int>{1, -1}));
    Pose pose(3);
    // Before the first key its values hold; past the last key the last segment runs on, so x at
    // 1.5 is 1.5 x 2 = 3.
    struct Case {
        float time, angle, x;
    } cases[] = {{-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 2.0f}, {1.5f, 1.5f, 3.0f}};
    for (const Case& c : cases) {
        a.sample(pose, map, 0.7f, c.time);
        const PoseEntry& e = pose.entries[1];
        EXPECT_NEAR(2.0f * std::atan2(e.rotation.z, e.rotation.w), c.angle, 1e-4f) << c.time;
        EXPECT_NEAR(e.translation[0], c.x, 1e-5f) << c.time;  // times the bone's length 1
        EXPECT_EQ(e.weight, 0.7f);
    }
}

TEST(Animation, DamagedBlocksAreRefused) {
    ErrorCapture errors;
    const std::string good = walkAnimation();
    AnimationData a;
    // A 4-byte bone count, then for each bone a 4-byte key count and a 64-byte name: 140 bytes for
    // two bones, and each shorter prefix has to fail.
    for (std::size_t n = 0; n < 4 + 2 * (4 + 64); ++n) EXPECT_FALSE(a.load(good.data(), n)) << n;
    std::string uneven = good;
    // Offset 72 is the low byte of the second bone's key count; the first bone still has two keys,
    // and the counts must agree.
    uneven[4 + 4 + 64] = 1;  // the second bone claims one key
    EXPECT_FALSE(a.load(uneven.data(), uneven.size()));
    std::string many = good;
    // The count becomes 0x7FFFFFFF, whose 68-byte records would overflow a 32-bit size.
    many[0] = '\xFF', many[1] = '\xFF', many[2] = '\xFF', many[3] = '\x7F';
    EXPECT_FALSE(a.load(many.data(), many.size()));
}

TEST(Pose, BlendingMixesWeightedEntriesAndCopiesEmptyOnes) {
    Pose a(2), b(2);
    a.entries[0].weight = 1.0f;
    a.entries[0].translation[0] = 0.0f;
    b.entries[0].weight = 0.25f;
    b.entries[0].translation[0] = 4.0f;
    b.entries[1].weight = 0.5f;
    b.entries[1].translation[1] = 3.0f;
    a.blend(b);
    // The incoming weight is the share taken: 0 + 0.25 x (4 - 0) = 1, where a weighted average
    // would give 0.8.
    EXPECT_FLOAT_EQ(a.entries[0].translation[0], 1.0f);
    EXPECT_FLOAT_EQ(a.entries[1].translation[1], 3.0f);
    EXPECT_FLOAT_EQ(a.entries[1].weight, 0.5f);
}

// The arm's end, one unit past the lower bone, reaches for a point it can reach.
TEST(Ik, TheSolverBendsTheArmTowardsItsTarget) {
    Skeleton s = parsed(arm());
    const float offset[3] = {1, 0, 0};
    const int chain = s.addChain("reach", "lower", 1, offset);
    IkChains* ik = s.getIkChains();
    ASSERT_EQ(ik->links.size(), 2u);
    EXPECT_EQ(ik->links[0].bone, 2);  // the end bone's group first
    EXPECT_FLOAT_EQ(ik->links[0].weight, 1.0f);
    EXPECT_FLOAT_EQ(ik->links[1].weight, 0.25f);
    EXPECT_EQ(ik->links[0].up, 1);
    BoneMatrices m;
    m.setSkeleton(&s);
    // Each call evaluates the matrices again for the given pose, so m matches the pose last
    // measured. In the bind pose the end is at x = 3.
    auto end = [&](const Pose& p) {
        m.evaluate(p);
        return transformPoint(Vector3{1, 0, 0}, m.records[2].world);
    };
    std::unique_ptr<Pose> pose(s.createBindPose());
    // About 1.58 from the upper bone's joint at (1, 0), within the 2 units the arm can stretch.
    const Vector3 target{1.5f, 1.5f, 0.0f};
    const Vector3 before = end(*pose);
    ik->clearTargets();
    ik->solve(*pose, m, 1.0f);  // nothing enabled: nothing moves
    EXPECT_NEAR(end(*pose).x, before.x, 1e-5f);
    ik->setTarget(chain, target);
    ik->solve(*pose, m, 1.0f);
    const Vector3 after = end(*pose);
    const float was = std::hypot(before.x - target.x, before.y - target.y);
    const float now = std::hypot(after.x - target.x, after.y - target.y);
    // The end starts about 2.12 away and has to finish within 0.53; the solver need not land
    // exactly.
    EXPECT_LT(now, 0.25f * was) << after.x << " " << after.y;
}

}  // namespace

namespace {

// Damaged key times that repeat: sampling past the last two equal keys stays finite.
TEST(Animation, RepeatedKeyTimesDoNotDivideByZero) {
    Skeleton s = parsed(arm());
    AnimationKey k0, k1, k2;
    k1.time = 1.0f;
    // The last segment now spans no time, so running it on to time 2 would divide 2 - 1 by 0.
    k2.time = 1.0f;
    k2.translation[0] = 3.0f;
    const std::string block = animationBlock({"upper"}, {{k0, k1, k2}});
    AnimationData a;
    ASSERT_TRUE(a.load(block.data(), block.size()));
    Pose pose(3);
    a.sample(pose, getAnimationBoneMap(&s, &a), 1.0f, 2.0f);
    EXPECT_TRUE(std::isfinite(pose.entries[1].translation[0]));
    EXPECT_TRUE(std::isfinite(pose.entries[1].rotation.w));
}

}  // namespace
