// An agent's life: made in the free room of a lane, materialised on active elements with a car
// that follows it, parked and released again.
#include "world/traffic/traffic_agent.h"

#include "framework/world/event_param.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "runtime/core/format.h"
#include "runtime/core/handles.h"
#include "runtime/math/matrix.h"
#include "world/roads/road_elements.h"
#include "world/routes/route_finder.h"
#include "world/traffic/traffic_cars.h"
#include "world/traffic/traffic_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

std::int32_t gAgentSerial = 0;

constexpr float kPi = 3.14159265358979f;
// A new car is made this far above its place and then set down on its wheels there: made with its
// origin on the road, its struts reach into the ground, and a car let go soon after sinks into it
// or is thrown up off it.
constexpr float kMadeAbove = 2.0f;

float unitRandom() { return static_cast<float>(std::rand() & 0x7fff) / 32768.0f; }

}  // namespace

TrafficAgent::TrafficAgent() : id(++gAgentSerial) {}

TrafficAgent::~TrafficAgent() {
    if (owner) owner->removeAgent(this);
    intrusion.unpost();
    if (TrafficManager* tm = manager()) tm->removeActive(this);
    if (handle_) handles().remove(handle_);
}

// home_ still answers when the agent is on no element.
TrafficManager* TrafficAgent::manager() const { return owner && owner->manager ? owner->manager : home_; }

// Prepares an agent for a new life. The new id and handle cut off what still refers to the old
// one: neighbour slots compare the id, scripts look up the handle.
void TrafficAgent::reset(TrafficManager* tm, float now) {
    id = ++gAgentSerial;
    home_ = tm;
    if (handle_) handles().remove(handle_);
    handle_ = handles().add(this, kHandleKind);
    prev = next = nullptr;
    owner = nullptr;
    frontLength = wheelbase = rearLength = 0.0f;
    axleRatio = 0.5f;
    gapScale = 1.0f;
    halfWidth = 1.2f;
    desiredSpeed = acceleration = 0.0f;
    maxPitch = 0.06f;
    deceleration = 6.0f;
    pitchFactor = 0.01f;
    classBits = 0xFFFFFFFFu;
    for (NeighbourSlot& s : neighbours) s.clear();
    remaining = 0.0f;
    front = Vector3{0.0f, 0.0f, 0.0f};
    rearX = rearZ = headingX = headingZ = 0.0f;
    lateral = lateralSpeed = speed = accelerationNow = 0.0f;
    nextTrack = currentTrack = previousTrack = TrafficTrack{};
    materialised = notify = inActiveList = queuedImpact = spawnQueued = 0;
    stepTime = poseTime = syncTime = now;
    // Taken off its list first, because the assignment below wipes the links the list needs.
    intrusion.unpost();
    intrusion = ObstacleRecord{};
    approach = nullptr;
    laneChange = 0;
    changeUrge = 0.0f;
    car.release();
    dimensionsRead = 0;
    carType.release();
    variant = 0;
    pitch = 0.0f;
    behaviour = 0;
}

