/*
 * Runs the ground of a world: a static physics shape with its surfaces, its picture, and the
 * traffic and pedestrians that move on it. createInstance builds these from a parameter text, and
 * a traffic network that loads puts the ground on the list of objects that get animate. Text
 * events keep a list of observers, which animate turns into obstacles for walkers and cars before
 * it advances both managers. Impact events name a joint, from which the splash and the sound of
 * the hit are placed. destroyInstance takes everything down, and the shape goes after the body
 * that used it.
 */
#include "world/ground/ground_type.h"

#include "framework/config_settings.h"
#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "framework/world/replication.h"
#include "objects/definition.h"
#include "physics/contact/joint.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/physics_world.h"
#include "render/scene/instances/render_instance.h"
#include "resources/resource_engine.h"
#include "runtime/core/memory.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"
#include "runtime/core/timer.h"
#include "runtime/files/vfs.h"
#include "world/pedestrians/pedestrian_manager.h"
#include "world/traffic/traffic_manager.h"

#include <new>

namespace {

constexpr int kTrafficStopwatch = 3;
constexpr float kSplashLift = 0.05f;  // m, off the surface along its normal
constexpr int kCommandWordSize = 64;
// Info queries the proximity pass asks of a mover: 1 when outside traffic; its reach ahead.
constexpr int kInfoOutOfTraffic = 62;
constexpr int kInfoSize = 11;

// A whole file read through the file layer, freed with it; empty when it cannot be read.
struct FileImage {
    // Success needs both a count of zero or more and a buffer. In the other cases whatever was
    // allocated is released at once and data stays null, so callers test data alone.
    explicit FileImage(const char* path) {
        void* buffer = nullptr;
        const int n = Vfs::loadFile(path, &buffer);
        if (n >= 0 && buffer) {
            data = static_cast<std::uint8_t*>(buffer);
            size = static_cast<std::size_t>(n);
        } else {
            memFree(buffer);
        }
    }
    // The destructor frees the buffer, so a copy would free it a second time.
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;
    ~FileImage() { memFree(data); }

