/*
 * Runs a player driven by the AI: each control step reads the driven car into a BotCarState,
 * refreshes the sensed obstacles, lets the mode's step work out the axes, then moves the sensor
 * and draws the overlay. Text events choose the mode the following steps run, contact events start
 * a recovery, and collision events maintain the avoidance records. The brain reaches the world
 * through a link object that the bot record owns and the driver points to without owning. The
 * resulting axes are read back through getInfo.
 */
#include "world/ai/bot_type.h"

#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/body/rigid_body.h"
#include "physics/contact/joint.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/physics_world.h"
#include "physics/shape/physics_shape.h"
#include "runtime/core/format.h"
#include "runtime/core/memory.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"
#include "runtime/files/vfs.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "world/routes/route_finder.h"
#include "world/traffic/traffic_cars.h"
#include "world/traffic/traffic_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

namespace {

constexpr int kWordSize = 32;
constexpr int kInfoKind = 7;
constexpr int kKindCarObject = 5;
// 60 / (2 pi): 100 rad/s is about 955 rpm.
constexpr float kRadPerSecToRpm = 9.549296f;
constexpr float kLightBody = 0.01f;  // 1/kg: lighter bodies neither stop a car nor steer it
constexpr int kQueryCarAgent = 56;
constexpr int kQueryCarVariant = 60;

void sendText(const ResourceRef& target, const char* text) {
    if (target.node()) gameWorld().sendEvent(target, ResourceRef(), kEventText, EventParam::ofText(text), nullptr);
}

// Null when nothing is controlled, the index is out of range or the slot's node is gone, so
// callers test the pointer alone. It points into the controlled array and is good only until that
// array changes.
const ResourceRef* currentCar(const BotInstance* b) {
    if (b->controlledCount <= 0 || b->currentIndex < 0 || b->currentIndex >= b->controlledCount) return nullptr;
    const ResourceRef& r = b->controlled[b->currentIndex];
    return r.node() ? &r : nullptr;
}

// The argument's tag is checked before the cast, so a script variable is never written to as if it
// were an engine structure.
template <class T> T* engineRecord(void* out) {
    return out && queryArgumentOf(out) == QueryArgument::Engine ? static_cast<T*>(out) : nullptr;
}

// Scripts pass the axis as a plain integer, engine code inside a DriverAxisQuery. Anything else
// gives 0, which the button query rejects.
std::int32_t axisArgument(void* out) {
    if (!out) return 0;
    if (queryArgumentOf(out) == QueryArgument::ScriptInt) return *static_cast<const std::int32_t*>(out);
    if (queryArgumentOf(out) == QueryArgument::Engine) return static_cast<const DriverAxisQuery*>(out)->axis;
    return 0;
}

// A vector without horizontal length comes back unchanged, which avoids dividing by zero: a
// standing car gets a zero direction. (3, 0, 4) becomes (0.6, 0, 0.8).
Vector3 horizontal(const Vector3& v) {
    const float l = std::sqrt(v.x * v.x + v.z * v.z);
    return l > 0.0f ? Vector3{v.x / l, 0.0f, v.z / l} : v;
}

// Prefers the physics body's position and falls back on the game object's, so it also works for
// objects that have no car record.
bool carPosition(const ResourceRef& object, Vector3* out) {
    const CarInstance* car = carOf(object);
    const RigidBody* top = car ? car->topBody() : nullptr;
    if (top) {
        *out = top->currentState().position;
        return true;
    }
    return object.node() && GameRef::getPos(object, out);
}

// Has no fallback: without a car body it returns false and leaves the outputs untouched. The
// forward output is optional.
bool carMotion(const ResourceRef& object, Vector3* position, Vector3* velocity, Vector3* forward) {
    const CarInstance* car = carOf(object);
    const RigidBody* top = car ? car->topBody() : nullptr;
    if (!top) return false;
    const BodyState& st = top->currentState();
    *position = st.position;
    *velocity = st.velocity;
    if (forward) {
        Vector3 back{0.0f, 0.0f, 0.0f};
        // The body's third axis points backwards, so its negative is the car's forward direction.
        st.rotation.getColumn(2, back);
        *forward = Vector3{-back.x, -back.y, -back.z};
    }
    return true;
}

}  // namespace

