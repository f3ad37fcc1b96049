// The part keywords, which also serve the first entries of the car keywords. Each handler gets the
// cut line and the type; values the line leaves out take the default shown, else keep the field's
// value (0 for a new record). Every handler but "body", "render"/"deformable", "shadow" and
// "material" does nothing while the type is loaded.
#include "vehicles/keywords/part_keywords.h"

#include "physics/physics_world.h"
#include "resources/pack.h"
#include "resources/resource_engine.h"
#include "runtime/core/scan.h"
#include "runtime/core/strings.h"

#include <cmath>

namespace {

constexpr int kListMax = 128;  // more values than a 255-character line can hold

// The cast is unchecked: the context must have been a PartType pointer when it became a void
// pointer, so a pointer to a derived type has to be converted to PartType first.
PartType* typeOf(void* context) { return static_cast<PartType*>(context); }

// The last body, while the type is not loaded.
PartBodyDef* firstParseBody(PartType* t) { return t->firstParse() ? t->lastBody() : nullptr; }
// The slot keywords act on the slot found here, so "bolt", "attach" and the "slot..." lines belong
// after the "slot" line they refine. The null for a loaded type or a missing slot is what makes
// them do nothing.
PartSlot* firstParseSlot(PartType* t) { return t->firstParse() ? t->lastSlot() : nullptr; }

// The six floats are the position and then the angles in the order y, p, r. Fields the line leaves
// out keep what the caller put there. The format may end in %d only when number is given.
void readPose(const char* args, const char* format, Vector3& p, Ypr& a, int* number = nullptr) {
    scanText(args, format, &p.x, &p.y, &p.z, &a.y, &a.p, &a.r, number);
}

// The first word is either the pack number of a physics body or the name of a shape. Both end in
// one trigger body per type, kept in clickBody apart from the numbered bodies.
void onClick(char* keyword, void* context) {
    PartType* t = typeOf(context);
    if (!t->firstParse()) return;
    // %s has no width here, so the buffer is sized by the line limit and not by the shorter limit
    // on shape names, which is checked further down.
    char word[kCfgLineMax + 1] = "";
    Vector3 p{0, 0, 0};
    Ypr a{0, 0, 0};
    scanText(cfgArguments(keyword), "%s %f %f %f %f %f %f", word, &p.x, &p.y, &p.z, &a.y, &a.p, &a.r);
    PartBodyDef& b = t->clickBody;
    // The earlier shape goes before the new word is judged. A second "click" line that is then
    // refused has already dropped the old shape and changed the pose.
    deleteLinkedShape(b.shapeLink);
    b.position = p;
    b.orientation.fromYpr(a);
    std::int32_t number = 0;
    PhysicsShape* shape = nullptr;
    // 0 does not count as a pack number, so the word "0" goes on to the branches below and is
    // tried as a shape name.
    if (readsAsNumber(word, &number) && number != 0) {
        ResourceRef body;
        if (!bindPackNumber(body, t->pack, number, U_TPHYSICSBODY)) {
            logError("Invalid clickdef (%08x) in %08x (%s)", static_cast<unsigned>(number), t->typeRef.id(),
                     resourceEngine().packNameOf(t->typeRef.id()));
            return;
        }
        shape = physicsWorld().createShapeFromNode(0.0f, body);
    } else if (!*word) {
        t->source.refuse("\"click\": no shape");
        return;
    } else if (strLength(word) > static_cast<std::size_t>(kShapeWordMax)) {
        t->source.refuse("\"click\": a shape name longer than %d characters", kShapeWordMax);
        return;
    } else {
        shape = physicsWorld().createShape(0.0f, kGeometryTriangleMesh, 1.0f, 1.0f, 1.0f, word);
    }
    if (!shape) return;
    // The shape belongs to the type and is shared by the bodies made from it. Without clearing
    // kShapeDeletedWithBody, the first such body to go would take the shape from the others.
    shape->flags = (shape->flags | kShapeNoMeshTests) & ~kShapeDeletedWithBody;
    b.setShape(shape);
    b.kind = kBodyTrigger;
}

// Appends one solid entry to the type's bodies. Lines beyond kPartBodies are passed over without a
// message, and "render" lines use up the same array.
void onBody(char* keyword, void* context) {
    PartType* t = typeOf(context);
    if (t->bodyCount >= kPartBodies) return;
    ShapedLine line;
    line.read(cfgArguments(keyword), true);
    PhysicsShape* shape = definitionShape(t->source, keyword, line.mass, line.word, line.d[0], line.d[1], line.d[2],
                                          t->pack, ShapeWords::All);
    // The entry is taken only once the shape exists, so a refused line leaves no half-filled body
    // and no gap in the numbering.
    if (!shape) return;
    const int index = t->bodyCount++;
    PartBodyDef& b = t->bodies[index];
    b.clear();
    b.linked[0] = b.linked[1] = 0;
    b.kind = kBodySolid;
    b.position = line.position;
    b.orientation.fromYpr(line.angles);
    b.setShape(shape);
    // The first solid body becomes the main one unless "bone" picks another. Indices count render
    // entries too: after one "render" line, the first "body" line gets index 1 and mainBody
    // becomes 1.
    if (t->mainBody < 0) t->mainBody = index;
    t->bodySelector = index;
}

// Overrides the default choice of main body with the newest entry. With three entries so far
// mainBody becomes 2, so the line has to come before the next "body" or "render".
void onBone(char*, void* context) {
    PartType* t = typeOf(context);
    if (PartBodyDef* b = firstParseBody(t)) {
        b->flags |= kPartBodyBone;
        t->mainBody = t->bodyCount - 1;
    }
}

void onNoClick(char*, void* context) {
    if (PartBodyDef* b = firstParseBody(typeOf(context))) b->flags |= kPartBodyNotClickable;
}

void onNoCollision(char*, void* context) {
    PartBodyDef* b = firstParseBody(typeOf(context));
    if (!b) return;
    // The ban is kept on the entry and also on its shape; an entry without a shape gets only the
    // first of the two.
    b->flags |= kPartBodyNoCollision;
    if (PhysicsShape* s = b->shape()) s->flags |= kShapeNoCollision;
}

void onBuoy(char*, void* context) {
    PartBodyDef* b = firstParseBody(typeOf(context));
    // Only the shape carries this flag, so the line has no effect on an entry that has none, such
    // as one made by "render".
    if (PhysicsShape* s = b ? b->shape() : nullptr) s->flags |= kShapeFeelsWater;
}

void onFlags(char* keyword, void* context) {
    if (auto* b = firstParseBody(typeOf(context))) readFlagsLine(cfgArguments(keyword), *b);
}

void onTrigger(char*, void* context) {
    PartBodyDef* b = firstParseBody(typeOf(context));
    // Only a solid entry can turn into a trigger. After a "render" line the keyword changes
    // nothing, which keeps drawn entries from becoming physical ones.
    if (!b || b->kind != kBodySolid) return;
    b->kind = kBodyTrigger;
    if (PhysicsShape* s = b->shape()) s->flags |= kShapeNoMeshTests;
}

void onLod(char* keyword, void* context) {
    if (auto* b = firstParseBody(typeOf(context))) readLevelsLine(cfgArguments(keyword), *b);
}

void onLods(char* keyword, void* context) {
    PartType* t = typeOf(context);
    if (t->firstParse()) readLodLine(t->source, cfgArguments(keyword), t->lods);
}

void onColors(char* keyword, void* context) {
    PartType* t = typeOf(context);
    PartBodyDef* b = firstParseBody(t);
    if (!b) return;
    std::vector<int> values;
    // The values are collected in a local list first, so a list that cannot be read leaves the
    // body's earlier colors in place. A good one replaces them and does not add to them.
    if (readIntList(t->source, "colors", cfgArguments(keyword), kListMax, values)) b->colors.assign(values.begin(), values.end());
}

void onCategory(char* keyword, void* context) {
    PartType* t = typeOf(context);
    if (t->firstParse()) scanText(cfgArguments(keyword), "%d", &t->category);
}

void onSlot(char* keyword, void* context) {
    PartType* t = typeOf(context);
    if (!t->firstParse()) return;
    auto* slot = new PartSlot;
    Ypr a{0, 0, 0};
    readPose(cfgArguments(keyword), "%f %f %f %f %f %f %d", slot->position, a, &slot->slotId);
    slot->rotation.fromYpr(a);
    t->slots.append(slot);
    // The count has to rise with each append, because other code takes slot numbers from the count
    // while the definitions themselves sit in a linked list.
    ++t->slotCount;
}

void onBolt(char* keyword, void* context) {
    PartType* t = typeOf(context);
    PartSlot* slot = firstParseSlot(t);
    if (!slot) return;
    auto* bolt = new PartBolt;
    Ypr a{0, 0, 0};
    int object = 0;
    readPose(cfgArguments(keyword), "%f %f %f %f %f %f %d", bolt->position, a, &object);
    bolt->rotation.fromYpr(a);
    // An object number of 0 means a bolt without an object of its own; the bolt itself still
    // counts.
    if (object != 0) bindPackNumber(bolt->object, t->pack, object, U_TROBJECT);
    slot->bolts.append(bolt);
    // PartType::uninstall adds up this count for both slots of a join and takes the part off at
    // once only when the sum is 0, so a single "bolt" line changes how the part comes off.
    ++slot->boltCount;
}

void addSlotLink(char* keyword, void* context, bool compatible) {
    PartType* t = typeOf(context);
    PartSlot* slot = firstParseSlot(t);
    if (!slot) return;
    int type = 0, number = 0;
    scanText(cfgArguments(keyword), "%d %d", &type, &number);
    auto* link = new SlotLink;
    // The first number is local to the pack and is mapped to a resource id here. The second is
    // stored as read.
    link->partType = static_cast<std::int32_t>(mapPackNumber(t->pack, type));
    link->number = number;
    (compatible ? slot->compatible : slot->attach).append(link);
}

void onAttach(char* keyword, void* context) { addSlotLink(keyword, context, false); }
void onCompatible(char* keyword, void* context) { addSlotLink(keyword, context, true); }

void onSlotDamageMode(char* keyword, void* context) {
    PartSlot* slot = firstParseSlot(typeOf(context));
    if (!slot) return;
    // A line without a number gives -1. Both 16-bit halves of that are 0xFFFF, which
    // withDamageMode in part_assembly.cpp takes as "change nothing".
    slot->damageMode = -1;
    scanText(cfgArguments(keyword), "%d", &slot->damageMode);
}

void onSlotDeform(char* keyword, void* context) {
    if (PartSlot* slot = firstParseSlot(typeOf(context))) scanText(cfgArguments(keyword), "%f", &slot->deformFactor);
}

void onSlotType(char* keyword, void* context) {
    PartSlot* slot = firstParseSlot(typeOf(context));
    if (!slot) return;
    // "slottype" and "slotflags" both end here and write the same field, so the later line wins,
    // and a line without a number sets it to 0.
    slot->slotType = 0;
    scanText(cfgArguments(keyword), "%d", &slot->slotType);
}

void onSlotMove(char* keyword, void* context) {
    PartSlot* slot = firstParseSlot(typeOf(context));
    if (!slot) return;
    int mode = 0;
    // A line with the mode alone gets a limit of pi and the x axis as its direction.
    float limit = 3.14159265f;
    Vector3 d{1.0f, 0.0f, 0.0f};
    scanText(cfgArguments(keyword), "%d %f %f %f %f", &mode, &limit, &d.x, &d.y, &d.z);
    slot->moveMode = mode;
    slot->moveLimit = limit;
    // A zero vector has no direction and normalizing it would divide by zero, so the slot keeps
    // the direction it had. "1 0.5 0 0 2" gives mode 1, limit 0.5 and direction (0, 0, 1); "1 0.5
    // 0" changes only the mode and the limit.
    if (d.dot(d) > 0.0f) {
        d.normalize();
        slot->moveDirection = d;
    }
}

void onDeform(char* keyword, void* context) {
    PartType* t = typeOf(context);
    if (t->firstParse()) scanText(cfgArguments(keyword), "%f", &t->deformFactor);
}

// The member pointer picks which reference of the type is filled, and the resource type limits
// what may be bound to it. A line without a number binds 0.
void bindTypeNumber(char* keyword, void* context, ResourceRef PartType::*field, int type) {
    PartType* t = typeOf(context);
    if (!t->firstParse()) return;
    int number = 0;
    scanText(cfgArguments(keyword), "%d", &number);
    bindPackNumber(t->*field, t->pack, number, type);
}

void onMesh(char* keyword, void* context) { bindTypeNumber(keyword, context, &PartType::mesh, U_MESH); }
void onTexture(char* keyword, void* context) { bindTypeNumber(keyword, context, &PartType::texture, U_TEXTURE); }
void onLogo(char* keyword, void* context) { bindTypeNumber(keyword, context, &PartType::logo, U_TEXTURE); }

// A positive limit or resistance, which contacts and wear divide by.
bool readPositive(PartType* t, const char* keyword, const char* args, float* out) {
    float value = 0.0f;
    // The test is written as a negated "greater than" so that a NaN is refused along with 0 and
    // negative values. On refusal *out is not touched, so the field keeps its last good value.
    if (scanText(args, "%f", &value) < 1 || !(value > 0.0f)) {
        t->source.refuse("\"%s\": a value above 0 is needed", keyword);
        return false;
    }
    *out = value;
    return true;
}

void onDamage(char* keyword, void* context) {
    PartType* t = typeOf(context);
    if (t->firstParse()) readPositive(t, "damage", cfgArguments(keyword), &t->damageResistance);
}

void onInternalDamage(char* keyword, void* context) {
    PartType* t = typeOf(context);
    if (t->firstParse()) readPositive(t, "intdamage", cfgArguments(keyword), &t->internalDamageLimit);
}

void onSkinned(char* keyword, void* context) {
    PartType* t = typeOf(context);
    if (!t->firstParse()) return;
    scanText(cfgArguments(keyword), "%f %f %f", &t->skinOffset.x, &t->skinOffset.y, &t->skinOffset.z);
    // This makes part_assembly.cpp hang the first render object by its "bone01" on the part's
    // body, shifted by skinOffset.
    t->skinned = 1;
}

void onLinked(char* keyword, void* context) {
    PartBodyDef* b = firstParseBody(typeOf(context));
    if (!b) return;
    // Both numbers start at 0 again, so a second, shorter line cannot keep a number from the
    // first.
    b->linked[0] = b->linked[1] = 0;
    scanText(cfgArguments(keyword), "%d %d", &b->linked[0], &b->linked[1]);
    b->flags |= kPartBodyLinked;
}

void onStockPart(char* keyword, void* context) {
    PartType* t = typeOf(context);
    if (!t->firstParse()) return;
    int number = 0;
    scanText(cfgArguments(keyword), "%d", &number);
    if (number == 0) return;
    auto* stock = new StockPartRef;
    bindPackNumber(stock->gameType, t->pack, number, U_TGAME);
    // Each line with a nonzero number adds an entry, repeats included, whatever the bind reported.
    t->stockParts.append(stock);
}

void onPartMaterial(char* keyword, void* context) {
    PartType* t = typeOf(context);
    readMaterialLine(t, cfgArguments(keyword), t->material, true);
}

void onPartWing(char* keyword, void* context) {
    PartType* t = typeOf(context);
    if (t->firstParse()) readWingLine(cfgArguments(keyword), t->wing);
}

void onPartRollBar(char* keyword, void* context) {
    PartType* t = typeOf(context);
    if (!t->firstParse() || t->rollBarCount >= kPartRollBars) return;
    // The line is read into the next free entry, which counts only once it is accepted; after a
    // refusal the next "rollbar" line uses the same place.
    if (readRollBarLine(t, cfgArguments(keyword), t->rollBars[t->rollBarCount])) ++t->rollBarCount;
}

}  // namespace

