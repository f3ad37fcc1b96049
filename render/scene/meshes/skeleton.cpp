/*
 * Reads a skeleton from bone text and turns poses into the world and skin matrices of its bones.
 * Parsing checks the parent links, then threads the bones into a list from first through next in
 * which a parent comes before its children. The bind matrices, setSkeleton and evaluate all walk
 * that list, since each bone builds on its parent's finished matrix. Matrices act on row vectors,
 * with the translation in row 3, so in a product the left factor applies first.
 */
#include "render/scene/meshes/skeleton.h"

#include "render/scene/meshes/bone_text.h"
#include "render/scene/meshes/damaged_file.h"
#include "runtime/core/format.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;

template <class... A> void refuseText(const char* file, const char* fmt, const A&... args) {
    char why[256];
    formatTextN(why, sizeof why, fmt, args...);
    logDamagedFile("skeleton text", file, why);
}

}  // namespace

// The product is gathered in a local matrix, so out may be the same object as a or b. Sums run in
// double to lose less precision down long bone chains.
void multiply44(Matrix44& out, const Matrix44& a, const Matrix44& b) {
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += static_cast<double>(a.at(i, k)) * b.at(k, j);
            r.at(i, j) = static_cast<float>(s);
        }
    out = r;
}

// Assumes the fourth column is 0, 0, 0, 1: no w is computed or divided by.
Vector3 transformPoint(const Vector3& p, const Matrix44& m) {
    return {p.x * m.at(0, 0) + p.y * m.at(1, 0) + p.z * m.at(2, 0) + m.at(3, 0),
            p.x * m.at(0, 1) + p.y * m.at(1, 1) + p.z * m.at(2, 1) + m.at(3, 1),
            p.x * m.at(0, 2) + p.y * m.at(1, 2) + p.z * m.at(2, 2) + m.at(3, 2)};
}

// ---- Skeleton ----

Skeleton::Skeleton(const Skeleton& other) : bones(other.bones), first(other.first), chains(other.chains) {}

Skeleton::~Skeleton() { clear(); }

// Also drops the IK object, which was built from the bones and chains cleared here; getIkChains
// makes a new one when asked.
void Skeleton::clear() {
    dropBoneMaps(this);
    bones.clear();
    chains.clear();
    first = -1;
    delete ik_;
    ik_ = nullptr;
}

// The old contents go first, so a failed parse leaves the skeleton empty, not as it was.
bool Skeleton::parse(const char* text, std::size_t length, const char* file) {
    clear();
    if (!text) return false;
    BoneTextReader in(text, length);
    while (in.more()) {
        BoneTextBlock block;
        std::string why;
        if (!in.next(&block, &why)) {
            refuseText(file, "%s", why.c_str());
            clear();
            return false;
        }
        SkeletonBone b;
        b.name = std::move(block.name);
        b.parent = block.value;
        b.local.setIdentity();
        for (int row = 0; row < 4; ++row) {
            // Only the translation row is scaled, by a tenth: 25 in the text becomes 2.5. The
            // rotation rows are taken as they are.
            for (int k = 0; k < 3; ++k) b.local.at(row, k) = row == 3 ? block.rows[row][k] * 0.1f : block.rows[row][k];
            b.local.at(row, 3) = row == 3 ? 1.0f : 0.0f;
        }
        int numbers = 0;
        for (int axis = 0; axis < 3; ++axis)
            numbers += scanText(block.tail[axis].c_str(), "%f, %f", &b.minimum[axis], &b.maximum[axis]);
        // The limits are taken only if all six numbers were read; one bad axis gives all three the
        // full range from -pi to pi.
        if (numbers < 6)
            for (int axis = 0; axis < 3; ++axis) b.minimum[axis] = -kPi, b.maximum[axis] = kPi;
        bones.push_back(std::move(b));
    }
    const int n = boneCount();
    // Checked only after all bones are read, because a bone may name a parent that comes later in
    // the text. A parent of -1 marks a root.
    for (int i = 0; i < n; ++i) {
        const int p = bones[i].parent;
        if (p < -1 || p >= n || p == i) {
            refuseText(file, "bone %d (%s) has the parent %d of %d bones", i, bones[i].name.c_str(), p, n);
            clear();
            return false;
        }
    }
    for (int i = 0; i < n; ++i) {
        // A parent chain longer than the skeleton has a cycle.
        int steps = 0;
        // Among three bones a sound chain has at most two ancestors; a cycle keeps going until
        // steps reaches 4, past n, and ends the loop.
        for (int a = bones[i].parent; a >= 0 && steps <= n; a = bones[a].parent) ++steps;
        if (steps > n) {
            refuseText(file, "bone %d (%s) is its own ancestor", i, bones[i].name.c_str());
            clear();
            return false;
        }
    }
    // The order must come first: buildBind walks it.
    buildOrder();
    buildBind();
    return true;
}

