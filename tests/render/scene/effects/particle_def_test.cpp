// Particle definition texts, made by the particle writer: what each key and action line sets, what
// the reader ignores, and the damaged lines it refuses with the file and the line.
#include "render/scene/effects/particle_actions.h"
#include "render/scene/effects/particle_system.h"
#include "render/scene/scene_fixture.h"
#include "tools/particle_writer.h"

#include <cmath>
#include <functional>
#include <memory>

namespace {

using D = ParticleDomainText;

// Takes ownership of the parsed definition at once, so a failing assertion in a test cannot leak
// it. A refused text gives null, and the reader's reason is copied to why when the caller asks for
// it.
std::unique_ptr<ParticleSystemDef> parse(const std::string& text, std::string* why = nullptr) {
    std::string reason;
    std::unique_ptr<ParticleSystemDef> def(ParticleSystemDef::parse(text.data(), text.size(), &reason));
    if (why) *why = reason;
    return def;
}

// Gives null both for an index past the end and for an action of another class, so one ASSERT_TRUE
// covers both. The pointer belongs to the definition and must not outlive it.
template <class T> const T* actionAs(const ParticleSystemDef& def, std::size_t i) {
    return i < def.actions.size() ? dynamic_cast<const T*>(def.actions[i].get()) : nullptr;
}

// The tests that write files and read the log use this fixture. It needs a suite name apart from
// ParticleDef because GoogleTest does not allow TEST and TEST_F to share one.
class ParticleDefTest : public SceneTest {};

TEST(ParticleDef, AFreshStateHasTheDefaultLooks) {
    // An empty text is a valid definition, not a damaged one: what comes back is the defaults
    // alone.
    auto def = parse("");
    ASSERT_TRUE(def);
    const ParticleState& s = def->state;
    EXPECT_FLOAT_EQ(s.timeStep, 0.1f);
    EXPECT_FLOAT_EQ(s.velocityScale, 1.0f);
    EXPECT_EQ(s.layout, kParticleBillboards);
    EXPECT_EQ(s.spriteFlags, 0u);
    EXPECT_EQ(def->capacity, 1000);
    EXPECT_FLOAT_EQ(def->frequency, 1.0f);
    EXPECT_TRUE(def->actions.empty());
    const struct {
        ParticleAttribute a;
        int type;
        // For a point domain this is the point itself, for a line domain its first end.
        Vector3 p;
    } defaults[] = {{kSourceSize, kDomainPoint, {0.1f, 0.1f, 0.1f}},  {kDestSize, kDomainPoint, {0.5f, 0.5f, 0.5f}},
                    {kSourceColour, kDomainLine, {0, 1, 0}},         {kDestColour, kDomainLine, {0, 1, 0}},
                    {kSourceAlpha, kDomainPoint, {1, 1, 1}},         {kDestAlpha, kDomainPoint, {0, 0, 0}},
                    {kSourceAngle, kDomainPoint, {0, 0, 0}},         {kDestAngle, kDomainPoint, {1, 1, 1}},
                    {kTextureOffset, kDomainPoint, {0, 0, 0}},       {kAngularVelocity, kDomainPoint, {1.6f, 1.6f, 1.6f}},
                    {kLifetime, kDomainPoint, {2, 2, 2}}};
    for (const auto& d : defaults) {
        ASSERT_TRUE(s.domains[d.a]) << d.a;
        EXPECT_EQ(s.domains[d.a]->typeId(), d.type) << d.a;
        // The expected type picks the cast, since the domain is held through its base class. Only
        // a line's start is compared here; its direction is checked after the loop.
        const Vector3 p = d.type == kDomainPoint ? static_cast<const PointDomain&>(*s.domains[d.a]).p
                                                 : static_cast<const LineDomain&>(*s.domains[d.a]).p0;
        EXPECT_FLOAT_EQ(p.x, d.p.x) << d.a;
        EXPECT_FLOAT_EQ(p.y, d.p.y) << d.a;
        EXPECT_FLOAT_EQ(p.z, d.p.z) << d.a;
    }
    // The line is kept as a start and a direction: from (0, 1, 0) by 1 in x and -1 in y, red rises
    // from 0 to 1 while green falls from 1 to 0.
    const auto& colour = static_cast<const LineDomain&>(*s.domains[kSourceColour]);
    EXPECT_FLOAT_EQ(colour.d.x, 1.0f);
    EXPECT_FLOAT_EQ(colour.d.y, -1.0f);
}

TEST(ParticleDef, StateKeysSetTheLayoutGridAndSpriteFlags) {
    // Each case is a single state line, or several joined by line ends, with a check of just the
    // fields it should change. Key names match in any case, and a layout number outside the known
    // ones, such as 5, falls back to billboards.
    const struct {
        std::string line;
        std::function<void(const ParticleSystemDef&)> check;
    } cases[] = {
        {"type 1", [](const ParticleSystemDef& d) { EXPECT_EQ(d.state.layout, kParticleStreaks); }},
        {"TYPE 2", [](const ParticleSystemDef& d) { EXPECT_EQ(d.state.layout, kParticleTriangles); }},
        {"type 5", [](const ParticleSystemDef& d) { EXPECT_EQ(d.state.layout, kParticleBillboards); }},
        {"velscale 2.5", [](const ParticleSystemDef& d) { EXPECT_FLOAT_EQ(d.state.velocityScale, 2.5f); }},
        {"dimension 2 4",
         [](const ParticleSystemDef& d) {
             // Rows come first in the text, columns second. A cell is 1 / 4 = 0.25 wide and 1 / 2
             // = 0.5 high, and the material starts on the first cell, from 0 to 0.25 across.
             EXPECT_EQ(d.state.rows, 2u);
             EXPECT_EQ(d.state.columns, 4u);
             EXPECT_FLOAT_EQ(d.state.cellWidth, 0.25f);
             EXPECT_FLOAT_EQ(d.state.cellHeight, 0.5f);
             EXPECT_FLOAT_EQ(d.material.s0, 0.0f);
             EXPECT_FLOAT_EQ(d.material.s1, 0.25f);
             EXPECT_FLOAT_EQ(d.material.t1, 0.5f);
         }},
        {"source_size point 0.3 0.4 0",
         [](const ParticleSystemDef& d) {
             // The flag has to reach the material as well as the state. Source keys raise such
             // flags, while the dest keys in a later case leave them at 0.
             EXPECT_EQ(d.state.spriteFlags, kSpriteOwnSize);
             EXPECT_EQ(d.material.flags, kSpriteOwnSize);
         }},
        {"source_color point 1 0 0", [](const ParticleSystemDef& d) { EXPECT_EQ(d.state.spriteFlags, kSpriteOwnColour); }},
        {"source_alpha point 1 0 0", [](const ParticleSystemDef& d) { EXPECT_EQ(d.state.spriteFlags, kSpriteOwnColour); }},
        {"source_angle point 1 0 0", [](const ParticleSystemDef& d) { EXPECT_EQ(d.state.spriteFlags, kSpriteRotate); }},
        {"dest_color point 1 0 0\ndest_alpha point 0 0 0\ndest_size point 1 0 0\ndest_angle point 0 0 0",
         [](const ParticleSystemDef& d) { EXPECT_EQ(d.state.spriteFlags, 0u); }},
        {"lifetime sphere 0 0 0 1 3",
         [](const ParticleSystemDef& d) {
             const auto* s = dynamic_cast<const SphereDomain*>(d.state.domains[kLifetime].get());
             ASSERT_TRUE(s);
             EXPECT_FLOAT_EQ(s->outer, 3.0f);
             EXPECT_FLOAT_EQ(s->inner, 1.0f);
             // The squared radius is kept beside the radius: 3 * 3 = 9.
             EXPECT_FLOAT_EQ(s->outer2, 9.0f);
         }},
        {"lifetime sphere 0 0 0 3 1",
         [](const ParticleSystemDef& d) {
             const auto* s = dynamic_cast<const SphereDomain*>(d.state.domains[kLifetime].get());
             ASSERT_TRUE(s);
             // The radii may come in either order: 3 then 1 gives the same sphere as 1 then 3, the
             // larger one being the outer.
             EXPECT_FLOAT_EQ(s->outer, 3.0f);
             EXPECT_FLOAT_EQ(s->inner, 1.0f);
         }},
        {"texture_offset box 1 1 1 0 0 0",
         [](const ParticleSystemDef& d) {
             const auto* b = dynamic_cast<const BoxDomain*>(d.state.domains[kTextureOffset].get());
             ASSERT_TRUE(b);
             // The corners are given the wrong way round and are sorted, so the three minimums add
             // up to 0 and the three maximums to 3.
             EXPECT_EQ(b->min.x + b->min.y + b->min.z, 0.0f);
             EXPECT_EQ(b->max.x + b->max.y + b->max.z, 3.0f);
         }},
        {"angular_velocity plane 0 1 0 0 2 0",
         [](const ParticleSystemDef& d) {
             const auto* p = dynamic_cast<const PlaneDomain*>(d.state.domains[kAngularVelocity].get());
             ASSERT_TRUE(p);
             // The first three numbers are a point on the plane, the next three its normal. The
             // normal 0 2 0 is scaled to length 1, and d is minus the point along it: -(1 * 1) =
             // -1. Without the scaling d would be -2.
             EXPECT_FLOAT_EQ(p->n.y, 1.0f);
             EXPECT_FLOAT_EQ(p->d, -1.0f);
         }},
        // Unknown keys are skipped; separators are any of space, comma, tab and CR.
        {"sparkle 1 2 3\r\nvelscale,\t3\r", [](const ParticleSystemDef& d) { EXPECT_FLOAT_EQ(d.state.velocityScale, 3.0f); }},
    };
    for (const auto& c : cases) {
        std::string why;
        // The section line is needed, as lines before any section are ignored.
        auto def = parse("[STATE]\n" + c.line + "\n", &why);
        ASSERT_TRUE(def) << c.line << ": " << why;
        c.check(*def);
    }
}

TEST(ParticleDef, ActionLinesTakeTheirNumbersAndDefaultsInFileOrder) {
    // The lines mix full and shortened forms, so that both the given numbers and the defaults for
    // those left out are seen, along with lines the reader must pass over.
    const std::string text = ParticleTextWriter(true)
                                 .raw("gravity before 0 -9.8 0")  // before any section: ignored
                                 .actions()
                                 .action("GRAVITY", "Fall", {0, -9.8f, 0})
                                 .action("damping", "drag", {0.5f, 0.6f, 0.7f})
                                 .action("damping", "band", {0.5f, 0.5f, 0.5f, 2, 30})
                                 .action("explosion", "boom", {1, 2, 3, 10, 5, 0.5f})
                                 .action("move", "fade", {1, -1})
                                 .action("move", "plain", {})
                                 .action("bounce", "floor", {0.2f, 0.5f, 0.1f}, {D::plane(0, 0, 0, 0, 1, 0)})
                                 .action("source", "puff", {20}, {D::point(0, 1, 0), D::sphere(0, 0, 0, 1, 1)})
                                 .action("directsource", "burst", {50}, {D::box(0, 0, 0, 1, 1, 1), D::point(0, 5, 0)})
                                 .action("wobble", "unknown", {1, 2})
                                 .action("move", std::string(70, 'n').c_str(), {})
                                 .build();
    std::string why;
    auto def = parse(text, &why);
    ASSERT_TRUE(def) << why;
    // Eleven lines follow the section header, and the unknown wobble is skipped without an error,
    // which leaves ten. It takes up no index either, so the last move is action 9.
    ASSERT_EQ(def->actions.size(), 10u);
    const auto* g = actionAs<GravityAction>(*def, 0);
    ASSERT_TRUE(g);
    // The kind is matched in any case, but the name keeps the case it was written in.
    EXPECT_STREQ(g->name, "Fall");
    EXPECT_EQ(g->typeId, kActionGravity);
    EXPECT_FLOAT_EQ(g->acceleration.y, -9.8f);
    const auto* drag = actionAs<DampingAction>(*def, 1);
    ASSERT_TRUE(drag);
    EXPECT_FLOAT_EQ(drag->damping.z, 0.7f);
    // With only three numbers the band runs from 0 to 1000000; the next action sets its own, 2 to
    // 30.
    EXPECT_FLOAT_EQ(drag->low, 0.0f);
    EXPECT_FLOAT_EQ(drag->high, 1000000.0f);
    const auto* band = actionAs<DampingAction>(*def, 2);
    ASSERT_TRUE(band);
    EXPECT_FLOAT_EQ(band->low, 2.0f);
    EXPECT_FLOAT_EQ(band->high, 30.0f);
    const auto* boom = actionAs<ExplosionAction>(*def, 3);
    ASSERT_TRUE(boom);
    EXPECT_FLOAT_EQ(boom->centre.z, 3.0f);
    EXPECT_FLOAT_EQ(boom->deviation, 0.5f);
    // The line stops after the deviation, so epsilon takes its default.
    EXPECT_FLOAT_EQ(boom->epsilon, 0.000001f);
    EXPECT_FLOAT_EQ(boom->age, 0.0f);
    const auto* fade = actionAs<MoveAction>(*def, 4);
    ASSERT_TRUE(fade);
    // The first number steers colour and the second size, and the sign gives the way: 1 is colour
    // forward, -1 is size back. Without numbers no flag is set.
    EXPECT_EQ(fade->flags, kMoveColourForward | kMoveSizeBack);
    EXPECT_EQ(actionAs<MoveAction>(*def, 5)->flags, 0u);
    const auto* floor = actionAs<BounceAction>(*def, 6);
    // The domain pointer is checked together with the action, because the next line reads through
    // it.
    ASSERT_TRUE(floor && floor->domain.p);
    EXPECT_EQ(floor->domain.p->typeId(), kDomainPlane);
    const auto* puff = actionAs<SourceAction>(*def, 7);
    // A source line carries two domains after its rate, position first and velocity second. The
    // text names no bone, so the id stays 0.
    ASSERT_TRUE(puff && puff->position.p && puff->velocity.p);
    EXPECT_EQ(puff->typeId, kActionSource);
    EXPECT_FLOAT_EQ(puff->rate, 20.0f);
    EXPECT_EQ(puff->boneId, 0);
    EXPECT_EQ(puff->velocity.p->typeId(), kDomainSphere);
    const auto* burst = actionAs<DirectSourceAction>(*def, 8);
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->typeId, kActionDirectSource);
    EXPECT_EQ(burst->position.p->typeId(), kDomainBox);
    // A name of 70 characters is cut to 63 and the line is still accepted, so longer names that
    // differ only after that point end up the same.
    EXPECT_EQ(std::string(def->actions[9]->name), std::string(63, 'n'));
}

