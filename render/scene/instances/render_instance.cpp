/*
 * Holds the run-time state of one placed render instance: its named bones, animation channels, IK
 * targets and effects. Each update builds a pending weld seam, steps the effects, moves bones that
 * follow other instances, then poses the skeleton and fills the matrices the mesh is skinned with.
 * That order matters, since the pose takes over the matrices of followed bones and the skinning
 * reads the finished pose. The bone list is kept sorted by both name and id, and the lookups rely
 * on it to stop early. Channel commands are only queued when given and take effect when the
 * skeleton is next animated.
 */
#include "render/scene/instances/render_instance.h"

#include "render/device/c3dlow.h"
#include "render/scene/effects/particle_system.h"
#include "render/scene/effects/trail.h"
#include "render/scene/effects/welding.h"
#include "physics/body/rigid_body.h"
#include "physics/shape/physics_shape.h"
#include "physics/instance/physics_instance.h"
#include "render/scene/instances/instance_hash.h"
#include "resources/frame_counter.h"
#include "resources/typed/mesh_node.h"
#include "resources/typed/render_object_node.h"
#include "resources/typed/scene_nodes.h"
#include "runtime/core/strings.h"

#include <algorithm>
#include <cmath>

int renderKindOfType(int type) {
    switch (type) {
    case U_SOUND:
        return kRenderSound;
    case U_TRCAMERA:
        return kRenderCamera;
    case U_TRLIGHT:
        return kRenderLight;
    case U_TROBJECT:
        return kRenderObject;
    case U_TRMICROPHONE:
        return kRenderMicrophone;
    default:
        return kRenderNone;
    }
}

namespace {

AnimationData* animationOf(const ResourceRef& ref) {
    auto* p = dynamic_cast<AnimationPayload*>(ref.fetch(0x80000000, 1.0f, 0.0f, 10.0f));
    return p ? p->data : nullptr;
}

}  // namespace

// Hands out the slot itself, so the clock is installed by assigning to the result. It starts as
// null, and the code here then takes the time as 0.
RenderInstanceClock& renderInstanceClock() {
    static RenderInstanceClock clock = nullptr;
    return clock;
}

// Flag 2 makes update() copy the followed matrix whole; without it, local is applied on top as an
// offset.
BoneEntry::BoneEntry() {
    local.setIdentity();
    world.setIdentity();
    flags = 2;
}

// A handle of 0 means none was given out. Removing it here covers both removeAnimation and
// clear(), which simply destroy the channel.
AnimationChannel::~AnimationChannel() {
    if (handle) handles().remove(handle);
}

// Nothing happens to the channel until runCommands works through the queue in order. What value
// means depends on the command: a loop count, a fraction of the duration or a speed. Room is added
// 32 commands at a time.
void AnimationChannel::queue(int operation, float value) {
    if (commands.size() == commands.capacity()) commands.reserve(commands.capacity() + 32);
    commands.emplace_back(operation, value);
}

// Gives the position as a fraction of the duration, so 1.5 s into a 6 s animation is 0.25. An
// animation that is not available or has no length gives 0.
float AnimationChannel::getPos() const {
    AnimationData* a = animationOf(animation);
    const float d = a ? a->duration() : 0.0f;
    return d > 0.0f ? position / d : 0.0f;
}

RenderInstance::RenderInstance() = default;
RenderInstance::~RenderInstance() { clear(); }

// Replaces any earlier system; a null def just removes it and returns null. With a callback the
// system is back-dated by age: if lastTime is 10 and age is 2, lastTime becomes 8 while the
// callback is still given 10, so it sees the 2 seconds as elapsed.
ParticleSystem* RenderInstance::setParticleSystem(const ParticleSystemDef* def, void* callback, void* context, float age) {
    particles_.reset(def ? ParticleSystem::create(def, reinterpret_cast<ParticleCallback>(callback), context) : nullptr);
    if (!particles_) return nullptr;
    particles_->instance = this;
    if (particles_->callback) {
        const float now = particles_->lastTime;
        particles_->startTime -= age;
        particles_->lastTime -= age;
        particles_->callback(particles_.get(), context, now);
    }
    flags |= kInstanceHasWork;
    return particles_.get();
}

