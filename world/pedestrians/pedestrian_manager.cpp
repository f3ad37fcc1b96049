/*
 * Fills walkways with simulated walkers, steers them each frame and moves their pedestrian objects
 * after them. Walkways enter through registerWalkway or addWalkway, which build and activate them;
 * update then relinks them, ranks neighbours, moves walkers, resolves edges and moves the objects,
 * in separate passes. The ranking pass finishes for every walker before any of them moves, so the
 * order of ranking does not matter. Positions are kept in each walkway's own frame and shifted by
 * the origins when two walkways meet. Removal only marks a walkway, and the next update frees it
 * before any link is followed.
 */
#include "world/pedestrians/pedestrian_manager.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/script_api/engine_values.h"
#include "resources/resource_engine.h"
#include "runtime/containers/event_args.h"
#include "runtime/core/error.h"
#include "runtime/core/format.h"
#include "runtime/core/handles.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTiny = 0.00001f;
// Weight of the walker's own heading in the average steer() takes; a push of magnitude 3 counts as
// much as the heading does.
constexpr float kGoalWeight = 3.0f;
constexpr float kDeadAngle = 0.0872665f;  // 5 degrees
constexpr float kTurnAngle = 0.523599f;   // 30 degrees
constexpr float kNear = 0.3f;             // m
constexpr float kBrake = 15.0f;           // m/s²
constexpr float kAccelerate = 7.5f;       // m/s²
constexpr float kPedLift = 2.0f;          // m

PedestrianManager* gCurrent = nullptr;
float gLastArea = -1.0f;
int gLastCount = -1;

// The mask leaves 0 to 32767, so the result can be 0 but stays below 1; the index arithmetic in
// spawnWalker relies on that.
float random01() { return static_cast<float>(std::rand() & 0x7fff) / 32768.0f; }

// Into [-pi, pi], in one step whatever the angle (a loop would never end on a huge one).
float wrapAngle(float a) { return std::remainder(a, 2.0f * kPi); }

// The walker count a density gives an area: the 32-bit operands multiplied in double precision.
double product(float density, float area) { return std::trunc(static_cast<double>(density) * static_cast<double>(area)); }

// Scales to unit length, or sets zero when the length is not above least. Even least = 0 therefore
// avoids a division by zero, and callers must expect a zero vector back.
void normalise(float* x, float* z, float least) {
    const float l = std::sqrt(*x * *x + *z * *z);
    if (l > least) {
        *x /= l;
        *z /= l;
    } else {
        *x = *z = 0.0f;
    }
}

// The pack a walk object came from: its own, or for an object made at run time its game type's.
const char* packNameOf(const ResourceNode* node) {
    // Two rounds at most: the object itself, then its game type. A node that is not a game
    // instance ends the search early.
    for (int i = 0; i < 2 && node; ++i) {
        const Pack* pack = resourceEngine().packOf(node->id);
        if (pack && pack->fileName()[0]) return pack->fileName();
        const auto* object = dynamic_cast<const GameInstanceNode*>(node);
        node = object ? object->payload.gameType.node() : nullptr;
    }
    return "(no pack)";
}

}  // namespace

// ---- Force curves ---------------------------------------------------------------------------------

void WalkParams::setRanking(float a, float b, float c) {
    // The third argument is the distance at which the curve has fallen to half of b, and a must
    // differ from 2c or the divisions fail. With (3, 2, 0.5): K = 1.875, C = 0.5, D = 0.75, which
    // gives 2 at x = 0, 1 at x = 0.5 and 0 at x = 3.
    const float q = 2.0f * c - a;
    rankK = c * a * (a - c) * b / (q * q);
    rankC = c * b / (a - 2.0f * c);
    rankD = c * a / (a - 2.0f * c);
}

void WalkParams::setForce(float a, float b, float c, std::uint8_t sidestepModel) {
    const float q = 2.0f * c - a;
    forceK = c * a * (a - c) * b / (q * q);
    forceC = c * b / (a - 2.0f * c);
    forceD = c * a / (a - 2.0f * c);
    sidestep = sidestepModel;
}