    std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The geometry defaults of the ground shape.
void groundDefaults(CollisionGeometry* g, float friction) {
    // The effects are given by their number within a pack; idOf turns that into a resource id
    // before the typed binding.
    g->friction = friction;
    g->rollingResistance = kGroundRollRes;
    g->collisionCoefficient = kSurfaceCollCoeff;
    g->skidParticles.bindTyped(resourceEngine().idOf("particles.rpk", kSkidParticlesLocal), U_TROBJECT);
    g->skidSound.bindTyped(resourceEngine().idOf("sound.rpk", kSkidSoundLocal), U_SOUND);
    g->skidMarks.bindTyped(resourceEngine().idOf("particles.rpk", kSkidMarksLocal), U_TROBJECT);
    g->skidMarkColor = kSkidMarkColour;
    g->skidSoundVolume = kSkidSoundVolume;
}

// The manager learns its ground before it loads and starts at the current physics time. It is
// handed to the instance only when the load succeeds, together with the entry in the animate list,
// so that owning a traffic manager and being on that list go together; destroyInstance relies on
// this.
void loadNetwork(GroundInstance* g, const char* path) {
    FileImage image(path);
    if (!image.data) return;
    auto* tm = new (std::nothrow) TrafficManager;
    if (!tm) return;
    tm->setGround(g->ref);
    if (!tm->load(image.data, image.size, path)) {
        delete tm;
        return;
    }
    tm->start(physicsWorld().time);
    g->trafficManager.reset(tm);
    gameWorld().addToList(g->ref, kWantsAnimate);
}

}  // namespace

GroundInstance::GroundInstance() = default;

GroundInstance::~GroundInstance() {
    for (ListLink* l = observers.first(); l;) {
        // The next link is read first, because the node it belongs to is gone after the delete.
        ListLink* next = l->next();
        delete static_cast<ObjectRefNode*>(l);
        l = next;
    }
}

PhysicsShape* GroundInstance::shape() const { return shapeLink.owner<PhysicsShape>(); }

void registerGroundType(bool install) { setGametypeFactory("ground", install ? GroundType::create : nullptr); }

Gametype* GroundType::create(const char*, GameType*) { return new (std::nothrow) GroundType; }

InstanceData* GroundType::createInstance(const ResourceRef& owner, const char* params) {
    std::uint32_t renderNumber = 0;
    Vector3 position{0.0f, 0.0f, 0.0f};
    float unused[3] = {0.0f, 0.0f, 0.0f};
    char materialsPath[kGroundPathMax] = "";
    char networkPath[kGroundPathMax] = "";
    // The render number is hexadecimal, so 1a means 26. The three numbers after the position are
    // read only to get past them to the two paths. An empty path skips its file below.
    scanText(params ? params : "", "%x,%f,%f,%f,%f,%f,%f,%s,%s", &renderNumber, &position.x, &position.y, &position.z,
             &unused[0], &unused[1], &unused[2], materialsPath, networkPath);

    auto* g = new (std::nothrow) GroundInstance;
    if (!g) return nullptr;
    ++instanceCount;
    g->ref.set(owner.node());
    ResourceNode* node = g->ref.node();
    // The render number counts within the pack of the ground's own node, so the pack is needed
    // before the picture can be bound.
    g->pack = node ? resourceEngine().packOf(node->id) : nullptr;

    // The setting is a strength, turned downwards here for the whole physics world: 9.8 becomes
    // (0, -9.8, 0). Zero is accepted and means no gravity, while a negative value leaves the
    // world's gravity as it was.
    const float gravity = GetConfigDataFloat("gravity");
    if (gravity >= 0.0f) physicsWorld().gravity = Vector3{0.0f, -gravity, 0.0f};
    const float friction = GetConfigDataFloat("ground_friction");
    // Zero counts as not set here, unlike for gravity, and gives 1.0.
    g->groundFriction = friction > 0.0f ? friction : 1.0f;

    // The ground deletes its shape itself, so it does not go with its body.
    PhysicsShape* shape = physicsWorld().createShape(0.0f, kGeometryNone, 0.0f, 0.0f, 0.0f, nullptr);
    shape->flags = (shape->flags & ~kShapeDeletedWithBody) | kShapeStatic;
    // With zero inverse mass and inertia, no impulse from a contact can move or turn the ground.
    shape->inverseMass = 0.0f;
    shape->inertia.zero();
    shape->inverseInertia.zero();
    g->shapeLink.moveTo(shape);
    groundDefaults(shape->getGeometry(), g->groundFriction);

    if (materialsPath[0]) {
        FileImage text(materialsPath);
        if (text.data) readSurfaces(g, reinterpret_cast<char*>(text.data), text.size, materialsPath);
    }
    // Covers a missing path, an unreadable file and a text that yields no material, since impact
    // takes its effect and sound from entry 0 of the table.
    if (g->materialCount == 0) defaultSurface(g);

    PhysicsRef::create(g->physics, g->ref, shape, position, nullptr, "groundbody");
    if (ResourceNode* body = g->physics.node()) body->flags |= RIF_NOCOLLISION;
    if (RigidBody* body = PhysicsRef::bodyOf(g->physics)) body->flags &= ~kBodyDynamic;

    // A number that cannot be bound leaves the ground without a picture; the physics works all the
    // same.
    if (bindPackNumber(g->renderObject, g->pack, static_cast<std::int32_t>(renderNumber), U_TROBJECT)) {
        g->renderInstance.set(createRenderInstanceNode(g->ref, g->renderObject, "r_ground"));
        RenderRef::setBoneMatrix(g->renderInstance, RenderRef::getBoneId(g->renderInstance, "bone00"), nullptr, nullptr);
    }

    // Objects made below the ground collide with it and stand on it.
    if (auto* payload = dynamic_cast<GameInstancePayload*>(node ? node->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f) : nullptr))
        payload->collisionOwner.set(node);
    if (node && (node->flags & RIF_WORLDTREEROOT)) node->setOwner(g->ref);

    if (networkPath[0]) {
        loadNetwork(g, networkPath);
        // Both managers start from the physics time, the same clock that animate passes them each
        // frame.
        g->pedestrianManager.reset(new (std::nothrow) PedestrianManager(physicsWorld().time));
    }
    GameRef::setEventMask(g->ref, kGroundEventMask);
    g->trafficTime = 0.0f;
    return g;
}

// The body goes before the shape, which outlives it because createInstance cleared its
// deleted-with-body flag. The shape is then unlinked before it is deleted, so the link never
// refers to a dead shape. The ground leaves the animate list before its traffic manager is
// released, and the record itself goes last.
int GroundType::destroyInstance(InstanceData* record, int) {
    auto* g = static_cast<GroundInstance*>(record);
    if (!g) return 1;
    g->physics.destroy();
    g->renderInstance.destroy();
    freeSurfaces(g);
    if (PhysicsShape* shape = g->shape()) {
        g->shapeLink.unlink();
        physicsWorld().deleteShape(shape);
    }
    for (ResourceRef& s : g->splashes) s.destroy();
    if (g->trafficManager) {
        gameWorld().removeFromList(g->ref, kWantsAnimate);
        g->trafficManager.reset();
    }
    g->pedestrianManager.reset();
    unlinkNetRecord(g);
    delete g;
    --instanceCount;
    return 1;
}

