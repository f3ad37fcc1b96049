// Writes the scene's bone and animation files for fixtures, seeds and the default data: the ".bon"
// text beside a mesh, the skeleton text a render object names, and the animation data block.
//
// ".bon" and skeleton texts: one block a bone, lines ended by CR LF. ".bon": name, "%d" value, four
// rows "%f,%f,%f" of the bone matrix (the fourth row the translation x 10), three lines the reader
// skips. Skeleton: name, "%d" parent (-1 a root), four rows of the local matrix (the fourth the
// position x 10), three lines "%f, %f" of the x, y and z joint limits (minimum, maximum).
// Animation block (u32 little-endian words): bone count B; per bone a key count K and K keys
// {time, quaternion x, y, z, w, translation x, y, z}; then B lines of bone names, each ended by LF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BoneText {
    std::string name;
    int value = 0;          // ".bon": the bone's value; skeleton: the parent index
    float rows[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};  // fourth row in file units
    bool limits = true;     // skeleton: write the three limit lines (else three empty lines)
    float minimum[3] = {-3.14159265f, -3.14159265f, -3.14159265f};
    float maximum[3] = {3.14159265f, 3.14159265f, 3.14159265f};
};

std::string boneFileText(const std::vector<BoneText>& bones);
std::string skeletonText(const std::vector<BoneText>& bones);

struct AnimationKey {
    float time = 0;
    float rotation[4] = {0, 0, 0, 1};
    float translation[3] = {0, 0, 0};
};

// keys[b] are bone b's keys (the reader takes the first bone's count and times for every bone).
std::string animationBlock(const std::vector<std::string>& names, const std::vector<std::vector<AnimationKey>>& keys);