// (ux, uz) points from the walker towards the other. A result of 0 means no push, and the caller
// weights the direction by the returned magnitude.
float WalkParams::force(float c, const Walker& w, float ux, float uz, float ovx, float ovz, float* dx, float* dz) const {
    *dx = *dz = 0.0f;
    const float r = w.radius;
    // A negative dot product means the walker is moving away from the other, so there is nothing
    // to avoid.
    if (onlyApproaching && w.velX * ux + w.velZ * uz < 0.0f) return 0.0f;
    if (!sidestep) {
        // Bends the heading back from the obstacle: at contact m is 1 and 2u is subtracted, so a
        // heading of (0, 1) straight at a wall becomes (0, -1). With a growing gap the correction
        // shrinks and the heading dominates.
        const float m = std::max(1.0f, 1.0f + c - r);
        *dx = w.headX - 2.0f / m * ux;
        *dz = w.headZ - 2.0f / m * uz;
        normalise(dx, dz, kTiny);
        const float f = forceK / (c - r + forceD) - forceC;
        return f > 0.0f ? f : 0.0f;
    }
    // The heading relative to the other's velocity, so that two walkers going the same way hardly
    // disturb each other's course.
    float qx = w.headX - ovx, qz = w.headZ - ovz;
    normalise(&qx, &qz, kTiny);
    // Signed sideways offset at which the relative course passes the other's centre; c stops at
    // the other's surface, so a radius is added back. The sign picks the side the walker already
    // tends to, and a dead-centre course (h = 0) takes the first branch.
    const float h = (uz * qx - ux * qz) * (c + r);
    if (h >= 0.0f) {
        *dx = qz;
        *dz = -qx;
    } else {
        *dx = -qz;
        *dz = qx;
    }
    // When they overlap, a part pointing straight away from the other is mixed in, growing with
    // the depth of the overlap.
    if (c - r < 0.0f) {
        *dx += (c - r) * ux;
        *dz += (c - r) * uz;
        normalise(dx, dz, 0.0f);
    }
    // Full strength while the courses would pass within two radii, then falling along the curve
    // with the extra clearance.
    float lateral = forceK / (std::max(std::fabs(h) - 2.0f * r, 0.0f) + forceD) - forceC;
    if (lateral < 0.0f) lateral = 0.0f;
    // Fades out others already passed: 1 for anyone ahead, 0 once the other lies two radii or more
    // behind along the relative course.
    const float along = std::clamp(2.0f * r + (ux * qx + uz * qz) * (c + r), 0.0f, 1.0f);
    return lateral * along / std::max(c, 1.0f);
}

WalkParamTable::WalkParamTable() {
    // Same curve form with the constants given directly: ranking falls from 1 at x = 0 to 0 at x =
    // 10, force from 3.5 to 0 at x = 4.
    WalkParams walkers;
    walkers.rankK = 1.40625f;
    walkers.rankC = 0.125f;
    walkers.rankD = 1.25f;
    walkers.forceK = 52.5f;
    walkers.forceC = 5.25f;
    walkers.forceD = 6.0f;
    walkers.sidestep = 1;
    insert(kKindWalker, kKindWalker, walkers);
    WalkParams walls;
    walls.onlyApproaching = 1;
    walls.steersHeading = 1;
    walls.setRanking(3.0f, 2.0f, 0.5f);
    walls.setForce(3.0f, 2.0f, 0.5f, 0);
    insert(kKindWalker, kKindWall, walls);
    insert(kKindWalker, kKindPathEdge, walls);
}

// Replaces the parameters of a pair already present, so each ordered pair has one entry. Growing a
// bucket can invalidate pointers that find() handed out earlier.
void WalkParamTable::insert(int a, int b, const WalkParams& p) {
    std::vector<Entry>& bucket = buckets_[(a + b) & 15];
    for (Entry& e : bucket)
        if (e.a == a && e.b == b) {
            e.params = p;
            return;
        }
    bucket.push_back(Entry{a, b, p});
}

// The sum puts (a, b) and (b, a) in the same bucket, but the comparison is ordered: a pair
// inserted as walker, wall is not found as wall, walker.
const WalkParams* WalkParamTable::find(int a, int b) const {
    for (const Entry& e : buckets_[(a + b) & 15])
        if (e.a == a && e.b == b) return &e.params;
    return nullptr;
}

// Only this walker's radius is taken off, not that of the one asking. With centres 3 m apart and
// radius 1 the vector has length 2 and the result is 4.
float Walker::distance(float px, float pz, float* dx, float* dz) const {
    const float vx = x - px, vz = z - pz;
    const float h = std::sqrt(vx * vx + vz * vz);
    // Inside the radius the gap is 0 but the direction is still a unit vector, so an overlapping
    // pair can be pushed apart; coinciding centres get the arbitrary direction (1, 0).
    if (!(h > radius)) {
        *dx = h > 0.0f ? vx / h : 1.0f;
        *dz = h > 0.0f ? vz / h : 0.0f;
        return 0.0f;
    }
    const float g = h - radius;
    *dx = vx * g / h;
    *dz = vz * g / h;
    return g * g;
}

