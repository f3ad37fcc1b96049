// A car's effects in the scene: skid smoke and skid marks at its wheels, sparks where it scrapes,
// the skid and scrape sounds that go with them, and its lights.
#include "vehicles/car/car_effects.h"

#include "vehicles/car/car_instance.h"

#include "framework/handles/handle_ops.h"
#include "framework/script_api/engine_values.h"
#include "physics/instance/handle_ops_physics.h"
#include "framework/world/game_world.h"
#include "physics/body/rigid_body.h"
#include "physics/shape/physics_shape.h"
#include "physics/contact/joint.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "physics/shape/collision_geometry.h"
#include "render/scene/effects/particle_actions.h"
#include "render/scene/effects/particle_system.h"
#include "render/scene/effects/trail.h"
#include "render/scene/instances/render_instance.h"
#include "resources/resource_node.h"
#include "runtime/sound/voice.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

constexpr std::uint32_t kNodeRequest = 0xA0000001u;
constexpr std::uint32_t kHiddenFlag = 0x400000u;
constexpr std::uint32_t kSkidSoundFlags = 0x40000000u;
constexpr std::uint32_t kLoopingSound = 3u;
constexpr float kSlidingSpeed = 0.1f;  // m/s between the contact points below which a contact holds

// Null for an empty reference and for an instance of another type, so callers test the result and
// not the reference.
RenderInstance* renderInstanceOf(const ResourceRef& ref) {
    return ref.node() ? dynamic_cast<RenderInstance*>(ref.fetch(0x80000000u, 1.0f, 0.0f, 0.0f)) : nullptr;
}

// The first source "s0" of a running system moved to a point with a velocity. The definition's
// rates stay; the system's frequency scales them.
void feedSource(ParticleSystem* system, const Vector3& position, const Vector3& velocity, float v1, float v2) {
    // A system without an "s0" action, or whose "s0" is not a source, is left as it was. Assigning
    // the new domains frees those of the previous frame.
    ParticleAction* a = system ? system->findAction("s0") : nullptr;
    if (!a || a->typeId != kActionSource) return;
    auto* source = static_cast<SourceAction*>(a);
    source->position.p = std::make_unique<SphereDomain>(position, 0.0f, 0.0f);
    source->velocity.p = std::make_unique<SphereDomain>(velocity, v1, v2);
}

void setRate(ParticleSystem* system, float rate) { system->frequency = rate; }

int soundOwner(const CarInstance* car) { return static_cast<int>(car->ref.id()); }

Vector3 chassisPosition(const CarInstance* car) {
    const RigidBody* c = car->chassisBody();
    return c ? c->currentState().position : Vector3{0.0f, 0.0f, 0.0f};
}

// The velocity is the top body's while the position above is the chassis body's; each falls back
// to zero when its body is missing.
Vector3 chassisVelocity(const CarInstance* car) {
    const RigidBody* top = car->topBody();
    return top ? top->currentState().velocity : Vector3{0.0f, 0.0f, 0.0f};
}

void playAtChassis(const CarInstance* car, const ResourceRef& sound, float pitch, float volume, std::uint32_t flags) {
    const Vector3 at = chassisPosition(car), v = chassisVelocity(car);
    SfxRef::play(sound, pitch, volume, flags, &at, soundOwner(car), 0.0f, &v, nullptr);
}

// The world point of a contact on one side of its joint, and that body's velocity there.
bool contactOnSide(const Joint* j, int side, Vector3& at, Vector3& velocity) {
    const RigidBody* body = side == 0 ? j->first() : j->second();
    // On false neither output has been written, so the caller must supply its own values or give
    // up.
    if (!body) return false;
    const Vector3& p = side == 0 ? j->pointA : j->pointB;
    body->getPointVelocity(&p, velocity);
    body->localToWorld(&p, at);
    return true;
}