TrafficAgent* TrafficAgent::create(RoadSegment* road, float frontLength, float wheelbase, float rearLength, float gapScale) {
    if (!road || !road->manager) return nullptr;
    int open = 0;
    for (const TrafficLane* l = road->firstLane; l; l = l->nextLane) open += l->closed ? 0 : 1;
    if (open == 0) return nullptr;
    // Counts down over the open lanes only. The loop needs no end test, since pick is below the
    // number of open lanes.
    int pick = (std::rand() & 0x7fff) % open;
    TrafficLane* lane = road->firstLane;
    for (;; lane = lane->nextLane)
        if (!lane->closed && pick-- == 0) break;

    TrafficManager* tm = road->manager;
    TrafficAgent* a = tm->takeAgent();
    a->frontLength = frontLength;
    a->wheelbase = wheelbase;
    a->rearLength = rearLength;
    a->gapScale = gapScale;
    a->desiredSpeed = 15.0f;
    a->acceleration = 1.0f;
    a->currentTrack = TrafficTrack{lane, &lane->path, nullptr, -1};

    // The stretches of the lane no agent blocks, walked from the end of the lane back.
    const auto eachStretch = [&](auto&& take) {
        // bound is the nearest to the end that the new front may stand, lo the furthest back
        // before agent b. With b at 50, speed 12, and fronts of 1, rears of 4 and gapScale 1
        // throughout, lo is 50 - 1 - 6 - 4 = 39: the first stretch is 1 to 39, and the next begins
        // at 4 + 50 + 1 + 1 = 56.
        float bound = frontLength;
        for (const TrafficAgent* b = lane->firstAgent; b; b = b->next) {
            const float lo = b->remaining - b->frontLength - ((b->speed - 2.0f) * 0.5f + 1.0f) * b->gapScale - rearLength;
            if (lo - bound > 0.0f && take(bound, lo - bound)) return;
            bound = b->rearLength + b->remaining + frontLength + gapScale;
        }
        const float end = lane->path.length - rearLength;
        if (end - bound > 0.0f) take(bound, end - bound);
    };
    float total = 0.0f;
    eachStretch([&](float, float length) {
        total += length;
        return false;
    });
    if (total <= 0.0f) {
        tm->returnAgent(a);
        return nullptr;
    }
    // One draw over the joined stretches favours none of them. With 38 m from 1 and 40 m from 56,
    // a draw of 50 leaves 12 for the second and puts the agent at 68.
    float u = unitRandom() * total;
    eachStretch([&](float from, float length) {
        a->remaining = from + std::min(u, length);
        if (u <= length) return true;
        u -= length;
        return false;
    });
    a->front = lane->path.pointAt(a->remaining, 0.0f);
    const Vector3 t = lane->path.directionAt(a->remaining);
    a->rearX = a->front.x + wheelbase * t.x;
    a->rearZ = a->front.z + wheelbase * t.z;
    lane->insertAgent(a);
    return a;
}

// Does nothing for an agent on no element. The manager and the element are read before they are
// cleared, and leave() needs the index of the current track. Zeroing the id ends the slots in
// which others watch this agent.
void TrafficAgent::release() {
    if (!owner) return;
    TrafficManager* tm = manager();
    TrafficElement* element = currentTrack.element;
    owner->removeAgent(this);
    if (element) element->leave(this, currentTrack.index);
    nextTrack = currentTrack = previousTrack = TrafficTrack{};
    if (tm) tm->removeActive(this);
    if (materialised) --trafficCounters().materialisedAgents;
    materialised = 0;
    car.release();
    carType.release();
    intrusion.unpost();
    for (NeighbourSlot& s : neighbours) s.clear();
    if (handle_) handles().remove(handle_);
    handle_ = 0;
    id = 0;
    if (home_) home_->returnAgent(this);
}

bool TrafficAgent::update() {
    if (!materialised) return false;
    if (nextTrack.isConnection()) {
        auto* c = static_cast<RoadCross*>(static_cast<RoadElement*>(nextTrack.element));
        // The crossing is claimed once the agent is within the way it needs to stop at its
        // acceleration: at 10 m/s and 1 that is 50 m plus its front. Further off, a blocked
        // connection is given up, leaving the agent without a next track.
        if (remaining <= speed * speed / (2.0f * acceleration) + frontLength) c->claim(nextTrack.index);
        else if (c->isBlocked(nextTrack.index)) nextTrack = TrafficTrack{};
    }
    if (currentTrack.isConnection())
        static_cast<RoadCross*>(static_cast<RoadElement*>(currentTrack.element))->claim(currentTrack.index);
    // An agent that still has a next track stays materialised. refreshCar() comes after the switch
    // because it decides by it whether the car stays on the road.
    if (!nextTrack.element && currentTrack.element && !currentTrack.element->isActive()) {
        setMaterialised(false);
        refreshCar();
    }
    syncToCar();
    return true;
}

