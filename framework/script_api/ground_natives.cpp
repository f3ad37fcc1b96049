// GroundRef: the water through the physics service, the current route through the world's ground
// service (framework/script_api/ground_service.h), and the fog, which is engine-wide, so that the
// ground handle is not used. None of them needs a peer: without one, or without what they ask
// of, they answer their defaults and do nothing.
#include "framework/handles/handle_ops.h"
#include "framework/script_api/engine_values.h"
#include "framework/script_api/ground_service.h"
#include "framework/script_api/script_api.h"
#include "framework/world/game_world.h"
#include "vm/classes/class.h"
#include "vm/jvm.h"
#include "vm/objects/instance.h"
#include "vm/run/thread.h"

namespace {

// An instance of the base class itself, whose methods answer the defaults. Because gGround starts
// here, callers never have to test the service for null.
GroundService gNoGround;
GroundService* gGround = &gNoGround;

// True only when the instance has a peer and the peer still has a node. After a true answer
// peerOf(self) is not null, which is what lets the natives below write *peerOf(self) without
// another test.
bool groundBound(Instance* self) {
    const ResourceRef* ref = peerOf(self);
    return ref && ref->node();
}

}  // namespace

GroundService& groundService() { return *gGround; }
// Only the pointer is kept and nothing is deleted here, so the owner must keep the service alive
// while it is installed and pass null before destroying it. Null puts gNoGround back rather than
// storing a null pointer.
void setGroundService(GroundService* service) { gGround = service ? service : &gNoGround; }

// Self is parsed only because it comes first among the arguments. The two distances are stored at
// ten times the script's numbers, so a near distance of 50 becomes 500, while the colour is stored
// unchanged.
NativeResult nativeGroundRefSetFog(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t colour = 0;
    float fogNear = 0.0f, fogFar = 0.0f;
    call->parseParameters(&self, &colour, &fogNear, &fogFar);
    EngineValues& values = engineValues();
    values.fogColour = colour;
    values.fogNear = fogNear * 10.0f;
    values.fogFar = fogFar * 10.0f;
    return NativeResult();
}

// A water level is the special case of a water plane that lies flat: level 2.5 gives the point (0,
// 2.5, 0) with the normal (0, 1, 0). Unlike the fog distances, the level is not scaled.
NativeResult nativeGroundRefSetWaterLevel(CallInfo* call) {
    Instance* self = nullptr;
    float level = 0.0f, buoyancy = 0.0f, drag = 0.0f;
    call->parseParameters(&self, &level, &buoyancy, &drag);
    if (groundBound(self))
        gameWorld().physics().setWater(Vector3{0.0f, level, 0.0f}, Vector3{0.0f, 1.0f, 0.0f}, buoyancy, drag);
    return NativeResult();
}

// The general form of the water level, for a surface that may be tilted. The normal goes to the
// physics service as the script gave it, without being normalised here.
NativeResult nativeGroundRefSetWaterPlane(CallInfo* call) {
    Instance* self = nullptr;
    Instance* point = nullptr;
    Instance* normal = nullptr;
    float buoyancy = 0.0f, drag = 0.0f;
    call->parseParameters(&self, &point, &normal, &buoyancy, &drag);
    if (groundBound(self)) gameWorld().physics().setWater(readVector3(point), readVector3(normal), buoyancy, drag);
    return NativeResult();
}

NativeResult nativeGroundRefAddWaterLimit(CallInfo* call) {
    Instance* self = nullptr;
    Instance* point = nullptr;
    Instance* normal = nullptr;
    call->parseParameters(&self, &point, &normal);
    // The limit is passed as a plane of its own, by point and normal, and leaves the water's
    // surface, buoyancy and drag to the two setters above.
    if (groundBound(self)) gameWorld().physics().addWaterLimit(readVector3(point), readVector3(normal));
    return NativeResult();
}