// ---- Shared with the car keywords ----

void onPartRender(char* keyword, void* context) {
    PartType* t = typeOf(context);
    // An entry counts against both limits, so both are tested before either count moves.
    if (t->bodyCount >= kPartBodies || t->deformableCount >= kPartBodies) return;
    int object = 0;
    Vector3 p{0, 0, 0};
    Ypr a{0, 0, 0};
    scanText(cfgArguments(keyword), "%d %f %f %f %f %f %f", &object, &p.x, &p.y, &p.z, &a.y, &a.p, &a.r);
    PartBodyDef& b = t->bodies[t->bodyCount++];
    b.clear();
    b.linked[0] = b.linked[1] = 0;
    b.kind = kBodyRender;
    b.position = p;
    b.orientation.fromYpr(a);
    // The number may name a render object or a light, and the light is tried only when the first
    // bind fails. The entry stays counted even if neither fits.
    if (!bindPackNumber(b.resource, t->pack, object, U_TROBJECT)) bindPackNumber(b.resource, t->pack, object, U_TRLIGHT);
    // Only the first object that binds is remembered; later "render" lines find the reference
    // taken.
    if (!t->firstRenderObject.node()) t->firstRenderObject.set(b.resource.node());
    ++t->deformableCount;
}

// A type has one shadow entry, outside the bodies array. A second line therefore replaces the
// first and takes no body number.
void onPartShadow(char* keyword, void* context) {
    PartType* t = typeOf(context);
    int object = 0;
    PartBodyDef& b = t->shadowBody;
    Vector3 p{0, 0, 0};
    Ypr a{0, 0, 0};
    scanText(cfgArguments(keyword), "%d %f %f %f %f %f %f", &object, &p.x, &p.y, &p.z, &a.y, &a.p, &a.r);
    b.position = p;
    b.orientation.fromYpr(a);
    bindPackNumber(b.resource, t->pack, object, U_TROBJECT);
    b.kind = kBodyRender;
}