void TrafficAgent::tellGround(const char* word) {
    TrafficManager* tm = manager();
    if (!tm || !tm->groundRef.node()) return;
    char text[64];
    formatText(text, "%s %d %d", word, static_cast<int>(car.id()), static_cast<int>(handle_));
    gameWorld().sendEvent(tm->groundRef, ResourceRef(), kEventText, EventParam::ofText(text), nullptr);
}

// Repeated calls change nothing, which keeps the counter right. The ground hears here only about
// cars without a type; for the others spawn() and syncCar() tell it.
void TrafficAgent::setMaterialised(bool on) {
    if ((materialised != 0) == on) return;
    trafficCounters().materialisedAgents += on ? 1 : -1;
    if (!carType.node() && car.node() && notify) tellGround(on ? "car_add" : "car_rem");
    materialised = on ? 1 : 0;
    if (on) {
        if (TrafficManager* tm = manager()) tm->addActive(this);
    } else {
        laneChange = 0;
    }
}

// The index decides the cast: negative means a lane, whose road has the piece, anything else a
// road element with its own.
const ResourceRef* TrafficAgent::currentPiece() const {
    if (!currentTrack.element) return nullptr;
    if (currentTrack.index < 0) {
        const auto* lane = static_cast<const TrafficLane*>(currentTrack.element);
        return lane->road ? &lane->road->piece : nullptr;
    }
    return &static_cast<const RoadElement*>(currentTrack.element)->piece;
}

void TrafficAgent::refreshCar() {
    const ResourceRef* piece = currentPiece();
    syncCar(piece ? *piece : ResourceRef());
}

// Brings the car in line with the agent's state. A car without a type is moved between the road
// piece and the container. One with a type is queued for making when the agent is materialised on
// a piece, and parked for reuse when it is not; spawnQueued prevents a second request.
void TrafficAgent::syncCar(const ResourceRef& pieceRef) {
    TrafficManager* tm = manager();
    if (!tm) return;
    TrafficCars& cars = trafficCars();
    const bool present = pieceRef.node() != nullptr;
    if (!carType.node()) {
        if (car.node()) cars.moveUnder(car, materialised && present ? pieceRef : tm->carContainer);
        return;
    }
    if (materialised && present) {
        if (car.node()) cars.moveUnder(car, pieceRef);
        else if (!spawnQueued) {
            spawnQueued = 1;
            tm->queueSpawn(this);
        }
        return;
    }
    if (!car.node()) return;
    // Told before the car is released, since the message carries the car's id.
    if (notify) tellGround("car_rem");
    syncTime = tm->now;
    tm->parkCar(carType.id(), car);
    car.release();
    --trafficCounters().carsInUse;
}

namespace {

// The car's frame at the agent: b from the front axle to the rear one at the track's height (the
// car's z axis points to its rear), and the orientation whose axes are (side, up, b): the car's
// x to its right, y up.
void carFrame(const TrafficAgent& a, Vector3* b, Ypr* orientation) {
    // Just after a change of track the rear axle is still on the previous one, so that is tried
    // when the current track gives no height or one 10 m or more aside. Failing both, the car is
    // level.
    float height = a.front.y, lateral = 0.0f;
    if (!a.currentTrack.heightAt(a.rearX, a.rearZ, &height, &lateral) || std::fabs(lateral) >= 10.0f)
        if (!a.previousTrack.heightAt(a.rearX, a.rearZ, &height, &lateral)) height = a.front.y;
    *b = Vector3{a.rearX - a.front.x, height - a.front.y, a.rearZ - a.front.z};
    const float len = std::sqrt(b->x * b->x + b->y * b->y + b->z * b->z);
    *b = len > 1e-6f ? Vector3{b->x / len, b->y / len, b->z / len} : Vector3{0.0f, 0.0f, 1.0f};
    Vector3 s{b->z, 0.0f, -b->x};
    const float sl = std::sqrt(s.x * s.x + s.z * s.z);
    s = sl > 1e-6f ? Vector3{s.x / sl, 0.0f, s.z / sl} : Vector3{1.0f, 0.0f, 0.0f};
    // b x s: up in a right-handed frame (s x b would turn the car over).
    const Vector3 up{b->y * s.z - b->z * s.y, b->z * s.x - b->x * s.z, b->x * s.y - b->y * s.x};
    Matrix34 m;
    m.identity();
    m.setColumn(0, s);
    m.setColumn(1, up);
    m.setColumn(2, *b);
    orientation->fromMatrix(m);
}

}  // namespace

