// The registry of the end-of-frame static-part flush: the static parts whose device buffers are to
// be built, keyed by the part's address over 16 buckets (walked in bucket order); registering a
// part already there does nothing. The flush bounds the work a frame does: parts are built only
// while the device has made fewer than 4 vertex buffers this frame, or always in the loading mode.
#pragma once

#include <cstddef>
#include <vector>

class MeshPart;

class PartRegistry {
public:
    void insert(MeshPart* part);
    void remove(MeshPart* part);
    bool contains(const MeshPart* part) const;
    std::size_t size() const;
    // Calls f for every registered part, bucket by bucket; f may not change the registry.
    template <class F> void forEach(F&& f) const {
        for (const auto& bucket : buckets_)
            for (MeshPart* p : bucket) f(p);
    }

private:
    static std::size_t bucketOf(const void* p);
    std::vector<MeshPart*> buckets_[16];
};

PartRegistry& staticPartRegistry();

// The loading mode of System.setLdPriority: static parts are then built without the frame budget.
bool& sceneLoadingMode();

inline constexpr int kStaticBuffersPerFrame = 4;

void flushStaticParts();
