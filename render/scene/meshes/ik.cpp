// Inverse kinematics: cyclic coordinate descent over the chains' bones, one axis at a time, on the
// pose's Euler angles within each bone's joint limits.
//
// The links (one a bone of each chain) are grouped by bone, and the groups ordered so that a bone
// comes after every descendant it has in the chains: one sweep then moves from the chains' ends
// towards their roots. Each sweep first brings every chain's target into the frame of each of its
// bones (from the root down), then turns each group's bone about z, y and x by the weighted mean
// of the angles that would point its links' end vectors at their targets, keeping a turn only when
// it brings the ends nearer. The gain falls from 1 to 0.1 over 16 sweeps.
#include "render/scene/meshes/skeleton.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;

float wrapAngle(float a) {
    if (!std::isfinite(a)) return 0.0f;
    a = std::fmod(a + kPi, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a - kPi;
}

// A limit range; wrapped when the maximum is below the minimum (the band crosses +-pi).
struct Limit {
    float lo, hi;
    bool wrapped() const { return hi < lo; }
    float width() const { return hi - lo + (wrapped() ? kTwoPi : 0.0f); }
    bool outside(float a, float margin) const {
        if (wrapped()) return a > hi + margin && a < lo - margin;
        return a < lo - margin || a > hi + margin;
    }
    float centre() const { return wrapped() ? wrapAngle((lo + hi + kTwoPi) / 2) : (lo + hi) / 2; }
    float clamp(float a) const {
        if (!wrapped()) return std::clamp(a, lo, hi);
        if (a >= lo || a <= hi) return a;
        // Between hi and lo: the nearer bound.
        return a - hi < lo - a ? hi : lo;
    }
};

Limit limitOf(const SkeletonBone& b, int axis) { return {b.minimum[axis], b.maximum[axis]}; }

Vector3 rotateInverse(const Quaternion& q, const Vector3& v) {
    Matrix34 m;
    m.fromQuaternion(q);
    Vector3 out;
    out.rotateInverse(m, v);
    return out;
}

Quaternion eulerRotation(const float* euler) {
    Quaternion q;
    q.fromEuler(euler[0], euler[1], euler[2]);
    return q;
}

// Rot(a) about axis 0 x, 1 y, 2 z, applied to a column vector.
void rotateAbout(int axis, float a, const float* in, float* out) {
    const float c = std::cos(a), s = std::sin(a);
    const float x = in[0], y = in[1], z = in[2];
    if (axis == 2) {
        out[0] = c * x + s * y;
        out[1] = -s * x + c * y;
        out[2] = z;
    } else if (axis == 1) {
        out[0] = c * x - s * z;
        out[1] = y;
        out[2] = s * x + c * z;
    } else {
        out[0] = x;
        out[1] = c * y + s * z;
        out[2] = -s * y + c * z;
    }
}

float distance2(const float* a, const float* b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

}  // namespace

IkChains::IkChains(const Skeleton& skeleton) : skeleton_(skeleton) {
    const auto& bones = skeleton.bones;
    const int n = skeleton.boneCount();
    const int chainCount = static_cast<int>(skeleton.chains.size());
    // Each chain's bones from its end up to its start.
    std::vector<std::vector<int>> walk(chainCount);
    for (int c = 0; c < chainCount; ++c) {
        const IkChain& chain = skeleton.chains[c];
        for (int b = chain.endBone; b >= 0 && b < n; b = bones[b].parent) {
            walk[c].push_back(b);
            if (b == chain.startBone) break;
        }
    }
    // A bone's group goes at its last visit over the walks from each chain's end to the root.
    std::vector<int> lastVisit(n, -1);
    int visit = 0;
    for (int c = 0; c < chainCount; ++c)
        for (int b = skeleton.chains[c].endBone, steps = 0; b >= 0 && b < n && steps <= n; b = bones[b].parent, ++steps)
            lastVisit[b] = visit++;
    std::vector<int> order;
    for (int b = 0; b < n; ++b) {
        bool linked = false;
        for (const auto& w : walk) linked |= std::find(w.begin(), w.end(), b) != w.end();
        if (linked) order.push_back(b);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lastVisit[a] < lastVisit[b]; });
    // Lay the links out by group; within a group the chains in their order.
    std::vector<std::vector<int>> linkOf(chainCount);  // per chain, per position from the end
    for (int c = 0; c < chainCount; ++c) linkOf[c].assign(walk[c].size(), -1);
    for (int b : order)
        for (int c = 0; c < chainCount; ++c)
            for (std::size_t k = 0; k < walk[c].size(); ++k)
                if (walk[c][k] == b) {
                    Link l;
                    l.bone = b;
                    l.chain = c;
                    const float len = static_cast<float>(walk[c].size());
                    const float f = (len - static_cast<float>(k)) / len;
                    l.weight = f * f;
                    linkOf[c][k] = static_cast<int>(links.size());
                    links.push_back(l);
                }
    for (int c = 0; c < chainCount; ++c)
        for (std::size_t k = 0; k < walk[c].size(); ++k) {
            Link& l = links[linkOf[c][k]];
            l.down = k > 0 ? linkOf[c][k - 1] : -1;
            l.up = k + 1 < walk[c].size() ? linkOf[c][k + 1] : -1;
        }
    enabled.assign(chainCount, 0);
    targets.assign(chainCount, Vector3{0, 0, 0});
}

