// Skeletons, poses, animation data, bone matrices and inverse kinematics.
//
// A skinned render object has a Skeleton read from a skeleton text. A render instance keeps a Pose
// (a rotation and translation a bone), blends into it the poses sampled from its playing
// animations (AnimationData, through a cached bone map that pairs the animation's bones with the
// skeleton's by name), corrects it by the IK chains whose targets the game sets (IkChains, cyclic
// coordinate descent on Euler angles, axis by axis), and turns it into BoneMatrices: per bone a
// world matrix and a skin matrix (bind x world), the identity in the bind pose.
//
// Matrices act on row vectors (p' = p M); in A x B a point goes through A first. Bones are visited
// in the hierarchy order, parents before children, so one walk computes every world matrix.
//
// Skeleton text, one block a bone: the name (the line less its last two characters, the line end),
// "%d" the parent index (-1 a root), four rows "%f,%f,%f" of the local matrix (the fourth the
// position x 10), three lines "%f, %f" of the x, y and z limits (bone_text.h). A text cut short,
// with a parent index outside the skeleton or a parent cycle is refused ("Damaged skeleton text
// <file>: ...").
#pragma once

#include "runtime/math/matrix.h"
#include "runtime/math/quaternion.h"
#include "runtime/math/vector.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IkChains;

struct SkeletonBone {
    int parent = -1;
    int next = -1;  // the hierarchy order
    Matrix44 local;
    std::string name;
    float minimum[3] = {0, 0, 0};
    float maximum[3] = {0, 0, 0};
    Matrix44 bind;
    Matrix44 inverseBindRotation;
};

struct IkChain {
    std::string name;
    int endBone = -1;
    int startBone = -1;
    float offset[3] = {0, 0, 0};
};

struct PoseEntry {
    float weight = 0.0f;
    Quaternion rotation{0, 0, 0, 1};
    float euler[3] = {0, 0, 0};
    float translation[3] = {0, 0, 0};
};

class Pose {
public:
    explicit Pose(int bones = 0) : entries(static_cast<std::size_t>(bones)) {}
    void blend(const Pose& other);
    void setWeights(float w);
    void free() { entries.clear(); }

    std::vector<PoseEntry> entries;
};

class Skeleton {
public:
    Skeleton() = default;
    Skeleton(const Skeleton& other);
    Skeleton& operator=(const Skeleton&) = delete;
    ~Skeleton();

    // Reads the bones, builds the hierarchy order and the bind matrices; false (and empty) for a
    // damaged text, with an error naming the file (when given) and the bone.
    bool parse(const char* text, std::size_t length, const char* file = nullptr);
    void clear();
    Pose* createBindPose() const;
    // The chain's index, or -1 when no bone has the end bone's name; an existing chain of that name
    // is returned as it is.
    int addChain(const char* name, const char* endBoneName, int length, const float targetOffset[3]);
    IkChains* getIkChains();
    int findBone(const char* name) const;
    int boneCount() const { return static_cast<int>(bones.size()); }

    std::vector<SkeletonBone> bones;
    int first = -1;
    std::vector<IkChain> chains;

private:
    void buildOrder();
    void buildBind();
    IkChains* ik_ = nullptr;
};

class AnimationData {
public:
    AnimationData() = default;
    AnimationData(const AnimationData&) = delete;
    AnimationData& operator=(const AnimationData&) = delete;
    ~AnimationData() { clear(); }

    struct Key {
        Quaternion rotation;
        float translation[3];
    };

    // Reads the block; false (and empty) when the block is damaged, with an error naming the file
    // (when given) and the bone.
    bool load(const void* block, std::size_t size, const char* file = nullptr);
    void clear();
    float duration() const { return times.empty() ? 0.0f : times.back(); }
    const Key& key(int k, int bone) const { return keys[static_cast<std::size_t>(k) * boneCount + bone]; }

    struct BoneMap {
        std::vector<int> bone;        // the skeleton bone of each animation bone, or -1
        std::vector<float> length;    // that bone's local translation length
    };
    void sample(Pose& pose, const BoneMap& map, float weight, float time) const;

    int boneCount = 0;
    std::vector<float> times;
    std::vector<Key> keys;
    std::vector<std::string> names;
};

// The cached bone map of a skeleton and an animation (made on first use).
const AnimationData::BoneMap& getAnimationBoneMap(const Skeleton* skeleton, const AnimationData* animation);
// Drops the cached maps of a skeleton or an animation.
void dropBoneMaps(const void* skeletonOrAnimation);

class BoneMatrices {
public:
    struct Record {
        Matrix44 world;
        Matrix44 skin;
        bool overridden = false;
        Matrix44 overrideMatrix;
    };

    BoneMatrices() = default;
    void setSkeleton(const Skeleton* skeleton);
    void evaluate(const Pose& pose);
    void clearOverrides();
    void setOverride(int i, const Matrix44& m);

    const Skeleton* skeleton = nullptr;
    std::vector<Record> records;
};

class IkChains {
public:
    struct Link {
        int bone = -1;
        int up = -1;    // the link one bone up in the same chain
        int down = -1;  // and one bone down
        int chain = -1;
        float weight = 0.0f;
        float e[3] = {0, 0, 0};
        float t[3] = {0, 0, 0};
        bool active = false;
    };

    explicit IkChains(const Skeleton& skeleton);
    void clearTargets();
    void setTarget(int chain, const Vector3& position);
    void solve(Pose& pose, const BoneMatrices& matrices, float strength);

    std::vector<Link> links;
    std::vector<std::uint8_t> enabled;
    std::vector<Vector3> targets;

private:
    const Skeleton& skeleton_;
};

// 4 x 4 helpers of the row-vector convention: out = a x b, and p x m for a point.
void multiply44(Matrix44& out, const Matrix44& a, const Matrix44& b);
Vector3 transformPoint(const Vector3& p, const Matrix44& m);
