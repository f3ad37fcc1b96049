// Trails: ribbons laid behind a moving point (tyre marks, light streaks, lines scripts plot). A
// trail keeps a ring of points; each point far enough from the newest extends the ribbon with its
// side vector, texture coordinates along the length and, when asked, an end cap; the bounds follow
// the points. All trails share one budget of points ("skidmark_max"): when the total is above it,
// the oldest trails are finished and fade out over 2 s, and their owners delete them.
//
// The ring and the drawing fields are the records the skid-mark drawer reads (TrailPointRing,
// SkidMaterial); a fading trail's life is the drawer's alpha scale.
#pragma once

#include "render/device/drawers/drawers.h"
#include "resources/resource_ref.h"

#include <cstdint>
#include <memory>
#include <string>

// What a trail definition file says; width limits are half the file's values.
class TrailDef {
public:
    int maxCount = 100;
    float minWidth = 0.05f, maxWidth = 0.05f;  // metres, centre to edge
    float height = 0.1f;                       // metres between points, and per texture repeat
    float uvNormal[4] = {0, 0, 1, 1};          // u0 v0 u1 v1 of the body
    float uvEnd[4] = {0, 0, 1, 1};             // and of the end cap
    float fade = 0.0f;
    float life = 1.0f;
    unsigned textureId = 0;
    ResourceRef texture;

    // Null when the file cannot be opened or is damaged (logged with the file and line).
    static TrailDef* load(const char* path);
    // Null with the reason when damaged.
    static TrailDef* parse(const char* text, std::size_t size, std::string* why);
};

enum : std::uint32_t { kTrailFixedWidth = 1, kTrailEndCap = 2, kTrailMirrorU = 4, kTrailFinished = 1u << 31 };

inline constexpr float kTrailFadeTime = 2.0f;  // s

class Trail;
using TrailCallback = void (*)(Trail* trail, void* user, float time);

class Trail {
public:
    Trail(TrailCallback callback, void* user, const TrailDef* def, std::uint32_t flags);
    ~Trail();
    Trail(const Trail&) = delete;
    Trail& operator=(const Trail&) = delete;

    // Extends the ribbon to position when it is at least the height from the newest point.
    void addPoint(const Vector3& position, const Vector3& normal, std::uint32_t value, float width);
    // The point budget over all trails, then this trail's fade and callback; 1 when it has faded
    // out and can be deleted.
    int updateAll(float time);
    void stop() { flags |= kTrailFinished; }

    // The i-th point from the oldest.
    TrailPoint& point(int i) { return points_[static_cast<std::size_t>((ring.oldest + i) % ring.capacity)]; }

    TrailPointRing ring;
    SkidMaterial skid;
    float minWidth, maxWidth, height;
    float uvNormal[4], uvEnd[4];
    float life;
    ResourceRef texture;
    TrailCallback callback;
    void* user;
    bool fading = false;
    float fadeRate = 0.0f;  // life per second
    float lastUpdate;       // s, simulated
    std::uint32_t flags;
    TrailPoint saved{};     // the point before the newest, before its end cap moved it
    bool boundsValid = false;
    Vector3 centre{0, 0, 0}, halfExtents{0, 0, 0};

    // Every trail, oldest first, and the points they hold.
    static Trail* first();
    Trail* next() const { return next_; }
    static int totalPoints();

private:
    float vAt(float length) const;
    void updateBounds();

    std::unique_ptr<TrailPoint[]> points_;
    Trail* prev_ = nullptr;
    Trail* next_ = nullptr;
};

// The budget of points over all trails: "skidmark_max".
int trailPointBudget();