NativeResult nativeGroundRefGetRouteLength(CallInfo* call) {
    // Null takes the place of self, since the route belongs to the whole engine and not to this
    // ground.
    call->parseParameters(nullptr);
    return NativeResult(groundService().routeLength());
}

NativeResult nativeGroundRefGetRoutePos(CallInfo* call) {
    Instance* self = nullptr;
    float t = 0.0f;
    call->parseParameters(&self, &t);
    Vector3 p{0.0f, 0.0f, 0.0f};
    // Without a route the script gets null, not the zero vector p starts with, so it can tell a
    // missing route from a point at the origin. With a route whose ends lie at 20 and 100 along
    // the path, t = 0.25 gives the point at 0.75 x 20 + 0.25 x 100 = 40.
    if (!groundService().routePoint(t, &p)) return NativeResult(static_cast<Instance*>(nullptr));
    return NativeResult(newVector3(call, p));
}

NativeResult nativeGroundRefGetRouteDist(CallInfo* call) {
    Instance* self = nullptr;
    Instance* point = nullptr;
    call->parseParameters(&self, &point);
    GroundService& ground = groundService();
    // The route is tested before the point, so without a route even a null point answers 0 and not
    // -1. Writing the test as a negated "above 0" also sends a NaN length this way.
    if (!ground.hasRoute() || !(ground.routeLength() > 0.0f)) return NativeResult(0.0f);
    if (!point) return NativeResult(-1.0f);
    // The inverse of nativeGroundRefGetRoutePos: for ends at 20 and 100, a point projected at 40
    // gives (40 - 20) / (100 - 20) = 0.25.
    return NativeResult(ground.routeFraction(readVector3(point)));
}

NativeResult nativeGroundRefFindRoute(CallInfo* call) {
    Instance* self = nullptr;
    Instance *from = nullptr, *to = nullptr;
    call->parseParameters(&self, &from, &to);
    // A missing end answers the same -1 as a failed search. The service is not asked at all, so
    // the current route stays as it was.
    if (!from || !to) return NativeResult(-1.0f);
    return NativeResult(groundService().findRoute(readVector3(from), readVector3(to)));
}

NativeResult nativeGroundRefGetStartDirection(CallInfo* call) {
    Instance* self = nullptr;
    Instance *from = nullptr, *to = nullptr;
    call->parseParameters(&self, &from, &to);
    Vector3 d{0.0f, 0.0f, 0.0f};
    // A zero direction counts as no route, so the script never receives a vector without a
    // direction. As d starts at zero, this also covers a service that answers true without filling
    // it.
    if (!groundService().startDirection(readVector3(from), readVector3(to), &d) || (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f))
        return NativeResult(static_cast<Instance*>(nullptr));
    // The route runs from the goal, so its own direction points away from it.
    return NativeResult(newVector3(call, Vector3{0.0f - d.x, 0.0f - d.y, 0.0f - d.z}));
}

NativeResult nativeGroundRefGetNearestCross(CallInfo* call) {
    Instance* self = nullptr;
    Instance* point = nullptr;
    float r = 0.0f;
    call->parseParameters(&self, &point, &r);
    Vector3 at{0.0f, 0.0f, 0.0f};
    // r is the distance wanted, not a search radius. With crossings 10, 45 and 80 away, r = 50
    // picks the one at 45, and r = 0 picks the closest.
    if (!groundService().nearestCross(readVector3(point), r, &at)) return NativeResult(static_cast<Instance*>(nullptr));
    return NativeResult(newVector3(call, at));
}