Trail* RenderInstance::setTrail(const TrailDef* def, void* callback, void* context) {
    trail_ = std::make_unique<Trail>(reinterpret_cast<TrailCallback>(callback), context, def, 0);
    flags |= kInstanceHasWork;
    return trail_.get();
}

WeldSeam* RenderInstance::setWeldSeam(FlameAnim* flame) {
    weldSeam_ = std::make_unique<WeldSeam>();
    weldSeam_->init();
    weldSeam_->setFlame(flame);
    flags |= kInstanceHasWork;
    return weldSeam_.get();
}

// The points are copied, so the caller's array need not outlive the call, and a negative count is
// taken as none. The seam is tried at once; if the type is not available yet, the pending mark
// makes update() try again.
void RenderInstance::setWeldPoints(const Vector3* points, int count, const Vector3& normal, float now) {
    weldPoints_.assign(points, points + std::max(count, 0));
    weldNormal_ = normal;
    weldPending_ = true;
    flags |= kInstanceHasWork;
    buildWeldSeam(now);
}

// False means the type's payload could not be had, and the points stay pending. A type without a
// welding definition returns true without a seam, since trying again would change nothing.
bool RenderInstance::buildWeldSeam(float now) {
    auto* object = dynamic_cast<RenderObjectPayload*>(type.fetch(kUseLoadNow, 1.0f, 0.0f, 10.0f));
    if (!object) return false;
    weldPending_ = false;
    if (!object->weldingDef) return true;
    WeldSeam* seam = setWeldSeam(object->weldingDef);
    // The Welder's point list is shared rather than kept per seam, so points left from another
    // seam must go before these are added.
    Welder::clearPoints();
    for (const Vector3& p : weldPoints_) Welder::addPoint(p, weldNormal_);
    Welder::buildSeam(*seam, now);
    weldPoints_.clear();
    return true;
}

void RenderInstance::updateEffects(float now) {
    if (particles_) {
        particles_->instance = this;
        // A true result from the update means the effect is finished, and it is destroyed here.
        // The trail below works the same way, while the weld seam stays until it is replaced or
        // cleared.
        if (particles_->update(now)) particles_.reset();
    }
    if (trail_ && trail_->updateAll(now)) trail_.reset();
    if (weldSeam_) weldSeam_->updateSegments(now);
}

// Destroying the channels also removes their handles. Pointers handed out earlier to bones,
// channels, IK targets or effects are invalid after this.
void RenderInstance::clear() {
    matrices.reset();
    poses[0].reset();
    poses[1].reset();
    activeTargets.clear();
    inactiveTargets.clear();
    channels.clear();
    bones.clear();
    skeletonBones.clear();
    shadowSpheres.clear();
    // The bone table is empty now, so the skeleton it was built for is forgotten too, which makes
    // animateSkeleton build it again.
    tableSkeleton = nullptr;
    particles_.reset();
    trail_.reset();
    weldSeam_.reset();
}

// ---- Bones ----

int RenderInstance::getBoneId(const char* name) {
    if (!name) return 0;
    auto at = bones.begin();
    for (; at != bones.end(); ++at) {
        const int order = strCompare((*at)->name, name, true);
        if (order == 0) return (*at)->id;
        if (order > 0) break;
    }
    // The new id lies halfway between its neighbours' ids, so ids rise in the same order as names
    // and existing ones never change. The first bone gets (65535 + 1) / 2 = 32768; one sorted
    // before it gets 16384, one after it 49151.
    const int after = at != bones.end() ? (*at)->id : 0xFFFF;
    const int before = at != bones.begin() ? (*(at - 1))->id : 1;
    auto entry = std::make_unique<BoneEntry>();
    strCopyN(entry->name, name, sizeof entry->name);
    entry->id = (after + before) / 2;
    const int id = entry->id;
    bones.insert(at, std::move(entry));
    flags |= kInstanceBonesChanged;
    return id;
}

