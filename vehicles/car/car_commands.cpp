// The car's engine events and its commands of seats and views, driving aids, motion and the AI.
// The commands of its parts and looks are car_part_commands.cpp; "activate" and "deactivate" are
// car_seats.cpp's.
#include "vehicles/car/car_commands.h"

#include "framework/config_settings.h"
#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/script_api/engine_values.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "framework/world/timers.h"
#include "physics/body/rigid_body.h"
#include "physics/contact/joint.h"
#include "physics/elements/spring.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "physics/shape/physics_shape.h"
#include "render/scene/instances/render_instance.h"
#include "objects/definition.h"
#include "resources/resource_node.h"
#include "resources/resource_types.h"
#include "resources/typed/render_type_nodes.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/car/car_traffic.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/parts/part_local.h"
#include "vehicles/types/car_type.h"

#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// The buffer for a command's first word, filled with "%63s": 63 characters and the terminator.
// Change the two together. carEvent turns away a word of 63 characters as well, since it cannot be
// told from a longer one that was cut.
constexpr int kWordSize = 64;
constexpr float kPi = 3.14159265f;
// Scales a joint's normal impulse to the damage figure handed to CarType::contact: an impulse of
// 5000 becomes 0.5.
constexpr float kImpulseDamage = 0.0001f;
constexpr float kSensorReach = 2.0f;  // m: farther objects do not count
constexpr float kSpringStiffness = 3000.0f;
constexpr float kSpringDamping = 500.0f;
constexpr float kHandOverDelay = 10.0f;  // s
constexpr float kCleanUpDelay = 15.0f;   // s
constexpr float kCleanUpRepeat = 10.0f;  // s
constexpr std::uint32_t kBotTypeLocal = 110;
constexpr int kInfoDriver = 24;
constexpr int kInfoDriverState = 42;
constexpr int kInfoAgent = 56;

// Guards leaveTraffic against being entered again while it runs, as its queries and messages can
// lead back into car events. It is one counter for the whole file, so while one car is leaving, a
// contact of another car does not take that one out of traffic.
int gLeavingDepth = 0;

// The body that carries the car's motion: the root above the chassis once the wheels are built. It
// is null for a car without a chassis, so callers test it before use.
RigidBody* rootOf(const CarInstance* car) { return car->topBody(); }

void sleepRoot(CarInstance* car) {
    if (RigidBody* r = rootOf(car); r && !r->isAsleep()) r->sleep();
}

// Writes the same motion into both of the body's states, so that neither keeps the old velocity
// beside the new one.
void setMotionBoth(RigidBody* body, const Vector3& v, const Vector3& w) {
    for (BodyState& s : body->states) {
        s.velocity = v;
        s.angularVelocity = w;
    }
}

// A value from 0 up to but not including 1. The mask keeps 15 bits whatever RAND_MAX is, so the
// largest result is 32767/32768.
float random01() { return static_cast<float>(std::rand() & 0x7FFF) / 32768.0f; }

// Zeroes the tyres' spin, contact velocity and slip, so that a car put to rest does not start
// again with forces from its earlier motion. A car whose wheels could not be built has a count of
// 0, and the loop never touches the missing array.
void clearWheelMotion(CarInstance* car) {
    for (int i = 0; i < car->wheelCount(); ++i) {
        TyreState& t = car->wheelDrive[static_cast<std::size_t>(i)].tyre;
        t.omega = 0.0f;
        t.contactVelocity = Vector3{0.0f, 0.0f, 0.0f};
        t.slipRatio = 0.0f;
        t.slipAngle = 0.0f;
    }
}

// Places the wheel, hub and arm bodies at once instead of leaving the dirty bits for later. The
// bits are cleared afterwards because the attachments then match the steering and roll angles;
// call it after those angles have been changed.
void refreshWheelPoses(CarInstance* car) {
    car->drive.flags |= kCarSteeringPoseDirty | kCarWheelPoseDirty;
    CarType::placeWheelBodies(car);
    car->drive.flags &= ~(kCarSteeringPoseDirty | kCarWheelPoseDirty);
}

// Turns the steering input into wheel angles; without a drivetrain nothing happens. It does not
// move the wheel bodies, so callers follow it with refreshWheelPoses.
void steer(CarInstance* car) {
    if (!car->drivetrain) return;
    applySteering(car->drive, *car->drivetrain, car->wheelDrive.get(), car->bodies());
}

void dropSpring(CarInstance* car) { releaseElement(car->spring.link); }