NativeResult nativeGroundRefAlignToRoad(CallInfo* call) {
    Instance* self = nullptr;
    Instance* point = nullptr;
    call->parseParameters(&self, &point);
    // p goes in as the script's point and comes back moved onto the road, so the same variable
    // later fills the result, while d only carries the direction out.
    Vector3 p = readVector3(point), d{0.0f, 0.0f, 0.0f};
    if (!groundService().alignToRoad(&p, &d)) return NativeResult(static_cast<Instance*>(nullptr));
    Class* from = call->thread ? call->thread->currentClass() : nullptr;
    // The array class is looked up on behalf of the class now running, through its constant pool.
    // Without a thread or a current class, both are passed as null.
    Class* arrayClass = call->jvm->getArrayClass(from ? from->pool : nullptr, from, "[LVector3;");
    Instance* pair = arrayClass ? arrayClass->newArray(2) : nullptr;
    // Covers both a class that was not found and an array that could not be made.
    if (!pair) return NativeResult(static_cast<Instance*>(nullptr));
    // Scripts rely on this order: element 0 is the position on the road, element 1 the road's
    // direction there.
    pair->getArrayElement(0)->setObject(newVector3(call, p));
    pair->getArrayElement(1)->setObject(newVector3(call, d));
    return NativeResult(pair);
}

NativeResult nativeGroundRefHaltTrafficPath(CallInfo* call) {
    Instance* self = nullptr;
    Instance *from = nullptr, *to = nullptr;
    call->parseParameters(&self, &from, &to);
    // Both ends are needed, and a call that lacks one changes nothing. The ground's peer is not
    // consulted, since the service finds the path from the points alone.
    if (from && to) groundService().haltPath(readVector3(from), readVector3(to));
    return NativeResult();
}

// ---- Pedestrians ---------------------------------------------------------------------------------

namespace {

// The ground and the game-type argument of a pedestrian-type native; false when either is unbound.
bool groundAndType(CallInfo* call, const ResourceRef** ground, const ResourceRef** type) {
    Instance* self = nullptr;
    std::int32_t other = 0;  // the game type's peer handle
    call->parseParameters(&self, &other);
    *ground = peerOf(self);
    *type = refOfPeer(other);
    // Both out pointers have been written by now, even when the answer is false, so a caller may
    // dereference them only after true.
    return *ground && (*ground)->node() && *type && (*type)->node();
}

}  // namespace

NativeResult nativeGroundRefAddPedestrianType(CallInfo* call) {
    const ResourceRef *ground = nullptr, *type = nullptr;
    if (groundAndType(call, &ground, &type)) groundService().addPedestrianType(*ground, *type);
    return NativeResult();
}

NativeResult nativeGroundRefRemovePedestrianType(CallInfo* call) {
    const ResourceRef *ground = nullptr, *type = nullptr;
    if (groundAndType(call, &ground, &type)) groundService().removePedestrianType(*ground, *type);
    return NativeResult();
}

NativeResult nativeGroundRefSetPedestrianDensity(CallInfo* call) {
    Instance* self = nullptr;
    float density = 0.0f;
    call->parseParameters(&self, &density);
    // The service takes the ground by reference, so groundBound has to come first.
    if (groundBound(self)) groundService().setPedestrianDensity(*peerOf(self), density);
    return NativeResult();
}

NativeResult nativeGroundRefPedestrianDistance(CallInfo* call) {
    Instance* self = nullptr;
    Instance* point = nullptr;
    std::int32_t typeId = 0;
    call->parseParameters(&self, &point, &typeId);
    // An unbound ground or a missing point answers the same -1 as a ground with no matching
    // walker, so the script cannot tell these cases apart.
    if (!groundBound(self) || !point) return NativeResult(-1.0f);
    return NativeResult(groundService().pedestrianDistance(*peerOf(self), readVector3(point), typeId));
}

// ---- Traffic ----

namespace {

// The ground of a traffic native and its game-object argument (the car or car type); false when
// either is unbound.
bool groundAndObject(Instance* self, std::int32_t peer, const ResourceRef** ground, const ResourceRef** object) {
    *ground = peerOf(self);
    *object = refOfPeer(peer);
    // The same rule as in groundAndType: the outputs may be null or without a node unless the
    // answer is true.
    return *ground && (*ground)->node() && *object && (*object)->node();
}

}  // namespace