// Unlike getBoneId this never adds an entry. The names are sorted, so the search ends at the first
// one past the wanted name.
BoneEntry* RenderInstance::findBone(const char* name) {
    for (auto& b : bones) {
        const int order = strCompare(b->name, name, true);
        if (order == 0) return b.get();
        if (order > 0) break;
    }
    return nullptr;
}

BoneEntry* RenderInstance::findBoneById(int id) {
    for (auto& b : bones) {
        if (b->id == id) return b.get();
        if (b->id > id) break;
    }
    return nullptr;
}

void RenderInstance::removeBone(int id) {
    auto it = std::find_if(bones.begin(), bones.end(), [id](const auto& b) { return b->id == id; });
    if (it == bones.end()) return;
    bones.erase(it);
    // Makes mapMeshBones look its bones up again, as its stored ids may name the bone that has
    // just gone.
    flags |= kInstanceBonesChanged;
}

// ---- Animation ----

AnimationChannel* RenderInstance::addAnimation(const ResourceRef& animation) {
    // The channel is held through a pointer, so the returned address stays good when more channels
    // are added, until this one is removed or the instance is cleared.
    auto c = std::make_unique<AnimationChannel>();
    c->animation = animation;
    c->created = renderInstanceClock() ? renderInstanceClock()() : 0.0f;
    c->owner = this;
    channels.push_back(std::move(c));
    flags |= kInstanceHasWork;
    return channels.back().get();
}

// The pointer is only compared, not followed, until it is found in the list, so one that belongs
// to another instance just gives false.
bool RenderInstance::removeAnimation(AnimationChannel* channel) {
    auto it = std::find_if(channels.begin(), channels.end(), [channel](const auto& c) { return c.get() == channel; });
    if (it == channels.end()) return false;
    channels.erase(it);
    return true;
}

void RenderInstance::setAnimationPos(AnimationChannel* c, float position) {
    if (c) c->position = position;
}

// Sets up a change that advance() carries out: from speed 1 to 3 in 2 s the rate is 1 per second.
// A time of 0 sets the speed at once, which also avoids dividing by zero.
void RenderInstance::changeAnimationSpeed(AnimationChannel* c, float target, float time) {
    if (!c) return;
    if (time != 0.0f) {
        c->speedTarget = target;
        c->speedRate = (target - c->speed) / time;
    } else {
        c->speed = c->speedTarget = target;
        c->speedRate = 0.0f;
    }
}

// Works on the weight as changeAnimationSpeed does on the speed: from 1 to 0 in 0.5 s the rate is
// -2. A channel faded to 0 is not stopped or removed by this.
void RenderInstance::fadeAnimation(AnimationChannel* c, float target, float time) {
    if (!c) return;
    if (time != 0.0f) {
        c->weightTarget = target;
        c->weightRate = (target - c->weight) / time;
    } else {
        c->weight = c->weightTarget = target;
        c->weightRate = 0.0f;
    }
}

// Each command sees the state left by the one before it, so a stop followed by a play in the same
// queue restarts the animation from the beginning.
void RenderInstance::runCommands(AnimationChannel& c, float duration) {
    for (const auto& [command, value] : c.commands) {
        switch (command) {
        case kCmdPlay:
            // Only a stopped channel is rewound; a paused one goes on from where it was, and one
            // already looping keeps looping.
            if (c.state == kAnimStopped) c.position = 0.0f;
            if (c.state == kAnimStopped || c.state == kAnimPaused) c.state = kAnimOnce;
            break;
        case kCmdLoop:
            // The count is taken only from a stopped channel, so a paused one resumes with the
            // loops it had left. A count of 0 loops without end, as advance() counts down only a
            // non-zero value.
            if (c.state == kAnimStopped) {
                c.loopsLeft = static_cast<int>(value);
                c.position = 0.0f;
            }
            if (c.state == kAnimStopped || c.state == kAnimPaused) c.state = kAnimLooping;
            break;
        case kCmdStop:
            if (c.state != kAnimStopped) c.state = kAnimStopped;
            break;
        case kCmdPause:
            if (c.state != kAnimPaused) c.state = kAnimPaused;
            break;
        // The value is a fraction of the length: 0.5 in a 1.23 s animation uses 24 whole steps,
        // 1.2 s, and gives 0.6 s. The small addition keeps a length that is an exact number of
        // steps from losing one to rounding. A stopped channel becomes paused, so that a later
        // play does not rewind it.
        case kCmdSeek:
            // The duration truncated to whole 0.05 s.
            c.position = value * std::floor(duration / 0.05f + 1e-4f) * 0.05f;
            if (c.state == kAnimStopped) c.state = kAnimPaused;
            break;
        case kCmdSpeed:
            c.speed = c.speedTarget = value;
            c.speedRate = 0.0f;
            break;
        default:
            break;
        }
    }
    c.commands.clear();
}