// An observer outside traffic is an obstacle of the traffic as well, also while it sleeps and
// the proximity pass leaves it out (a player's car standing in a lane).
static void postRestingObservers(GroundInstance* g, TrafficManager* tm) {
    // The position is required, and an observer that does not give one is passed over. A missing
    // velocity counts as standing still and a missing size as 2.
    for (ListLink* l = g->observers.first(); l; l = l->next()) {
        const ResourceRef& o = static_cast<ObjectRefNode*>(l)->ref;
        if (!o.node() || gameWorld().getInfo(o, kInfoOutOfTraffic, nullptr) == 0) continue;
        Vector3 p{0.0f, 0.0f, 0.0f}, v{0.0f, 0.0f, 0.0f};
        if (!gameWorld().getInfo(o, 2, &p)) continue;
        if (!gameWorld().getInfo(o, 3, &v)) v = Vector3{0.0f, 0.0f, 0.0f};
        float size = 2.0f;
        if (!gameWorld().getInfo(o, kInfoSize, &size)) size = 2.0f;
        tm->registerResting(o, p, v, size);
    }
}

void GroundType::animate(InstanceData* record, float) {
    auto* g = static_cast<GroundInstance*>(record);
    if (!g) return;
    const float now = physicsWorld().time;
    if (PedestrianManager* pm = g->pedestrianManager.get()) {
        // The walkers' obstacles are rebuilt from the observers every frame, so one that moved or
        // was removed leaves nothing behind.
        pm->clearObstacles();
        for (ListLink* l = g->observers.first(); l;) {
            ListLink* next = l->next();
            auto* o = static_cast<ObjectRefNode*>(l);
            // Entries whose object is gone are dropped here even when there are no walkers;
            // positions are asked for only when someone can walk into them.
            if (!o->ref.node()) {
                delete o;
            } else if (pm->walkerCount() > 0) {
                Vector3 p{0.0f, 0.0f, 0.0f}, v{0.0f, 0.0f, 0.0f};
                if (gameWorld().getInfo(o->ref, 2, &p)) {
                    if (!gameWorld().getInfo(o->ref, 3, &v)) v = Vector3{0.0f, 0.0f, 0.0f};
                    pm->addObstacle(p, v, kObserverRadius);
                }
            }
            l = next;
        }
        pm->update(now, 1);
    }
    if (TrafficManager* tm = g->trafficManager.get()) {
        stopwatchStart(kTrafficStopwatch);
        // The order matters: old obstacles are cleared out, the observers are posted, and only
        // then does the frame run, so that the cars see this frame's positions.
        tm->cleanupObstacles();
        postRestingObservers(g, tm);
        tm->frame(now);
        // The listener stands where the camera is.
        tm->processSpawnQueue(1, &gameWorld().listenerPosition);
        const float elapsed = static_cast<float>(stopwatchSeconds(kTrafficStopwatch));
        // A running average in seconds that moves a tenth of the way to each new reading. From 0,
        // two frames of 0.004 give 0.0004 and then 0.00076, so a single slow frame hardly shows.
        g->trafficTime += (elapsed - g->trafficTime) * 0.1f;
    }
}

int GroundType::handleEvent(InstanceData* record, const ResourceRef&, int code, const EventParam& param) {
    auto* g = static_cast<GroundInstance*>(record);
    if (!g) return 0;
    switch (code & kEventKindMask) {
    case kEventImpact:
        impact(g, param);
        return 1;
    case kEventText: {
        const char* text = param.text();
        if (!text) return 0;
        char word[kCommandWordSize] = "";
        scanText(text, "%s", word);
        // Only the first word is checked here, and other texts are reported as not handled. The
        // two known words return 1 even if command finds nothing to do.
        if (strCompare(word, "obs_add", true) != 0 && strCompare(word, "obs_rem", true) != 0) return 0;
        command(g, text);
        return 1;
    }
    default:
        return 0;
    }
}

void GroundType::command(GroundInstance* g, const char* text) {
    // Without traffic the ground keeps no observers, so both words are ignored.
    if (!g->trafficManager) return;
    char word[kCommandWordSize] = "";
    std::int32_t id = 0;
    scanText(text, "%s", word);
    // Skips the word and reads a decimal id, as in "obs_add 57"; without a number the id stays 0,
    // which obs_add refuses.
    scanText(text, "%*s %d", &id);
    if (strCompare(word, "obs_add", true) == 0) {
        if (id == 0) return;
        auto* o = new (std::nothrow) ObjectRefNode;
        if (!o) return;
        // An id that does not bind to an object of the right type never enters the list.
        if (!o->ref.bindTyped(static_cast<std::uint32_t>(id), U_IGAME)) {
            delete o;
            return;
        }
        g->observers.append(o);
        return;
    }
    // Reached for obs_rem, as handleEvent lets only the two words through. The first match alone
    // is removed, so an object added twice needs two removals.
    for (ListLink* l = g->observers.first(); l; l = l->next()) {
        auto* o = static_cast<ObjectRefNode*>(l);
        if (o->ref.id() == static_cast<std::uint32_t>(id)) {
            delete o;
            return;
        }
    }
}