NativeResult nativeGroundRefAddTrafficN(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t type = 0, count = 0;
    float p1 = 0.0f, p2 = 0.0f, p3 = 0.0f;
    call->parseParameters(&self, &type, &count, &p1, &p2, &p3);
    const ResourceRef *ground = nullptr, *carType = nullptr;
    if (!groundAndObject(self, type, &ground, &carType)) return NativeResult(0);
    // The null point is what asks the service for random roads. The result is the number of agents
    // made, which may be compared with count.
    return NativeResult(groundService().addTraffic(*ground, *carType, nullptr, count, p1, p2, p3));
}

NativeResult nativeGroundRefAddTrafficP(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t type = 0, count = 0;
    Instance* point = nullptr;
    float p1 = 0.0f, p2 = 0.0f, p3 = 0.0f;
    call->parseParameters(&self, &type, &point, &count, &p1, &p2, &p3);
    const ResourceRef *ground = nullptr, *carType = nullptr;
    // A null point ends the call with 0 agents. Passed on, it would mean random roads, which is
    // the other native's job.
    if (!point || !groundAndObject(self, type, &ground, &carType)) return NativeResult(0);
    const Vector3 at = readVector3(point);
    return NativeResult(groundService().addTraffic(*ground, *carType, &at, count, p1, p2, p3));
}

NativeResult nativeGroundRefAddTrafficCar(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t peer = 0;
    Instance* point = nullptr;
    call->parseParameters(&self, &peer, &point);
    const ResourceRef *ground = nullptr, *car = nullptr;
    if (!groundAndObject(self, peer, &ground, &car)) return NativeResult(0);
    // Here the point is optional, unlike in nativeGroundRefAddTrafficP. The zero vector is only a
    // filler, because the call below passes null instead of its address when there is no point.
    const Vector3 at = point ? readVector3(point) : Vector3{0.0f, 0.0f, 0.0f};
    // The unsigned handle travels through the script as a signed integer, so one with its top bit
    // set looks negative there. The traffic car natives below cast it back to the same bits, so
    // scripts should test it against 0 and not for being above 0.
    return NativeResult(static_cast<std::int32_t>(groundService().addTrafficCar(*ground, *car, point ? &at : nullptr)));
}

NativeResult nativeGroundRefRemTrafficCar(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t agent = 0;
    call->parseParameters(&self, &agent);
    // Handle 0 means no agent. The ground is not checked, as the handle alone names the agent.
    if (agent) groundService().removeTrafficCar(static_cast<std::uint32_t>(agent));
    return NativeResult();
}

NativeResult nativeGroundRefNotifyTrafficCar(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t agent = 0, value = 0;
    call->parseParameters(&self, &agent, &value);
    // A script that passes -1 as value only reads the setting, as just values from 0 up change it.
    // The 0 answered for a missing agent looks the same as a setting of 0.
    if (!agent) return NativeResult(0);
    return NativeResult(groundService().notifyTrafficCar(static_cast<std::uint32_t>(agent), value));
}

NativeResult nativeGroundRefSetTrafficCarBehaviour(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t agent = 0, value = 0;
    call->parseParameters(&self, &agent, &value);
    if (agent) groundService().setTrafficCarBehaviour(static_cast<std::uint32_t>(agent), value);
    return NativeResult();
}

NativeResult nativeGroundRefDelTraffic(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    if (groundBound(self)) groundService().removeAllTraffic(*peerOf(self));
    return NativeResult();
}

NativeResult nativeGroundRefHaltTrafficCross(CallInfo* call) {
    Instance* self = nullptr;
    Instance* point = nullptr;
    float seconds = 0.0f;
    call->parseParameters(&self, &point, &seconds);
    // The tests run left to right, and both must hold before the point is read and the peer
    // dereferenced.
    if (point && groundBound(self)) groundService().haltTrafficCross(*peerOf(self), readVector3(point), seconds);
    return NativeResult();
}