void RenderInstance::advance(AnimationChannel& c, float dt, float duration) {
    // Speed and weight move towards their targets at their rates.
    auto approach = [dt](float& v, float target, float& rate) {
        if (rate == 0.0f) return;
        v += rate * dt;
        // The sign of the rate tells from which side the target is reached. The value is set
        // exactly to the target, so overshoot does not remain, and a zero rate marks the change as
        // finished.
        if ((rate > 0 && v >= target) || (rate < 0 && v <= target)) {
            v = target;
            rate = 0.0f;
        }
    };
    approach(c.speed, c.speedTarget, c.speedRate);
    approach(c.weight, c.weightTarget, c.weightRate);
    // Speed and weight have already moved by now, so a paused or stopped channel still fades.
    if ((c.state != kAnimOnce && c.state != kAnimLooping) || c.speed == 0.0f || duration <= 0.0f) return;
    const float p = c.position + dt * c.speed;
    if (p >= 0.0f && p < duration) {
        c.position = p;
        return;
    }
    if (c.state == kAnimOnce) {
        c.state = kAnimStopped;
        // A single run ends at the edge it crossed: the full duration going forwards, 0 going
        // backwards.
        c.position = p >= duration ? duration : 0.0f;
        return;
    }
    // Whole durations are taken off and counted as loops. With a duration of 2, a position of 1.5
    // and a step of 1, p is 2.5, so the position becomes 0.5 and one loop is used.
    const float n = std::trunc(p / duration);
    c.position = p - n * duration;
    int loops = static_cast<int>(std::fabs(n));
    if (c.loopsLeft) {
        // One long step can pass more loops than remain, so the count is capped and loopsLeft ends
        // at exactly 0.
        loops = std::min(loops, c.loopsLeft);
        c.loopsLeft -= loops;
        if (c.loopsLeft <= 0) c.state = kAnimStopped;
    }
}

// ---- Skeleton, IK ----

Skeleton* RenderInstance::skeleton() {
    if (kind != kRenderObject) return nullptr;
    auto* object = dynamic_cast<RenderObjectPayload*>(type.fetch(0x80000000, 1.0f, 0.0f, 10.0f));
    return object ? object->skeleton : nullptr;
}

// Must return 1 before animateSkeleton runs, which uses matrices and both poses without checking
// them. They are made again when the type's skeleton is a different one, since they are built for
// one skeleton.
int RenderInstance::prepareAnimation() {
    Skeleton* s = skeleton();
    if (!s) return 0;
    if (!matrices || matrices->skeleton != s) {
        matrices = std::make_unique<BoneMatrices>();
        matrices->setSkeleton(s);
        poses[0].reset(s->createBindPose());
        poses[1].reset(s->createBindPose());
        s->getIkChains()->clearTargets();
    } else {
        s->getIkChains();
    }
    return 1;
}

// The chain is added to the type's skeleton rather than to this instance. Note that length and
// offset change places in the call.
int RenderInstance::addIkChain(const char* name, const char* endBone, const float offset[3], int length) {
    Skeleton* s = skeleton();
    return s ? s->addChain(name, endBone, length, offset) : 0;
}

// The target starts active. The record belongs to this instance, and its address holds while it
// moves between the two lists, so it can be passed to retargetIk and setIkTargetActive.
IkTarget* RenderInstance::attachIkTarget(int chain, const ResourceRef& target, int boneId) {
    if (!target.id() || boneId == 0) return nullptr;
    auto t = std::make_unique<IkTarget>();
    t->chain = chain;
    t->target = target;
    t->boneId = boneId;
    activeTargets.push_back(std::move(t));
    return activeTargets.back().get();
}

