/*
 * Turns position updates into a moved body and a matching walk pose. The definition holds the
 * animation and speed factor its figures share, while each figure keeps its own channel and total
 * distance walked. createInstance asks prepareWalk for the channel, and reCreate asks again as
 * long as it is missing. The pose is derived from the distance total, not from time, so a figure
 * that is not moved stands still. Contacts come in through handleEvent and end as a sound.
 */
#include "world/pedestrians/ped_type.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "physics/contact/joint.h"
#include "physics/physics_world.h"
#include "physics/instance/handle_ops_physics.h"
#include "render/scene/instances/render_instance.h"
#include "resources/resource_engine.h"
#include "runtime/containers/event_args.h"
#include "runtime/core/scan.h"

#include <cstring>
#include <new>

namespace {

constexpr int kCommandWordSize = 64;

void bindAnim(ResourceRef& anim, std::uint32_t entry) {
    // The earlier animation is let go first, because load binds the default and an "anim" line
    // then replaces it.
    anim.release();
    anim.bindTyped(resourceEngine().idOf("humans.rpk", entry), U_ANIMATION);
}

void onAnim(char* keyword, void* context) {
    // The cast goes through ObjectType because load passes the context as that type.
    auto* t = static_cast<PedType*>(static_cast<ObjectType*>(context));
    int entry = 0;
    float speed = 1.0f;
    // Arguments left out keep these starting values: a bare "anim" binds entry 0 at speed 1, not
    // the default entry 23.
    scanText(cfgArguments(keyword), "%d %f", &entry, &speed);
    bindAnim(t->anim, static_cast<std::uint32_t>(entry));
    t->animSpeed = speed;
    if (ResourceNode* node = t->anim.node()) {
        // Fetched while the definition loads, so the work is not left to the first figure that
        // walks.
        node->setRequestedDetail(1.0f);
        node->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
    }
}

// The object keywords a figure knows, with the object's own handlers, and "anim".
const CfgKeyword* pedKeywords() {
    // Seven shared words, "anim" and the end entry take nine places if each word matches once.
    // Enlarge the array when adding words, since the fill does not check its size.
    static CfgKeyword table[10] = {};
    // The first entry doubles as the mark that the table has been built.
    if (table[0].keyword) return table;
    const char* shared[] = {"body", "render", "trigger", "friction", "nocollision", "damage", "material"};
    int n = 0;
    for (const char* word : shared)
        for (const CfgKeyword* k = ObjectType::kKeywords; k->handler; ++k)
            if (std::strcmp(k->keyword, word) == 0) table[n++] = *k;
    table[n++] = CfgKeyword{"anim", onAnim};
    table[n] = CfgKeyword{"eof", nullptr};
    return table;
}

// Null when the figure has no parts yet or the fetched object is not a render instance; callers
// must test it.
RenderInstance* firstPart(PedInstance* instance) {
    if (instance->partCount == 0) return nullptr;
    return dynamic_cast<RenderInstance*>(instance->parts[0].fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f));
}

}  // namespace

void registerPedType(bool install) { setGametypeFactory("ped", install ? PedType::create : nullptr); }

Gametype* PedType::create(const char* text, GameType*) {
    auto* type = new (std::nothrow) PedType;
    if (type) type->source.take(text);
    return type;
}

PedType::~PedType() { anim.release(); }

void PedType::load() {
    resetDefinition();
    // The defaults go in before the parse so that an "anim" line can override them, and a reload
    // without that line returns to them.
    bindAnim(anim, kDefaultAnim);
    animSpeed = 1.0f;
    const bool parsed = source.parse(pedKeywords(), static_cast<ObjectType*>(this), typeRef);
    finishDefinition();
    // A definition that failed to parse is still finished but not counted as loaded.
    if (parsed) ++loadCount;
}

void PedType::destroy() {
    anim.release();
    ObjectType::destroy();
}

