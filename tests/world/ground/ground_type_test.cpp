// The ground: its surfaces from the materials file (defaults, selection by index and by name,
// friction as a share of the ground's, references into shared packs or its own), its default
// surface without a file, its traffic and pedestrian managers by the road network it names, and
// the observers it keeps for the pedestrians.
#include "framework/world/event_param.h"
#include "framework/world/events.h"
#include "physics/contact/joint.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/shape/physics_shape.h"
#include "tests/world/ground/ground_fixture.h"
#include "tests/world/roads/network_fixture.h"
#include "world/pedestrians/pedestrian_manager.h"
#include "world/traffic/traffic_manager.h"

#include <cstring>
#include <string>

namespace {


// These tests make a ground from one comma-separated parameter string, whose last two fields name
// a materials file and a road network, and then look at what the instance holds. The files have to
// be written before the ground is made, because its surfaces and managers are already checked
// straight afterwards. Surfaces are also read into a bare instance, without a ground being made.
// Other tests drive the type directly with text and impact events and look at the observers or the
// splash ring. Tests that make several grounds in a loop destroy one before making the next.
TEST_F(GroundTest, TheMaterialsFileSetsTheSurfacesItSelects) {
    // A "material" line selects by index and "params" by name, and the lines below change just the
    // surfaces then selected. The name is matched without regard to case, so "params ASPHALT"
    // reaches surfaces 0 and 2. Surface 2 still keeps the default friction, because the 0.8 came
    // while surface 0 alone was selected.
    writeWholeFile("surfaces.cfg",
                   "friction 3\n"  // before any surface: nothing to change
                   "materials 3\n"
                   "material 0 asphalt\nfriction 0.8\n"
                   "material 1 grass\nrollres 0.02\nskid_PS 63\nskid_SFX 0xFFFF0006\n"  // volume 1 unless given
                   "material 2 Asphalt\n"
                   "params ASPHALT\ncollcoeff 0.4\nskid_PS 0xFFFF0004\nskid_SM 5\nskid_SMcolor 40102030\n"
                   "skid_SFX 0xFFFF0007 0.5\n"
                   "material 5 none\nfriction 9\n"  // an index out of range selects nothing
                   "eof\nfriction 7\n");
    GroundInstance* g = makeGround("0x0,0,0,0,0,0,0,surfaces.cfg");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->materialCount, 3);
    const CollisionGeometry* geometry = g->shape()->getGeometry();
    ASSERT_EQ(geometry->materialCount, 3);
    ASSERT_EQ(geometry->materials, g->surfaces.get()) << "the geometry lends the surfaces to the contacts";
    EXPECT_FLOAT_EQ(geometry->rollingResistance, kGroundRollRes) << "the ground's own record";
    EXPECT_FLOAT_EQ(geometry->friction, 1.0f);
    EXPECT_STREQ(g->surfaceNames[2].name, "Asphalt");

    // Rows 0 and 2 differ in friction alone, since both took the "params" lines. A reference with
    // 0xFFFF in its high half points into a shared pack and its low half is the number there:
    // 0xFFFF0004 is node 4 of particles.rpk. A plain number such as 5 is looked up in the ground's
    // own pack. In row 1 the plain 63 finds no node, and the marks fall back to node 10 of
    // particles.rpk.
    struct Want {
        float friction, rollres, collcoeff;
        ResourceNode *particles, *marks, *sound;
        std::uint32_t colour;
        float volume;
    } want[] = {
        {0.8f, kSurfaceRollRes, 0.4f, shared("particles.rpk", 4, U_TROBJECT), packNode(5, U_TROBJECT),
         shared("sound.rpk", 7, U_SOUND), 0x40102030u, 0.5f},
        {1.0f, 0.02f, kSurfaceCollCoeff, nullptr, shared("particles.rpk", 10, U_TROBJECT), shared("sound.rpk", 6, U_SOUND),
         kSkidMarkColour, 1.0f},
        {1.0f, kSurfaceRollRes, 0.4f, shared("particles.rpk", 4, U_TROBJECT), packNode(5, U_TROBJECT),
         shared("sound.rpk", 7, U_SOUND), 0x40102030u, 0.5f},
    };
    // A helper that found nothing would give null, and the comparisons below could then pass with
    // null on both sides.
    ASSERT_NE(want[0].particles, nullptr);
    ASSERT_NE(want[0].marks, nullptr);
    for (int i = 0; i < 3; ++i) {
        const SurfaceMaterial& s = g->surfaces[i];
        const Want& w = want[i];
        EXPECT_FLOAT_EQ(s.friction, w.friction) << i;
        EXPECT_FLOAT_EQ(s.rollingResistance, w.rollres) << i;
        EXPECT_FLOAT_EQ(s.collisionCoefficient, w.collcoeff) << i;
        EXPECT_EQ(s.skidParticles.node(), w.particles) << i;
        EXPECT_EQ(s.skidMarks.node(), w.marks) << i;
        EXPECT_EQ(s.skidSound.node(), w.sound) << i;
        EXPECT_EQ(s.skidMarkColor, w.colour) << i;
        EXPECT_FLOAT_EQ(s.skidSoundVolume, w.volume) << i;
    }
    // Neither the friction before the first surface nor the index out of range counts as an error.
    EXPECT_EQ(errorLog(), "");
}