void RenderInstance::retargetIk(IkTarget* record, const ResourceRef& target, int boneId) {
    if (!record) return;
    record->target = target;
    record->boneId = boneId;
}

void RenderInstance::setIkTargetActive(IkTarget* record, bool on) {
    if (!record) return;
    for (auto* from : {&activeTargets, &inactiveTargets}) {
        auto it = std::find_if(from->begin(), from->end(), [record](const auto& t) { return t.get() == record; });
        if (it == from->end()) continue;
        // Ownership is taken out before the erase, which would otherwise destroy the record. The
        // record goes to the front of its new list, and the search ends here so that it is not
        // found a second time in the list it has just joined.
        std::unique_ptr<IkTarget> moved = std::move(*it);
        from->erase(it);
        auto& to = on ? activeTargets : inactiveTargets;
        to.insert(to.begin(), std::move(moved));
        return;
    }
}

// Records switched off earlier stay in the inactive list and can be activated again.
void RenderInstance::clearIkTargets() { activeTargets.clear(); }

void RenderInstance::setType(const ResourceRef& t) {
    // Setting the same type again is ignored, so typeChanged is raised only for a real change.
    if (t.id() == type.id()) return;
    type = t;
    typeChanged = true;
}

void RenderInstance::query(InstanceQuery& q) const {
    // The same word carries the question and the answer, so the question is saved before the word
    // is cleared. Bits are then set again only for what was answered; a text question on an
    // instance without a record leaves its bits clear.
    const std::uint32_t asked = q.flags;
    q.flags = 0;
    const TextRecord* text = nullptr;
    if ((asked & (kQueryText | kQueryAlignment | kQueryTextScale)) && instanceHash())
        text = instanceHash()->find(nodeId);
    if (text) {
        if (asked & kQueryText) q.text = text->text, q.flags |= kQueryText;
        if (asked & kQueryAlignment) q.alignment = text->alignment, q.flags |= kQueryAlignment;
        if (asked & kQueryTextScale) q.textScale = text->scale, q.flags |= kQueryTextScale;
    }
    if (asked & kQueryColour) q.colour = colour, q.flags |= kQueryColour;
    if (asked & kQueryColourAgain) q.colourAgain = colour, q.flags |= kQueryColourAgain;
    Matrix44 first;
    first.setIdentity();
    // The first bone in name order stands for the place of the whole instance; an instance without
    // bones counts as being at the origin.
    if (!bones.empty()) first = bones.front()->world;
    if (asked & kQueryScreenPosition) {
        const float x = first.at(3, 0), y = first.at(3, 1), z = first.at(3, 2);
        C3DLow* device = c3dLow();
        // With the flag and a device, the position is a world point taken through view and
        // projection and divided by w, with y turned over. Otherwise x and y are only scaled, so 5
        // becomes 0.5.
        if ((flags & kInstanceScreenSpace) && device) {
            Matrix44 vp;
            multiply44(vp, device->GetViewMatrix(), device->GetProjectionMatrix());
            const float px = x * vp.at(0, 0) + y * vp.at(1, 0) + z * vp.at(2, 0) + vp.at(3, 0);
            const float py = x * vp.at(0, 1) + y * vp.at(1, 1) + z * vp.at(2, 1) + vp.at(3, 1);
            const float pw = x * vp.at(0, 3) + y * vp.at(1, 3) + z * vp.at(2, 3) + vp.at(3, 3);
            // A w of 0 is replaced by 1 to avoid a division by zero.
            const float w = pw != 0.0f ? pw : 1.0f;
            q.screen[0] = px / w;
            q.screen[1] = -py / w;
        } else {
            q.screen[0] = x * 0.1f;
            q.screen[1] = y * 0.1f;
        }
        q.flags |= kQueryScreenPosition;
    }
    if (asked & kQueryWorld) q.world = first, q.flags |= kQueryWorld;
    if (asked & kQueryLightSetKey) q.lightSetKey = lightSetKey, q.flags |= kQueryLightSetKey;
    if (asked & kQueryParticles) {
        // The bit is set even when there is no particle system, so the pointer must still be
        // checked for null. The trail and weld seam answers behave the same way.
        q.particles = particles_.get();
        for (int i = 0; i < 4; ++i) q.groundPlane[i] = receivingPlane[i];
        q.flags |= kQueryParticles;
    }
    if (asked & kQueryTrail) q.trail = trail_.get(), q.flags |= kQueryTrail;
    if (asked & kQueryWeldSeam) q.weldSeam = weldSeam_.get(), q.flags |= kQueryWeldSeam;
}