// ---- The manager ----------------------------------------------------------------------------------

PedestrianManager* PedestrianManager::current() { return gCurrent; }
float PedestrianManager::lastActiveArea() { return gLastArea; }
int PedestrianManager::lastWalkerCount() { return gLastCount; }

PedestrianManager::PedestrianManager(float time) : now(time) {
    handle_ = handles().add(this, kHandleKind);
    gCurrent = this;
}

// Walkways marked removed but not yet dropped by update are still on the list, so they are freed
// here too. Each next pointer is read before its cell is dropped.
PedestrianManager::~PedestrianManager() {
    // The game objects stay: only the references go.
    for (Walkway* w = walkways_; w;) {
        Walkway* next = w->next;
        for (Walker* k = w->walkers; k;) {
            Walker* after = k->next;
            walkerPool_.drop(k);
            k = after;
        }
        walkwayPool_.drop(w);
        w = next;
    }
    handles().remove(handle_);
    // A newer manager may already be current, and it must stay so.
    if (gCurrent == this) gCurrent = nullptr;
}

void PedestrianManager::addObstacle(const Vector3& position, const Vector3& velocity, float radius) {
    Obstacle o;
    o.x = position.x;
    o.z = position.z;
    const float h = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    // Below the threshold the tiny velocity is kept as it is, which avoids dividing by almost
    // zero; the direction is then not a unit vector.
    o.dirX = h > kTiny ? velocity.x / h : velocity.x;
    o.dirZ = h > kTiny ? velocity.z / h : velocity.z;
    o.radius = radius;
    o.speed = velocity.length();
    obstacles.push_back(o);
}

// Removed walkways leave the map at once, so they are not found here although they may still be on
// the list.
Walkway* PedestrianManager::walkway(std::int32_t id) const {
    const auto it = walkwayMap_.find(id);
    return it == walkwayMap_.end() ? nullptr : it->second;
}

// An id already known is answered before the letters are decoded, so new letters for it have no
// effect until the walkway is removed.
Walkway* PedestrianManager::registerWalkway(std::int32_t id, const char* letters, const ResourceRef& walkObject) {
    gCurrent = this;
    if (Walkway* w = walkway(id)) return w;
    std::vector<std::uint8_t> bytes;
    WalkwayData data;
    WalkwayFault fault;
    if (!decodeWalkwayLetters(letters, &bytes, &fault) || !readWalkwayData(bytes.data(), bytes.size(), &data, &fault)) {
        const ResourceNode* node = walkObject.node();
        logError("%s: walk object 0x%x: damaged walkway %d, refused: %s (byte %d)", packNameOf(node), node ? node->id : 0u,
                 id, fault.what.c_str(), static_cast<int>(fault.offset));
        return nullptr;
    }
    return addWalkway(id, data, walkObject);
}

Walkway* PedestrianManager::addWalkway(std::int32_t id, const WalkwayData& data, const ResourceRef& walkObject) {
    gCurrent = this;
    if (Walkway* w = walkway(id)) return w;
    Walkway* w = walkwayPool_.make();
    if (!w) return nullptr;
    relink_ = true;
    w->id = id;
    w->walkObject.set(walkObject.node());
    // The area, edges and borders must be built before activateWalkway, which sizes the crowd and
    // places walkers from them.
    w->build(data);
    w->next = walkways_;
    walkways_ = w;
    walkwayMap_[id] = w;
    activateWalkway(w);
    return w;
}

// Does not unlink the walker: the caller must already have taken it off its walkway's list, or be
// discarding that whole list.
void PedestrianManager::releaseWalker(Walker* w, bool destroyObject) {
    if (destroyObject && w->pedObject.node()) w->pedObject.destroy();
    --walkerCount_;
    walkerPool_.drop(w);
}

