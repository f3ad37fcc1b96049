// Pedestrian figures: the "ped" definition with its walk animation, the move that stands the body
// 2 m above the given point and adds up the walked distance, a figure's indifference to commands
// and damage, and the manager making one figure an update under the walk object, of the types
// registered with it, ending them with their walkway.
#include "framework/handles/handle_ops.h"
#include "physics/instance/handle_ops_physics.h"
#include "runtime/containers/event_args.h"
#include "tests/world/ground/ground_fixture.h"
#include "tests/world/pedestrians/walkway_fixture.h"
#include "world/pedestrians/ped_type.h"
#include "world/pedestrians/pedestrian_manager.h"
#include "world/pedestrians/walk_type.h"
#include "world/world.h"
#include "framework/script_api/ground_service.h"

namespace {

// The fixture puts one walkway type and two figure types into the pack, and the tests use them on
// a ground whose named road network does not exist, which still brings a pedestrian manager.
// Figures are first created and moved by hand. Then the manager makes them itself: figure types
// are added to it, a walk object registers its walkway and fills it with walkers, and later
// updates give those walkers their figures. The last test reaches the same manager through the
// script service.
class Figures : public GroundTest {
protected:
    void SetUp() override {
        GroundTest::SetUp();
        registerWalkType();
        registerPedType();
        // Number 5 is the walk that type 6 names, and 23 is the one a type without an "anim" line
        // falls back to, as type 7 does.
        writeNumberedPack("humans.rpk", U_ANIMATION, {5, 23});
        addNode(3, U_TGAME, "native walk\n");
        define("body 0 0 0 0 0 0 60 ball 0.4\nanim 5 1.5\n", 6, "ped");
        define("body 0 0 0 0 0 0 60 ball 0.4\n", 7, "ped");
    }
    void TearDown() override {
        GroundTest::TearDown();
        registerWalkType(false);
        registerPedType(false);
    }
    static ResourceRef typeRef(std::uint32_t local) {
        ResourceRef type;
        type.bindTyped(resourceEngine().idOf(kPack, local), U_TGAME);
        return type;
    }
    // The figure is created under the ground, so a ground must have been made first. Null means
    // that the creation failed.
    PedInstance* figure(const char* text, std::uint32_t local = 6) {
        GameInstanceNode* node = createGameInstanceNode(ground_, typeRef(local), text, "ped");
        return node ? static_cast<PedInstance*>(node->payload.nativeInstance) : nullptr;
    }
    // A missing body gives -1, which cannot be mistaken for the height of 2 that the tests expect.
    static float bodyY(const PedInstance* p) {
        const RigidBody* body = PhysicsRef::bodyOf(p->physics);
        return body ? body->currentState().position.y : -1.0f;
    }
};

TEST_F(Figures, AFigureStandsTwoMetresAboveItsPointAndAddsUpItsWalk) {
    ASSERT_NE(makeGround("0x0,0,0,0,0,0,0,,none.roads"), nullptr);
    PedType* named = loadType<PedType>(6);
    PedType* plain = loadType<PedType>(7);
    ASSERT_NE(named, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(named->anim.node(), shared("humans.rpk", 5, U_ANIMATION));
    EXPECT_FLOAT_EQ(named->animSpeed, 1.5f);
    EXPECT_EQ(plain->anim.node(), shared("humans.rpk", 23, U_ANIMATION)) << "the default walk";
    EXPECT_FLOAT_EQ(plain->animSpeed, 1.0f);

    PedInstance* p = figure("1,0,2,0,0,0");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->physics.node(), nullptr);
    EXPECT_EQ(p->ref.node()->flags & RIF_UNREPRODUCABLE, 0u);
    // The seventh value of a move is the distance walked since the last one, and it adds up: 0.2 +
    // 0.3 = 0.5. The height does not add up, because the 2 m are counted from the given y of 0 and
    // not from where the body already is.
    for (float advance : {0.2f, 0.3f}) {
        EventArgs args;
        ASSERT_TRUE(args.pack("fffffff", 4.0f, 0.0f, 6.0f, 0.5f, 0.0f, 0.0f, advance));
        GameRef::reCreate(ResourceRef(p->ref), &args);
    }
    EXPECT_FLOAT_EQ(bodyY(p), 2.0f) << "lifted once";
    EXPECT_FLOAT_EQ(p->animPos, 0.5f);
    EXPECT_EQ(named->getInfo(p, 7, nullptr), 1);
    EXPECT_EQ(named->getInfo(p, 22, nullptr), 0);

    // Commands and impacts leave it as it is; a destroy without bit 0 or 1 is refused.
    EXPECT_EQ(named->handleEvent(p, ResourceRef(), kEventText, EventParam::ofText("damage 100")), 1);
    EXPECT_EQ(named->handleEvent(p, ResourceRef(), kEventImpact, EventParam::ofText("100,0")), 1);
    EXPECT_FLOAT_EQ(bodyY(p), 2.0f);
    EXPECT_EQ(named->destroyInstance(p, 4), 0);
    EXPECT_NE(p->physics.node(), nullptr);
}

TEST_F(Figures, TheManagerMakesOneFigureAnUpdateAndEndsThemWithTheirWalkway) {
    GroundInstance* g = makeGround("0x0,0,0,0,0,0,0,,none.roads");
    ASSERT_NE(g, nullptr);
    PedestrianManager& pm = *g->pedestrianManager;
    // The densities must be set before the walk object is created, since walkers are put in as its
    // walkway is added. 0.045 x 100 m² = 4.5 is cut to 4, and the total of 1 per m² leaves room
    // for the extra one.
    pm.setDensity(1.0f, 0.045f);  // 4 for 100 m², and one more as the total allows
    pm.addType(typeRef(6));
    pm.addType(typeRef(6));
    EXPECT_EQ(pm.typeCount(), 1) << "a type is added once";
    const ResourceRef walkType = typeRef(3);
    GameInstanceNode* walkObject =
        createGameInstanceNode(ground_, walkType, walkText(5, squareWalkway(5, 10.0f)).c_str(), "walk");
    ASSERT_NE(walkObject, nullptr);
    Walkway* w = pm.walkway(5);
    ASSERT_NE(w, nullptr);
    // Counts the walkers that have a figure. A walker exists from the start, but its figure comes
    // with a later update.
    auto figures = [&] {
        int n = 0;
        for (const Walker* k = w->walkers; k; k = k->next) n += k->pedObject.node() ? 1 : 0;
        return n;
    };
    ASSERT_EQ(pm.walkerCount(), 5);
    // Time goes on from the manager's own clock, so the updates move forward.
    float now = pm.now;
    // The sixth update finds all five walkers with a figure and makes no more.
    for (int update = 1; update <= 6; ++update) {
        now += 0.05f;
        pm.update(now, 1);
        EXPECT_EQ(figures(), std::min(update, 5)) << "update " << update;
    }
    // This walker ends with its walkway, so the pointer must not be used after the destroy below.
    const Walker* k = w->walkers;
    ASSERT_NE(k->pedObject.node(), nullptr);
    EXPECT_EQ(k->pedObject.node()->parent(), walkObject) << "under the walk object";
    EXPECT_EQ(k->typeId, static_cast<std::int32_t>(typeRef(6).id()));
    EXPECT_GE(pm.distance(k->typeId, 5.0f, 0.0f, 5.0f), 0.0f);
    EXPECT_EQ(pm.distance(k->typeId + 1000, 5.0f, 0.0f, 5.0f), -1.0f) << "no walker of that type";

    ResourceRef object;
    object.set(walkObject);
    // Destroying the walk object takes its walkway and walkers out of the manager at once, with no
    // update in between.
    destroyNow(object);
    EXPECT_EQ(pm.walkerCount(), 0);
    EXPECT_EQ(pm.walkway(5), nullptr);
    // One removal is enough although the type was added twice, because the second add was not
    // counted.
    pm.removeType(typeRef(6));
    EXPECT_EQ(pm.typeCount(), 0);
}

TEST_F(Figures, TheGroundsPedestrianNativesReachItsManager) {
    registerWorldTypes();
    GroundInstance* g = makeGround("0x0,0,0,0,0,0,0,,none.roads");
    ASSERT_NE(g, nullptr);
    PedestrianManager& pm = *g->pedestrianManager;
    GroundService& service = groundService();
    service.setPedestrianDensity(ground_, 0.02f);
    EXPECT_FLOAT_EQ(pm.pedestrianDensity, 0.02f);
    // The service takes one density and derives the per-walkway figure as 1.1 times it, here
    // 0.022.
    EXPECT_FLOAT_EQ(pm.walkwayDensity, 1.1f * 0.02f);
    service.addPedestrianType(ground_, typeRef(6));
    service.addPedestrianType(ground_, typeRef(7));
    EXPECT_EQ(pm.typeCount(), 2);
    service.removePedestrianType(ground_, typeRef(6));
    EXPECT_EQ(pm.typeCount(), 1);
    EXPECT_EQ(service.pedestrianDistance(ground_, Vector3{0, 0, 0}, 0), -1.0f) << "no walker yet";
    // A per-walkway figure of 0 still lets one walker in, as long as the total allows it.
    pm.setDensity(1.0f, 0.0f);
    ASSERT_NE(createGameInstanceNode(ground_, typeRef(3), walkText(5, squareWalkway(5, 10.0f)).c_str(), "walk"), nullptr);
    const Walker* k = pm.walkway(5)->walkers;
    ASSERT_NE(k, nullptr);
    // The point is 3 m straight above the walker, so the result of 3 shows that height counts in
    // the distance.
    EXPECT_NEAR(service.pedestrianDistance(ground_, Vector3{k->x, 3.0f, k->z}, 0), 3.0f, 1e-4f);
    ResourceRef bare;
    EXPECT_EQ(service.pedestrianDistance(bare, Vector3{0, 0, 0}, 0), -1.0f) << "no ground, no pedestrians";
    registerWorldTypes(false);
}

}  // namespace