void RenderInstance::animateSkeleton(Skeleton& s, float detail) {
    // The table gives each skeleton bone, by its index, the id of the instance's bone of the same
    // name. It is built again only for another skeleton or another number of bones, which saves
    // the name searches on other updates.
    if (tableSkeleton != &s || skeletonBones.size() != s.bones.size()) {
        skeletonBones.clear();
        for (const SkeletonBone& b : s.bones) {
            const bool existed = findBone(b.name.c_str()) != nullptr;
            const int id = getBoneId(b.name.c_str());
            BoneEntry* e = findBoneById(id);
            if (!existed && e) {
                e->local.setIdentity();
                e->world.setIdentity();
                e->flags |= 2;
            }
            skeletonBones.push_back(id);
        }
        flags &= ~kInstanceBonesChanged;
        tableSkeleton = &s;
    }
    Pose& pose = *poses[0];
    // The instance's pose starts with no weight, so each channel's sample is blended into a fresh
    // result and not into the last update's.
    pose.setWeights(0.0f);
    for (std::size_t i = 0; i < skeletonBones.size(); ++i) {
        BoneEntry* e = findBoneById(skeletonBones[i]);
        // A bone that follows another instance keeps the world matrix update() gave it, in place
        // of the one the animation would produce.
        if (e && e->attached.id() && e->updated) matrices->setOverride(static_cast<int>(i), e->world);
    }
    const float now = renderInstanceClock() ? renderInstanceClock()() : 0.0f;
    float dt = now - lastAnimationTime;
    lastAnimationTime = now;
    bool ran = false;
    for (auto& c : channels) {
        AnimationData* a = animationOf(c->animation);
        if (!a) continue;
        runCommands(*c, a->duration());
        advance(*c, dt, a->duration());
        dt = 0.0f;
        // The channel's sample into the scratch pose, blended into the instance's.
        Pose& sample = *poses[1];
        std::unique_ptr<Pose> bind(s.createBindPose());
        // The scratch pose is shared by the channels, so it is set back to the bind pose first;
        // otherwise values sampled for the previous channel could remain.
        sample.entries = bind->entries;
        a->sample(sample, getAnimationBoneMap(&s, a), c->weight, c->position);
        pose.blend(sample);
        ran = true;
    }
    if (!s.chains.empty()) {
        IkChains* ik = s.getIkChains();
        // The chains belong to the shared skeleton, so targets set for another instance must go
        // before this instance's are added.
        ik->clearTargets();
        for (auto& t : activeTargets) {
            ResourceNode* node = t->target.node();
            if (!node) continue;
            auto* other = dynamic_cast<RenderInstance*>(t->target.fetch(0x80000000, 1.0f, 0.0f, 10.0f));
            BoneEntry* b = other ? other->findBoneById(t->boneId) : nullptr;
            // Row 3 of a world matrix holds its translation, so the chain reaches for the position
            // of the target bone. A target whose instance or bone is not found is left out for
            // this update.
            if (b) ik->setTarget(t->chain, Vector3{b->world.at(3, 0), b->world.at(3, 1), b->world.at(3, 2)});
        }
        ik->solve(pose, *matrices, detail);
        ran = true;
    }
    // With no animation sampled and no chains there is nothing new to evaluate, and the matrices
    // keep their earlier values.
    if (ran) matrices->evaluate(pose);
    for (std::size_t i = 0; i < skeletonBones.size(); ++i)
        if (BoneEntry* e = findBoneById(skeletonBones[i])) e->world = matrices->records[i].world;
    // Overrides last for one update only, so a bone that is no longer attached does not stay fixed
    // at its old place.
    matrices->clearOverrides();
}