void GroundType::impact(GroundInstance* g, const EventParam& param) {
    float damage = 0.0f;
    unsigned number = 0;
    // The joint number is the second field and hexadecimal: "0.5,1f" names joint 31. Zero, or a
    // text without it, means no joint and ends the call below.
    if (const char* text = param.text()) scanText(text, "%f,%x", &damage, &number);
    const Joint* joint = number ? Joint::ofNumber(number) : nullptr;
    const RigidBody* ground = PhysicsRef::bodyOf(g->physics);
    if (!joint || !ground) return;
    int side = 0;
    // The ground can be either body of the joint, and the side decides which contact point belongs
    // to it and which body struck it.
    if (joint->first() == ground) side = 1;
    else if (joint->second() == ground) side = 2;
    if (!side) return;
    const RigidBody* other = side == 1 ? joint->second() : joint->first();
    Vector3 n = joint->normal;
    // Keeps the joint's normal when the ground is second and reverses it when the ground is first,
    // so n has the same sense relative to the ground in both cases.
    n.scale(n, side == 2 ? 1.0f : -1.0f);
    Vector3 p;
    // The contact point is held in the ground body's own coordinates and is needed in world space
    // for the sound.
    ground->localToWorld(side == 1 ? &joint->pointA : &joint->pointB, p);
    p.addScaled(n, kSplashLift);

    if (!g->materials || g->materialCount <= 0) return;
    const MaterialDef& m = g->materials[0];
    if (ResourceNode* splash = m.effect.node() ? createRenderInstanceNode(g->ref, m.effect, "r_splash") : nullptr) {
        Vector3 t{0.0f, 0.0f, 0.0f};
        if (other) other->getPointVelocity(nullptr, t);
        // Removes the part of the velocity along the normal, leaving the slide over the surface.
        // With velocity (3, -2, 0) and normal (0, 1, 0) the dot product is -2, so t becomes (3, 0,
        // 0), and (1, 0, 0) once normalized.
        t.addScaled(n, -t.dot(n));
        t.normalize();
        Vector3 side3;
        side3.cross(t, n);
        Matrix34 frame;
        frame.identity();
        // The splash's axes are sideways, along the slide and off the surface, in that order. For
        // the example above they are (0, 0, 1), (1, 0, 0) and (0, 1, 0).
        frame.setColumn(0, side3);
        frame.setColumn(1, t);
        frame.setColumn(2, n);
        // The slots form a ring: once all are filled, each new splash destroys the oldest. This
        // bounds how many exist, as nothing else here removes them before the ground goes.
        ResourceRef& slot = g->splashes[g->splashIndex];
        slot.destroy();
        slot.set(splash);
        // The splash hangs from the ground's body, whose rotation is the identity.
        Vector3 local;
        local.sub(p, ground->currentState().position);
        RenderRef::attachChild(slot, RenderRef::getBoneId(slot, "bone00"), &g->physics, &local, &frame);
        g->splashIndex = (g->splashIndex + 1) % kGroundSplashes;
    }
    // The sound does not depend on the splash and plays for a material that has no effect as well.
    if (m.impactSound.node()) {
        const ResourceNode* node = g->ref.node();
        SfxRef::play(m.impactSound, 1.0f, 1.0f, 0, &p, node ? static_cast<int>(node->id) : 0, 0.0f, nullptr, nullptr);
    }
}

// For the body and the picture the answer is the node's id, and the reference is filled in only
// when the caller passes room for it. The two manager queries return a handle, or 0 when the
// ground has no such manager.
int GroundType::getInfo(InstanceData* record, int code, void* out) {
    auto* g = static_cast<GroundInstance*>(record);
    if (!g) return 0;
    switch (code) {
    case 1:
        if (out) static_cast<ResourceRef*>(out)->set(g->physics.node());
        return static_cast<int>(g->physics.id());
    case 2:
        if (out) *static_cast<Vector3*>(out) = Vector3{0.0f, 0.0f, 0.0f};
        return 1;
    case 23:
        if (out) static_cast<ResourceRef*>(out)->set(g->renderInstance.node());
        return static_cast<int>(g->renderInstance.id());
    case 57:
        return g->trafficManager ? static_cast<int>(g->trafficManager->handle()) : 0;
    case 61:
        return g->pedestrianManager ? static_cast<int>(g->pedestrianManager->handle()) : 0;
    default:
        return 0;
    }
}