// What the AI asks of the world, for one bot.
class BotInstanceLink : public BotCarLink {
public:
    explicit BotInstanceLink(BotInstance* bot) : bot_(bot) {}
    // Null until createInstance() fills it in; the methods that need the type test it first.
    BotType* type_ = nullptr;

    void sendCar(const char* text) override {
        if (const ResourceRef* car = currentCar(bot_)) sendText(*car, text);
    }
    void sendSelf(const char* text) override {
        if (type_) type_->tell(bot_, text);
    }
    // Gives 0 for no car or no driven wheel, 1 for all wheels driven, 2 when the driven wheels are
    // exactly the steered ones, 3 when no driven wheel steers and 4 for a mix. All-wheel drive is
    // tested first: four driven wheels with two steered would otherwise end up as 4.
    std::int32_t wheelDriveType() override {
        const ResourceRef* ref = currentCar(bot_);
        const CarInstance* car = ref ? carOf(*ref) : nullptr;
        if (!car || !car->wheelDrive) return 0;
        int driven = 0, steered = 0, drivenSteered = 0;
        for (int i = 0; i < car->wheelCount(); ++i) {
            const WheelDrive& w = car->wheelDrive[static_cast<std::size_t>(i)];
            const bool d = w.driveValue > 0.0f, s = w.steerShare != 0.0f;
            driven += d;
            steered += s;
            drivenSteered += d && s;
        }
        if (driven == 0) return 0;
        if (driven == car->wheelCount()) return 1;
        if (drivenSteered == driven && driven == steered) return 2;
        if (drivenSteered == 0) return 3;
        return 4;
    }
    void debugMessage(const char*) override {}
    float now() override { return physicsWorld().time; }
    // A target that is not a car still gives its position, with zero velocity. False means there
    // is no target or no position.
    bool followedState(Vector3* position, Vector3* velocity) override {
        if (!bot_->followTarget.node()) return false;
        if (carMotion(bot_->followTarget, position, velocity, nullptr)) return true;
        *velocity = Vector3{0.0f, 0.0f, 0.0f};
        return GameRef::getPos(bot_->followTarget, position) != 0;
    }
    // Unlike followedState(), this succeeds only for a rival with a car body, since position,
    // velocity and direction all come from it.
    bool rivalState(Vector3* position, Vector3* velocity, Vector3* forward) override {
        return bot_->rival.node() && carMotion(bot_->rival, position, velocity, forward);
    }
    bool carInTraffic() override {
        const ResourceRef* car = currentCar(bot_);
        return car && gameWorld().getInfo(*car, kQueryCarAgent, nullptr) != 0;
    }
    bool joinTraffic(Vector3* q, const Vector3& forward, const Vector3& velocity) override {
        const ResourceRef* car = currentCar(bot_);
        TrafficManager* tm = currentTrafficManager();
        if (!car || !tm) return false;
        const std::int32_t variant = gameWorld().getInfo(*car, kQueryCarVariant, nullptr);
        // The :: is needed because this method's own name hides the free function. If no agent is
        // given, nothing below happens and the car stays with the bot.
        TrafficAgent* agent = ::joinTraffic(*tm, q, forward, velocity, now(), *car, ResourceRef(), variant, 1.0f, 2.0f, 3.0f, 1.0f);
        if (!agent) return false;
        trafficCars().tellAgent(*car, agent);
        tm->unregisterObstacle(*car);
        if (bot_->brain.leaveOnJoin) {
            // Destruction is queued, not done on the spot, because this call comes through the
            // link the bot itself owns.
            gameWorld().queueDestroy(bot_->ref);
        } else {
            char text[96];
            formatText(text, "ai_info_entertraffic 0x%x 0x%x 0x%x", static_cast<std::uint32_t>(agent->handle()), car->id(),
                       bot_->ref.id());
            sendText(*car, text);
        }
        return true;
    }
    void ensureSensor() override {
        if (type_) type_->makeSensor(bot_);
    }
    void leftForTraffic() override {
        if (type_) type_->dropSensor(bot_);
    }

private:
    BotInstance* bot_;
};

