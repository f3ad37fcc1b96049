// The registries of the end-of-frame flushes: the static parts whose device buffers are to be
// built and the dynamic parts with pending rebuilds, keyed by the part's address over 16 buckets
// (walked in bucket order); registering a part already there does nothing. The flushes bound the
// work a frame does: static parts are built only while the device has made fewer than 4 vertex
// buffers this frame (always in the loading mode), and at most 128 dynamic parts are rebuilt.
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
PartRegistry& dynamicPartRegistry();

// The loading mode of System.setLdPriority: static parts are then built without the frame budget.
bool& sceneLoadingMode();

inline constexpr int kStaticBuffersPerFrame = 4;

void flushStaticParts();
// Rebuilds at most 128 dynamic parts' current parity; parts with nothing pending leave.
void flushDynamicParts();
inline constexpr int kDynamicRebuildsPerFrame = 128;