// The view of a seat taken down.
void hideSeat(CarInstance* car, CarSeat& seat) {
    // The camera marks whether a view is up. renderSeat attaches the listener only after a camera
    // has been set, so leaving early without one keeps attaching and detaching in pairs.
    if (!seat.viewCamera.node()) return;
    SceneService& scene = gameWorld().scene();
    // Both deactivations still need the seat's viewport and camera references, so these are
    // released only afterwards.
    scene.viewportDeactivate(seat.viewport);
    scene.cameraDeactivate(seat.viewport, seat.viewCamera);
    seat.viewport.release();
    seat.viewCamera.release();
    gameWorld().detachListener(car->physics);
}

// The seat's camera sees as far as the settings say, through the game's fog.
void setViewRange(const ResourceRef& camera) {
    // Reaches the camera's type through its instance and writes the range there, so the values
    // belong to the type's payload and not to this one instance. A node that is no render
    // instance, or whose type has no camera payload, is left alone. A setting of 50 gives a far
    // plane of 500.
    auto* instance = dynamic_cast<RenderInstanceNode*>(camera.node());
    ResourceNode* typeNode = instance ? instance->payload.type.node() : nullptr;
    auto* view = typeNode ? dynamic_cast<RenderCameraPayload*>(typeNode->getPayload(1.0f)) : nullptr;
    if (!view) return;
    const EngineValues& values = engineValues();
    view->farPlane = GetConfigDataFloat("camera_int_viewrange") * 10.0f;
    view->fogColour = static_cast<std::uint32_t>(values.fogColour);
    view->fogStart = values.fogNear;
    view->fogEnd = values.fogFar;
}

bool renderSeat(CarType& type, CarInstance* car, std::int32_t viewport, std::int32_t occupant, std::int32_t camera) {
    // Looks for the seat held by this occupant; a negative index means there is none. That still
    // counts as a handled command, as do the other early returns here.
    const int s = type.findSeat(car, static_cast<std::uint32_t>(occupant), 0, 1);
    if (s < 0) return true;
    CarSeat& seat = car->seats[s];
    // Viewport 0 asks for no new view: it just applies the view range settings again to a camera
    // that is already up.
    if (viewport == 0) {
        if (seat.viewCamera.node()) setViewRange(seat.viewCamera);
        return true;
    }
    // A seat has room for one view, so the old one is taken down before its viewport reference is
    // bound to the new id.
    hideSeat(car, seat);
    if (!seat.viewport.bindTyped(static_cast<std::uint32_t>(viewport), U_VIEWPORT)) return true;
    const int cameras = car->drivetrain ? car->drivetrain->cameraCount : 0;
    // A camera number past the end falls back to the last one: with 3 cameras, 7 becomes 2. With
    // no cameras it becomes -1, which the range test below refuses, and the seat stays without a
    // view.
    if (camera > cameras - 1) camera = cameras - 1;
    if (camera >= 0 && camera < kSeatCameras) {
        // The seat lists its cameras as indices into the car's cameras, so the number goes through
        // two tables and is checked against the bounds of both.
        const int index = type.seats[s].cameras[camera];
        if (index >= 0 && index < kCarCameras && car->cameras[index].node()) seat.viewCamera.set(car->cameras[index].node());
    }
    if (!seat.viewCamera.node()) return true;
    SceneService& scene = gameWorld().scene();
    scene.cameraActivate(seat.viewport, seat.viewCamera, 0);
    scene.viewportActivate(seat.viewport, 0xFFFFFFFFu);
    seat.aspect = ViewportRef::getAspect(seat.viewport);
    RenderRef::setAttachedInt(seat.viewCamera, 0);
    gameWorld().attachListener(car->physics);
    setViewRange(seat.viewCamera);
    return true;
}

void hideSeats(CarType& type, CarInstance* car, std::int32_t viewport, std::int32_t occupant) {
    // A given occupant decides alone and the viewport is ignored. With occupant 0 the seats are
    // matched by viewport instead, and viewport 0 then matches all of them.
    if (occupant != 0) {
        const int s = type.findSeat(car, static_cast<std::uint32_t>(occupant), 0, 1);
        if (s >= 0) hideSeat(car, car->seats[s]);
        return;
    }
    for (int i = 0; i < type.seatCount && i < kCarSeats; ++i)
        if (viewport == 0 || static_cast<std::int32_t>(car->seats[i].viewport.id()) == viewport) hideSeat(car, car->seats[i]);
}

