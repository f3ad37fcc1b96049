// The pedestrian manager of a ground: the walkways its walk objects register, the walkers on them
// and the moving objects they keep away from. The ground makes one whenever its parameter text
// names a road network, hands it the observed objects as obstacles while walkers exist, updates
// it each frame from its animate call and answers its info query 61 with the manager's handle.
//
// Each active walkway is filled with walkers by density when it activates. A frame ranks every
// walker's four strongest interactions (walkers and walls of the walkways its walkway links to),
// steers it by its heading, those forces and the obstacles, keeps it inside its walls, passes it
// through portal edges onto the next walkway (or ends it when that walkway is not active) and
// moves its pedestrian object after the simulated position.
//
// Densities are 32-bit floats; the walker counts they give are products taken in double
// precision and cut, so 0.01f x 1000 m² gives 9 and not 10. Main thread only.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/core/block_pool.h"
#include "runtime/core/handle_kinds.h"
#include "runtime/math/vector.h"
#include "world/pedestrians/walkway.h"

#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

// The force curves of one pair of kinds: K / (x + D) - C, b at x = 0 and 0 at x = a.
struct WalkParams {
    std::uint8_t onlyApproaching = 0;
    std::uint8_t steersHeading = 0;
    float rankK = 0.0f, rankC = 0.0f, rankD = 0.0f;
    float forceK = 0.0f, forceC = 0.0f, forceD = 0.0f;
    std::uint8_t sidestep = 0;

    void setRanking(float a, float b, float c);
    void setForce(float a, float b, float c, std::uint8_t sidestepModel);
    // The magnitude, and in *dx, *dz the direction, of the push on w from an interaction at
    // distance c in direction (ux, uz) with an other moving at (ovx, ovz).
    float force(float c, const Walker& w, float ux, float uz, float ovx, float ovz, float* dx, float* dz) const;
};

class WalkParamTable {
public:
    WalkParamTable();
    void insert(int a, int b, const WalkParams& p);
    const WalkParams* find(int a, int b) const;

private:
    struct Entry {
        int a, b;
        WalkParams params;
    };
    std::vector<Entry> buckets_[16];
};

struct WalkNeighbour {
    float strength = 0.0f;
    int kind = 0;
    float squaredDistance = 0.0f;
    float dirX = 0.0f, dirZ = 0.0f;
    float velX = 0.0f, velZ = 0.0f;
};

struct Walker {
    Walker* next = nullptr;
    Walkway* walkway = nullptr;
    float x = 0.0f, z = 0.0f;
    float prevX = 0.0f, prevZ = 0.0f;
    float velX = 0.0f, velZ = 0.0f;
    float headX = 0.0f, headZ = 1.0f;
    float radius = 1.0f;
    float speed = 1.0f;
    WalkNeighbour neighbours[4];
    int neighbourCount = 0;
    ResourceRef pedObject;
    std::int32_t typeId = 0;
    float worldX = 0.0f, worldY = 0.0f, worldZ = 0.0f;
    float yaw = 0.0f;
    Vector3 worldVel{0.0f, 0.0f, 0.0f};

    // From a walker at (px, pz) in this walker's frame: the squared gap and its direction.
    float distance(float px, float pz, float* dx, float* dz) const;
};

// Typed cells of a block pool: 1024 a block, kept until the pool goes.
template <class T> class WalkPool {
public:
    WalkPool() : cells_(sizeof(T), 1024) {}
    T* make() {
        void* p = cells_.alloc();
        return p ? new (p) T{} : nullptr;
    }
    void drop(T* t) {
        if (!t) return;
        t->~T();
        cells_.free(t);
    }

private:
    CellPool cells_;
};

class PedestrianManager {
public:
    static constexpr HandleKind kHandleKind = kHandlePedestrianManager;
    static constexpr int kTypesMax = 32;
    // No walkway fills with more, whatever its area says: a damaged one would never end.
    static constexpr int kWalkersPerWalkwayMax = 1024;

    struct Obstacle {
        float x = 0.0f, z = 0.0f;
        float dirX = 0.0f, dirZ = 0.0f;  // horizontal direction of travel, unit when moving
        float radius = 0.0f;
        float speed = 0.0f;              // 3-D, m/s
    };

    explicit PedestrianManager(float time);
    PedestrianManager(const PedestrianManager&) = delete;
    PedestrianManager& operator=(const PedestrianManager&) = delete;
    ~PedestrianManager();

    int walkerCount() const { return walkerCount_; }
    float activeArea() const { return activeArea_; }
    void clearObstacles() { obstacles.clear(); }
    void addObstacle(const Vector3& position, const Vector3& velocity, float radius);
    // The frame at the given time; budget is how many pedestrian objects it may make.
    void update(float time, int budget);

    // ---- Walkways ----
    // Decodes the letters after the ';' of a walk object's text and adds the walkway, or returns
    // the one registered under the id already. Null (logged, naming the walk object) when the
    // data is damaged.
    Walkway* registerWalkway(std::int32_t id, const char* letters, const ResourceRef& walkObject);
    Walkway* addWalkway(std::int32_t id, const WalkwayData& data, const ResourceRef& walkObject);
    void removeWalkway(std::int32_t id);
    void activateWalkway(Walkway* walkway);
    Walkway* walkway(std::int32_t id) const;
    Walkway* walkways() const { return walkways_; }

    // ---- Types and densities ----
    // The game type (its node) whose objects show walkers; a 33rd or a repeated one is ignored.
    void addType(const ResourceRef& type);
    void removeType(const ResourceRef& type);
    int typeCount() const { return typeCount_; }
    void setDensity(float global, float perWalkway);
    // From (x, y, z) to the nearest walker of the type id (0 any), or -1.
    float distance(std::int32_t typeId, float x, float y, float z) const;

    // A walker's velocity from its heading, the forces of its neighbours and the obstacles; turns
    // its heading by the forces that steer it.
    void steer(Walker* w, float* vx, float* vz) const;
    // Moves a walker's pedestrian object (made first when it has none) after its simulated
    // position, turning, accelerating and braking.
    void follow(Walker* w, float dt);

    Handle handle() const { return handle_; }

    float now = 0.0f;  // s, of the last update
    std::vector<Obstacle> obstacles;
    WalkParamTable walkParams;
    float pedestrianDensity = 0.01f;  // walkers per m² of all active walkways
    float walkwayDensity = 0.011f;    // walkers per m² of one walkway

    // The current manager: the last made or updated; null once it goes.
    static PedestrianManager* current();
    // The last update's statistics: -1 before the first.
    static float lastActiveArea();
    static int lastWalkerCount();

private:
    Walker* spawnWalker(Walkway* w);
    void spawnPed(Walker* w);
    void releaseWalker(Walker* w, bool destroyObject);
    void interact(Walker* w, int kind, float squared, float dx, float dz, float vx, float vz);
    void keepInside(Walker* w, Walkway* walkway, float dt);

    WalkPool<Walker> walkerPool_;
    WalkPool<Walkway> walkwayPool_;
    std::unordered_map<std::int32_t, Walkway*> walkwayMap_;
    Walkway* walkways_ = nullptr;
    float activeArea_ = 0.0f;
    int walkerCount_ = 0;
    bool relink_ = true;
    int budget_ = 0;
    int typeCount_ = 0;
    ResourceRef types_[kTypesMax];
    Handle handle_ = 0;
};