// How hard an established contact slides: the friction its load gives while its points move
// apart along the surface (N); 0 for a contact that holds or has only begun.
float slidingOf(const Joint* j) {
    if (!j || j->type != kElementContact) return 0.0f;
    Vector3 pa, va, pb, vb;
    if (!contactOnSide(j, 0, pa, va)) return 0.0f;
    // A joint without a second body touches something that does not move, so the car's point
    // velocity alone is the sliding.
    if (!contactOnSide(j, 1, pb, vb)) vb = Vector3{0.0f, 0.0f, 0.0f};
    Vector3 rel = vec::sub(va, vb);
    // Takes out the part along the normal, which must have unit length. With rel (3, 0, -1) and
    // normal (0, 0, 1) the dot product is -1 and (3, 0, 0) remains: a slide of 3 m/s.
    rel = vec::madd(rel, j->normal, -vec::dot(rel, j->normal));
    // The load counts by size, whatever its sign: friction 0.8 under a load of -5000 N gives 4000
    // N.
    return vec::length(rel) > kSlidingSpeed ? j->friction * std::fabs(j->load) : 0.0f;
}

void stopSparks(CarObstacle* o) {
    ParticleSystemRef::stop(o->sparks);
    o->sparks.release();
}

// Per frame, for a "pssk" emitter: it follows its contact, faster the longer and harder it slides.
void emitScrapeSparks(ParticleSystem* system, void* data, float now) {
    auto* o = static_cast<CarObstacle*>(data);
    const Joint* j = o ? o->joint.owner<Joint>() : nullptr;
    // The joint is gone or no side is known, so there is no point to follow: the emitter is shut
    // down from inside its own callback and the obstacle gives up its reference.
    if (!o || !j || o->side < 0) {
        setRate(system, 0.0f);
        system->stop();
        if (o) o->sparks.destroy();
        return;
    }
    Vector3 at, velocity;
    if (!contactOnSide(j, o->side, at, velocity)) return;
    feedSource(system, at, velocity, 3.0f, 0.0f);
    const float age = now - system->startTime;
    if (age > 0.0f) {
        // The rate grows with the emitter's age. At 4000 N it is 8 after two seconds and reaches
        // the cap of 10 after two and a half. A contact that holds yields 0, which pauses the
        // sparks without ending the emitter.
        const float rate = std::min(10.0f, age * slidingOf(j) * 0.001f);
        setRate(system, rate);
        // The stopped bit is cleared only for a positive rate, so an idle emitter is not woken.
        if (rate > 0.0f) system->state.layout &= ~kParticleStopped;
    }
}

const CollisionGeometry* surfaceOf(const WheelSuspension* e) { return e ? e->material.owner<CollisionGeometry>() : nullptr; }

float wheelSlip(const CarInstance* car, int i) { return car->wheelDrive[static_cast<std::size_t>(i)].tyre.combinedSlip; }