void PedType::prepareWalk(PedInstance* instance) const {
    // An existing channel ends the call at once, which makes it cheap to repeat at each move.
    // Every failure below leaves animChannel null, so the next move tries again.
    if (instance->animChannel || !anim.node()) return;
    RenderInstance* render = firstPart(instance);
    if (!render || !render->prepareAnimation()) return;
    AnimationChannel* channel = render->addAnimation(anim);
    if (!channel) return;
    render->fadeAnimation(channel, 0.0f, 0.0f);
    render->changeAnimationSpeed(channel, 1.0f, 0.0f);
    render->setAnimationPos(channel, 0.0f);
    instance->animChannel = channel;
}

InstanceData* PedType::createInstance(const ResourceRef& owner, const char* params) {
    auto* instance = new (std::nothrow) PedInstance;
    if (!instance) return nullptr;
    ++instanceCount;
    buildInstance(owner, params, instance);
    // May come to nothing if the render part is not ready; the figure is returned all the same.
    prepareWalk(instance);
    if (ResourceNode* node = instance->ref.node()) node->flags &= ~RIF_UNREPRODUCABLE;
    return instance;
}

int PedType::destroyInstance(InstanceData* record, int flags) {
    // Without either of the two low flag bits nothing is freed and the record stays valid; the 0
    // tells the caller so.
    if (!(flags & 3)) return 0;
    auto* instance = static_cast<PedInstance*>(record);
    if (!instance) return 1;
    releaseInstance(instance);
    delete instance;
    --instanceCount;
    return 1;
}

void PedType::reCreate(InstanceData* record, EventArgs* args) {
    auto* instance = static_cast<PedInstance*>(record);
    if (!instance || !args) return;
    Vector3 p = instance->position;
    Ypr a = instance->orientation;
    float advance = 0.0f;
    unpackEventArgs(*args, "fffffff", &p.x, &p.y, &p.z, &a.y, &a.p, &a.r, &advance);
    // The lift applies to the body alone: a given height of 10 puts it at 12.
    p.y += kLift;
    // Added before the channel is looked for, so distance covered without one still counts and the
    // animation starts at the right place once it appears.
    instance->animPos += advance;
    prepareWalk(instance);
    // The position is set from the whole total, not by a step: with animSpeed 0.5, a total of 3.0
    // gives 1.5, and a further 0.2 walked gives 1.6.
    if (instance->animChannel)
        if (RenderInstance* render = firstPart(instance)) render->setAnimationPos(instance->animChannel, animSpeed * instance->animPos);
    Matrix34 m;
    m.fromYpr(a);
    GameRef::setBodyTransform(instance->physics, &p, &m);
}

void PedType::contact(InstanceData* record, const Joint* joint, float, int) {
    auto* instance = static_cast<PedInstance*>(record);
    Vector3 at{0.0f, 0.0f, 0.0f};
    // contactSide comes first because it fills in the point where the sound is played. Without a
    // contact sound the contact has no effect.
    if (!contactSide(instance, joint, &at) || !material.contactSound.node()) return;
    const ResourceNode* node = instance->ref.node();
    SfxRef::play(material.contactSound, 1.0f, 1.0f, 0, &at, node ? static_cast<int>(node->id) : 0, 0.0f, nullptr, nullptr);
}

int PedType::handleEvent(InstanceData* record, const ResourceRef&, int code, const EventParam& param) {
    auto* instance = static_cast<PedInstance*>(record);
    // A figure whose physics node is gone ignores its events, but they still count as handled.
    if (!instance || !instance->physics.node()) return 1;
    switch (code & kEventKindMask) {
    case kEventContact:
        if (const auto* joint = static_cast<const Joint*>(param.record(kEventRecordJoint))) contact(instance, joint, 0.0f, -1);
        break;
    case kEventText: {
        // No command is known.
        char word[kCommandWordSize] = "";
        if (const char* text = param.text()) scanText(text, "%63s", word);
        break;
    }
    default:
        break;
    }
    return 1;
}

int PedType::getInfo(InstanceData* record, int code, void* out) {
    return fixtureInfo(record, code, out);
}