TEST_F(GroundTest, WithoutAMaterialsFileThereIsOneDefaultSurface) {
    // Node 3 of this pack is the effect that a default surface carries.
    writeNumberedPack("system.rpk", U_TROBJECT, {3});
    // Three ways to have no surfaces: no file named, a named file that does not exist, and a file
    // without a "materials" line. The last one's friction 0.5 has no surface to go to.
    for (const char* params : {"0x0,0,0,0,0,0,0", "0x0,0,0,0,0,0,0,missing.cfg", "0x0,0,0,0,0,0,0,empty.cfg"}) {
        writeWholeFile("empty.cfg", "; no materials line\nfriction 0.5\n");
        GroundInstance* g = makeGround(params);
        ASSERT_NE(g, nullptr) << params;
        EXPECT_EQ(g->materialCount, 1) << params;
        EXPECT_EQ(g->materials[0].effect.node(), shared("system.rpk", 3, U_TROBJECT)) << params;
        EXPECT_EQ(g->shape()->getGeometry()->materials, nullptr) << params << ": faces use the geometry's own values";
        EXPECT_EQ(g->trafficManager, nullptr) << params;
        EXPECT_EQ(g->pedestrianManager, nullptr) << params;
        // Query 57 gives the traffic manager's handle, and 0 stands for no manager.
        EXPECT_EQ(typeOf(g)->getInfo(g, 57, nullptr), 0);
        destroyGround();
    }
}

TEST_F(GroundTest, FrictionIsAShareOfTheGroundsAndASecondMaterialsLineStartsAgain) {
    GroundInstance g;
    // This has to be set before reading, because the friction of a surface is worked out from it
    // while the text is parsed.
    g.groundFriction = 1.25f;
    std::string text =
        "materials 2\nmaterial 0 a\nfriction 0.8\nmaterial 1 a\nparams a\ncollcoeff 0.5\n"
        "materials 5000\n";  // refused: the surfaces stay
    GroundType::readSurfaces(&g, text.data(), text.size(), "s.cfg");
    ASSERT_EQ(g.materialCount, 2);
    EXPECT_FLOAT_EQ(g.surfaces[0].friction, 1.0f) << "0.8 of 1.25";
    EXPECT_FLOAT_EQ(g.surfaces[1].friction, 1.25f) << "the default is the ground's friction";
    EXPECT_FLOAT_EQ(g.surfaces[0].collisionCoefficient, 0.5f) << "both named a";
    EXPECT_FLOAT_EQ(g.surfaces[1].collisionCoefficient, 0.5f);
    // The message counts lines from 1, and "materials 5000" is the seventh. The refusal comes
    // before the existing surfaces are touched, so the two read earlier are still there.
    EXPECT_NE(errorLog().find("s.cfg, line 7: materials: count 5000 outside 0 to 1024"), std::string::npos) << errorLog();

    std::string again = "materials 1\ncollcoeff 0.9\n";  // a new surface is not selected
    GroundType::readSurfaces(&g, again.data(), again.size(), "s.cfg");
    ASSERT_EQ(g.materialCount, 1);
    // With nothing selected, the 0.9 is dropped and the default stays. The 0.5 from the first text
    // is gone too, because an accepted "materials" line builds its surfaces afresh.
    EXPECT_FLOAT_EQ(g.surfaces[0].collisionCoefficient, kSurfaceCollCoeff);
    EXPECT_FLOAT_EQ(g.surfaces[0].friction, 1.25f);
    // The instance was not made through the type, so the test gives back its surfaces by hand.
    GroundType::freeSurfaces(&g);
    EXPECT_EQ(g.materialCount, 0);
}

TEST_F(GroundTest, ARoadNetworkBringsTrafficAndPedestrians) {
    writeWholeFile("city.roads", writeRoadNetwork(smallNetwork()));
    std::string damaged = writeRoadNetwork(smallNetwork());
    // Only the first 30 bytes remain, so the file exists but cannot be read as a network. This is
    // a different path from the missing file below, and it leaves a message in the log.
    damaged.resize(30);
    writeWholeFile("damaged.roads", damaged);
    struct Case {
        const char* file;
        bool traffic;
    } cases[] = {{"city.roads", true}, {"damaged.roads", false}, {"missing.roads", false}};
    for (const Case& c : cases) {
        // The two commas in a row leave the materials field empty, so the file name lands in the
        // network field.
        GroundInstance* g = makeGround(std::string("0x0,0,0,0,0,0,0,,") + c.file);
        ASSERT_NE(g, nullptr) << c.file;
        GroundType* type = typeOf(g);
        EXPECT_EQ(g->trafficManager != nullptr, c.traffic) << c.file;
        ASSERT_NE(g->pedestrianManager, nullptr) << c.file << ": pedestrians come with any network name";
        // Query 61 is the pedestrian counterpart of 57 and returns the manager's handle as an int.
        EXPECT_EQ(type->getInfo(g, 61, nullptr), static_cast<int>(g->pedestrianManager->handle())) << c.file;
        if (c.traffic) {
            EXPECT_EQ(type->getInfo(g, 57, nullptr), static_cast<int>(g->trafficManager->handle()));
            EXPECT_EQ(g->trafficManager->network.lanes.count, 3u);
            EXPECT_FLOAT_EQ(g->trafficManager->network.roads[0].path.segments[0].halfWidth, 2 * kLaneHalfWidth)
                << "started";
        } else {
            EXPECT_EQ(type->getInfo(g, 57, nullptr), 0) << c.file;
        }
        destroyGround();
    }
    EXPECT_NE(errorLog().find("damaged.roads: damaged road network, refused"), std::string::npos) << errorLog();
    EXPECT_EQ(currentTrafficManager(), nullptr) << "the ground took its manager with it";
}

