// FeatureCache: the closest features last found for a pair of partners, so that the next search of
// the pair starts where the last one ended. A partner is a body or a face shape; a record sits in
// three chains: the world's (new records first) and each partner's own (featureCaches).
#pragma once

#include "runtime/containers/counted_list.h"

#include <cstdint>

class RigidBody;
struct FaceShape;
struct PolyFeature;

inline constexpr int kMaxFeatureCaches = 256;
inline constexpr std::uint32_t kCacheInterpenetrating = 0x1;

struct FeatureCache {
    CountedLink body1;
    CountedLink body2;
    CountedLink face1;
    CountedLink face2;
    PolyFeature* feature1 = nullptr;
    PolyFeature* feature2 = nullptr;
    FeatureCache* previous = nullptr;
    FeatureCache* next = nullptr;
    FeatureCache* nextOf1 = nullptr;
    FeatureCache* nextOf2 = nullptr;
    float lastUse = 0.0f;  // s, world time
    std::uint32_t flags = 0;

    // The record of the pair (either order), searched through the partner with the shorter chain;
    // a hit is stamped with the world time. Null when there is none.
    static FeatureCache* find(RigidBody* a, RigidBody* b);
    // A new record at the front of all three chains; null when the world has 256.
    static FeatureCache* create(RigidBody* a, RigidBody* b);
    // The same for a body and a face shape (the face in position 2).
    static FeatureCache* findFace(RigidBody* a, FaceShape* face);
    static FeatureCache* createFace(RigidBody* a, FaceShape* face);
    static void destroy(FeatureCache* record);
    static void destroyAllOfBody(RigidBody* body);
    static void destroyAllOfFace(FaceShape* face);
};