// Per frame, for a "psws" emitter: smoke from the contact, thrown by the tyre's slip.
void emitSkidSmoke(ParticleSystem* system, void* data, float) {
    auto* fx = static_cast<WheelEffects*>(data);
    CarInstance* car = fx ? fx->car : nullptr;
    RenderInstance* own = fx ? renderInstanceOf(fx->smoke) : nullptr;
    // The system must still be the one this wheel holds; one it has let go of gets no more data
    // from here.
    if (!car || !own || own->particleSystem() != system || fx->wheel >= car->wheelCount()) return;
    const CarWheel& w = car->wheel(fx->wheel);
    const WheelDrive& drive = car->wheelDrive[static_cast<std::size_t>(fx->wheel)];
    const WheelSuspension* e = w.element();
    const RigidBody* strut = e ? e->strutBody() : nullptr;
    const RigidBody* wheelBody = PhysicsRef::bodyOf(w.wheelBody);
    if (!strut) return;
    Vector3 at, velocity;
    strut->localToWorld(&e->contactPoint, at);
    strut->getPointVelocity(&e->contactPoint, velocity);
    const Vector3& cv = drive.tyre.contactVelocity;
    const float rim = -drive.tyre.omega * drive.tyre.radius;
    // A random share from 0 up to just below 1, which gives each frame's smoke a different upward
    // push.
    const float u = static_cast<float>(std::rand() & 0x7fff) / 32768.0f;
    // Sideways the smoke leaves at half the slip, reversed. Lengthwise the sum comes to (rim -
    // cv.z) / 2: omega 40 at radius 0.3 makes rim -12, and with cv.z -4 the result is -4.
    const Vector3 thrown{-0.5f * cv.x, -0.5f * cv.y + 2.0f * u, rim - (rim + cv.z) * 0.5f};
    // The thrown velocity is in the wheel's frame; the strut's rotation stands in when the wheel
    // has no body.
    const Matrix34& r = (wheelBody ? wheelBody : strut)->currentState().rotation;
    velocity = vec::add(velocity, vec::rotate(r, thrown));
    const Vector3& n = e->groundNormal;
    const float along = vec::dot(velocity, n);
    // Smoke must leave the ground at 0.1 or more along the normal. A velocity of -0.5 along it
    // gets 0.6 added, so it cannot go into the surface.
    if (along < 0.1f) velocity = vec::madd(velocity, n, 0.1f - along);
    const float s = wheelSlip(car, fx->wheel);
    // The rate stays at 1 up to a slip of 5.4 and rises from there; a slip of 10.4 gives 2.
    const float rate = (s - 0.4f) * 0.2f > 1.0f ? (s - 0.4f) * 0.2f : 1.0f;
    feedSource(system, at, velocity, 1.0f, 0.0f);
    setRate(system, rate);
    if (rate > 0.0f) system->state.layout &= ~kParticleStopped;
}

// Per frame, for a "smws" trail: a point under the tyre, darker the more it carries and slides.
void addSkidMark(Trail* trail, void* data, float) {
    auto* fx = static_cast<WheelEffects*>(data);
    CarInstance* car = fx ? fx->car : nullptr;
    RenderInstance* own = fx ? renderInstanceOf(fx->marks) : nullptr;
    if (!car || !own || own->trail() != trail || fx->wheel >= car->wheelCount()) return;
    const CarWheel& w = car->wheel(fx->wheel);
    const WheelSuspension* e = w.element();
    const CollisionGeometry* surface = surfaceOf(e);
    const RigidBody* strut = e ? e->strutBody() : nullptr;
    // A full trail is let go, and so is one whose surface or strut has gone. With the reference
    // empty, stepWheelEffects can begin a new trail while the wheel still skids. markDefinition
    // may keep its value, since it is compared only while a trail is held.
    if (trail->ring.count >= trail->ring.capacity || !surface || !strut) {
        RenderRef::lineStop(fx->marks);
        fx->marks.release();
        return;
    }
    const WheelDrive& drive = car->wheelDrive[static_cast<std::size_t>(fx->wheel)];
    Vector3 at;
    strut->localToWorld(&e->contactPoint, at);
    // Lifted 4 cm along the normal so that the mark lies clear of the ground it is drawn on.
    at = vec::madd(at, e->groundNormal, 0.04f);
    const float maxLoad = drive.record.values[11];
    // Without a positive full load to divide by, the mark counts as fully loaded.
    const float load = maxLoad > 0.0f ? std::min(1.0f, e->suspensionForce / maxLoad) : 1.0f;
    const float s = wheelSlip(car, fx->wheel);
    const float alphaByte = static_cast<float>(surface->skidMarkColor >> 24);
    // Half load, a slip of 10.4 and a surface alpha of 100 give 0.5 * 2 * 100 = 100; up to a slip
    // of 5.4 it would be 50. The cap at 255 keeps the value within the top byte of the colour.
    const long alpha = std::lround(std::min(255.0f, load * std::max(1.0f, (s - 0.4f) * 0.2f) * alphaByte));
    const std::uint32_t colour = (static_cast<std::uint32_t>(alpha) << 24) | (surface->skidMarkColor & 0xFFFFFFu);
    trail->addPoint(at, e->groundNormal, colour, fx->markWidth);
}

// Also called with no smoke held, as for a wheel in the air. Clearing the definition lets the next
// surface start afresh.
void stopSmoke(WheelEffects& fx) {
    ParticleSystemRef::stop(fx.smoke);
    fx.smoke.release();
    fx.smokeDefinition = 0;
}

