// Animation data: keys of every bone at shared times, sampled into a pose through a bone map.
//
// The block: u32 bone count B; per bone a u32 key count and that many keys of 8 words {time,
// quaternion x, y, z, w, translation x, y, z}; then B lines of bone names. Only the first bone's
// times are kept, so every bone must have the first bone's key count: a block where they differ,
// whose counts claim more keys than its bytes hold, or that ends before every bone has a name, is
// refused ("Damaged animation file <file>: ...").
#include "render/scene/meshes/skeleton.h"

#include "render/scene/meshes/damaged_file.h"
#include "runtime/core/byteorder.h"
#include "runtime/core/format.h"
#include "runtime/core/strings.h"

#include <cmath>
#include <map>
#include <utility>

namespace {

using MapKey = std::pair<const void*, const void*>;
std::map<MapKey, AnimationData::BoneMap>& boneMaps() {
    static std::map<MapKey, AnimationData::BoneMap> maps;
    return maps;
}

}  // namespace

void dropBoneMaps(const void* object) {
    auto& maps = boneMaps();
    for (auto it = maps.begin(); it != maps.end();)
        it = it->first.first == object || it->first.second == object ? maps.erase(it) : std::next(it);
}

const AnimationData::BoneMap& getAnimationBoneMap(const Skeleton* skeleton, const AnimationData* animation) {
    auto& maps = boneMaps();
    const MapKey key{skeleton, animation};
    auto it = maps.find(key);
    if (it != maps.end()) return it->second;
    AnimationData::BoneMap map;
    for (int j = 0; animation && j < animation->boneCount; ++j) {
        const int b = skeleton ? skeleton->findBone(animation->names[j].c_str()) : -1;
        map.bone.push_back(b);
        float length = 0.0f;
        if (b >= 0) {
            const Matrix44& l = skeleton->bones[b].local;
            length = std::sqrt(l.at(3, 0) * l.at(3, 0) + l.at(3, 1) * l.at(3, 1) + l.at(3, 2) * l.at(3, 2));
        }
        map.length.push_back(length);
    }
    return maps.emplace(key, std::move(map)).first->second;
}

void AnimationData::clear() {
    dropBoneMaps(this);
    boneCount = 0;
    times.clear();
    keys.clear();
    names.clear();
}

bool AnimationData::load(const void* block, std::size_t size, const char* file) {
    clear();
    const auto* p = static_cast<const std::uint8_t*>(block);
    auto refuse = [&](const auto&... args) {
        char text[128];
        formatTextN(text, sizeof text, args...);
        logDamagedFile("animation file", file, text);
        clear();
        return false;
    };
    if (!p || size < 4) return refuse("no bone count in %d bytes", static_cast<std::uint32_t>(size));
    std::size_t at = 0;
    const std::uint32_t bones = readU32(p);
    at = 4;
    // Every bone takes at least its count word and a name line.
    if (bones > (size - at) / 5) return refuse("%d bones in %d bytes", bones, static_cast<std::uint32_t>(size));
    std::uint32_t count = 0;
    for (std::uint32_t b = 0; b < bones; ++b) {
        if (size - at < 4) return refuse("bone %d: no key count", b);
        const std::uint32_t k = readU32(p + at);
        at += 4;
        if (b == 0) {
            count = k;
            if (count > (size - at) / 32 / bones) return refuse("%d keys of %d bones past the end", count, bones);
            times.resize(count);
            keys.resize(static_cast<std::size_t>(count) * bones);
            boneCount = static_cast<int>(bones);
        } else if (k != count) {
            return refuse("bone %d has %d keys, not the first bone's", b, k);
        }
        if ((size - at) / 32 < k) return refuse("bone %d: %d keys past the end", b, k);
        for (std::uint32_t i = 0; i < k; ++i, at += 32) {
            const std::uint8_t* w = p + at;
            if (b == 0) times[i] = readF32(w);
            Key& key = keys[static_cast<std::size_t>(i) * bones + b];
            key.rotation = {readF32(w + 4), readF32(w + 8), readF32(w + 12), readF32(w + 16)};
            for (int c = 0; c < 3; ++c) key.translation[c] = readF32(w + 20 + 4 * c);
        }
    }
    for (std::uint32_t b = 0; b < bones; ++b) {
        if (at >= size) return refuse("bone %d of %d has no name line", b, bones);
        std::size_t end = at;
        while (end < size && p[end] != '\n') ++end;
        // The name less its last character, the line end.
        std::string name(reinterpret_cast<const char*>(p + at), end - at);
        const std::size_t nul = name.find('\0');
        if (nul != std::string::npos) name.resize(nul);
        // An unnamed bone would match no bone of any skeleton.
        if (name.empty() || name == "\r") return refuse("bone %d of %d has an empty name", b, bones);
        names.push_back(name);
        at = end < size ? end + 1 : size;
    }
    return true;
}

void AnimationData::sample(Pose& pose, const BoneMap& map, float weight, float time) const {
    if (times.empty() || !boneCount) return;
    const int last = static_cast<int>(times.size()) - 1;
    int i = 0;
    if (time > times[0]) {
        i = last;
        for (int k = 0; k <= last; ++k)
            if (times[k] >= time) {
                i = k;
                break;
            }
    }
    int c = i - 1;
    float d;
    if (c < 0) {
        c = 0;
        d = 1.0f;
    } else {
        const float span = times[i] - times[c];
        d = span != 0.0f ? (time - times[c]) / span : 1.0f;
    }
    for (int j = 0; j < boneCount && j < static_cast<int>(map.bone.size()); ++j) {
        const int b = map.bone[j];
        if (b < 0 || static_cast<std::size_t>(b) >= pose.entries.size()) continue;
        PoseEntry& e = pose.entries[b];
        const Key& k0 = key(c, j);
        const Key& k1 = key(i, j);
        e.rotation.slerp(k0.rotation, k1.rotation, d);
        for (int a = 0; a < 3; ++a)
            e.translation[a] = ((1.0f - d) * k0.translation[a] + d * k1.translation[a]) * map.length[j];
        e.weight = weight;
    }
}