void readMaterialLine(PartType* t, const char* args, MaterialDef& m, bool mapEffect) {
    int effect = 0, impact = 0, contact = 0;
    float scale = m.scale;
    // A count below 1 means that not even the effect was given, which selects the default effect.
    // The scale was seeded from m, so the line "7" sets effect 7, binds both sounds with 0 and
    // keeps the scale.
    int n = scanText(args, "%d %d %d %f", &effect, &impact, &contact, &scale);
    // The default effect is a global id already; a car's effect number is global too.
    std::uint32_t effectId = n < 1 ? resourceEngine().idOf("system.rpk", 3)
                                   : mapEffect ? mapPackNumber(t->pack, effect) : static_cast<std::uint32_t>(effect);
    m.effect.bindTyped(effectId, U_TROBJECT);
    bindPackNumber(m.impactSound, t->pack, impact, U_SOUND);
    bindPackNumber(m.contactSound, t->pack, contact, U_SOUND);
    m.scale = scale;
}

void readWingLine(const char* args, WingDef& w) {
    // Drag is stored as a negative area, so it is turned positive here and back below. A stored
    // -0.5 is seeded as 0.5 and comes out as -0.5 again when the line omits it. Efficiency falls
    // back to 1, not to its earlier value.
    float drag = -w.dragArea, lift = w.liftArea, efficiency = 1.0f;
    float unused[4];
    scanText(args, "%d %f %f %f %f %f %f %f %f %f %f %f %f %f", &w.number, &w.position.x, &w.position.y, &w.position.z,
             &w.normal.x, &w.normal.y, &w.normal.z, &drag, &lift, &efficiency, &unused[0], &unused[1], &unused[2],
             &unused[3]);
    // The line may give a normal of any length. The areas below likewise lose the sign they were
    // written with, so drag ends at or below 0 and lift at or above 0.
    w.normal.normalize();
    w.dragArea = -std::fabs(drag);
    w.liftArea = std::fabs(lift);
    w.efficiency = efficiency;
}