// True means the request is settled, even if no car was needed or making it failed; false means
// the budget is used up and it must wait. A negative budget sets no limit, and a parked car costs
// nothing.
bool TrafficAgent::spawn(int* budget) {
    if (!materialised || !carType.node() || car.node()) return true;
    const ResourceRef* piece = currentPiece();
    if (!piece || !piece->node()) return true;
    TrafficManager* tm = manager();
    if (!tm) return true;
    Vector3 b;
    Ypr o{0.0f, 0.0f, 0.0f};
    carFrame(*this, &b, &o);
    // The car's place is midway between the axles, while front is the front axle on the track.
    const Vector3 at{front.x + 0.5f * wheelbase * b.x, front.y + 0.5f * wheelbase * b.y, front.z + 0.5f * wheelbase * b.z};
    TrafficCars& cars = trafficCars();
    if (tm->takeParkedCar(carType.id(), &car)) {
        cars.tellAgent(car, this);
        cars.place(car, at, o);
        cars.moveUnder(car, *piece);
        cars.giveVariant(car, variant);
    } else {
        if (*budget == 0) return false;
        if (*budget > 0) --*budget;
        char params[160];
        formatText(params, "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%d", at.x, at.y + kMadeAbove, at.z, o.y, o.p, o.r, static_cast<int>(variant));
        ++trafficCounters().carRequests;
        if (!cars.create(carType, *piece, params, &car)) return true;
        cars.tellAgent(car, this);
        cars.place(car, at, o);
    }
    dimensionsRead = 0;
    if (notify) tellGround("car_add");
    return true;
}

void TrafficAgent::handCarOver(TrafficManager& tm, const Vector3& crossing) {
    TrafficAgent* next = spawnAgentNear(tm, crossing, 100.0f, frontLength, wheelbase, rearLength, gapScale);
    if (!next) {
        // No room near the crossing: the car drives on without an agent.
        trafficCars().tellAgent(car, nullptr);
        return;
    }
    next->car.set(car.node());
    next->desiredSpeed = desiredSpeed;
    next->acceleration = acceleration;
    next->lateral = lateral;
    next->variant = variant;
    trafficCars().tellAgent(car, next);
    next->refreshCar();
}

// A car with a type goes back to the parked ones. A script's own car must not vanish, so a new
// agent near the crossing takes it over, copying this agent's values before they are released.
void TrafficAgent::removeAtHalt(const Vector3& crossing) {
    TrafficManager* tm = manager();
    if (car.node()) {
        if (carType.node()) {
            if (tm) {
                tm->parkCar(carType.id(), car);
                --trafficCounters().carsInUse;
            }
        } else if (tm) {
            handCarOver(*tm, crossing);
        }
        car.release();
    }
    release();
}

// Queues an impact if the obstacle will pass close at present speeds. u points backwards, so
// adding speed x u gives the obstacle's velocity relative to the car. A positive pw means they are
// parting. Otherwise c is the offset at the closest point: an obstacle 20 m ahead and 1 m aside,
// closing at 10 m/s, has k = -2 and c 1 m aside.
void TrafficAgent::predictImpact(const ObstacleRecord& record) {
    TrafficManager* tm = manager();
    if (!tm) return;
    float ux = rearX - front.x, uz = rearZ - front.z;
    const float ul = std::sqrt(ux * ux + uz * uz);
    if (ul > 1e-6f) ux /= ul, uz /= ul;
    const float px = record.position.x - front.x, py = record.position.y - front.y, pz = record.position.z - front.z;
    const float wx = record.velocity.x + speed * ux, wy = record.velocity.y, wz = record.velocity.z + speed * uz;
    const float pw = px * wx + py * wy + pz * wz;
    if (pw > 0.0f) return;
    const float w2 = wx * wx + wy * wy + wz * wz;
    const float k = w2 > 0.0f ? pw / w2 : 0.0f;
    const float cx = px - wx * k, cy = py - wy * k, cz = pz - wz * k;
    if (cx * cx + cy * cy + cz * cz <= record.radius + 1.0f) tm->queueImpact(this);
}