void PedestrianManager::removeWalkway(std::int32_t id) {
    gCurrent = this;
    const auto it = walkwayMap_.find(id);
    if (it == walkwayMap_.end() || !it->second) return;
    Walkway* w = it->second;
    // Other walkways may still hold pointers to this one. Setting relink_ makes the next update
    // look them all up again before it uses them.
    relink_ = true;
    if (w->active) {
        w->active = 0;
        activeArea_ -= w->area;
        for (Walker* k = w->walkers; k;) {
            Walker* next = k->next;
            releaseWalker(k, true);
            k = next;
        }
        w->walkers = nullptr;
    }
    w->edges.clear();
    w->links.clear();
    w->borderA = w->borderB = nullptr;
    // The cell stays on the list until update drops it. The map entry goes now, so the same id can
    // be registered again straight away.
    w->removed = 1;
    walkwayMap_.erase(it);
}

// Does nothing for a walkway that is already active or removed, so its area and walkers are
// counted once.
void PedestrianManager::activateWalkway(Walkway* walkway) {
    gCurrent = this;
    if (!walkway || walkway->active || walkway->removed) return;
    walkway->active = 1;
    relink_ = true;
    activeArea_ += walkway->area;
    const double own = product(walkwayDensity, walkway->area);
    const double total = product(pedestrianDensity, activeArea_);
    // walkerCount_ is not raised until the loop below, hence the + i. The first test is inclusive,
    // the second is not: a lone walkway of 1000 m² with the default densities has own = 10 and
    // total = 9, so the total decides and 9 walkers appear.
    for (int i = 0; i <= own && walkerCount_ + i < total && i < kWalkersPerWalkwayMax; ++i)
        if (!spawnWalker(walkway)) break;
    // Places each object position on its walker at rest, so follow() starts without a gap to catch
    // up, and only now adds the walkers to the count.
    for (Walker* k = walkway->walkers; k; k = k->next) {
        const Vector3 p = walkway->pointToWorld(k->x, k->z);
        k->worldX = p.x;
        k->worldY = p.y;
        k->worldZ = p.z;
        k->yaw = 0.0f;
        k->worldVel = Vector3{0.0f, 0.0f, 0.0f};
        k->speed = 1.0f;
        ++walkerCount_;
    }
}

// Links the walker in at the head of the list but leaves walkerCount_ to the caller.
Walker* PedestrianManager::spawnWalker(Walkway* w) {
    Walker* k = walkerPool_.make();
    if (!k) return nullptr;
    k->walkway = w;
    k->next = w->walkers;
    w->walkers = k;
    const float r0 = random01(), r1 = random01(), r2 = random01(), r3 = random01();
    if (w->isStrip()) {
        // The same fraction is taken from opposite ends of the two borders, as they run in
        // opposite directions, and half a metre is kept from each end. The mix t of 0.1 to 0.9
        // then keeps the walker off the borders themselves.
        const Vector3 a = w->borderA->centerAt((w->borderA->length - 1.0f) * r0 + 0.5f);
        const Vector3 b = w->borderB->centerAt((w->borderB->length - 1.0f) * (1.0f - r0) + 0.5f);
        const float t = 0.1f + 0.8f * r1;
        k->x = t * a.x + (1.0f - t) * b.x;
        k->z = t * a.z + (1.0f - t) * b.z;
    } else if (!w->edges.empty()) {
        // A fan of triangles from the first edge's start.
        const int n = static_cast<int>(w->edges.size());
        // Skips the first and last edges, which touch the fan's corner and would give flat
        // triangles. With 5 edges the index is 1, 2 or 3.
        const int index = std::clamp(static_cast<int>((n - 2) * r0) + 1, 0, n - 1);
        const WalkEdge& v0 = *w->edges.front();
        const WalkEdge& e = *w->edges[static_cast<std::size_t>(index)];
        // The weights are 1 - r1, r1 * r2 and r1 * (1 - r2). They sum to 1 and none is negative,
        // so the point lies inside the triangle.
        const float a = 1.0f - r1, b = r1 * r2;
        k->x = (1.0f - a - b) * v0.x0 + a * e.x0 + b * e.x1;
        k->z = (1.0f - a - b) * v0.z0 + a * e.z0 + b * e.z1;
    }
    k->prevX = k->x;
    k->prevZ = k->z;
    const float theta = 2.0f * kPi * r3;
    k->headX = std::sin(theta);
    k->headZ = std::cos(theta);
    return k;
}

void PedestrianManager::setDensity(float global, float perWalkway) {
    pedestrianDensity = global;
    walkwayDensity = perWalkway;
}