// The occupant moves to the free seat after (step +1) or before (-1) its own.
void moveSeat(CarType& type, CarInstance* car, std::int32_t occupant, int step) {
    const int from = type.findSeat(car, static_cast<std::uint32_t>(occupant), 0, 1);
    if (from < 0) return;
    // Searching for occupant 0 finds an empty seat. The search starts from the occupant's own seat
    // and goes in the direction of step; if it finds none, the occupant stays where it is.
    const int to = type.findSeat(car, 0, from, step);
    if (to >= 0) type.moveToSeat(car, from, to);
}

// Reads the mode as bits: 1 turns on gear changing by the car, 4 makes that semi-automatic, and 2
// turns the automatic clutch off. So 0 is manual with automatic clutch, 1 automatic, 5
// semi-automatic, and 3 automatic without the automatic clutch. Bit 4 has no effect without bit 1.
void transmission(CarInstance* car, std::int32_t mode) {
    std::uint32_t& f = car->drive.flags;
    f &= ~(kCarAutomatic | kCarSemiAutomatic);
    if (mode & 2) f &= ~kCarAutoClutch;
    else f |= kCarAutoClutch;
    if (mode & 1) f |= (mode & 4) ? kCarSemiAutomatic : kCarAutomatic;
    car->drive.autoClutchPrevious = car->drive.clutch;
}

void stop(CarInstance* car) {
    car->drive.flags |= kCarStopped;
    RigidBody* chassis = car->chassisBody();
    // The old spring goes before a new one is made, so repeating "stop" moves the anchor to the
    // present place instead of adding a second spring.
    dropSpring(car);
    PhysicsWorld& world = physicsWorld();
    if (chassis && world.activeRoot) {
        // The anchor on the world's root is the present world position of a point 0.1 above the
        // chassis' origin. Both ends of the spring coincide at this moment, so stopping does not
        // itself pull the car anywhere.
        const Vector3 point{0.0f, 0.1f, 0.0f};
        Vector3 at;
        chassis->localToWorld(&point, at);
        // If the allocation fails the car goes without the spring; the stopped flag, the cleared
        // wheel motion and the sleep below still apply.
        if (auto* spring = new (std::nothrow) Spring) {
            car->spring.link.moveTo(spring);
            spring->connect(chassis, point, world.activeRoot, at, kSpringStiffness, kSpringDamping, 0.0f);
        }
    }
    clearWheelMotion(car);
    refreshWheelPoses(car);
    sleepRoot(car);
}

// Mass times gravity for the chassis. With an inverse mass of 0.001 and gravity of 9.81 it is
// 9810. A missing shape or an inverse mass of 0 gives 0, and reset then leaves the springs
// uncompressed.
float carWeight(const CarInstance* car) {
    const RigidBody* c = car->chassisBody();
    const PhysicsShape* s = c ? c->getShape() : nullptr;
    return s && s->inverseMass > 0.0f ? vec::length(physicsWorld().gravity) / s->inverseMass : 0.0f;
}

void reset(CarInstance* car) {
    RigidBody* root = rootOf(car);
    if (root) {
        root->currentState().velocity = Vector3{0.0f, 0.0f, 0.0f};
        root->currentState().angularVelocity = Vector3{0.0f, 0.0f, 0.0f};
    }
    CarDriveState& d = car->drive;
    d.gear = 0;
    d.gearRatio = car->drivetrain ? car->drivetrain->ratios[0] : 0.0f;
    // The applied steering is cleared together with the input, so that steer below straightens the
    // wheels at once.
    d.steerInput = d.appliedSteer = d.throttle = d.brake = d.handbrake = 0.0f;
    d.engineSpeed = d.shaftSpeed = 0.0f;
    const float weight = carWeight(car);
    const int n = car->wheelCount();
    for (int i = 0; i < n; ++i) {
        CarWheel& w = car->wheel(i);
        WheelDrive& wd = car->wheelDrive[static_cast<std::size_t>(i)];
        wd.tyre.omega = 0.0f;
        // The strut loses its forces and goes to the length at which its spring carries an equal
        // share of the weight. With radius 0.3, rest length 0.3, spring rate 30000 and a weight of
        // 12000 on four wheels, the sag is 3000 / 30000 = 0.1 and the length 0.5. A spring rate of
        // 0 means no sag and avoids the division.
        if (WheelSuspension* e = w.element()) {
            const Vector3 zero{0.0f, 0.0f, 0.0f};
            e->setForce(&zero);
            e->addForce(&zero);
            e->extraLoad = 0.0f;
            e->length = wd.springRate > 0.0f ? (w.radius + wd.restLength) - (weight / static_cast<float>(n)) / wd.springRate
                                             : w.radius + wd.restLength;
        }
    }
    sleepRoot(car);
    clearWheelMotion(car);
    // The order matters: the angles are computed from the zeroed steering, then the wheel
    // attachments are written from the angles and the new strut lengths, and the root places its
    // attached bodies last.
    steer(car);
    refreshWheelPoses(car);
    if (root) root->placeAttachedBoth();
}