void IkChains::clearTargets() { std::fill(enabled.begin(), enabled.end(), 0); }

void IkChains::setTarget(int chain, const Vector3& position) {
    if (chain < 0 || chain >= static_cast<int>(enabled.size())) return;
    enabled[chain] = 1;
    targets[chain] = position;
}

void IkChains::solve(Pose& pose, const BoneMatrices& matrices, float strength) {
    if (std::find(enabled.begin(), enabled.end(), 1) == enabled.end()) return;
    const auto& bones = skeleton_.bones;
    const int n = skeleton_.boneCount();
    if (static_cast<int>(pose.entries.size()) < n || static_cast<int>(matrices.records.size()) < n) return;
    strength = std::clamp(strength, 0.0f, 1.0f);
    const int sweeps = static_cast<int>(strength * 14.0f + 2.0f);
    float gain = 1.0f;

    // Euler angles of every bone, pulled a little towards the centres of narrow ranges.
    for (int b = 0; b < n; ++b) {
        PoseEntry& e = pose.entries[b];
        if (strength >= 0.5f) {
            Matrix34 r;
            r.fromMatrix44(bones[b].local);
            Quaternion rest;
            rest.fromMatrix(r);
            float a[3];
            rest.toEuler(&a[0], &a[1], &a[2]);
            for (int axis = 0; axis < 3; ++axis) {
                const Limit l = limitOf(bones[b], axis);
                if (l.width() < 1.5f * kPi) a[axis] = l.centre();
            }
            e.rotation.slerp(e.rotation, eulerRotation(a), 0.01f);
        }
        e.rotation.toEuler(&e.euler[0], &e.euler[1], &e.euler[2]);
        bool outside = false;
        for (int axis = 0; axis < 3; ++axis) outside |= limitOf(bones[b], axis).outside(e.euler[axis], 0.1f);
        if (outside) {
            const float a = e.euler[0], bb = e.euler[1], c = e.euler[2];
            e.euler[0] = wrapAngle(a - kPi);
            e.euler[1] = wrapAngle(kPi - bb);
            e.euler[2] = wrapAngle(c - kPi);
        }
    }

    // Targets in the frame of each chain's start bone's parent.
    for (Link& l : links) l.active = enabled[l.chain] != 0;
    std::vector<Vector3> target(targets);
    for (int c = 0; c < static_cast<int>(enabled.size()); ++c) {
        if (!enabled[c]) continue;
        const IkChain& chain = skeleton_.chains[c];
        int fixed = -1;
        for (int b = chain.endBone; b >= 0; b = bones[b].parent) {
            if (matrices.records[b].overridden) {
                fixed = b;
                break;
            }
            if (b == chain.startBone) break;
        }
        if (fixed >= 0) {
            Matrix44 inverse;
            inverse.setInverse(matrices.records[fixed].overrideMatrix);
            target[c] = transformPoint(target[c], inverse);
            // The fixed bone and those above it stay where the override holds them.
            for (Link& l : links) {
                if (l.chain != c) continue;
                bool below = false;
                for (int b = chain.endBone; b >= 0 && b != fixed; b = bones[b].parent)
                    if (b == l.bone) below = true;
                if (!below) l.active = false;
            }
            continue;
        }
        std::vector<int> path;  // from the start's parent up to the first overridden bone
        int steps = 0;
        int top = -1;
        for (int b = bones[chain.startBone].parent; b >= 0; b = bones[b].parent) {
            if (matrices.records[b].overridden) {
                top = b;
                break;
            }
            if (++steps > 160) return;
            path.push_back(b);
        }
        if (top >= 0) {
            Matrix44 inverse;
            inverse.setInverse(matrices.records[top].overrideMatrix);
            target[c] = transformPoint(target[c], inverse);
        }
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const PoseEntry& e = pose.entries[*it];
            Vector3 v{target[c].x - e.translation[0], target[c].y - e.translation[1], target[c].z - e.translation[2]};
            target[c] = rotateInverse(e.rotation, v);
        }
    }

    const int linkCount = static_cast<int>(links.size());
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        for (int i = linkCount - 1; i >= 0; --i) {
            Link& l = links[i];
            if (!l.active) continue;
            const PoseEntry& e = pose.entries[l.bone];
            Vector3 s = target[l.chain];
            if (l.up >= 0 && links[l.up].active) s = {links[l.up].t[0], links[l.up].t[1], links[l.up].t[2]};
            const Vector3 v{s.x - e.translation[0], s.y - e.translation[1], s.z - e.translation[2]};
            const Vector3 t = rotateInverse(eulerRotation(e.euler), v);
            l.t[0] = t.x, l.t[1] = t.y, l.t[2] = t.z;
        }
        float sum = 0.0f, weights = 0.0f;
        for (int g = 0; g < linkCount;) {
            int end = g;
            while (end < linkCount && links[end].bone == links[g].bone) ++end;
            const int bone = links[g].bone;
            PoseEntry& pe = pose.entries[bone];
            for (int axis : {2, 1, 0}) {
                for (int i = g; i < end; ++i) {
                    Link& l = links[i];
                    if (!l.active) continue;
                    if (axis == 2) {
                        const float* from = l.down >= 0 ? links[l.down].e : skeleton_.chains[l.chain].offset;
                        for (int k = 0; k < 3; ++k) l.e[k] = from[k];
                    }
                    float u[3] = {l.e[0], l.e[1], l.e[2]};
                    const float len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
                    if (len > 0.0f)
                        for (float& x : u) x /= len;
                    float d, gg;
                    if (axis == 2) {
                        d = u[0] * l.t[0] + u[1] * l.t[1];
                        gg = u[1] * l.t[0] - u[0] * l.t[1];
                    } else if (axis == 1) {
                        d = u[0] * l.t[0] + u[2] * l.t[2];
                        gg = u[0] * l.t[2] - u[2] * l.t[0];
                    } else {
                        d = u[1] * l.t[1] + u[2] * l.t[2];
                        gg = u[2] * l.t[1] - u[1] * l.t[2];
                    }
                    if (std::fabs(d) + std::fabs(gg) > 0.0001f) {
                        float angle = std::acos(std::clamp(d / std::sqrt(d * d + gg * gg), -1.0f, 1.0f));
                        if (gg >= 0.0f) angle = -angle;
                        sum += angle * l.weight;
                    }
                    weights += l.weight;
                    if (i != end - 1) continue;
                    // The group's last link: solve the axis.
                    const float mean = weights > 1e-05f ? sum / weights : sum;
                    const float theta0 = pe.euler[axis];
                    const float theta = limitOf(bones[bone], axis).clamp(wrapAngle(theta0 - mean * gain));
                    float change = 0.0f;
                    for (int k = g; k < end; ++k) {
                        if (!links[k].active) continue;
                        float re[3], rt[3];
                        rotateAbout(axis, theta, links[k].e, re);
                        rotateAbout(axis, theta0, links[k].t, rt);
                        change += distance2(re, rt) - distance2(links[k].e, links[k].t);
                    }
                    const float kept = change <= 0.0f ? theta : theta0;
                    pe.euler[axis] = kept;
                    for (int k = g; k < end; ++k) {
                        Link& m = links[k];
                        if (!m.active) continue;
                        float re[3];
                        rotateAbout(axis, kept, m.e, re);
                        if (axis == 0) {
                            for (int c = 0; c < 3; ++c) m.e[c] = re[c] + pe.translation[c];
                        } else {
                            float rt[3];
                            rotateAbout(axis, theta0, m.t, rt);
                            for (int c = 0; c < 3; ++c) m.e[c] = re[c], m.t[c] = rt[c];
                        }
                    }
                    sum = weights = 0.0f;
                }
            }
            g = end;
        }
        gain *= std::pow(0.1f, 0.0625f);
    }
    for (int b = 0; b < n; ++b) pose.entries[b].rotation = eulerRotation(pose.entries[b].euler);
}