void PedestrianManager::addType(const ResourceRef& type) {
    ResourceNode* node = type.node();
    if (!node) return;
    // Detail and loading are requested before the duplicate check, so adding a type again still
    // renews the request.
    node->setRequestedDetail(1.0f);
    type.fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
    for (int i = 0; i < typeCount_; ++i)
        if (types_[i].id() == type.id()) return;
    if (typeCount_ >= kTypesMax) return;
    types_[typeCount_++].set(node);
}

void PedestrianManager::removeType(const ResourceRef& type) {
    for (int i = 0; i < typeCount_; ++i) {
        if (types_[i].id() != type.id()) continue;
        types_[i].release();
        --typeCount_;
        // The last type fills the hole, which keeps the used slots contiguous for spawnPed's
        // random pick but does not preserve their order.
        if (i != typeCount_) {
            types_[i].set(types_[typeCount_].node());
            types_[typeCount_].release();
        }
        return;
    }
}

float PedestrianManager::distance(std::int32_t typeId, float x, float y, float z) const {
    float best = -1.0f;
    for (const Walkway* w = walkways_; w; w = w->next)
        for (const Walker* k = w->walkers; k; k = k->next) {
            // A walker's typeId stays 0 until its object has been made, so a search for a specific
            // type passes over walkers without one.
            if (typeId != 0 && k->typeId != typeId) continue;
            const Vector3 p = w->pointToWorld(k->x, k->z);
            const float dx = p.x - x, dy = p.y - y, dz = p.z - z;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (best < 0.0f || d < best) best = d;
        }
    return best;
}

// ---- The frame ------------------------------------------------------------------------------------

void PedestrianManager::interact(Walker* w, int kind, float squared, float dx, float dz, float vx, float vz) {
    const WalkParams* p = walkParams.find(kKindWalker, kind);
    if (!p) return;
    float strength = p->rankK / (squared - w->radius + p->rankD) - p->rankC;
    if (!(strength > 0.0f)) strength = 0.0f;
    const WalkNeighbour n{strength, kind, squared, dx, dz, vx, vz};
    // Free slots are filled unconditionally, even at strength 0; ranking only matters from the
    // fifth interaction on.
    if (w->neighbourCount < 4) {
        w->neighbours[w->neighbourCount++] = n;
        return;
    }
    // Finds the weakest entry below the newcomer. Holding 5, 2, 3 and 4, a new 2.5 replaces the 2,
    // while a new 2 is dropped because equals do not displace.
    int weakest = -1;
    for (int i = 0; i < 4; ++i)
        if (w->neighbours[i].strength < strength &&
            (weakest < 0 || w->neighbours[i].strength < w->neighbours[weakest].strength))
            weakest = i;
    if (weakest >= 0) w->neighbours[weakest] = n;
}