// Moves the front axle to the agent's place and draws the rear after it, at most once per moment.
// If the front has not moved the rear stays too, which also avoids dividing by m.
void TrafficAgent::updatePose() {
    TrafficManager* tm = manager();
    if (!owner || !tm || poseTime >= tm->now) return;
    const float dt = tm->now - poseTime;
    poseTime = tm->now;
    step();
    const Vector3 f = front;
    const Vector3 p = currentTrack.pointAt(remaining, lateral);
    front = p;
    const float dx = p.x - f.x, dz = p.z - f.z;
    const float m = std::sqrt(dx * dx + dz * dz);
    if (m == 0.0f) return;
    float rx = 0.0f, rz = 0.0f;
    // After a long move the rear is set on the track itself, one wheelbase behind the front. Where
    // that passes the track's start, s counts into the previous one: 98 m remaining of 100 and a
    // wheelbase of 3 give 1 m before its end.
    if (m >= wheelbase / (dt + 1.0f)) {
        const Vector3 t = currentTrack.directionAt(remaining);
        headingX = -t.x;
        headingZ = -t.z;
        const float s = remaining + wheelbase - currentTrack.length();
        const Vector3 r = s > 0.0f && previousTrack.path() ? previousTrack.pointAt(s, lateral)
                                                            : currentTrack.pointAt(remaining + wheelbase, lateral);
        rx = r.x;
        rz = r.z;
    } else {
        if (m > 0.01f) headingX = dx / m, headingZ = dz / m;
        float ux = rearX - f.x, uz = rearZ - f.z;
        const float ul = std::sqrt(ux * ux + uz * uz);
        if (ul > 1e-5f) ux /= ul, uz /= ul;
        const float b = (ux * dx + uz * dz) / m;
        // The rear rolls along the old axle line to the point one wheelbase from the new front,
        // the larger root of a quadratic. With a wheelbase of 3 and the front 0.5 m straight on, c
        // is -0.5 + 3 = 2.5, so the rear has moved 0.5 m as well.
        const float c = b * m + std::sqrt(std::max(wheelbase * wheelbase + b * b * m * m - m * m, 0.0f));
        rx = f.x + c * ux;
        rz = f.z + c * uz;
    }
    float ex = rx - p.x, ez = rz - p.z;
    const float el = std::sqrt(ex * ex + ez * ez);
    if (el > 1e-5f) ex /= el, ez /= el;
    // Set again at exactly one wheelbase, so that rounding and the curve of the track do not
    // stretch the car.
    rearX = p.x + wheelbase * ex;
    rearZ = p.z + wheelbase * ez;
}