// Links the bones so that parents precede children whatever their order in the text. Bone i is not
// yet linked from anywhere, so its own chain holds just its descendants seen so far. With bone 0 a
// child of bone 1, bone 0 is hung after 1 first, then 1 becomes the head: the order is 1, 0.
void Skeleton::buildOrder() {
    const int n = boneCount();
    for (SkeletonBone& b : bones) b.next = -1;
    first = -1;
    for (int i = 0; i < n; ++i) {
        // Bone i heads the segment of the bones already hung below it.
        int tail = i;
        while (bones[tail].next >= 0) tail = bones[tail].next;
        const int p = bones[i].parent;
        if (p < 0) {
            bones[tail].next = first;
            first = i;
        } else {
            // The whole segment goes in right after the parent, ahead of earlier siblings: root 0
            // with children 1 and 2 gives 0, 2, 1.
            bones[tail].next = bones[p].next;
            bones[p].next = i;
        }
    }
}

// The bind matrix is the inverse of the bone's rest world matrix, built from the parent's bind and
// the inverse local matrix. With a parent moved by 2 and a child by 3 along x, the child's bind
// moves by -5.
void Skeleton::buildBind() {
    for (int i = first; i >= 0; i = bones[i].next) {
        SkeletonBone& b = bones[i];
        Matrix44 inverse;
        inverse.setInverse(b.local);
        if (b.parent >= 0)
            multiply44(b.bind, bones[b.parent].bind, inverse);
        else
            b.bind = inverse;
        // Clearing the translation before inverting leaves a matrix fit for directions.
        Matrix44 rotation = b.bind;
        rotation.at(3, 0) = rotation.at(3, 1) = rotation.at(3, 2) = 0.0f;
        rotation.at(3, 3) = 1.0f;
        b.inverseBindRotation.setInverse(rotation);
    }
}

// The caller owns the returned pose. Its weights are zero, so the first blend into it replaces the
// entries instead of mixing with them.
Pose* Skeleton::createBindPose() const {
    auto* pose = new Pose(boneCount());
    for (int i = 0; i < boneCount(); ++i) {
        PoseEntry& e = pose->entries[i];
        Matrix34 r;
        r.fromMatrix44(bones[i].local);
        e.weight = 0.0f;
        e.rotation.fromMatrix(r);
        for (int k = 0; k < 3; ++k) e.translation[k] = bones[i].local.at(3, k);
    }
    return pose;
}

// With duplicate names the lowest index wins; -1 means no match.
int Skeleton::findBone(const char* name) const {
    for (int i = 0; i < boneCount(); ++i)
        if (strCompare(bones[i].name.c_str(), name, true) == 0) return i;
    return -1;
}

// A name already used returns the existing chain and ignores the other arguments; an unknown end
// bone gives -1.
int Skeleton::addChain(const char* name, const char* endBoneName, int length, const float targetOffset[3]) {
    for (int c = 0; c < static_cast<int>(chains.size()); ++c)
        if (strCompare(chains[c].name.c_str(), name, false) == 0) return c;
    const int end = findBone(endBoneName);
    if (end < 0) return -1;
    // The IK object was built without the new chain, so it is dropped here; pointers from an
    // earlier getIkChains call are no longer valid.
    delete ik_;
    ik_ = nullptr;
    IkChain chain;
    chain.name = name ? name : "";
    chain.endBone = end;
    int start = end;
    // Climbs length parents but stops at a root: a length of 5 from a bone with two ancestors
    // starts the chain at the root.
    for (int k = 0; k < length && bones[start].parent >= 0; ++k) start = bones[start].parent;
    chain.startBone = start;
    for (int k = 0; k < 3; ++k) chain.offset[k] = targetOffset ? targetOffset[k] : 0.0f;
    chains.push_back(chain);
    return static_cast<int>(chains.size()) - 1;
}