// The driver gets a plain pointer while the record owns the link, so the link lives exactly as
// long as the record.
BotInstance::BotInstance() : link(std::make_unique<BotInstanceLink>(this)) { brain.driver.link = link.get(); }

BotInstance::~BotInstance() {
    // Members go in reverse order, so the link is destroyed before the brain; clearing the pointer
    // first keeps the driver from holding a dead one.
    brain.driver.link = nullptr;
    followTarget.release();
    rival.release();
}

// Level 0 gives 0.25, 0.5 gives 0.5 and 1 gives 0.75; values outside 0..1 are clamped first.
float botLevel(float level) { return 0.25f + 0.5f * std::clamp(level, 0.0f, 1.0f); }

Gametype* BotType::create(const char*, GameType*) { return new (std::nothrow) BotType; }

InstanceData* BotType::createInstance(const ResourceRef& owner, const char* params) {
    // The first instance loads the type; the count goes up only once the record has been
    // allocated, matching the decrement in destroyInstance().
    if (loadCount == 0) load();
    auto* b = new (std::nothrow) BotInstance;
    if (!b) return nullptr;
    ++instanceCount;
    b->flags = 1;
    b->ref.set(owner.node());
    b->link->type_ = this;
    std::int32_t leave = 0;
    float level = 0.5f;
    // The defaults stand for whatever the text leaves out: "1" means leave on joining, with the
    // level still 0.5.
    scanText(params ? params : "", "%d,%f", &leave, &level);
    b->brain.leaveOnJoin = leave != 0;
    b->brain.driver.aiLevel = botLevel(level);
    b->damageMultiplier = 0.0f;
    b->cameraDistance = 3.0f;
    formatText(b->name, "BOT%d", 0);
    if (!bindPackResource(b->font, "frontend.rpk", 35, U_TROBJECT)) bindPackResource(b->font, "system.rpk", 232, U_TROBJECT);
    // Only text events at first; botCommand() adds contact events with a car, and makeSensor()
    // adds the collision kinds.
    if (GameInstancePayload* payload = payloadOf(b, kUseLoadNow | kUseNoUpdate)) payload->eventMask = kEventText;
    return b;
}

int BotType::destroyInstance(InstanceData* record, int) {
    auto* b = static_cast<BotInstance*>(record);
    if (!b) return 1;
    if (b->camera.node()) gameWorld().queueDestroy(b->camera);
    for (ResourceRef& t : b->debugTexts) {
        if (t.node()) t.destroy();
        t.release();
    }
    // Notifications name the bot's ref, so they and the sensor's are removed while the record
    // still exists, before the delete below.
    for (int i = 0; i < b->controlledCount; ++i) GameRef::remNotification(b->controlled[i], b->ref, kEventContact);
    dropSensor(b);
    BotAI::resetMode(b->brain);
    delete b;
    --instanceCount;
    return 1;
}

BotInstance* BotType::of(const ResourceRef& object) {
    ResourceNode* node = object.node();
    if (!node || node->type != U_IGAME) return nullptr;
    auto* payload = dynamic_cast<GameInstancePayload*>(node->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f));
    if (!payload || !payload->nativeInstance) return nullptr;
    GameTypePayload* type = gameTypePayloadOf(payload->gameType.node(), kUseLoadNow);
    // The cast of the type's native object is the proof that this instance is a BotInstance;
    // without it the static_cast below would have no ground.
    if (!type || !dynamic_cast<BotType*>(type->nativeType)) return nullptr;
    return static_cast<BotInstance*>(payload->nativeInstance);
}