void TrafficAgent::syncToCar() {
    TrafficManager* tm = manager();
    if (!owner || !materialised || !tm || syncTime >= tm->now) return;
    const float dt = tm->now - syncTime;
    syncTime = tm->now;
    TrafficCars& cars = trafficCars();
    // The true measures are read once per car, as spawn() clears the flag for a new one.
    if (!dimensionsRead && car.node()) {
        dimensionsRead = 1;
        TrafficCarBox box;
        if (cars.dimensions(car, &box)) {
            const float before = frontLength + rearLength;
            wheelbase = box.wheelbase;
            axleRatio = box.axleRatio;
            // Converts from the box's origin to the front axle, from which both lengths count.
            // With a wheelbase of 3, axleRatio 0.5 and a box from -2.2 to 2.3, g is 1.5, the front
            // 0.7 and the rear 3.8, together the box's 4.5 m.
            const float g = (1.0f - axleRatio) * wheelbase;
            frontLength = -box.min.z - g;
            rearLength = box.max.z + g;
            intrusion.radius = rearLength;
            halfWidth = std::max(-box.min.x, box.max.x);
            // The lane had counted the old length, so the difference is added to what is occupied.
            if (currentTrack.index == -1 && currentTrack.element)
                static_cast<TrafficLane*>(currentTrack.element)->occupied += frontLength + rearLength - before;
        }
    }
    updatePose();
    int indicator = laneChange;
    const auto signal = [](const TrafficTrack& t) {
        if (!t.isConnection()) return 0;
        const auto* c = static_cast<const RoadElement*>(t.element);
        return static_cast<int>(c->connections[static_cast<std::size_t>(t.index)].turnSignal);
    };
    // A signal on the coming connection goes before one on the current, and both before that of a
    // lane change.
    if (const int s = signal(nextTrack)) indicator = s;
    else if (const int s2 = signal(currentTrack)) indicator = s2;
    Vector3 b;
    TrafficCarPose pose;
    carFrame(*this, &b, &pose.orientation);
    if (!car.node()) return;
    pose.position = Vector3{front.x + 0.5f * wheelbase * b.x, front.y + 0.5f * wheelbase * b.y, front.z + 0.5f * wheelbase * b.z};
    float p = accelerationNow * pitchFactor;
    if (std::fabs(p) > maxPitch) p = p > 0.0f ? maxPitch : -maxPitch;
    // The lean follows the acceleration gradually, by twice dt of the difference: a tenth in 0.05
    // s, and all of it from 0.5 s on.
    pitch += std::min(2.0f * dt, 1.0f) * (p - pitch);
    pose.pitch = pitch;
    pose.velocity = Vector3{-speed * b.x, -speed * b.y, -speed * b.z};
    // Steering comes from the angle between the heading and the body, brought into half a turn
    // either way so that crossing the wrap does not swing the wheels round.
    float turn = std::atan2(-headingX, -headingZ) - pose.orientation.y;
    while (turn > kPi) turn -= 2.0f * kPi;
    while (turn <= -kPi) turn += 2.0f * kPi;
    pose.steering = 2.0f * turn;
    pose.rolled = -(dt * speed);
    pose.indicator = indicator;
    cars.drive(car, pose);
}

// ---- Tracks -----------------------------------------------------------------------------------

void TrafficAgent::setTrack(TrafficElement* element, const RoadPath* path, int index) {
    take(TrafficTrack{element, path, nullptr, index});
}

void TrafficAgent::setTrack(TrafficElement* element, const PathSegment* path, int index) {
    take(TrafficTrack{element, nullptr, path, index});
}

void TrafficAgent::setLaneTrack(TrafficLane* lane) { setTrack(lane, lane ? &lane->path : nullptr, -1); }

void TrafficAgent::leaveOwner() {
    if (!owner) return;
    TrafficElement* from = owner;
    from->removeAgent(this);
    // currentTrack must still be the old one here, as its index tells the element what is being
    // left.
    from->leave(this, currentTrack.index);
}

// A materialised agent only notes the track and drives onto it in endOfTrack(). An unseen one
// jumps there at once, unless the element is active, in which case it is materialised first and
// drives on like the rest.
void TrafficAgent::take(const TrafficTrack& track) {
    if (!track.element) return;
    if (!materialised && track.element->isActive()) setMaterialised(true);
    if (materialised) {
        track.element->announce(this);
        nextTrack = track;
        return;
    }
    leaveOwner();
    currentTrack = track;
    previousTrack = TrafficTrack{};
    nextTrack = TrafficTrack{};
    // Starts with the rear at the beginning of the track: 50 m and a rear of 4 give 46. On a track
    // too short for that, the front stands at its end.
    remaining = std::max(track.length() - rearLength, frontLength);
    // Announced before entering, so that the agent finds whom to follow before it is in the list
    // itself.
    track.element->announce(this);
    track.element->enter(this, track.index);
}