// Changes the seven assist values without compounding them. Stored values stand in for numbers
// missing from the text. applyAiAssist multiplies, so it is given new/old ratios: going from
// torque factor 2 to 3 passes 1.5, which takes a doubled torque to three times the base.
void aiCheat(CarInstance* car, const char* text) {
    float v[kCarAiAssists];
    for (int i = 0; i < kCarAiAssists; ++i) v[i] = car->aiAssist[i];
    scanText(text, "%*s %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    // A stored factor of 0 has no ratio to the new one: it counts as the new value itself.
    for (int i = 0; i < 5; ++i) car->aiAssist[i] = car->aiAssist[i] != 0.0f ? v[i] / car->aiAssist[i] : v[i];
    // Values 5 and 6 are wheel shares that applyAiAssist assigns instead of multiplying, so they
    // go in as they are and not as ratios.
    car->aiAssist[5] = v[5];
    car->aiAssist[6] = v[6];
    // Only ratios of positive stored values scale anything: a negative torque value stays negative.
    const bool wasNegative = v[0] < 0.0f || car->aiAssist[0] < 0.0f;
    if (!wasNegative) applyAiAssist(car);
    // Puts the absolute values back over the ratios. The next "ai_cheat" divides by these, so
    // leaving the ratios here would scale it wrongly. This happens even when nothing was applied.
    for (int i = 0; i < 5; ++i) car->aiAssist[i] = v[i];
}

void pickup(CarInstance* car, const char* text) {
    // The arguments are first tried as numbers. An item name does not parse as one and leaves
    // first at 0, so the reading goes on to the name; a leading number other than 0 ends the
    // command without effect.
    std::int32_t first = 0, second = 1;
    scanText(text, "%*s %d %d", &first, &second);
    if (first != 0) return;
    char item[33] = "";
    std::int32_t amount = 1;
    scanText(text, "%*s %32s %d", item, &amount);
    if (strCompare(item, "health", true) == 0) {
        car->condition += std::trunc(static_cast<float>(amount) * 0.01f);
        if (car->condition > 1.0f) car->condition = 1.0f;
    } else if (strCompare(item, "all", true) == 0) {
        car->condition = 1.0f;
    }
}

bool inTraffic(const CarInstance* car) { return car->trafficAgent != nullptr; }

// Event 1: the car leaves traffic when something touched it.
void leaveTraffic(CarType& type, CarInstance* car) {
    TrafficAgent* agent = car->trafficAgent;
    CarTrafficSide* side = carTrafficSide();
    if (!agent || !side || gLeavingDepth > 0) return;
    ++gLeavingDepth;
    // Speed and handle are read while the agent is still held. Both are needed after its release,
    // one for the car's motion and the other for the message.
    const float speed = side->speedOf(agent);
    const std::uint32_t handle = side->handleOf(agent);
    TrafficAgent* none = nullptr;
    int left = 0;
    carTrafficQuery(&type, car, kInfoAgent, &none, &left);
    side->release(agent);
    if (RigidBody* root = rootOf(car)) {
        // The root is woken before it gets its velocity, so that the car rolls on at its traffic
        // speed. Forward is the negative z axis, hence the minus: a speed of 10 becomes -10 along
        // the third column.
        if (root->isAsleep()) root->wake();
        const Vector3 forward = vec::column(root->currentState().rotation, 2);
        setMotionBoth(root, vec::scale(forward, -speed), Vector3{0.0f, 0.0f, 0.0f});
    }
    // A car with a game type as autopilot brakes with a random steer between -0.6 and 0.6 and
    // waits for timer 2, which creates a driver. Otherwise the car sends itself a text with the
    // old agent's handle and leaves the rest to its receiver.
    if (car->autopilotType.node() && car->autopilotType.node()->type == U_TGAME) {
        car->drive.flags |= kCarBrakeLock;
        car->drive.steerInput = random01() * 1.2f - 0.6f;
        GameRef::addTimer(car->ref, gameWorld().simulatedTime() + kHandOverDelay, kTimerEventCode, EventParam::ofInt(2), nullptr);
    } else {
        char text[kMessageSize];
        formatText(text, "ai_info_leavetraffic 0x%x 0x%x 0x%x", handle, car->ref.id(), 0u);
        gameWorld().sendEvent(car->ref, ResourceRef(), kEventText, EventParam::ofText(text), nullptr);
    }
    --gLeavingDepth;
}

void rememberContact(CarInstance* car, const Joint* joint) {
    RigidBody* a = joint->first();
    RigidBody* b = joint->second();
    const ResourceNode* self = car->ref.node();
    // Contacts name the body that was hit, perhaps a wheel, so ownership is decided at the root it
    // hangs from. That root must carry this car as its owner, which buildWheels sets.
    auto ownsRoot = [&](RigidBody* body) {
        const RigidBody* root = body ? body->attachmentRoot() : nullptr;
        return root && self && root->owner.node() == self;
    };
    const bool first = ownsRoot(a), second = ownsRoot(b);
    if (!first && !second) return;
    // A joint is kept once, however often it reports.
    for (const ListLink* l = car->fx.obstacles.first(); l; l = l->next())
        if (static_cast<const CarObstacle*>(l)->joint.owner<Joint>() == joint) return;
    // The last argument tells which side of the joint is the car: 0 for the first body, 1 for the
    // second. When both bodies belong to the car it is 1.
    addCarObstacle(car, const_cast<Joint*>(joint), second ? 1 : 0);
}

// Damage comes first, then leaving traffic, then remembering the joint. An event without a joint
// record does no damage and is not remembered, but it still takes the car out of traffic.
int contactEvent(CarType& type, CarInstance* car, const EventParam& param) {
    const auto* joint = static_cast<const Joint*>(param.record(kEventRecordJoint));
    if (joint) type.contact(car, joint, joint->normalImpulse * kImpulseDamage, -1);
    if (inTraffic(car)) leaveTraffic(type, car);
    if (joint) rememberContact(car, joint);
    return 1;
}

// Queues the destruction instead of doing it here, because the car is still in the middle of
// handling its own event and its record is in use.
void destroyLater(CarInstance* car) { gameWorld().queueDestroy(car->ref); }

// The timers form a chain: leaveTraffic sets 2, which creates a driver and sets 3, and 3 repeats
// until the car can go. Number 1 destroys the car directly, and a number not listed returns 0.
int timerEvent(CarType& type, CarInstance* car, std::int32_t which) {
    switch (which) {
    case 0:
        return 1;
    case 1:
        destroyLater(car);
        return 1;
    case 2: {
        if (inTraffic(car)) return 1;
        // The brakes that leaveTraffic locked are freed before the remaining checks, so the car
        // can move again even if no driver gets created.
        car->drive.flags &= ~kCarBrakeLock;
        if (!car->autopilotType.node() || car->autopilotType.node()->type != U_TGAME) return 1;
        ResourceRef ground;
        // The new driver is created under the car's ground, so without a ground there is none. A
        // car that already has a driver does not get another.
        if (!GameRef::getGround(car->ref, &ground) || !ground.node()) return 1;
        if (carQuery(type, car, kInfoDriver, nullptr).value_or(0) != 0) return 1;
        ResourceRef botType;
        if (!bindPackResource(botType, "vl.rpk", kBotTypeLocal, U_TGAME)) return 1;
        ResourceRef bot;
        if (!bot.set(createGameInstanceNode(ground, botType, "1,0.25", "bot"))) return 1;
        char text[kMessageSize];
        // The bot is told its car before it is told to drive; the second text has no car in it and
        // relies on the first.
        formatText(text, "controllable %d", parts::asNumber(car->ref.id()));
        gameWorld().sendEvent(bot, ResourceRef(), kEventText, EventParam::ofText(text), nullptr);
        gameWorld().sendEvent(bot, ResourceRef(), kEventText, EventParam::ofText("AI_GoToTrafficSlow"), nullptr);
        GameRef::addTimer(car->ref, gameWorld().simulatedTime() + kCleanUpDelay, kTimerEventCode, EventParam::ofInt(3), nullptr);
        return 1;
    }
    case 3: {
        if (inTraffic(car)) return 1;
        ResourceRef driver;
        carQuery(type, car, kInfoDriver, &driver);
        const int state = driver.node() ? gameWorld().getInfo(driver, kInfoDriverState, nullptr) : 0;
        // A driver in a state other than 6, 1 or 5 ends the clean-up without a new timer, so this
        // chain leaves the car alone from then on. Without a driver, or with one in those states,
        // the car may be removed.
        if (driver.node() && state != 6 && state != 1 && state != 5) return 1;
        const ResourceNode* node = car->ref.node();
        // The car goes once its requested detail is below the visibility threshold, or if it has
        // no node. Otherwise it stays in view and is asked about again after 10 s.
        if (!node || node->requestedDetail < sceneVisibilityThreshold())
            destroyLater(car);
        else
            GameRef::addTimer(car->ref, gameWorld().simulatedTime() + kCleanUpRepeat, kTimerEventCode, EventParam::ofInt(3),
                              nullptr);
        return 1;
    }
    default:
        return 0;
    }
}

// Keeps the nearest obstacle of one physics step. The first report at a new time may replace what
// is stored, later ones at the same time must be nearer: reports of 1.5, 1.0 and 1.8 leave 1.0.
void sensorEvent(CarInstance* car, const CarSensorReport& r) {
    const float now = physicsWorld().time;
    const bool fresh = car->sensorTime < now;
    car->sensorTime = now;
    CarDriveState& d = car->drive;
    if (r.object) {
        if (r.distance > kSensorReach || (!fresh && !(r.distance < d.obstacleDistance))) return;
        d.flags |= kCarObstacle;
        car->obstacleObject = r.object;
        car->obstaclePoint = r.point;
        // The angle from straight ahead, which is -z: direction (0, 0, -1) gives 0 and (1, 0, 0)
        // gives -pi/2.
        d.obstacleHeading = std::atan2(-r.direction.x, -r.direction.z);
        d.obstacleDistance = r.distance;
        d.obstacleValue = r.value;
    } else if (r.hasBody) {
        if (r.reach < r.distance || (!fresh && !(r.distance < d.obstacleDistance))) return;
        // A body that is no object clears the obstacle but still stores its distance. An object
        // farther away in the same step is then not taken, since the body stands in front of it.
        d.flags &= ~kCarObstacle;
        car->obstacleObject = 0;
        d.obstacleDistance = r.distance;
    } else if (fresh) {
        d.flags &= ~kCarObstacle;
        car->obstacleObject = 0;
        d.obstacleValue = -1.0f;
    }
}

// The commands of this file; false for a word that is none of them.
bool command(CarType& type, CarInstance* car, const char* text, const char* word) {
    // Arguments are read from the full text with the first word skipped, and a missing number
    // keeps its preset. Bad arguments still count as handled; false is kept for unknown words, so
    // that carEvent can try carPartCommand next.
    auto is = [&](const char* name) { return strCompare(word, name, true) == 0; };
    CarDriveState& d = car->drive;
    Drivetrain* dt = car->drivetrain;
    auto readFloat = [&](float preset) {
        float x = preset;
        scanText(text, "%*s %f", &x);
        return x;
    };
    auto readInt = [&](std::int32_t preset) {
        std::int32_t x = preset;
        scanText(text, "%*s %d", &x);
        return x;
    };

    if (is("render")) {
        std::int32_t viewport = 0, occupant = 0, camera = 0;
        scanText(text, "%*s %d %d %d", &viewport, &occupant, &camera);
        renderSeat(type, car, viewport, occupant, camera);
    } else if (is("hide")) {
        std::int32_t viewport = 0, occupant = 0;
        scanText(text, "%*s %d %d", &viewport, &occupant);
        hideSeats(type, car, viewport, occupant);
    } else if (is("next") || is("prev")) {
        moveSeat(type, car, readInt(0), is("next") ? 1 : -1);
    } else if (is("corpse")) {
        std::int32_t seat = 0, figure = 0;
        scanText(text, "%*s %d %d", &seat, &figure);
        if (seat < 0 || seat >= type.seatCount) return true;
        CarSeat& s = car->seats[seat];
        // The old figure is destroyed before its reference is bound anew, or it would stay in the
        // scene with nothing here referring to it.
        if (s.figure.node()) s.figure.destroy();
        s.figure.release();
        s.figure.bind(static_cast<std::uint32_t>(figure));
    } else if (is("osd")) {
        std::int32_t osd = 0, occupant = 0;
        scanText(text, "%*s %d %d", &osd, &occupant);
        const int s = type.findSeat(car, static_cast<std::uint32_t>(occupant), 0, 1);
        // An unchanged display is left as it is, so repeating the command does not activate the
        // seat again.
        if (s < 0 || static_cast<std::int32_t>(car->seats[s].osdObject.id()) == osd) return true;
        car->seats[s].osdObject.bindTyped(static_cast<std::uint32_t>(osd), U_IGAME);
        type.activateSeat(car, s);
    } else if (is("transmission")) {
        transmission(car, readInt(0));
    } else if (is("abs") || is("asr")) {
        const float x = readFloat(0.0f);
        const std::uint32_t bit = is("abs") ? kCarAbs : kCarAsr;
        if (x > 0.0f) {
            d.flags |= bit;
            // Both aids are stored as reciprocals: "abs 4" stores 0.25. The test for a positive
            // value also keeps 0 out of the division; switching off clears the flag and leaves the
            // stored value.
            if (dt) (bit == kCarAbs ? dt->abs : dt->asr) = 1.0f / x;
        } else {
            d.flags &= ~bit;
        }
    } else if (is("esp")) {
        const float x = readFloat(0.0f);
        if (x > 0.0f) {
            d.flags |= kCarEsp;
            if (dt) dt->esp = x;
        } else {
            d.flags &= ~kCarEsp;
            // Brake force that the aid last put on the wheels would otherwise remain after it is
            // switched off.
            for (int i = 0; i < car->wheelCount(); ++i) car->wheelDrive[static_cast<std::size_t>(i)].extraBrake = 0.0f;
        }
    } else if (is("difflock")) {
        const float x = readFloat(0.0f);
        if (dt) dt->differentialLock = x > 0.0f ? x : 0.1f;
    } else if (is("steerhelp")) {
        const float x = readFloat(0.0f);
        if (x > 0.0f) d.flags &= ~kCarNoSteerHelp;
        else d.flags |= kCarNoSteerHelp;
        if (dt) dt->steerHelp = x > 0.0f ? x : 0.0f;
    } else if (is("cruise")) {
        if (readFloat(0.0f) > 0.0f) {
            d.flags |= kCarCruise;
            // The car asks for obstacle events just while cruise is on; these are the events that
            // feed sensorEvent.
            GameRef::setEventMask(car->ref, kEventObstacle);
        } else {
            d.flags &= ~kCarCruise;
            GameRef::clearEventMask(car->ref, kEventObstacle);
        }
    } else if (is("damage_multiplier")) {
        car->damageMultiplier = readFloat(1.0f);
    } else if (is("team")) {
        car->team = readInt(0);
    } else if (is("sethorn")) {
        // A negative state counts back from the top: -1 is the last horn.
        d.hornState = ((readInt(0) % 4) + 4) % 4;
    } else if (is("reload")) {
        if (dt) {
            car->reloadSupply = dt->reloadSupply;
            d.nitroLeft = dt->nitroTank;
        }
    } else if (is("idle")) {
        if (dt) d.engineSpeed = dt->idleSpeed;
    } else if (is("pickup")) {
        pickup(car, text);
    } else if (is("stop")) {
        stop(car);
    } else if (is("brake")) {
        d.flags |= kCarBrakeLock;
    } else if (is("start")) {
        // Undoes "stop" as well as "brake", and also the brake lock set when the car left traffic.
        d.flags &= ~(kCarStopped | kCarBrakeLock);
        dropSpring(car);
    } else if (is("suspend")) {
        sleepRoot(car);
    } else if (is("wakeup")) {
        if (RigidBody* r = rootOf(car); r && r->isAsleep()) r->wake();
    } else if (is("reset")) {
        reset(car);
    } else if (is("setsteer")) {
        const float s = readFloat(0.0f);
        if (s != d.steerInput) {
            // Input and applied steering are set together, so the wheels jump to the angle instead
            // of approaching it, and their bodies follow at once.
            d.steerInput = d.appliedSteer = s;
            steer(car);
            refreshWheelPoses(car);
        }
    } else if (is("setpitch")) {
        const float a = readFloat(0.0f);
        for (int i = 0; i < car->wheelCount(); ++i) {
            CarWheel& w = car->wheel(i);
            // Tilts the car through its struts: wheels with positive z get shorter, those with
            // negative z longer. For an angle of 0.05 and a mount at z = 1.5 the change is about
            // 0.15. The base length, strut less static compression, is radius plus suspension
            // length.
            if (WheelSuspension* e = w.element())
                e->length = (w.strutLength - w.staticCompression) - 2.0f * std::sin(a) * w.mount.z;
        }
        d.flags |= kCarSteeringPoseDirty;
    } else if (is("addroll")) {
        const float distance = readFloat(0.0f);
        for (int i = 0; i < car->wheelCount(); ++i) {
            CarWheel& w = car->wheel(i);
            // Distance becomes angle through the radius, so a wheel with radius 0 is skipped. The
            // phase is kept near -pi to pi by one turn per call: 3.0 plus 0.5 becomes about -2.78.
            if (w.radius == 0.0f) continue;
            float& phase = car->wheelDrive[static_cast<std::size_t>(i)].wobblePhase;
            phase += distance / w.radius;
            if (phase > kPi) phase -= 2.0f * kPi;
            else if (phase < -kPi) phase += 2.0f * kPi;
            d.flags |= kCarWheelPoseDirty;
        }
    } else if (is("setvel")) {
        Vector3 v{0.0f, 0.0f, 0.0f}, w{0.0f, 0.0f, 0.0f};
        // The six numbers are separated by commas, and reading ends at the first that is missing.
        // "setvel 0,0,-10" therefore sets the velocity and a spin of 0.
        scanText(text, "%*s %f,%f,%f,%f,%f,%f", &v.x, &v.y, &v.z, &w.x, &w.y, &w.z);
        if (RigidBody* r = rootOf(car)) setMotionBoth(r, v, w);
    } else if (is("autopilot_on") || is("autopilot_off")) {
        for (CarSeat& s : car->seats) s.autopilot = is("autopilot_on") ? 1 : 0;
    } else if (is("ai_cheat")) {
        aiCheat(car, text);
    } else {
        return false;
    }
    return true;
}

}  // namespace