bool BotType::readCar(BotInstance* b, float dt, BotCarState* out) {
    const ResourceRef* ref = currentCar(b);
    CarInstance* car = ref ? carOf(*ref) : nullptr;
    const RigidBody* top = car ? car->topBody() : nullptr;
    if (!top) return false;
    BotCarState& s = *out;
    const BodyState& st = top->currentState();
    s.position = st.position;
    Vector3 back{0.0f, 0.0f, 0.0f};
    st.rotation.getColumn(2, back);
    // Forward and velocity direction are flattened to the horizontal plane and normalised, while
    // the speed below keeps its vertical part.
    s.forward = horizontal(Vector3{-back.x, 0.0f, -back.z});
    s.velocityDir = horizontal(Vector3{st.velocity.x, 0.0f, st.velocity.z});
    s.speed = std::sqrt(st.velocity.x * st.velocity.x + st.velocity.y * st.velocity.y + st.velocity.z * st.velocity.z);
    s.angularVelocity = st.angularVelocity;
    s.orientation.fromMatrix(st.rotation);
    s.gear = car->drive.gear;
    s.wheelCount = std::min(car->wheelCount(), 4);
    float front = 0.0f, rear = 0.0f;
    for (int i = 0; i < car->wheelCount(); ++i) {
        const WheelDrive& w = car->wheelDrive[static_cast<std::size_t>(i)];
        // Forward is -z, so the front axle has the smallest z and the rear the largest, both
        // seeded from wheel 0. Wheels at -1.3 and 1.4 give a wheelbase of 2.7. Wheels past the
        // fourth count here but get no wheel state.
        front = i == 0 ? w.position.z : std::min(front, w.position.z);
        rear = i == 0 ? w.position.z : std::max(rear, w.position.z);
        if (i >= 4) continue;
        BotWheelState& o = s.wheels[i];
        const WheelSuspension* e = car->wheel(i).element();
        o.spin = w.tyre.omega;
        // A wheel with no ground body under it carries no load, and so no grip below, whatever its
        // suspension force says.
        o.load = e && e->groundBody() ? e->suspensionForce : 0.0f;
        const float factor = b->brain.driver.wheelGripFactors[i];
        // The tyre's friction divided by the driver's factor for that wheel: 0.8 over 0.5 gives
        // 1.6. The test for a zero factor guards the division.
        o.grip = o.load > 0.0f && factor != 0.0f ? w.tyre.wornFriction / factor : 0.0f;
        o.contactVelocity = w.tyre.contactVelocity;
    }
    s.wheelbase = car->wheelCount() > 0 ? rear - front : 2.0f;
    s.dt = dt;
    s.shiftLever = b->brain.driver.netControls[kAxisGearLever];
    s.rpm = car->drive.engineSpeed * kRadPerSecToRpm;
    s.maxRpm = car->drivetrain ? car->drivetrain->maxRpm : 7000.0f;
    // The share of the tank left, so 2 of 8 is 0.25. It is 0 without a tank, which guards the
    // division, or without any consumption.
    s.nitroFill = car->drivetrain && car->drivetrain->nitroTank > 0.0f && car->drivetrain->nitroConsumption > 0.0f
                      ? car->drive.nitroLeft / car->drivetrain->nitroTank
                      : 0.0f;
    BotDriver& d = b->brain.driver;
    // Below 1 rad/s the engine counts as stopped and above idle speed as running. In between the
    // last answer stands, so a cranking engine is not yet running and one dipping under idle is
    // not yet stalled.
    if (car->drive.engineSpeed < 1.0f) d.engineRunning = 0;
    else if (car->drivetrain && car->drive.engineSpeed > car->drivetrain->idleSpeed) d.engineRunning = 1;
    return true;
}