// Averages the heading and all pushes by weight, then scales by the walker's speed. The outputs
// are written last because update passes the walker's own velX and velZ, which force() still reads
// during the loop.
void PedestrianManager::steer(Walker* w, float* outX, float* outZ) const {
    float fx = kGoalWeight * w->headX, fz = kGoalWeight * w->headZ, weight = kGoalWeight;
    float hx = 0.0f, hz = 0.0f, headWeight = 0.0f;
    for (int i = 0; i < w->neighbourCount; ++i) {
        const WalkNeighbour& n = w->neighbours[i];
        const WalkParams* p = walkParams.find(kKindWalker, n.kind);
        if (!p) continue;
        const float c = n.squaredDistance > 0.0001f ? std::sqrt(n.squaredDistance) : 0.0f;
        float ux = n.dirX, uz = n.dirZ;
        normalise(&ux, &uz, 0.0f);
        float dx = 0.0f, dz = 0.0f;
        const float m = p->force(c, *w, ux, uz, n.velX, n.velZ, &dx, &dz);
        fx += m * dx;
        fz += m * dz;
        weight += m;
        if (p->steersHeading) {
            hx += m * dx;
            hz += m * dz;
            headWeight += m;
        }
    }
    const Walkway* home = w->walkway;
    for (const Obstacle& o : obstacles) {
        // Obstacles are in world coordinates, so they are moved into the home walkway's frame
        // first.
        const float dx = w->x - (o.x - home->originX), dz = w->z - (o.z - home->originZ);
        const float k = dx * dx + dz * dz;
        // Splits the offset into a part across the obstacle's line of travel and a part along it;
        // lon is positive when the walker is in front of it.
        const float lat = dx * o.dirZ - dz * o.dirX, lon = dx * o.dirX + dz * o.dirZ;
        const float m = o.radius + w->radius, l = m + 1.0f;
        // -1 stands for no reaction; either case below may raise it, and the stronger one wins.
        float v = -1.0f, reach = 1.0f, px = 0.0f, pz = 0.0f;
        if (k < l) {
            const float gap = std::sqrt(k) - m;
            v = gap < 0.0f ? 1.0f : dx * w->headX + dz * w->headZ < 0.0f ? 1.0f - gap : 0.0f;
            float ux = dx, uz = dz;
            normalise(&ux, &uz, kTiny);
            const float side = dz * w->headX - dx * w->headZ > 0.0f ? 1.0f : -1.0f;
            // Blends a push straight away, weighted v, with a sidestep, weighted 1 - v, so the
            // closer the obstacle, the more directly the walker backs off.
            px = v * ux + (1.0f - v) * side * dz;
            pz = v * uz - (1.0f - v) * side * dx;
        }
        // The danger lane reaches as far ahead as the obstacle travels in 5 seconds, and one metre
        // beyond the combined radii to each side.
        if (std::fabs(lat) < l && lon > 0.0f && lon < 5.0f * o.speed) {
            // Urgency falls with distance ahead: at 10 m/s and 9 m it is 1 - 10/51, about 0.80.
            // Outside the combined radii it also fades to 0 across the last metre.
            float a = 1.0f - (1.0f + std::fabs(lon)) / (5.0f * o.speed + 1.0f);
            if (std::fabs(lat) > m) a *= 1.0f - (std::fabs(lat) - m);
            if (v < a) {
                // Aside, away from the line the obstacle travels on.
                const float side = lat >= 0.0f ? 1.0f : -1.0f;
                px = (1.0f - a) * o.dirX + a * side * o.dirZ;
                pz = (1.0f - a) * o.dirZ - a * side * o.dirX;
                v = a;
                // reach scales the push but not the weight, so the average can exceed 1 and the
                // walker hurries. With a = 0.8 the push is 8 * 5.6 = 44.8 against a weight of 3 +
                // 8, about four times normal speed.
                reach = 7.0f * a;
            }
        }
        if (v > -0.5f) {
            const float n = 10.0f * v;
            normalise(&px, &pz, kTiny);
            fx += n * reach * px;
            fz += n * reach * pz;
            weight += n;
        }
    }
    if (weight > 0.0f) {
        fx /= weight;
        fz /= weight;
    }
    const float f2 = fx * fx + fz * fz;
    if (f2 > 0.0f && f2 < 1.0f) {
        // Replaces a length below 1 by its square root, so conflicting pushes slow a walker less:
        // 0.25 becomes 0.5. Lengths of 1 or more are left alone.
        const float scale = std::sqrt(std::sqrt(f2)) / std::sqrt(f2);
        fx *= scale;
        fz *= scale;
    }
    // Only interactions marked steersHeading turn the heading for good; other pushes deflect this
    // frame's velocity and the walker then resumes its course.
    if (headWeight > 0.0f) {
        float nx = w->headX + 0.5f * hx / weight, nz = w->headZ + 0.5f * hz / weight;
        normalise(&nx, &nz, kTiny);
        w->headX = nx;
        w->headZ = nz;
    }
    *outX = fx * w->speed;
    *outZ = fz * w->speed;
}

