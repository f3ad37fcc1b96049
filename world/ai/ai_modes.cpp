/*
 * Turns a bot's mode into control axes: modeStep picks one step by aiMode, and most steps choose
 * an aim and a speed goal and hand them to followRoute, driveToPoint or drive. Positions on a
 * route are distances left to its end, so the carrot, the limit of the aim, starts at the route's
 * length and falls toward 0. startRace and loadSpline set a mode up through resetMode, which has
 * to run while aiMode still holds the old mode, since that decides what goes back to the shared
 * tables. A step with nothing to follow calls drive with zero demand and zero speed.
 */
#include "world/ai/ai_modes.h"

#include "runtime/core/scan.h"
#include "world/routes/route_finder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

float gRaceProgress[kRaceSlots] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
int gTrafficBotBudget = kTrafficBotBudget;

constexpr float kCatchUpLead = 8.0f;   // m of remaining distance a leader may keep
constexpr float kStrayMargin = 2.0f;   // m beyond the half width that drops a route
constexpr float kFollowGap = 8.0f;     // m kept behind a followed car
constexpr float kNoGoal = 1000.0f;     // m/s: no speed goal of the mode's own

float now(const BotBrain& b) { return b.driver.link ? b.driver.link->now() : 0.0f; }

void sendCar(BotBrain& b, const char* text) {
    if (b.driver.link) b.driver.link->sendCar(text);
}

// A zero or vertical vector comes back as zero instead of being divided by 0, so a standing
// followed car gives no direction.
Vector3 horizontalUnit(const Vector3& v) {
    Vector3 u{v.x, 0.0f, v.z};
    const float l = std::sqrt(u.x * u.x + u.z * u.z);
    if (l > 0.0f) u = Vector3{u.x / l, 0.0f, u.z / l};
    return u;
}

bool rivalOf(BotBrain& b, RivalView* out) {
    return b.hasRival && b.driver.link && b.driver.link->rivalState(&out->position, &out->velocity, &out->forward);
}

void follow(BotBrain& b, BotCarState& state, const TrafficManager* tm, std::vector<SensedObstacle>& sensed, float la,
            float speedGoal) {
    RivalView rival;
    const bool hasRival = rivalOf(b, &rival);
    BotAI::followRoute(b.driver, b.steering, state, sensed, *b.route, tm, hasRival ? &rival : nullptr, la, speedGoal);
}

// The aim limit of a car off the usable road: nearer the car the farther off it is.
float strayCarrot(float s, float lateral, float w, float la) {
    // At the edge of the usable width w the divisor is 1 and the limit lies la ahead. With la = 30
    // and the car 2 m beyond w it is 30 / 3 = 10 m ahead. Callers come here only with |lateral|
    // above w, which keeps the divisor above 1.
    return s - la / (std::fabs(lateral) + 1.0f - w);
}

// The old route is gone even when the search fails. The carrot returns to the full length because
// followStep only lowers it while the car is on the road; a value left from the old route would
// put the aim too far along.
bool search(BotBrain& b, const TrafficManager* tm, const Vector3& from, const Vector3& to) {
    b.route = tm ? findRoute(*tm, from, to, false, false) : nullptr;
    if (b.route) b.driver.carrot = b.route->length;
    return b.route != nullptr;
}

}  // namespace