void applyAiAssist(CarInstance* car) {
    // Multiplies the factors into the values already there, so calling it twice with the same
    // factors scales twice. Callers pass ratios, as aiCheat does, or start from fresh values.
    // Factor 0 is torque, 1 to 4 the friction of the first four wheels, 5 the drive share of the
    // first two wheels and 6 that of the rest.
    if (!car || car->aiAssist[0] < 0.0f) return;
    for (int i = 0; i < car->wheelCount(); ++i) {
        WheelDrive& w = car->wheelDrive[static_cast<std::size_t>(i)];
        const float share = car->aiAssist[i < 2 ? 5 : 6];
        if (share > 0.0f) w.driveValue = w.driveWeight = share;
        if (i < 4 && car->aiAssist[1 + i] > 0.0f)
            for (float& f : w.baseFriction) f *= car->aiAssist[1 + i];
        // The working friction is computed from the base values and the present wear, so the wear
        // is applied once and not on top of itself.
        const float k = wearFactor(w.tyreWear.wear);
        for (int k2 = 0; k2 < 2; ++k2) w.friction[k2] = w.baseFriction[k2] * k;
    }
    if (Drivetrain* d = car->drivetrain) {
        d->torqueScale1 *= car->aiAssist[0];
        d->torqueScale2 *= car->aiAssist[0];
    }
}