bool readRollBarLine(PartType* t, const char* args, RollBarDef& r) {
    // The line is read into a local bar, so a refused one leaves r as it was, and values left out
    // take the defaults of RollBarDef.
    RollBarDef bar;
    scanText(args, "%d %d %f %f", &bar.wheelA, &bar.wheelB, &bar.stiffness, &bar.damping);
    if (bar.wheelA < 0 || bar.wheelA >= kRollBarWheels || bar.wheelB < 0 || bar.wheelB >= kRollBarWheels) {
        t->source.refuse("\"rollbar\": wheels %d and %d; wheels are numbered 0 to %d", bar.wheelA, bar.wheelB,
                         kRollBarWheels - 1);
        return false;
    }
    r = bar;
    return true;
}

// "eof" has no handler and ends the search in partKeyword, so a new keyword has to stand above it.
// On a double name the first entry would win.
const CfgKeyword PartType::kKeywords[] = {
    {"click", onClick},
    {"body", onBody},
    {"bone", onBone},
    {"noclick", onNoClick},
    {"nocollision", onNoCollision},
    {"buoy", onBuoy},
    {"render", onPartRender},
    {"deformable", onPartRender},
    {"shadow", onPartShadow},
    {"flags", onFlags},
    {"trigger", onTrigger},
    {"lod", onLod},
    {"lods", onLods},
    {"colors", onColors},
    {"category", onCategory},
    {"slot", onSlot},
    {"bolt", onBolt},
    {"attach", onAttach},
    {"compatible", onCompatible},
    {"slotdmgmode", onSlotDamageMode},
    {"slotdeform", onSlotDeform},
    {"slottype", onSlotType},
    {"slotflags", onSlotType},
    {"slotmove", onSlotMove},
    {"deform", onDeform},
    {"mesh", onMesh},
    {"texture", onTexture},
    {"logo", onLogo},
    {"damage", onDamage},
    {"intdamage", onInternalDamage},
    {"material", onPartMaterial},
    {"wing", onPartWing},
    {"rollbar", onPartRollBar},
    {"skinned", onSkinned},
    {"linked", onLinked},
    {"stockpart", onStockPart},
    {"eof", nullptr},
};

const CfgKeyword* partKeyword(const char* name) {
    for (const CfgKeyword* k = PartType::kKeywords; k->keyword; ++k) {
        // Tested before the name is compared, so that asking for "eof" gives null and no caller
        // receives the entry whose handler is null.
        if (strCompare(k->keyword, "eof", true) == 0) break;
        if (strCompare(k->keyword, name, true) == 0) return k;
    }
    return nullptr;
}