// May release w or move it to another walkway's list, so the caller has to fetch the next walker
// before calling.
void PedestrianManager::keepInside(Walker* w, Walkway* home, float dt) {
    for (const auto& edge : home->edges) {
        const WalkEdge& e = *edge;
        if (e.isWall()) {
            float dx = 0.0f, dz = 0.0f;
            const float s = e.distance(w->x, w->z, &dx, &dz);
            if (!(s < w->radius * w->radius)) continue;
            const float g = std::sqrt(s);
            if (g > 0.0000001f) {
                dx /= g;
                dz /= g;
            }
            // The direction points at the wall, so this negative amount backs the walker off: at
            // 0.4 m with radius 1 it moves 0.6 m away.
            w->x += (g - w->radius) * dx;
            w->z += (g - w->radius) * dz;
            const float sx = w->x - w->prevX, sz = w->z - w->prevZ;
            // The distance the push took from this frame's intended travel is given back along the
            // wall, on the side the walker is already moving to, so it slides instead of sticking.
            const float lost = dt * std::sqrt(w->velX * w->velX + w->velZ * w->velZ) - std::sqrt(sx * sx + sz * sz);
            if (lost > 0.0f) {
                const float side = -dz * sx + dx * sz < 0.0f ? -1.0f : 1.0f;
                w->x += lost * side * -dz;
                w->z += lost * side * dx;
            }
            continue;
        }
        // Edge normals point inwards, so a negative value means the walker has crossed the portal.
        if ((w->x - e.x0) * e.normalX + (w->z - e.z0) * e.normalZ >= 0.0f) continue;
        // Crossed: out of this walkway, into the one behind the portal or gone.
        Walker** link = &home->walkers;
        while (*link && *link != w) link = &(*link)->next;
        if (*link) *link = w->next;
        Walkway* n = e.neighbour;
        if (!n) {
            releaseWalker(w, true);
            return;
        }
        // Changes frame without moving in the world: from origin 100 to origin 80, x = 21 becomes
        // 41. The previous position shifts too, otherwise update would read the jump as velocity.
        const float sx = home->originX - n->originX, sz = home->originZ - n->originZ;
        w->x += sx;
        w->z += sz;
        w->prevX += sx;
        w->prevZ += sz;
        w->walkway = n;
        w->next = n->walkers;
        n->walkers = w;
        // The remaining edges belong to the walkway just left and no longer apply.
        return;
    }
}

void PedestrianManager::spawnPed(Walker* w) {
    if (budget_ == 0) return;
    // An attempt costs budget even when no object results; follow() tries again in a later frame.
    --budget_;
    if (typeCount_ == 0) return;
    const ResourceRef& type = types_[(std::rand() & 0x7fff) % typeCount_];
    const Vector3 p = w->walkway->pointToWorld(w->x, w->z);
    char text[192];
    formatText(text, "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f", p.x, p.y + kPedLift, p.z, w->yaw, 0.0f, 0.0f);
    GameInstanceNode* node = createGameInstanceNode(w->walkway->walkObject, type, text, "ped");
    if (!node) return;
    w->pedObject.set(node);
    w->typeId = static_cast<std::int32_t>(type.id());
}

void PedestrianManager::follow(Walker* w, float dt) {
    if (!w->pedObject.node()) spawnPed(w);
    const Vector3 target = w->walkway->pointToWorld(w->x, w->z);
    Vector3 q{target.x - w->worldX, target.y - w->worldY, target.z - w->worldZ};
    const float o = q.length();
    const float sx = w->x - w->prevX, sz = w->z - w->prevZ;
    float v = std::sqrt(sx * sx + sz * sz) / dt;
    const float behind = std::max(o - kNear, 0.0f);
    // More than 0.3 m behind, the allowed speed grows with the square of the excess: 1.3 m behind
    // permits at least 10 m/s.
    v = std::max(v, 10.0f * behind * behind);

    float e = 0.0f, turn = 0.0f;
    if (o > 0.0f) {
        e = wrapAngle(std::atan2(q.x, q.z) - w->yaw);
        if (std::fabs(e) < kDeadAngle) e = 0.0f;
        // Close to the target its bearing jumps about, so small errors are ignored there and only
        // a turn above 30 degrees is made.
        if (o > kNear || std::fabs(e) > kTurnAngle) {
            // Turning is tied to travel, pi radians per metre: at 1 m/s and dt = 0.1 at most 0.31
            // radians.
            const float limit = dt * v * kPi;
            const float applied = std::clamp(e, -limit, limit);
            w->yaw = wrapAngle(w->yaw + applied);
            turn = 0.5f * std::fabs(applied);
            e = wrapAngle(std::atan2(q.x, q.z) - w->yaw);
        }
    }

    Vector3 step{0.0f, 0.0f, 0.0f};
    // Near enough: coast along the old velocity while braking. At 1.5 m/s and dt = 0.05 the speed
    // drops to 0.75 and the step is 0.0375 m.
    if (o <= kNear) {
        const float n = w->worldVel.length();
        if (n - kBrake * dt > 0.0f) step = Vector3{w->worldVel.x * dt * (n - kBrake * dt) / n,
                                                   w->worldVel.y * dt * (n - kBrake * dt) / n,
                                                   w->worldVel.z * dt * (n - kBrake * dt) / n};
    } else {
        const float reach = (w->worldVel.length() + kAccelerate * dt) * dt;
        // The shortest of the remaining gap, what acceleration permits and the allowed speed. That
        // last limit shrinks once the bearing error passes about 33 degrees and reaches 0 at 90,
        // so the object turns before it walks.
        const float length = std::min(std::min(o, reach), dt * v * std::min(1.0f, kPi / 2.0f - std::fabs(e)));
        step = Vector3{q.x / o * length, q.y / o * length, q.z / o * length};
    }
    w->worldX += step.x;
    w->worldY += step.y;
    w->worldZ += step.z;
    w->worldVel = Vector3{step.x / dt, step.y / dt, step.z / dt};
    if (!w->pedObject.node()) return;
    EventArgs args;
    // The last value is the distance moved plus half the angle turned, so turning on the spot also
    // registers as movement.
    if (args.pack("fffffff", w->worldX, w->worldY, w->worldZ, w->yaw, 0.0f, 0.0f, step.length() + turn))
        GameRef::reCreate(w->pedObject, &args);
}