TEST_F(GroundTest, ObserversAreKeptOnlyWithTraffic) {
    writeWholeFile("city.roads", writeRoadNetwork(smallNetwork()));
    GameInstanceNode* other = spawn("0,0,0", 1);
    ASSERT_NE(other, nullptr);
    // Observers are named by their instance id, written in decimal after the command word.
    const std::string add = "obs_add " + std::to_string(other->id), remove = "obs_rem " + std::to_string(other->id);
    for (bool traffic : {false, true}) {
        GroundInstance* g = makeGround(traffic ? "0x0,0,0,0,0,0,0,,city.roads" : "0x0,0,0,0,0,0,0");
        ASSERT_NE(g, nullptr);
        GroundType* type = typeOf(g);
        // The result says that the command was understood, not that something was stored: it is 1
        // without traffic as well, though the list stays empty.
        EXPECT_EQ(type->handleEvent(g, ResourceRef(), kEventText, EventParam::ofText(add.c_str())), 1);
        // Id 0 is accepted but adds nothing, so with traffic the count below is 1 and not 2.
        EXPECT_EQ(type->handleEvent(g, ResourceRef(), kEventText, EventParam::ofText("obs_add 0")), 1);
        EXPECT_EQ(members(g->observers), traffic ? 1 : 0) << traffic;
        EXPECT_EQ(type->handleEvent(g, ResourceRef(), kEventText, EventParam::ofText(remove.c_str())), 1);
        EXPECT_EQ(members(g->observers), 0) << traffic;
        EXPECT_EQ(type->handleEvent(g, ResourceRef(), kEventText, EventParam::ofText("unknown 3")), 0);
        destroyGround();
    }
}

TEST_F(GroundTest, ImpactsSplashIntoARingOfAHundred) {
    writeNumberedPack("system.rpk", U_TROBJECT, {3});
    GroundInstance* g = makeGround("0x0,0,0,0,0,0,0");
    ASSERT_NE(g, nullptr);
    RigidBody* body = PhysicsRef::bodyOf(g->physics);
    ASSERT_NE(body, nullptr);
    Joint joint;
    // The ground finds its part in a contact through the joint's sides, so one side must hold its
    // body before the impact is sent.
    joint.bodyB.moveTo(body);
    joint.normal = {0.0f, 1.0f, 0.0f};
    char text[64];
    // The second field is the joint's number in hex, by which the handler finds the contact. The
    // joint therefore has to stay alive while the events are handled.
    std::snprintf(text, sizeof text, "1.0,0x%x,0", joint.number());
    GroundType* type = typeOf(g);
    ASSERT_EQ(type->handleEvent(g, ResourceRef(), kEventImpact, EventParam::ofText(text)), 1);
    ResourceNode* first = g->splashes[0].node();
    ASSERT_NE(first, nullptr) << "a splash of the first surface's effect";
    EXPECT_EQ(g->splashIndex, 1);
    // The first impact filled slot 0, so starting from 1 fills the remaining slots exactly once
    // and brings the index back to 0.
    for (int i = 1; i < kGroundSplashes; ++i) type->handleEvent(g, ResourceRef(), kEventImpact, EventParam::ofText(text));
    EXPECT_EQ(g->splashIndex, 0) << "the ring wraps";
    // Wrapping alone replaces nothing: slot 0 keeps its splash until the next impact writes there.
    EXPECT_EQ(g->splashes[0].node(), first);
    type->handleEvent(g, ResourceRef(), kEventImpact, EventParam::ofText(text));
    EXPECT_NE(g->splashes[0].node(), first) << "the 101st splash takes the first one's place";
    EXPECT_EQ(g->splashIndex, 1);

    // A contact the ground's body has no side of makes no splash.
    Joint other;
    std::snprintf(text, sizeof text, "1.0,0x%x,0", other.number());
    type->handleEvent(g, ResourceRef(), kEventImpact, EventParam::ofText(text));
    EXPECT_EQ(g->splashIndex, 1);
    // A number written by hand, not taken from a joint, leaves the ring alone too.
    type->handleEvent(g, ResourceRef(), kEventImpact, EventParam::ofText("1.0,0x7fff,0"));
    EXPECT_EQ(g->splashIndex, 1);
}

}  // namespace