std::optional<int> carEvent(CarType& type, CarInstance* car, const ResourceRef&, int code, const EventParam& param) {
    if (!car) return std::nullopt;
    switch (code & static_cast<int>(kEventKindMask)) {
    case kEventContact:
        return contactEvent(type, car, param);
    case kEventImpact:
        return std::nullopt;
    case kEventCollisionBegins:
        if (const auto* j = static_cast<const Joint*>(param.record(kEventRecordJoint))) {
            for (int i = 0; i < car->wheelCount(); ++i) {
                // The first strut that accepts the joint ends the search; its wheel has to be
                // placed anew, hence the dirty bit.
                if (WheelSuspension* e = car->wheel(i).element(); e && e->onContact(j)) {
                    car->drive.flags |= kCarSteeringPoseDirty;
                    break;
                }
            }
        }
        return 1;
    case kEventTimer:
        return timerEvent(type, car, param.asInt());
    case kEventWater:
        if (const auto* r = static_cast<const WaterEvent*>(param.record(kEventRecordWater))) car->lastForce = vec::length(r->dragForce);
        return 1;
    case kEventObstacle:
        if (const auto* r = static_cast<const CarSensorReport*>(param.record(kEventRecordCarSensor))) sensorEvent(car, *r);
        return 1;
    case kEventText:
        break;
    default:
        return 1;
    }
    const char* text = param.text();
    if (!text) return 0;
    char word[kWordSize] = "";
    scanText(text, "%63s", word);
    // A word too long for the buffer is no command.
    if (strLength(word) >= kWordSize - 1) return 0;
    // These two words go back to the part code before command sees them. The order after that is
    // this file's commands, then those of parts and looks, then 0.
    if (strCompare(word, "activate", true) == 0 || strCompare(word, "deactivate", true) == 0) return std::nullopt;
    if (command(type, car, text, word)) return 1;
    if (std::optional<int> r = carPartCommand(type, car, text)) return r;
    return 0;
}