namespace BotAI {

float* raceProgress() { return gRaceProgress; }
int& trafficBotBudget() { return gTrafficBotBudget; }

// Bots keep their own raceSlot, so this belongs where none is racing: one that still is would go
// on writing to a slot another bot can now claim.
void resetSharedTables() {
    for (float& slot : gRaceProgress) slot = -1.0f;
    gTrafficBotBudget = kTrafficBotBudget;
}

// With the default fields a car at 2 m/s aims 40 m ahead, and from 3.5 m/s on the cap of 55 m
// holds.
float aimDistance(const BotBrain& b, float speed) {
    return std::min(b.lookaheadMax, b.lookaheadPerSpeed * std::fabs(speed) + b.lookaheadBase);
}

// Leaves aiMode and hasRival as they are; callers set them afterwards.
void resetMode(BotBrain& b) {
    BotDriver& d = b.driver;
    if ((d.aiMode == kModeRace || d.aiMode == kModeSpline) && b.raceSlot >= 0 && b.raceSlot < kRaceSlots)
        gRaceProgress[b.raceSlot] = -1.0f;
    // Forgetting the index together with the slot keeps a second reset from freeing a slot that
    // another bot has claimed since.
    b.raceSlot = -1;
    if (d.aiMode == kModeTraffic) ++gTrafficBotBudget;
    b.route.reset();
    d.routeEnd = -1.0f;
    b.following = false;
    d.recoveryState = 0;
    d.rolledTime = 0.0f;
    for (int axis : {+kAxisThrottle, +kAxisBrake, +kAxisSteer, +kAxisClutch})
        d.axis(axis) = 0.0f;
    d.bestGrip = 0.0f;
    d.prevSpeedGoal = 0.0f;
    d.prevDecel = 0.0f;
    d.prevDt = 0.1f;
    d.launching = false;
    d.nightValue = -1.0f;
}

// No route is searched here. resetMode leaves it null, which makes the next raceStep search with
// the point and crossing flags stored now.
void startRace(BotBrain& b, const TrafficManager* tm, const Vector3* carPosition, const Vector3& point, bool rival) {
    resetMode(b);
    b.racePoint = point;
    b.driver.aiMode = kModeRace;
    b.startInCrossing = b.goalInCrossing = false;
    if (tm) {
        if (carPosition) b.startInCrossing = inCrossing(*tm, *carPosition, true);
        b.goalInCrossing = inCrossing(*tm, point, true);
    }
    b.raceStartTime = now(b);
    b.driver.launching = true;
    sendCar(b, "transmission 0");
    b.hasRival = rival;
    // Takes the first free slot. The 0 means claimed but not yet measured, and raceStep counts
    // only values above 0. With all slots taken raceSlot stays -1, and the bot races without
    // publishing its progress or easing off.
    for (int i = 0; i < kRaceSlots; ++i)
        if (gRaceProgress[i] == -1.0f) {
            gRaceProgress[i] = 0.0f;
            b.raceSlot = i;
            break;
        }
}

bool loadSpline(BotBrain& b, float width, const char* text, bool rival) {
    resetMode(b);
    b.route = std::make_unique<RoadPath>();
    b.route->init();
    const float defaultHalfWidth = width + b.driver.roadMargin;
    bool havePrevious = false;
    Vector3 previous{0.0f, 0.0f, 0.0f}, previousDir{0.0f, 0.0f, 0.0f};
    for (const char* line = text; line && *line;) {
        const char* end = std::strchr(line, '\n');
        const std::size_t n = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
        char buffer[512];
        // A line longer than 511 characters is cut, and its rest is skipped with it.
        const std::size_t kept = std::min(n, sizeof buffer - 1);
        std::memcpy(buffer, line, kept);
        buffer[kept] = '\0';
        // Advancing before the parse lets the continue below skip a bad line without reading it
        // forever.
        line = end ? end + 1 : line + n;

        Vector3 p{0.0f, 0.0f, 0.0f}, dir{0.0f, 0.0f, 0.0f};
        float halfWidth = -1.0f, speedFactor = 1.0f, endLimit = kNoSpeedLimit, startLimit = kNoSpeedLimit;
        std::int32_t flag = 1, mark = 1;
        const int read = scanText(buffer, "%lf %lf %lf %lf %lf %lf %lf %lf %d %lf %lf %d", &p.x, &p.y, &p.z, &dir.x,
                                  &dir.y, &dir.z, &halfWidth, &speedFactor, &flag, &endLimit, &startLimit, &mark);
        // Position and direction are required; the fields after them keep the defaults set above
        // when the line ends early. A skipped line leaves previous alone, so the curve spans from
        // the last good point to the next.
        if (read < 6) continue;
        if (halfWidth < 0.0f) halfWidth = defaultHalfWidth;
        // Each curve takes width, factor, limits and marks from the line of its end point, so
        // those of the first point go unused. Three good lines make two calls.
        if (havePrevious)
            b.route->appendCurve(previous, p, previousDir, dir, halfWidth, speedFactor, flag, endLimit, startLimit, mark);
        previous = p;
        previousDir = dir;
        havePrevious = true;
    }
    b.driver.aiMode = kModeSpline;
    b.hasRival = rival;
    b.raceStartTime = now(b);
    b.driver.launching = true;
    sendCar(b, "transmission 0");
    b.splineDriven = 0.0f;
    b.splineSegment = -1;
    if (b.route->segmentCount() > 0) return true;
    // Drops the empty route and clears launching, but aiMode stays kModeSpline, and splineStep
    // then asks for zero speed.
    resetMode(b);
    return false;
}

void raceStep(BotBrain& b, BotCarState& state, const TrafficManager* tm, std::vector<SensedObstacle>& sensed) {
    BotDriver& d = b.driver;
    if (!b.route && tm) {
        // The search starts a little behind the car, against its direction of travel.
        const Vector3 from{state.position.x - state.velocityDir.x, state.position.y - state.velocityDir.y,
                           state.position.z - state.velocityDir.z};
        b.route = findRoute(*tm, from, b.racePoint, b.startInCrossing, b.goalInCrossing);
        if (b.route) {
            d.carrot = b.route->length;
            float s = 0.0f, lat = 0.0f;
            // Distances count down, so this lies 0.1 m beyond the goal's projection; -1 stands for
            // no end.
            d.routeEnd = b.route->project(b.racePoint.x, b.racePoint.z, &s, &lat) ? s - 0.1f : -1.0f;
        }
    }
    if (!b.route) {
        drive(d, state, 0.0f, 0.0f);
        return;
    }
    const float la = aimDistance(b, state.speed);
    bool drop = false;
    float s = 0.0f, lat = 0.0f;
    if (b.route->project(state.position.x, state.position.z, &s, &lat)) {
        if (b.raceSlot >= 0) {
            gRaceProgress[b.raceSlot] = s;
            float best = b.route->length;
            bool counted = false;
            for (int i = 0; i < kRaceSlots; ++i)
                if (i != b.raceSlot && gRaceProgress[i] > 0.0f) {
                    best = std::min(best, gRaceProgress[i]);
                    counted = true;
                }
            // best is the smallest distance left among the other measured bots, so only the leader
            // eases off. With s = 100 and best = 128 the lead is 20 m over the allowance and f = 1
            // - 20 * 0.02 = 0.6; from a lead of 33 m on it stays at 0.5. Both values start from
            // the param fields each step, so the factor does not build up.
            const float f = counted && best > s + kCatchUpLead
                                ? std::max(1.0f - (best - s - kCatchUpLead) * 0.02f, 0.5f)
                                : 1.0f;
            d.brakingDecel = f * b.paramDecel;
            d.gripShare = f * b.paramGrip;
        }
        const float hw = b.route->segmentValueAt(s);
        const float w = hw - d.roadMargin;
        if (std::fabs(lat) > w) {
            // Off the usable width the carrot may also move back toward the car; on it, the branch
            // below only lets it advance, so a projection that jumps back does not pull the aim
            // with it.
            d.carrot = std::max(strayCarrot(s, lat, w, la), 0.0f);
            drop = std::fabs(lat) > hw + kStrayMargin;
        } else if (s - la < d.carrot) {
            d.carrot = std::max(s - la, 0.0f);
        }
    }
    follow(b, state, tm, sensed, la, kNoGoal);
    // Dropped only after follow, which dereferences the route. The next step searches again from
    // where the car is then, and the crossing flag described the original start.
    if (drop) {
        b.route.reset();
        b.startInCrossing = false;
    }
}

void splineStep(BotBrain& b, BotCarState& state, const TrafficManager* tm, std::vector<SensedObstacle>& sensed) {
    BotDriver& d = b.driver;
    // Set anew each step from the param fields: with the defaults, 7.2 for the deceleration and
    // 0.8 for the grip share.
    d.brakingDecel = 1.2f * b.paramDecel;
    d.gripShare = std::min(2.0f * b.paramGrip, 1.0f);
    float s = 0.0f, lat = 0.0f;
    if (!b.route || !b.route->project(state.position.x, state.position.z, &s, &lat)) {
        drive(d, state, 0.0f, 0.0f);
        return;
    }
    const float la = aimDistance(b, state.speed);
    d.carrot = s - la;
    // locate gets a copy, since it takes a pointer and s is still needed as the distance on the
    // whole route.
    float within = s;
    const int segment = b.route->locate(&within);
    if (segment != b.splineSegment) {
        // The first segment seen adds nothing; each later change adds the length of the segment
        // just entered.
        if (b.splineSegment >= 0)
            b.splineDriven += b.route->segments[static_cast<std::size_t>(segment)].length;
        b.splineSegment = segment;
    }
    follow(b, state, tm, sensed, la, kNoGoal);
}

void followStep(BotBrain& b, BotCarState& state, const TrafficManager* tm, std::vector<SensedObstacle>& sensed) {
    BotDriver& d = b.driver;
    Vector3 target{0.0f, 0.0f, 0.0f}, targetVelocity{0.0f, 0.0f, 0.0f};
    if (!b.following || !d.link || !d.link->followedState(&target, &targetVelocity)) {
        drive(d, state, 0.0f, 0.0f);
        return;
    }
    const float vt = std::sqrt(targetVelocity.x * targetVelocity.x + targetVelocity.y * targetVelocity.y +
                               targetVelocity.z * targetVelocity.z);
    const Vector3 u = horizontalUnit(targetVelocity);
    const float along = u.x * state.velocityDir.x + u.z * state.velocityDir.z;
    // 90% of the followed car's speed, as far as it runs in this car's direction; 0 when it comes
    // the other way.
    const float base = std::max(along * vt * 0.9f, 0.0f);
    const float dx = target.x - state.position.x, dy = target.y - state.position.y, dz = target.z - state.position.z;
    const float gap = std::max(std::sqrt(dx * dx + dy * dy + dz * dz) - kFollowGap, 0.0f);
    // The speed from which brakingDecel brings the car down to base within the gap. A target 20 m
    // away leaves a gap of 12 m; with a deceleration of 6 and base 5 that is sqrt(144 + 25) = 13
    // m/s.
    const float direct = std::sqrt(2.0f * gap * d.brakingDecel + base * base);
    bool searched = false, failed = false;
    // The searched flag limits this to one route search a step, however many of the conditions
    // below ask for one.
    auto searchNow = [&] {
        searched = true;
        failed = !search(b, tm, state.position, target);
    };
    if (!b.route && tm) searchNow();
    if (b.route) {
        float tT = 0.0f, latT = 0.0f;
        bool onRoute = b.route->project(target.x, target.z, &tT, &latT) &&
                       b.route->segmentValueAt(tT) + kStrayMargin > std::fabs(latT);
        const auto reproject = [&] {
            onRoute = b.route && b.route->project(target.x, target.z, &tT, &latT) &&
                      b.route->segmentValueAt(tT) + kStrayMargin > std::fabs(latT);
        };
        if (!onRoute && !searched) {
            b.route.reset();
            searchNow();
            reproject();
        }
        float tC = 0.0f, latC = 0.0f;
        if (b.route) b.route->project(state.position.x, state.position.z, &tC, &latC);
        // Less distance left than the target means the car has passed it on this route, so a new
        // one is needed.
        if (b.route && tC < tT && !searched) {
            searchNow();
            reproject();
            if (b.route) b.route->project(state.position.x, state.position.z, &tC, &latC);
        }
        if (b.route) {
            const Vector3 dc = b.route->directionAt(tC), dtg = b.route->directionAt(tT);
            const float aligned = dc.x * dtg.x + dc.y * dtg.y + dc.z * dtg.z;
            // The route is driven while the target is off it, over 20 m away along it, or on a
            // stretch turned more than about 37 degrees from the car's. Otherwise control falls
            // through to steering straight at the target.
            if (!onRoute || std::fabs(tC - tT) > 20.0f || aligned < 0.8f) {
                const float la = aimDistance(b, state.speed);
                const float w = b.route->segmentValueAt(tC) - d.roadMargin;
                if (std::fabs(latC) > w) {
                    d.carrot = strayCarrot(tC, latC, w, la);
                    // An aim already past the target is let go to the route's end.
                    if (d.carrot < tT) d.carrot = 0.0f;
                } else if (tC - la < d.carrot) {
                    d.carrot = tC - la;
                    if (d.carrot < tT) d.carrot = 0.0f;
                }
                const float vr =
                    std::sqrt(2.0f * std::max(std::fabs(tC - tT) - kFollowGap, 0.0f) * d.brakingDecel + base * base);
                follow(b, state, tm, sensed, la, vr);
                return;
            }
        }
    }
    // Without a traffic manager and a route no search was tried, so failed is false and the car
    // still steers straight at the target.
    if (failed) {
        drive(d, state, 0.0f, 0.0f);
        return;
    }
    driveToPoint(d, b.steering, state, sensed, target.x, target.z, u.x, u.z, direct, direct);
}

void enterTraffic(BotBrain& b, BotCarState& state, const TrafficManager* tm, std::vector<SensedObstacle>& sensed) {
    BotDriver& d = b.driver;
    if (!tm || !d.link) {
        d.aiMode = kModeStop;
        drive(d, state, 0.0f, 0.0f);
        return;
    }
    if (d.link->carInTraffic()) {
        resetMode(b);
        d.link->leftForTraffic();
        d.aiMode = kModeSuspend;
        return;
    }
    // joinTraffic takes q by pointer; when it refuses, q is the point to drive to.
    Vector3 q = state.position;
    const Vector3 velocity{state.velocityDir.x * state.speed, state.velocityDir.y * state.speed,
                           state.velocityDir.z * state.speed};
    if (d.link->joinTraffic(&q, state.forward, velocity)) {
        resetMode(b);
        d.link->leftForTraffic();
        d.aiMode = kModeSuspend;
        return;
    }
    const Vector3 toQ{q.x - state.position.x, 0.0f, q.z - state.position.z};
    const float distance = std::sqrt(toQ.x * toQ.x + toQ.z * toQ.z);
    const Vector3 dir = horizontalUnit(toQ);
    driveToPoint(d, b.steering, state, sensed, q.x, q.z, dir.x, dir.z, std::min(distance, 6.0f), 6.0f);
    // Holds the approach to 90 of the full 127.
    d.axis(kAxisThrottle) = std::min(d.axis(kAxisThrottle), 90.0f);
}

void startWait(BotBrain& b, const BotCarState& state, int (*random)()) {
    BotDriver& d = b.driver;
    const float throttle = d.axis(kAxisThrottle);
    if (!shiftGate(d, state, 0.0f)) return;
    d.axis(kAxisThrottle) = throttle;
    const float chance = std::max(b.launchRevChance, 0.1f);
    // Drawn anew each step. At the least chance of 0.1 the bound is 3276.8, so 3277 of the 32768
    // draws give full throttle.
    d.axis(kAxisThrottle) = static_cast<float>(random() & 0x7FFF) < chance * 32768.0f ? 127.0f : 0.0f;
    sendCar(b, "transmission 2");
    const std::int32_t lowest = state.nitroFill > 0.0f ? 2 : 1;
    // A lever already at 127 returns to 0, so each shift is a fresh press, until the gear reaches
    // lowest.
    d.axis(kAxisGearLever) = state.gear < lowest && state.shiftLever < 127.0f ? 127.0f : 0.0f;
    d.axis(kAxisBrake) = 0.0f;
    d.axis(kAxisSecondBrake) = 0.0f;
    d.axis(kAxisNitro) = 0.0f;
    d.axis(kAxisClutch) = 127.0f;
}

void modeStep(BotBrain& b, BotCarState& state, const TrafficManager* tm, std::vector<SensedObstacle>& sensed,
              int (*random)()) {
    BotDriver& d = b.driver;
    if (d.aiMode == kModeSuspend) return;
    // Read before the step, so even a zero from resetMode is reached gradually.
    const float steerBefore = d.axis(kAxisSteer);
    switch (d.aiMode) {
    case kModeRace:
        raceStep(b, state, tm, sensed);
        break;
    case kModeSpline:
        splineStep(b, state, tm, sensed);
        break;
    case kModeFollow:
        followStep(b, state, tm, sensed);
        break;
    case kModeTrafficSlow:
        if (!b.leaveOnJoin) {
            enterTraffic(b, state, tm, sensed);
        } else if (gTrafficBotBudget < 1) {
            drive(d, state, 0.0f, 0.0f);
        } else {
            // Takes one place from the budget, which resetMode gives back on leaving kModeTraffic.
            // enterTraffic first runs on the next step.
            --gTrafficBotBudget;
            d.aiMode = kModeTraffic;
        }
        break;
    case kModeTraffic:
        enterTraffic(b, state, tm, sensed);
        break;
    case kModeTarget:
        driveToPoint(d, b.steering, state, sensed, b.targetX, b.targetZ, b.plannedDirX, b.plannedDirZ, 0.0f, kNoGoal);
        break;
    case kModeBeginRace:
        startWait(b, state, random);
        break;
    default:
        drive(d, state, 0.0f, 0.0f);
        break;
    }
    // With smoothing 510 and dt 0.02 s the axis moves at most 10.2 a step. The product must not be
    // negative, as std::clamp needs ordered bounds.
    const float step = b.smoothing * state.dt;
    d.axis(kAxisSteer) = std::clamp(d.axis(kAxisSteer), steerBefore - step, steerBefore + step);
}

}  // namespace BotAI