void BotType::control(InstanceData* record, float dt) {
    auto* b = static_cast<BotInstance*>(record);
    // A suspended bot skips the whole step, the player's part included: the sensor is not moved
    // and the mode's step does not run.
    if (!b || b->brain.driver.aiMode == kModeSuspend) return;
    PlayerType::control(record, dt);
    BotCarState state;
    if (!readCar(b, dt, &state)) {
        drawOverlay(b, nullptr);
        return;
    }
    // The order matters: modeStep() takes the obstacle list, so it is refreshed first, and
    // placeSensor() reads the steering axis, so it follows the step and uses the new value.
    refreshSensed(b);
    BotAI::modeStep(b->brain, state, currentTrafficManager(), b->sensed, [] { return std::rand(); });
    placeSensor(b, state);
    drawOverlay(b, &state);
}

void BotType::contact(BotInstance* b, const EventParam& param) {
    const auto* j = static_cast<const Joint*>(param.record(kEventRecordJoint));
    const ResourceRef* ref = currentCar(b);
    const CarInstance* car = ref ? carOf(*ref) : nullptr;
    if (!j || !car || !car->topBody()) return;
    RigidBody* a = j->first();
    RigidBody* o = j->second();
    Vector3 point = j->pointA;
    // The car may be either body of the joint. The contact point has to come from the same side as
    // the car, so it changes along with the swap; if neither body belongs to the car, the event is
    // dropped.
    if (!a || a->attachmentRoot() != car->topBody()) {
        point = j->pointB;
        std::swap(a, o);
        if (!a || a->attachmentRoot() != car->topBody()) return;
    }
    // The struck body may be a part attached to the car, so the point is carried up to the root
    // before its signs are read as front or back and left or right.
    a->carryUp(point);
    RigidBody* other = o ? o->attachmentRoot() : nullptr;
    const PhysicsShape* shape = other ? other->getShape() : nullptr;
    // Anything of 100 kg or less is passed over. A missing body or shape does not return here and
    // counts as an obstacle.
    if (shape && shape->inverseMass >= kLightBody) return;
    if (point.z >= 0.0f) return;  // behind the front axle's side: nothing to back away from
    std::int32_t& r = b->brain.driver.recoveryState;
    // States 4 to 6 are left to run on. Otherwise the side of the hit decides: a point at x 0.4, z
    // -2 sets 3, and one at x -0.4 sets 1.
    if (r < 4 || r > 6) r = point.x >= 0.0f ? 3 : 1;
}

// The code may carry other bits, so it is masked down to its kind first. Every path returns 1,
// handled or not.
int BotType::handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) {
    auto* b = static_cast<BotInstance*>(record);
    if (!b) return 1;
    const int kind = code & static_cast<int>(kEventKindMask);
    if (kind == kEventText && param.text()) botCommand(b, param.text());
    else if (kind == kEventContact) contact(b, param);
    else if (kind == kEventCollisionBegins || kind == kEventCollisionEnds) sensed(b, kind, param);
    (void)sender;
    return 1;
}