void PedestrianManager::update(float time, int budget) {
    gCurrent = this;
    budget_ = engineValues().loadBurst ? INT_MAX : budget;
    const float dt = time - now;
    // A repeated, backward or NaN time changes no positions; it also protects the divisions by dt
    // below and in follow().
    if (!(dt > 0.0f)) return;
    now = time;

    for (Walkway** link = &walkways_; *link;) {
        Walkway* w = *link;
        if (w->removed) {
            *link = w->next;
            walkwayPool_.drop(w);
            continue;
        }
        if (w->active && relink_) {
            for (const auto& e : w->edges) {
                // The map knows no removed walkways, so this clears pointers to them. An inactive
                // neighbour also becomes null, and walkers crossing that portal are then released.
                Walkway* n = walkway(e->neighbourId);
                e->neighbour = n && n->active ? n : nullptr;
            }
            for (WalkwayLink& l : w->links) {
                Walkway* n = walkway(l.walkwayId);
                l.walkway = n && n->active ? n : nullptr;
            }
        }
        link = &w->next;
    }
    relink_ = false;

    for (Walkway* w = walkways_; w; w = w->next) {
        if (!w->active) continue;
        for (Walker* k = w->walkers; k; k = k->next) {
            k->neighbourCount = 0;
            // Only linked walkways are searched, so walkers on the same walkway notice each other
            // only if it is among its own links; the o == k test covers that case.
            for (const WalkwayLink& l : w->links) {
                const Walkway* n = l.walkway;
                if (!n) continue;
                const float px = k->x + w->originX - n->originX, pz = k->z + w->originZ - n->originZ;
                float dx = 0.0f, dz = 0.0f;
                for (const Walker* o = n->walkers; o; o = o->next) {
                    if (o == k) continue;
                    const float s = o->distance(px, pz, &dx, &dz);
                    interact(k, kKindWalker, s, dx, dz, o->velX, o->velZ);
                }
                for (const auto& e : n->edges) {
                    // An edge with an active walkway behind it is open and must not repel; one
                    // without is treated as a barrier if its kind has parameters.
                    if (e->neighbour) continue;
                    if (!walkParams.find(kKindWalker, e->kind())) continue;
                    const float s = e->distance(px, pz, &dx, &dz);
                    interact(k, e->kind(), s, dx, dz, 0.0f, 0.0f);
                }
            }
        }
    }
    for (Walkway* w = walkways_; w; w = w->next) {
        if (!w->active) continue;
        for (Walker* k = w->walkers; k; k = k->next) {
            k->prevX = k->x;
            k->prevZ = k->z;
            // Passes the velocity as output: until here it holds last frame's real movement, which
            // the ranking pass has already copied into the neighbours.
            steer(k, &k->velX, &k->velZ);
            k->x += dt * k->velX;
            k->z += dt * k->velZ;
        }
    }
    for (Walkway* w = walkways_; w; w = w->next) {
        if (!w->active) continue;
        for (Walker* k = w->walkers; k;) {
            Walker* next = k->next;
            keepInside(k, w, dt);
            k = next;
        }
    }
    for (Walkway* w = walkways_; w; w = w->next) {
        if (!w->active) continue;
        for (Walker* k = w->walkers; k; k = k->next) {
            // Takes the velocity from the movement actually made, after walls and portals, so the
            // next frame's forces do not react to motion that was blocked.
            k->velX = (k->x - k->prevX) / dt;
            k->velZ = (k->z - k->prevZ) / dt;
            follow(k, dt);
        }
    }
    gLastArea = activeArea_;
    gLastCount = walkerCount_;
}
