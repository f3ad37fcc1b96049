// The object keywords. Each handler gets the cut line and the type, and reads its values after the
// keyword; absent values take the default shown, else keep the field's value.
#include "objects/object_type.h"

#include "physics/physics_world.h"
#include "resources/resource_engine.h"
#include "runtime/core/scan.h"

namespace {

// Turns the lines of an object definition into fields of an ObjectType. ObjectType::load resets
// the type, parses the text with the table at the end and passes itself as the context that the
// handlers cast back. The entry keywords append to the type's bodies; the keywords that change an
// entry act on the last one added, so they must follow it in the text. The load count stays 0
// until the first parse is over, and the list keywords use that to leave a loaded type's lists
// alone.
constexpr int kListMax = 128;  // more values than a 255-character line can hold
// Passed for triggers in place of line.mass, which only a "body" line uses.
constexpr float kTriggerMass = 0.001f;

// The cast holds only while the parse gets an ObjectType pointer as its context, as load does with
// this.
ObjectType* typeOf(void* context) { return static_cast<ObjectType*>(context); }

// A "body" or "trigger" line: the entry with its shape, or nothing.
void addShapedEntry(ObjectType* t, const char* keyword, int kind, const ShapedLine& line, float mass) {
    // The slot is taken first, so no shape is made for a type whose sixteen entries are used up.
    BodyDef* b = t->addEntry(kind, line.position, line.angles);
    if (!b) return;
    PhysicsShape* shape = definitionShape(t->source, keyword, mass, line.word, line.d[0], line.d[1], line.d[2], t->pack,
                                          ShapeWords::All);
    if (!shape) {
        // Left in place, a solid entry without a shape would still be counted by finishDefinition
        // and could turn a single body into a compound.
        t->dropLastEntry();
        return;
    }
    if (kind == kBodyTrigger) shape->flags |= kShapeNoMeshTests;
    b->setShape(shape);
    // The first entry that gets a shape becomes the main body, and later ones leave it: after the
    // lines "render", "body", "trigger" the index is 1.
    if (t->mainBody < 0) t->mainBody = t->bodyCount - 1;
}

void onBody(char* keyword, void* context) {
    ShapedLine line;
    line.read(cfgArguments(keyword), true);
    addShapedEntry(typeOf(context), "body", kBodySolid, line, line.mass);
}

void onTrigger(char* keyword, void* context) {
    ShapedLine line;
    line.read(cfgArguments(keyword), false);
    addShapedEntry(typeOf(context), "trigger", kBodyTrigger, line, kTriggerMass);
}

// Asks the node for full detail and uses it once, so that it starts loading.
void startLoading(const ResourceRef& ref) {
    if (ResourceNode* node = ref.node()) node->fetch(0, 1.0f, 0.0f, 0.0f);
}

void onRender(char* keyword, void* context) {
    ObjectType* t = typeOf(context);
    int number = 0;
    Vector3 p{0, 0, 0};
    Ypr a{0, 0, 0};
    scanText(cfgArguments(keyword), "%x %f %f %f %f %f %f", &number, &p.x, &p.y, &p.z, &a.y, &a.p, &a.r);
    BodyDef* b = t->addEntry(kBodyRender, p, a);
    if (!b) return;
    // The number may name a render object or a light; the light type is tried only when binding as
    // a render object fails.
    if (!bindPackNumber(b->resource, t->pack, number, U_TROBJECT)) bindPackNumber(b->resource, t->pack, number, U_TRLIGHT);
    startLoading(b->resource);
}

void onPart(char* keyword, void* context) {
    ObjectType* t = typeOf(context);
    int number = 0;
    Vector3 p{0, 0, 0};
    Ypr a{0, 0, 0};
    // Unlike in "render", the hexadecimal number comes last, so a line that stops after the pose
    // leaves it 0.
    scanText(cfgArguments(keyword), "%f %f %f %f %f %f %x", &p.x, &p.y, &p.z, &a.y, &a.p, &a.r, &number);
    BodyDef* b = t->addEntry(kBodyNested, p, a);
    if (!b) return;
    bindPackNumber(b->resource, t->pack, number, U_TGAME);
    startLoading(b->resource);
}

// Null both for a type without entries and for a last entry without a shape; the callers then skip
// their line.
PhysicsShape* lastShape(ObjectType* t) {
    BodyDef* b = t->lastEntry();
    return b ? b->shape() : nullptr;
}

void onFriction(char* keyword, void* context) {
    PhysicsShape* shape = lastShape(typeOf(context));
    CollisionGeometry* g = shape ? shape->getGeometry() : nullptr;
    if (!g) return;
    float friction = g->friction;
    scanText(cfgArguments(keyword), "%f", &friction);
    g->friction = friction;
}

void onNoCollision(char*, void* context) {
    // Not guarded by the load count as "buoy" is, so a later parse sets the flag again on the
    // shape it has just attached.
    if (PhysicsShape* shape = lastShape(typeOf(context))) shape->flags |= kShapeNoCollision;
}

void onBuoy(char*, void* context) {
    ObjectType* t = typeOf(context);
    if (t->loadCount) return;
    if (PhysicsShape* shape = lastShape(t)) shape->flags |= kShapeFeelsWater;
}

void onDamage(char* keyword, void* context) {
    ObjectType* t = typeOf(context);
    float first = t->maxHealth;
    float second = 0.0f;
    scanText(cfgArguments(keyword), "%f %f", &first, &second);
    t->maxHealth = first;
    // A second value of 0 counts as absent: "damage 50" gives 50 for both, "damage 50 20" a
    // maximum of 50 and a start of 20.
    t->initialHealth = second != 0.0f ? second : first;
}

void onMaterial(char* keyword, void* context) {
    ObjectType* t = typeOf(context);
    int effect = 0;
    int impact = 0;
    int contact = 0;
    float threshold = t->material.contactThreshold;
    // The count tells a missing effect from a written 0; only a written number is local to the
    // pack and needs mapping.
    int n = scanText(cfgArguments(keyword), "%d %d %d %f", &effect, &impact, &contact, &threshold);
    // The default effect is a global id already.
    std::uint32_t effectId = n >= 1 ? mapPackNumber(t->pack, effect) : resourceEngine().idOf("system.rpk", 3);
    t->material.effect.bindTyped(effectId, 0);
    bindPackNumber(t->material.impactSound, t->pack, impact, U_SOUND);
    bindPackNumber(t->material.contactSound, t->pack, contact, U_SOUND);
    t->material.contactThreshold = threshold;
}

// Even a line without values marks the type as a power-up. resetDefinition clears that mark but
// not the value, so a later parse without one keeps the earlier value.
void onPowerup(char* keyword, void* context) {
    ObjectType* t = typeOf(context);
    int value = t->powerupValue;
    int sound = 0;
    scanText(cfgArguments(keyword), "%32s %d %d", t->powerupName, &value, &sound);
    t->powerupValue = value;
    bindPackNumber(t->powerupSound, t->pack, sound, U_SOUND);
    t->isPowerup = 1;
}

void onInit(char* keyword, void* context) {
    ObjectType* t = typeOf(context);
    // The number replaces the whole flag word that resetDefinition set to "starts asleep": "init
    // 0" starts the object awake, "init 2" awake and no obstacle, "init 3" asleep and no obstacle.
    scanText(cfgArguments(keyword), "%d", &t->initFlags);
}

void onBaseTexture(char* keyword, void* context) {
    ObjectType* t = typeOf(context);
    int number = 0;
    scanText(cfgArguments(keyword), "%d", &number);
    bindPackNumber(t->baseTexture, t->pack, number, U_TEXTURE);
}

// Hours of the day as seconds; false (the line refused) outside 0 to 24.
bool hoursToSeconds(const ObjectType* t, const char* keyword, float from, float to, std::int32_t* fromSecond,
                    std::int32_t* toSecond) {
    // Testing for "inside" and negating also refuses NaN, which fails every comparison. From 6.5
    // to 24 becomes 23400 to 86400; a start later than the end is accepted.
    if (!(from >= 0.0f && from <= 24.0f && to >= 0.0f && to <= 24.0f)) {
        t->source.refuse("\"%s\": hours outside 0 to 24", keyword);
        return false;
    }
    *fromSecond = static_cast<std::int32_t>(from * 3600.0f);
    *toSecond = static_cast<std::int32_t>(to * 3600.0f);
    return true;
}

void onLoopSound(char* keyword, void* context) {
    ObjectType* t = typeOf(context);
    int sound = 0;
    float radius = 0.0f, from = 0.0f, to = 24.0f;
    scanText(cfgArguments(keyword), "%d %f %f %f", &sound, &radius, &from, &to);
    std::int32_t fromSecond = 0, toSecond = 0;
    // Checked before any field is written, so a refused line leaves the earlier loop sound whole.
    if (!hoursToSeconds(t, "sfx_loop", from, to, &fromSecond, &toSecond)) return;
    bindPackNumber(t->loopSound, t->pack, sound, U_SOUND);
    t->loopRadius = radius;
    t->loopFromSecond = fromSecond;
    t->loopToSecond = toSecond;
    t->loopSound.cache(1.0f, 1.0f);
}

void onRandomSound(char* keyword, void* context) {
    ObjectType* t = typeOf(context);
    // Once sixteen sounds are stored, further lines are dropped without a message.
    if (t->randomSoundCount >= kObjectRandomSounds) return;
    int sound = 0;
    float radius = 0.0f, minDelay = 1.0f, maxDelay = 1.0f, from = 0.0f, to = 24.0f;
    scanText(cfgArguments(keyword), "%d %f %f %f %f %f", &sound, &radius, &minDelay, &maxDelay, &from, &to);
    // The maximum defaults to 1, so a line with a minimum of 5 and no maximum is refused. With 5
    // and 12 the stored range is 7.
    if (!(minDelay >= 0.0f && maxDelay >= minDelay)) {
        t->source.refuse("\"sfx_random\": delays must run from 0 or more up to the maximum");
        return;
    }
    RandomSoundDef& r = t->randomSounds[t->randomSoundCount];
    if (!hoursToSeconds(t, "sfx_random", from, to, &r.fromSecond, &r.toSecond)) return;
    bindPackNumber(r.sound, t->pack, sound, U_SOUND);
    r.radius = radius;
    r.minDelay = minDelay;
    r.delayRange = maxDelay - minDelay;
    // Counted last, so a line refused above leaves the slot free for the next one.
    ++t->randomSoundCount;
}

// The entry the list keywords change: the last one, while the type is not loaded yet.
BodyDef* firstParseEntry(ObjectType* t) { return t->loadCount ? nullptr : t->lastEntry(); }

void onFlags(char* keyword, void* context) {
    if (auto* b = firstParseEntry(typeOf(context))) readFlagsLine(cfgArguments(keyword), *b);
}

void onLod(char* keyword, void* context) {
    if (auto* b = firstParseEntry(typeOf(context))) readLevelsLine(cfgArguments(keyword), *b);
}

void onLods(char* keyword, void* context) {
    ObjectType* t = typeOf(context);
    if (t->loadCount) return;
    readLodLine(t->source, cfgArguments(keyword), t->lods);
}

void onColors(char* keyword, void* context) {
    ObjectType* t = typeOf(context);
    BodyDef* b = firstParseEntry(t);
    if (!b) return;
    std::vector<int> values;
    // The colors already stored survive a list that cannot be read.
    if (readIntList(t->source, "colors", cfgArguments(keyword), kListMax, values))
        b->colors.assign(values.begin(), values.end());
}

void onRenderTypes(char* keyword, void* context) {
    ObjectType* t = typeOf(context);
    BodyDef* b = firstParseEntry(t);
    if (!b) return;
    std::vector<int> values;
    if (!readIntList(t->source, "rendertypes", cfgArguments(keyword), kListMax, values)) return;
    // Clearing first gives fresh references instead of keeping old bindings in the reused
    // elements. The vector gets its full size before the binding, so no bound reference is moved
    // by growth.
    b->renderTypes.clear();
    b->renderTypes.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) bindPackNumber(b->renderTypes[i], t->pack, values[i], U_TROBJECT);
}

}  // namespace

// A handler added here must accept an ObjectType as its context; "eof" is the one row without a
// handler.
const CfgKeyword ObjectType::kKeywords[] = {
    {"body", onBody},
    {"render", onRender},
    {"trigger", onTrigger},
    {"part", onPart},
    {"friction", onFriction},
    {"nocollision", onNoCollision},
    {"buoy", onBuoy},
    {"damage", onDamage},
    {"material", onMaterial},
    {"powerup", onPowerup},
    {"init", onInit},
    {"basetexture", onBaseTexture},
    {"sfx_loop", onLoopSound},
    {"sfx_random", onRandomSound},
    {"flags", onFlags},
    {"lod", onLod},
    {"lods", onLods},
    {"colors", onColors},
    {"rendertypes", onRenderTypes},
    {"eof", nullptr},
};