void BotType::botCommand(BotInstance* b, const char* text) {
    char word[kWordSize] = "";
    scanText(text, "%s", word);
    auto is = [&](const char* name) { return strCompare(word, name, true) == 0; };
    BotBrain& brain = b->brain;
    BotDriver& d = brain.driver;
    // The mode is written after the reset, so it stands whatever the reset leaves there.
    auto stopAll = [&](int mode) {
        BotAI::resetMode(brain);
        dropSensor(b);
        d.aiMode = mode;
    };
    std::int32_t n = 0;
    // Reads a number after the command word; it stays 0 when there is none. Only "lost" uses it,
    // as an object id.
    scanText(text, "%*s %d", &n);
    const auto id = static_cast<std::uint32_t>(n);

    // Swallowed here so that it does not reach the player's command(): a bot takes its axes from
    // the AI, not from a device.
    if (is("device")) {
    } else if (is("control")) {
        const int before = b->controlledCount;
        command(b, text);
        // The player's command() does the adding, so a larger count shows that it took the object,
        // which then sits at the old count's index. Contact events are wanted from cars only.
        if (b->controlledCount > before && gameWorld().getInfo(b->controlled[before], kInfoKind, nullptr) == kKindCarObject) {
            GameRef::addNotification(b->controlled[before], b->ref, kEventContact, kEventContact, EventParam(), nullptr);
            GameRef::setEventMask(b->ref, kEventContact);
        }
    } else if (is("lost")) {
        for (int i = 0; i < b->controlledCount; ++i) {
            if (b->controlled[i].id() != id) continue;
            GameRef::remNotification(b->controlled[i], b->ref, kEventContact);
            GameRef::clearEventMask(b->ref, kEventContact);
            const int last = b->controlledCount - 1;
            // The last entry fills the gap, so the order is not kept: losing A from A, B, C leaves
            // C, B.
            b->controlled[i].set(b->controlled[last].node());
            b->controlled[last].release();
            b->controlledCount = last;
            break;
        }
    } else if (is("AI_suspend")) {
        stopAll(kModeSuspend);
    } else if (is("AI_stop")) {
        stopAll(kModeStop);
        // Full brake, set after the reset so that it stands. Unlike a suspended bot, a stopped one
        // goes on running its control step.
        d.axis(kAxisBrake) = 127.0f;
    } else if (is("AI_NightRace")) {
        // The default is written before the scan, which leaves it alone when no number follows.
        // This command changes the night value and level but not the mode.
        d.nightValue = 100.0f;
        scanText(text, "%*s %f", &d.nightValue);
        d.aiLevel = 0.5f;
    } else if (is("AI_race")) {
        Vector3 point{0.0f, 0.0f, 0.0f};
        std::int32_t rival = 0;
        scanText(text, "%*s %f,%f,%f %d", &point.x, &point.y, &point.z, &rival);
        Vector3 at{0.0f, 0.0f, 0.0f};
        const ResourceRef* car = currentCar(b);
        // startRace() gets a null position when the car's place cannot be read, rather than the
        // zero vector.
        const bool known = car && carPosition(*car, &at);
        b->rival.release();
        if (rival) b->rival.bindTyped(static_cast<std::uint32_t>(rival), U_IGAME);
        // The last argument reports whether a rival was really bound, not whether an id was given.
        BotAI::startRace(brain, currentTrafficManager(), known ? &at : nullptr, point, b->rival.node() != nullptr);
    } else if (is("AI_BeginRace")) {
        float value = 1.0f;
        scanText(text, "%*s %f", &value);
        BotAI::resetMode(brain);
        brain.launchRevChance = std::clamp(value, 0.0f, 1.0f);
        d.aiMode = kModeBeginRace;
    } else if (is("AI_spline")) {
        float width = 0.0f;
        char file[256] = "";
        std::int32_t rival = 0;
        scanText(text, "%*s %f %s %d", &width, file, &rival);
        void* buffer = nullptr;
        const int size = file[0] ? Vfs::loadFile(file, &buffer) : -1;
        std::string contents;
        // The loaded file comes as a buffer and a size, while loadSpline() takes plain text; the
        // string copy adds the closing zero and lets the buffer be freed at once. No name, a
        // failed load or an empty file passes null.
        if (size > 0 && buffer) contents.assign(static_cast<const char*>(buffer), static_cast<std::size_t>(size));
        if (buffer) memFree(buffer);
        b->rival.release();
        if (rival) b->rival.bindTyped(static_cast<std::uint32_t>(rival), U_IGAME);
        BotAI::loadSpline(brain, width, size > 0 ? contents.c_str() : nullptr, b->rival.node() != nullptr);
    } else if (is("AI_follow")) {
        Vector3 offset{0.0f, 0.0f, 0.0f};
        std::int32_t target = 0;
        scanText(text, "%*s %f,%f,%f %d", &offset.x, &offset.y, &offset.z, &target);
        BotAI::resetMode(brain);
        b->followOffset = offset;
        b->followTarget.release();
        if (target) b->followTarget.bindTyped(static_cast<std::uint32_t>(target), U_IGAME);
        // Follow mode is set even when no target was bound; following then stays false and the
        // last line of this method drops the handle.
        brain.following = b->followTarget.node() != nullptr;
        d.aiMode = kModeFollow;
    } else if (is("AI_GoToTraffic")) {
        BotAI::resetMode(brain);
        d.aiMode = kModeTraffic;
        // The budget is a counter reached through BotAI, not through this bot; the slow variant
        // below does not draw on it.
        --BotAI::trafficBotBudget();
    } else if (is("AI_GoToTrafficSlow")) {
        BotAI::resetMode(brain);
        d.aiMode = kModeTrafficSlow;
    } else if (is("AI_GoToTarget")) {
        Vector3 target{0.0f, 0.0f, 0.0f}, dir{0.0f, 0.0f, 0.0f};
        scanText(text, "%*s %f,%f,%f %f,%f,%f", &target.x, &target.y, &target.z, &dir.x, &dir.y, &dir.z);
        BotAI::resetMode(brain);
        d.aiMode = kModeTarget;
        // Written after the reset. Only x and z are used, as the plan is horizontal; the heights
        // in the text are read and dropped.
        brain.targetX = target.x;
        brain.targetZ = target.z;
        brain.plannedDirX = dir.x;
        brain.plannedDirZ = dir.z;
    } else if (is("AI_level")) {
        // The inverse of botLevel(), so a command without a number changes nothing: 0.6 becomes
        // 0.7 and goes back to 0.6.
        float level = (d.aiLevel - 0.25f) / 0.5f;
        scanText(text, "%*s %f", &level);
        d.aiLevel = botLevel(level);
    } else if (is("AI_smooth")) {
        scanText(text, "%*s %f", &brain.smoothing);
    } else if (is("AI_horn")) {
        std::int32_t on = 0;
        scanText(text, "%*s %d", &on);
        d.axis(kAxisHorn) = on ? 127.0f : 0.0f;
    } else if (is("AI_params")) {
        float decel = brain.paramDecel, grip = brain.paramGrip;
        scanText(text, "%*s %f %f", &decel, &grip);
        // The brain's parameters and the driver's working values are set together, so the change
        // applies without a mode change. Numbers left out keep the brain's present ones.
        brain.paramDecel = d.brakingDecel = decel;
        brain.paramGrip = d.gripShare = grip;
    } else {
        command(b, text);
    }
    // Runs after every command, so whichever branch left following false also lets go of the
    // target.
    if (!brain.following) b->followTarget.release();
}