void stopMarks(WheelEffects& fx) {
    RenderRef::lineStop(fx.marks);
    fx.marks.release();
    fx.markDefinition = 0;
}

}  // namespace

// Emitters and trails hold pointers to the obstacle and wheel records, so each is stopped before
// its record goes. The next link is read first because deleting a record takes it off the list.
// Removing the handles keeps scripts from reaching records that no longer exist.
CarEffects::~CarEffects() {
    ListLink* l = obstacles.first();
    while (l) {
        ListLink* next = l->next();
        stopSparks(static_cast<CarObstacle*>(l));
        delete static_cast<CarObstacle*>(l);
        l = next;
    }
    for (l = lights.first(); l;) {
        ListLink* next = l->next();
        delete static_cast<CarLight*>(l);
        l = next;
    }
    for (WheelEffects& fx : wheels) {
        stopSmoke(fx);
        stopMarks(fx);
        handles().remove(fx.handle);
    }
    for (CarSoundTable& t : soundTables) handles().remove(t.handle);
    for (ResourceRef& child : gaugeChildren) child.destroy();
}

// Call it once per contact: a joint listed twice would count twice in the scrape sum. If memory
// runs out the contact simply goes without sparks.
void addCarObstacle(CarInstance* car, Joint* joint, int side) {
    if (!car || !joint) return;
    auto* o = new (std::nothrow) CarObstacle;
    if (!o) return;
    o->car = car;
    // The link gives null once the joint has gone, which is how stepCarObstacles knows to drop the
    // record.
    o->joint.moveTo(joint);
    o->side = side;
    car->fx.obstacles.append(o);
}

// A missing node or failed allocation adds nothing. The car keeps only a reference to the node,
// and stepCarLights discards the light when that node disappears.
void addCarLight(CarInstance* car, const ResourceRef& node, std::uint32_t kind, float blinkPeriod, float onFrom,
                 float onUntil) {
    if (!car || !node.node()) return;
    auto* light = new (std::nothrow) CarLight;
    if (!light) return;
    light->node.set(node.node());
    light->kind = kind;
    light->blinkPeriod = blinkPeriod;
    light->onFrom = onFrom;
    light->onUntil = onUntil;
    car->fx.lights.append(light);
}

void stepCarObstacles(const CarType& type, CarInstance* car, float tau, float dt) {
    CarEffects& fx = car->fx;
    float sum = 0.0f;
    for (ListLink* l = fx.obstacles.first(); l;) {
        ListLink* next = l->next();
        auto* o = static_cast<CarObstacle*>(l);
        const Joint* j = o->joint.owner<Joint>();
        if (!j) {
            stopSparks(o);
            delete o;  // leaves the list
        } else if (const float sliding = slidingOf(j); sliding > 0.0f) {
            sum += sliding;
            // The emitter is made at the first slide and then kept while the joint lasts; its
            // callback sets the rate to 0 in between. If no ground is found, the next sliding
            // frame tries again.
            if (!o->sparks.node()) {
                ResourceRef ground;
                if (GameRef::getGround(car->ref, &ground))
                    ParticleSystemRef::init(o->sparks, ground, sharedCarResources().animateParticles,
                                            reinterpret_cast<void*>(emitScrapeSparks), o, "pssk", tau * dt);
            } else {
                o->sparks.fetch(kNodeRequest, 1.0f, 0.0f, 0.0f);
            }
        }
        l = next;
    }
    fx.scrapeSum = sum;
    // The volume follows the summed friction, 5000 N giving 0.5, and the pitch is the time scale,
    // so slow motion lowers the sound.
    if (sum > 0.0f && type.scrapeSound.node() && VoiceManager::isAudible(chassisPosition(car)) == 0)
        playAtChassis(car, type.scrapeSound, tau, sum * 0.0001f, kLoopingSound);
}

