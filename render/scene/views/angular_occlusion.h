// Angular occlusion: what lies behind large occluders (buildings), as seen from above.
//
// It works in the horizontal x-z plane around the camera: every direction is an angle from the
// camera's viewing direction, -pi to pi. It keeps the set of directions still free as a sorted
// array of interval edges, takes occluders and occludees in the order of their distance (an
// occluder by its farthest point, an occludee by its nearest, so an occluder hides only what lies
// wholly beyond it), lets each occluder block its angular span and reports an occludee visible
// while its span still touches a free direction.
//
// The view's collection runs it once per view before it makes batches: it marks the view's batches
// with occludee shapes occluded or not, and drops the hidden candidates from the render-instance
// heap. The scene engine makes the one object at start-up.
#pragma once

#include "runtime/containers/min_heap.h"

#include <cstdint>
#include <vector>

class AngularOcclusion {
public:
    static constexpr int kMaxEdges = 720;
    enum Shape { kCircle = 0, kQuad = 2, kAlwaysVisible = 3 };

    struct Result {
        void* object = nullptr;
        int candidate = 0;
        float key = 0.0f;
    };

    // Empties the events, takes the observer and the viewing direction (x, z; normalised, or 0
    // when shorter than 0.00001) and frees the directions from -range to range.
    void reset(float observerX, float observerZ, float directionX, float directionZ, float range, bool reportVisible);
    void clear();
    void addCircleOccluder(float x, float z, float radius);
    void addQuadOccluder(const float corners[4][2]);
    void addCircleOccludee(float x, float z, float radius, void* object, int candidate, float key);
    void addQuadOccludee(const float corners[4][2], void* object, int candidate, float key);
    // The next occludee, nearest first, whose visibility is what the object reports; false when
    // no event is left.
    bool nextResult(Result* out);

    // The angle of a point from the observer, relative to the viewing direction.
    float angleOf(float x, float z) const;
    const std::vector<float>& edges() const { return edges_; }

    // The counts of the frame (the scene engine resets them at its start): occluders and
    // occludees added, occludees found hidden.
    int occluders = 0, occludees = 0, hidden = 0;

private:
    struct Event {
        bool occluder = false;
        int shape = kCircle;
        float low = 0.0f, high = 0.0f;
        void* object = nullptr;
        int candidate = 0;
        float key = 0.0f;
        float distance = 0.0f;
    };
    struct Entry {
        float key;
        int event;
    };
    Event& newEvent();
    void push(float distance);
    void dropLast() { --used_; }
    // The span of a quad's corners, or false when the observer is inside it.
    bool quadSpan(const float corners[4][2], float* low, float* high) const;
    bool outsideRange(float low, float high) const;
    void carve(float low, float high);
    bool visible(const Event& e) const;
    int firstAtLeast(float angle) const;

    std::vector<Event> events_;
    int used_ = 0;
    MinHeap<Entry> heap_{1024};
    float observer_[2] = {0, 0};
    float direction_[2] = {0, 0};
    std::vector<float> edges_;
    bool reportVisible_ = true;
};

// The engine's object, or null (no angular occlusion).
AngularOcclusion*& angularOcclusion();

// The shapes the view's batches and candidates take: 0 circles, 1 quads (any other value adds no
// event for that record).
struct OcclusionSettings {
    int occludeeShape = 1;
    int occluderShape = 1;
};
OcclusionSettings& occlusionSettings();