int BotType::getInfo(InstanceData* record, int code, void* out) {
    auto* b = static_cast<BotInstance*>(record);
    // These two answers do not depend on the bot, so they come before the null test.
    switch (code) {
    case kWantsControl:
        return 1;
    case kWantsAnimate:
        return 0;
    default:
        break;
    }
    if (!b) return 0;
    switch (code) {
    case kInfoPlayerTeam:
        return b->team;
    case kInfoDriverButton: {
        const std::int32_t axis = axisArgument(out);
        if (axis < 1 || axis >= kAxisCount) return 0;
        // The raw axis value, cut to a whole number: 63.5 gives 63. Axis 0 and numbers from
        // kAxisCount up give 0.
        return static_cast<int>(b->brain.driver.netControls[axis]);
    }
    case kInfoPlayerOsd:
        if (auto* ref = engineRecord<ResourceRef>(out)) ref->set(b->osdObject.node());
        return static_cast<int>(b->osdObject.node() ? b->osdObject.id() : 0);
    case kInfoBotMode:
        return b->brain.driver.aiMode;
    case kInfoDriverAxis: {
        auto* q = engineRecord<DriverAxisQuery>(out);
        if (!q) return 0;
        // Scales to a share of full travel: 127 gives 1 and -63.5 gives -0.5. An unknown axis
        // reads 0, while axis 0 leaves the caller's value as it was; both still return 1.
        if (q->axis != 0) q->value = q->axis >= 1 && q->axis < kAxisCount ? b->brain.driver.netControls[q->axis] / 127.0f : 0.0f;
        return 1;
    }
    default:
        return 0;
    }
}

// Removing the type means registering a null factory under the same name.
void registerBotType(bool install) { setGametypeFactory("bot", install ? BotType::create : nullptr); }