TEST(ParticleDef, ALastLineWithoutItsLineEndIsRead) {
    // The sections come in the opposite order to the other texts, which the reader accepts. The
    // text ends right after the 4, so the number has to be closed by the given size alone.
    auto def = parse("[ACTION]\ngravity g 0 -1 0\n[STATE]\nvelscale 4");
    ASSERT_TRUE(def);
    EXPECT_FLOAT_EQ(def->state.velocityScale, 4.0f);
    EXPECT_EQ(def->actions.size(), 1u);
}

// Each damaged line is refused with its number; load() logs it with the file.
TEST_F(ParticleDefTest, DamagedLinesAreRefusedWithTheFileAndLine) {
    const struct {
        std::string lines;
        const char* message;
    } cases[] = {
        {"[STATE]\nvelscale", "line 2: velscale ends where a number belongs"},
        {"[STATE]\nvelscale fast", "line 2: velscale has \"fast\" where a number belongs"},
        {"[STATE]\nvelscale 1.5x", "line 2: velscale has \"1.5x\" where a number belongs"},
        {"[STATE]\ndimension 2", "line 2: dimension ends where a whole number belongs"},
        {"[STATE]\ndimension 0 4", "line 2: dimension 0 by 4 is not 1 to 1024 rows and columns"},
        {"[STATE]\ndimension 2 2000", "line 2: dimension 2 by 2000 is not 1 to 1024 rows and columns"},
        {"[STATE]\ntype 1.5", "line 2: type has \"1.5\" where a whole number belongs"},
        {"[STATE]\nlifetime", "line 2: lifetime has no domain"},
        {"[STATE]\nlifetime cube 1 1 1", "line 2: lifetime has \"cube\" where a domain belongs"},
        {"[STATE]\n\n\nsource_size point 1 2", "line 4: source_size ends where a number belongs"},
        {"[STATE]\nsource_color triangle 0 0 0 1 1 1 0 0", "line 2: source_color ends where a number belongs"},
        {"[ACTION]\ngravity", "line 2: gravity has no name"},
        {"[ACTION]\ngravity g 0 -9.8", "line 2: gravity ends where a number belongs"},
        {"[ACTION]\ndamping d 1 1 1 slow", "line 2: damping has \"slow\" where a number belongs"},
        {"[ACTION]\nexplosion e 0 0 0 1 1 0", "line 2: explosion e has a deviation of 0"},
        {"[ACTION]\nmove m 1.5", "line 2: move has \"1.5\" where a whole number belongs"},
        {"[ACTION]\nsource s 10 point 0 0 0", "line 2: source has no domain"},
        {"[ACTION]\nsource s point 0 0 0 point 0 1 0", "line 2: source has \"point\" where a number belongs"},
        {"[ACTION]\ndirectsource s 10 point 0 0 0 ring 1", "line 2: directsource has \"ring\" where a domain belongs"},
        {"[ACTION]\nbounce b 0 1 0", "line 2: bounce has no domain"},
    };
    for (const auto& c : cases) {
        std::string why;
        // One damaged line refuses the whole definition; no partly filled one is returned.
        EXPECT_FALSE(parse(c.lines, &why)) << c.lines;
        EXPECT_EQ(why, c.message) << c.lines;
        // The log is removed before each load, so that a message found below comes from this case
        // and not from an earlier one.
        std::remove("error.log");
        writeWholeFile("smoke.txt", c.lines);
        // The same text goes through the file this time. The reader's reason must turn up
        // unchanged in the log, after the file's name.
        EXPECT_EQ(ParticleSystemDef::load("smoke.txt"), nullptr) << c.lines;
        const std::string log = readWholeFile("error.log");
        EXPECT_NE(log.find(std::string("Damaged particle definition smoke.txt: ") + c.message), std::string::npos)
            << c.lines << "\n" << log;
    }
}

TEST_F(ParticleDefTest, LoadReadsThroughTheFileLayerAndAMissingFileIsNull) {
    // A missing file gives null while an empty one gives a definition without actions, so callers
    // can tell the two apart.
    EXPECT_EQ(ParticleSystemDef::load("missing.txt"), nullptr);
    writeWholeFile("empty.txt", "");
    // The caller owns what load returns, hence the smart pointer.
    std::unique_ptr<ParticleSystemDef> empty(ParticleSystemDef::load("empty.txt"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->actions.empty());
    // The writer's text goes to disk and back through load, with one state key and one action to
    // show that both sections arrive.
    writeWholeFile("spark.txt", ParticleTextWriter().state().key("type", {1}).actions().action("gravity", "g", {0, -1, 0}).build());
    std::unique_ptr<ParticleSystemDef> def(ParticleSystemDef::load("spark.txt"));
    ASSERT_TRUE(def);
    EXPECT_EQ(def->state.layout, kParticleStreaks);
    EXPECT_EQ(def->actions.size(), 1u);
}

}  // namespace