void stepWheelEffects(CarInstance* car, float tau, float dt) {
    CarEffects& fx = car->fx;
    int onGround = 0, skidding = 0;
    float skidSum = 0.0f;
    const ResourceRef* skidSound = nullptr;  // the first skidding surface's
    for (int i = 0; i < car->wheelCount() && i < kCarWheels; ++i) {
        WheelEffects& w = fx.wheels[i];
        // Set before an emitter or trail can be made, because their callbacks find the car and
        // wheel through this record.
        w.car = car;
        w.wheel = i;
        const WheelSuspension* e = car->wheel(i).element();
        const CollisionGeometry* surface = surfaceOf(e);
        // A wheel that carries nothing, or stands on no known surface, ends its effects at once.
        if (!e || e->suspensionForce <= 0.0f || !surface) {
            stopSmoke(w);
            stopMarks(w);
            continue;
        }
        ++onGround;
        const float s = wheelSlip(car, i);
        // There are two thresholds: the sound starts above a slip of 0.05, smoke and marks above
        // 0.4. A slip of 0.2 adds 0.15 to the sound's sum, but m is -0.2 and the visible effects
        // stop.
        const float m = std::min(1.0f, s - 0.4f);
        if (s > 0.05f) {
            ++skidding;
            skidSum += s - 0.05f;
            if (!skidSound && surface->skidSound.node()) skidSound = &surface->skidSound;
        }
        if (s <= 0.05f || m <= 0.0f) {
            stopSmoke(w);
            stopMarks(w);
            continue;
        }
        ResourceRef ground;
        const bool hasGround = GameRef::getGround(car->ref, &ground) != 0;
        if (surface->skidParticles.node()) {
            // A change of surface ends the old smoke here, so the test below can start the new
            // kind in the same frame. The marks do likewise.
            if (w.smoke.node() && w.smokeDefinition != surface->skidParticles.id()) stopSmoke(w);
            // The emitter keeps the address of w, which holds because CarEffects cannot be copied
            // and its wheels are a plain array.
            if (!w.smoke.node() && hasGround &&
                ParticleSystemRef::init(w.smoke, ground, surface->skidParticles, reinterpret_cast<void*>(emitSkidSmoke),
                                        &w, "psws", tau * dt))
                w.smokeDefinition = surface->skidParticles.id();
        }
        if (surface->skidMarks.node()) {
            if (w.marks.node() && w.markDefinition != surface->skidMarks.id()) stopMarks(w);
            if (!w.marks.node() && hasGround &&
                RenderRef::lineCreate(w.marks, ground, surface->skidMarks, reinterpret_cast<void*>(addSkidMark), &w, "smws"))
                w.markDefinition = surface->skidMarks.id();
        } else {
            // This surface takes no marks, so a trail begun on the previous one ends here.
            stopMarks(w);
        }
    }
    const Drivetrain* d = car->drivetrain;
    if (onGround > 0 && skidding > 0 && tau > 0.0f && d) {
        // Capped at 1 so that a long frame lands on the average and does not overshoot. At 0.02 s
        // the factor is 0.2: from 0 towards 1 the value goes 0.2, then 0.36.
        const float f = std::min(1.0f, 10.0f * dt);
        fx.smoothedSkid += f * (skidSum / static_cast<float>(skidding) - fx.smoothedSkid);
        const float volume = std::min(2.0f, fx.smoothedSkid * d->skidValues[3]);
        // A zero reference becomes 1, since the pitch is divided by it.
        const float reference = d->skidValues[0] != 0.0f ? d->skidValues[0] : 1.0f;
        // Before scaling, the pitch runs from 0.9 up to 1.1, reached at a smoothed slip of 20.
        const float pitch = std::min(1.1f, 0.9f + 0.01f * fx.smoothedSkid) * tau / reference;
        if (skidSound) playAtChassis(car, *skidSound, pitch, volume, kSkidSoundFlags | kLoopingSound);
    }
}