// Built on first use and owned by the skeleton; callers must not delete it or keep it across clear
// or addChain.
IkChains* Skeleton::getIkChains() {
    if (!ik_) ik_ = new IkChains(*this);
    return ik_;
}

// ---- Poses ----

void Pose::blend(const Pose& other) {
    // Entries beyond the shorter pose stay unchanged.
    const std::size_t n = std::min(entries.size(), other.entries.size());
    for (std::size_t i = 0; i < n; ++i) {
        PoseEntry& a = entries[i];
        const PoseEntry& b = other.entries[i];
        // A zero weight marks an entry with nothing in it yet, which takes the other's entry
        // whole, weight included. Otherwise the other's weight is the share: with 0.25,
        // translations 4 and 8 give 5, and this entry's weight stays.
        if (a.weight != 0.0f) {
            const float w = b.weight;
            a.rotation.slerp(a.rotation, b.rotation, w);
            for (int k = 0; k < 3; ++k) a.translation[k] = (1.0f - w) * a.translation[k] + w * b.translation[k];
        } else {
            a = b;
        }
    }
}

void Pose::setWeights(float w) {
    for (PoseEntry& e : entries) e.weight = w;
}

// ---- Bone matrices ----

void BoneMatrices::setSkeleton(const Skeleton* s) {
    // The pointer is kept, so the skeleton must outlive its use here, and its bones must not
    // change without another call, as records are sized to them.
    skeleton = s;
    records.assign(s ? s->bones.size() : 0, Record{});
    if (!s) return;
    for (int i = s->first; i >= 0; i = s->bones[i].next) {
        const SkeletonBone& b = s->bones[i];
        Record& r = records[i];
        if (b.parent >= 0)
            multiply44(r.world, b.local, records[b.parent].world);
        else
            r.world = b.local;
        // Bind undoes the rest position and world applies the current one, so at rest the skin
        // matrix is the identity up to rounding.
        multiply44(r.skin, b.bind, r.world);
        r.overridden = false;
        r.overrideMatrix.setIdentity();
    }
}

void BoneMatrices::evaluate(const Pose& pose) {
    if (!skeleton) return;
    for (int i = skeleton->first; i >= 0; i = skeleton->bones[i].next) {
        const SkeletonBone& b = skeleton->bones[i];
        Record& r = records[i];
        if (r.overridden) {
            // An override stands for the world matrix, not the local one; children come later in
            // the walk and follow it.
            r.world = r.overrideMatrix;
        } else if (static_cast<std::size_t>(i) < pose.entries.size()) {
            // A bone the pose has no entry for, and no override, keeps its last world matrix.
            const PoseEntry& e = pose.entries[i];
            Matrix34 rot;
            rot.fromQuaternion(e.rotation);
            Matrix44 local;
            for (int row = 0; row < 3; ++row) {
                // The indices are swapped because the rotation from the quaternion is laid out for
                // column vectors.
                for (int col = 0; col < 3; ++col) local.at(row, col) = rot.at(col, row);
                local.at(row, 3) = 0.0f;
            }
            for (int k = 0; k < 3; ++k) local.at(3, k) = e.translation[k];
            local.at(3, 3) = 1.0f;
            if (b.parent >= 0)
                multiply44(r.world, local, records[b.parent].world);
            else
                r.world = local;
        }
        multiply44(r.skin, b.bind, r.world);
    }
}

// World matrices keep the overridden values until the next evaluate.
void BoneMatrices::clearOverrides() {
    for (Record& r : records) r.overridden = false;
}

// An index out of range is ignored; the matrix takes effect at the next evaluate and holds until
// clearOverrides or setSkeleton.
void BoneMatrices::setOverride(int i, const Matrix44& m) {
    if (i < 0 || static_cast<std::size_t>(i) >= records.size()) return;
    records[i].overridden = true;
    records[i].overrideMatrix = m;
}