int RenderInstance::update(float detail) {
    // Tries again a seam whose type was not available when its points were set.
    if (weldPending_) buildWeldSeam(renderInstanceClock() ? renderInstanceClock()() : 0.0f);
    if (particles_ || trail_ || weldSeam_) updateEffects(renderInstanceClock() ? renderInstanceClock()() : 0.0f);
    // Entries that follow an attached instance take its first bone's world matrix.
    for (auto& e : bones) {
        if (!e->dirty) continue;
        // Only an entry without an attachment loses its dirty mark. An attached one keeps it and
        // so is moved again on every update.
        if (!e->attached.id()) {
            e->dirty = false;
            continue;
        }
        NodePayload* payload = e->attached.fetch(0x20000000, 1.0f, 0.0f, 10.0f);
        Matrix44 m;
        m.setIdentity();
        if (auto* body = dynamic_cast<PhysicsInstancePayload*>(payload)) {
            body->worldMatrix(m);
        } else {
            auto* other = dynamic_cast<RenderInstance*>(payload);
            // An instance attached to itself is skipped, as is a payload that is neither a physics
            // body nor a render instance; the entry then keeps its last matrix.
            if (!other || other == this) continue;
            if (!other->bones.empty()) m = other->bones.front()->world;
        }
        if (e->flags & 2)
            e->world = m;
        else
            multiply44(e->world, e->local, m);
        e->updated = true;
    }
    if (kind == kRenderObject) {
        auto* object = dynamic_cast<RenderObjectPayload*>(type.fetch(0x80000000, 1.0f, 0.0f, 10.0f));
        auto* meshNode = object ? dynamic_cast<MeshPayload*>(object->mesh.fetch(0x80000000, 1.0f, 0.0f, 10.0f)) : nullptr;
        auto* mesh = meshNode ? dynamic_cast<MeshResource*>(meshNode->resource) : nullptr;
        // A mesh that is still loading is passed over, but the skeleton is animated all the same.
        if (mesh && !mesh->isReady()) mesh = nullptr;
        Skeleton* s = object ? object->skeleton : nullptr;
        if (s && prepareAnimation()) animateSkeleton(*s, detail);
        if (mesh) mapMeshBones(*mesh, s && matrices ? s : nullptr);
    }
    lastUpdateFrame = frameCounter;
    return 1;
}

// Fills one skinning matrix per mesh bone, in the mesh's own order. With a skeleton they come from
// its evaluated records; without one they are worked out from the instance's bones. A mesh bone
// with no match gets the identity.
void RenderInstance::mapMeshBones(const MeshResource& mesh, const Skeleton* s) {
    const std::size_t n = mesh.bones.size();
    if (mappedMesh_ != &mesh || meshBoneEntries.size() != n || (flags & kInstanceBonesChanged)) {
        // An id of 0 marks a mesh bone that has no entry. Ids are stored rather than pointers, so
        // a removed bone is simply not found later.
        meshBoneEntries.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            if (BoneEntry* e = findBone(mesh.bones[i].name)) meshBoneEntries[i] = e->id;
        mappedMesh_ = &mesh;
        flags &= ~kInstanceBonesChanged;
    }
    meshBoneMatrices.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Matrix44& out = meshBoneMatrices[i];
        out.setIdentity();
        if (s) {
            const int b = s->findBone(mesh.bones[i].name);
            if (b >= 0) out = matrices->records[b].skin;
            continue;
        }
        BoneEntry* e = meshBoneEntries[i] ? findBoneById(meshBoneEntries[i]) : nullptr;
        if (!e) continue;
        Matrix44 inverse;
        // The inverse takes a vertex from the mesh's space into the bone's, and the world matrix
        // then places it. For a bone bound at x = 2 and now at x = 5, a vertex at x = 2 goes to 0
        // and then to 5.
        inverse.setInverse(mesh.bones[i].matrix);
        multiply44(out, inverse, e->world);
    }
}