void stepCarLights(CarInstance* car, float dt) {
    CarEffects& fx = car->fx;
    CarDriveState& s = car->drive;
    const int day = engineValues().timeOfDay;
    // The night bit is clear from 21600 to 75599, which as seconds of a day is 06:00 up to 21:00.
    // It is settled before the branches below because both read it.
    if (day > 21599 && day < 75600)
        s.flags &= ~kCarNightLights;
    else
        s.flags |= kCarNightLights;
    const float f = std::min(1.0f, 20.0f * dt);
    const Drivetrain* d = car->drivetrain;
    if (car->trafficAgent) {
        // Its agent keeps the indicators; its lights go by the time of day alone.
        fx.brakeLight = fx.reverseLight = 0.0f;
        fx.headLight = (s.flags & kCarNightLights) ? 1.0f : 0.0f;
    } else {
        // The indicators are worked out anew each frame: outside cruise both stay off, and within
        // it the steering must pass 0.3 to either side.
        s.flags &= ~(kCarIndicatorLeft | kCarIndicatorRight);
        if (s.flags & kCarCruise) {
            if (s.steerInput > 0.3f) s.flags |= kCarIndicatorLeft;
            if (s.steerInput < -0.3f) s.flags |= kCarIndicatorRight;
        }
        const float idle = d ? d->idleSpeed : 0.0f;
        // Below half the idle speed the engine counts as off and all three levels fade, the brake
        // light too. With an idle speed of 80 that is at 40 or less; without a drivetrain, only at
        // exactly 0.
        if (std::fabs(s.engineSpeed) <= 0.5f * idle) {
            for (float* level : {&fx.brakeLight, &fx.reverseLight, &fx.headLight}) *level -= *level * f;
        } else {
            const auto toward = [f](float& level, float target) { level += (target - level) * f; };
            toward(fx.reverseLight, s.gear == Drivetrain::kReverseGear ? 1.0f : 0.0f);
            toward(fx.brakeLight, s.brake > 0.01f ? 1.0f : 0.0f);
            toward(fx.headLight, (s.flags & kCarNightLights) ? 1.0f : 0.0f);
        }
    }

    // The range is checked before hornState indexes the sounds, so a negative state means no horn.
    const bool horn = d && s.hornState >= 0 && s.hornState < Drivetrain::kHorns && d->hornSounds[s.hornState].node();
    for (ListLink* l = fx.lights.first(); l;) {
        ListLink* next = l->next();
        auto* light = static_cast<CarLight*>(l);
        const std::uint32_t k = light->kind;
        // The node has gone, so its light goes too; next was read beforehand because the deletion
        // unlinks it.
        if (!light->node.node()) {
            delete light;
            l = next;
            continue;
        }
        bool shown = false;
        // Bit 0x80 overrides the others: such a light stays hidden, even if inverted.
        if (!(k & 0x80)) {
            float level = 0.0f;
            if ((k & 1) && fx.brakeLight > 0.0f) level = fx.brakeLight;
            // A lamp with several uses shows the strongest: kind 3 with brake at 0.2 and reverse
            // at 0.9 gives 0.9.
            if (k & 2) level = std::max(level, fx.reverseLight);
            if (k & 4) level = std::max(level, fx.headLight);
            if (((k & 8) && horn) || ((k & 0x10) && (s.flags & kCarIndicatorLeft)) ||
                ((k & 0x20) && (s.flags & kCarIndicatorRight))) {
                float t = physicsWorld().time;
                // With a period of 1 s and a window from 0 to 0.5, time 12.3 becomes 0.3 and is
                // lit, 12.7 becomes 0.7 and is dark. With period 0 the window is compared with the
                // world time itself.
                if (light->blinkPeriod != 0.0f) t = std::fmod(t, light->blinkPeriod);
                level = std::max(level, light->onFrom <= t && t <= light->onUntil ? 1.0f : 0.0f);
            }
            // Inverted after all sources are combined, so the lamp goes dark as soon as one of
            // them is full.
            if (k & 0x40) level = 1.0f - level;
            // Fading levels approach 0 without quite reaching it, so the node is hidden from 0.05
            // down.
            shown = level > 0.05f;
        }
        if (shown)
            light->node.clearFlags(kHiddenFlag);
        else
            light->node.setFlags(kHiddenFlag);
        l = next;
    }
}
