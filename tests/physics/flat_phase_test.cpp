// A plain world's walks through the kept boxes and pairs end bit for bit where the tree walk
// ends: the same pairs tested in the same order, the same nodes touched and used, the same
// counts, while boxes leave their kept boxes, change cells and the world stops being plain.
#include "physics/broad/flat_phase.h"
#include "framework/objects/gametype.h"
#include "framework/world/events.h"
#include "physics/scene_fixture.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

class FlatPhaseTest : public SceneTest {
protected:
    void restart() {
        s.stop();
        world.shutdown();
        world.init();
        s.start();
    }
};

struct End {
    std::uint64_t state = 0, uses = 0;
    std::int32_t visits = 0, overlaps = 0, tests = 0, contacts = 0;
    std::uint64_t flatWalks = 0, escapes = 0;
};

struct Case {
    const char* name;
    std::function<std::vector<RigidBody*>(scene::Scene&)> build;
    int steps;
    // Called before each frame with its number.
    std::function<void(scene::Scene&, int)> during;
};

// Every game object's last use, in tree order, mixed into h.
void mixUses(const ResourceNode* n, std::uint64_t& h) {
    for (const ResourceNode* c = n->firstChild(); c; c = c->nextSibling()) {
        if (c->type != U_IGAME) continue;
        h = (h ^ c->lastUse) * 1099511628211ull;
        mixUses(c, h);
    }
}

// Boxes thrown across a grid of cells: they leave their kept boxes and their cells in most steps.
std::vector<RigidBody*> thrown(scene::Scene& s) {
    s.cells(8, 2.0f);
    s.box("ground", {scene::kGroundHalf, 0.5f, scene::kGroundHalf}, 0.0f, {0, -0.5f, 0});
    std::vector<RigidBody*> boxes;
    for (int i = 0; i < 40; ++i) {
        const float x = static_cast<float>(i % 8) - 3.5f, z = static_cast<float>(i / 8) - 2.0f;
        RigidBody* b = s.box("crate", {0.25f, 0.25f, 0.25f}, 10.0f, {x, 0.3f + 0.6f * static_cast<float>(i % 3), z});
        for (BodyState& st : b->states) st.velocity = {i % 2 ? 6.0f : -6.0f, 2.0f, i % 3 ? 3.0f : -4.0f};
        boxes.push_back(b);
    }
    return boxes;
}

// Cells within cells, crates at every level: a crate's walk meets a cell's objects only when it
// meets the cells that hold them, and asks loads of the cells within reach.
std::vector<RigidBody*> nested(scene::Scene& s) {
    s.cells(2, 8.0f);
    s.cells(8, 2.0f);
    s.box("ground", {scene::kGroundHalf, 0.5f, scene::kGroundHalf}, 0.0f, {0, -0.5f, 0});
    std::vector<RigidBody*> boxes;
    for (int i = 0; i < 60; ++i) {
        const float x = 0.7f * static_cast<float>(i % 10) - 3.2f, z = 0.9f * static_cast<float>(i / 10) - 2.0f;
        boxes.push_back(s.box("crate", {0.25f, 0.25f, 0.25f}, 10.0f, {x, 0.5f + 0.4f * static_cast<float>(i % 4), z}));
    }
    return boxes;
}

// Crates at rest in a cell wider than the near-load search's columns and in one whose centre lies
// beyond the reach of the others' walks though its box does not, apart from the small cells where
// the others fall; a plank long enough to be kept apart from the grid falls across them: every
// walk of the plank goes over all the objects, and every crate's meets the plank among the big ones.
std::vector<RigidBody*> wideAndLong(scene::Scene& s) {
    for (const float v : {-14.0f, 9.0f}) {
        GameInstanceNode* c = s.object("cell");
        c->flags &= ~RIF_OBJECT;
        c->bound.mode = kBoundBox;
        const float half = v < 0.0f ? 10.0f : 3.0f;
        const float b[6] = {v, 24.0f, 5.0f, half, 25.0f, half};
        std::memcpy(c->bound.v, b, sizeof b);
    }
    s.cells(6, 2.0f);
    s.box("ground", {scene::kGroundHalf, 0.5f, scene::kGroundHalf}, 0.0f, {0, -0.5f, 0});
    std::vector<RigidBody*> boxes;
    for (int i = 0; i < 30; ++i) {
        const float x = 0.8f * static_cast<float>(i % 6) - 2.0f, z = 0.8f * static_cast<float>(i / 6) - 1.6f;
        boxes.push_back(s.box("crate", {0.25f, 0.25f, 0.25f}, 10.0f, {x, 0.3f + 0.6f * static_cast<float>(i % 2), z}));
    }
    for (int i = 0; i < 8; ++i) {
        const float x = (i < 4 ? 6.5f : -5.5f) + (i % 2 ? 0.8f : 0.0f) * (i < 4 ? 1.0f : -1.0f);
        boxes.push_back(s.box("crate", {0.25f, 0.25f, 0.25f}, 10.0f, {x, 0.26f, 4.5f + 0.8f * static_cast<float>(i / 2 % 2)}));
    }
    Matrix34 r;
    r.identity();
    r.fromAxisAngle(0, 1, 0, 0.4f);
    boxes.push_back(s.box("plank", {6.0f, 0.1f, 0.3f}, 40.0f, {0.5f, 2.5f, 0.2f}, &r));
    return boxes;
}

// A crate whose handler, told of the crate's first contact, takes a crate of the layer above out
// of the collisions and moves another into the world root: the pair updates after it in the same
// step meet the world as the handler left it, though nothing else ran outside the physics.
class Hider : public Gametype {
public:
    int handleEvent(InstanceData*, const ResourceRef&, int code, const EventParam&) override {
        if (code != kEventContact || done) return 1;
        done = true;
        if (ResourceNode* n = hidden.node()) n->flags |= RIF_NOCOLLISION;
        if (ResourceNode* n = moved.node(); n && to.node()) n->moveToEndOf(to.node());
        return 1;
    }
    bool done = false;
    ResourceRef hidden, moved, to;
};

std::vector<RigidBody*> hiding(scene::Scene& s) {
    std::vector<RigidBody*> boxes = scene::pile(s, 200);
    auto* hider = new Hider;  // the type's node deletes it
    GameType* type = scene::Scene::type("hider", hider);
    GameInstanceNode* o = s.object("hearing crate", nullptr, scene::refTo(type));
    o->payload.eventMask = 0xFFFFFFFFu;
    boxes.push_back(scene::Scene::body(o, physicsWorld().createShape(10.0f, kGeometryBox, 0.25f, 0.25f, 0.25f, nullptr),
                                       {0.1f, 0.5f, 0.1f}));
    hider->hidden.set(boxes[144]->owner.node());
    hider->moved.set(boxes[155]->owner.node());
    hider->to.set(s.world);
    return boxes;
}

TEST_F(FlatPhaseTest, PlainWorldsEndBitForBitWhereTheTreeWalkEnds) {
    const Case cases[] = {
        {"a pile in cells", [](scene::Scene& s) { return scene::pile(s, 150); }, 130, nullptr},
        {"towers", [](scene::Scene& s) { return scene::towers(s, 9); }, 100, nullptr},
        {"boxes thrown across cells", thrown, 100, nullptr},
        {"cells within cells", nested, 100, nullptr},
        {"a wide cell and a long plank", wideAndLong, 100, nullptr},
        // The broad phase started anew over the same tree (as a world shut down and started again
        // whose objects come back at the same addresses): what the flat walk kept goes with it.
        {"a broad phase started anew", [](scene::Scene& s) { return scene::pile(s, 100); }, 80,
         [](scene::Scene&, int frame) {
             if (frame == 40) pairManager().reset();
         }},
        {"a handler that changes the world between pair updates", hiding, 60, nullptr},
        // From the 50th frame a mesh stands in the world: it is walked as a tree from then on.
        {"a pile that stops being plain", [](scene::Scene& s) { return scene::pile(s, 100); }, 100,
         [](scene::Scene& s, int frame) {
             if (frame == 50) s.mesh("pad", {{29, 0, -1}, {31, 0, -1}, {31, 0, 1}, {29, 0, 1}}, {0, 2, 1, 0, 3, 2});
         }},
    };
    for (const Case& c : cases) {
        End ends[2];
        for (int flat = 0; flat < 2; ++flat) {
            broad::FlatPhase::enabled = flat == 1;
            std::vector<RigidBody*> bodies = c.build(s);
            PhysicsWorld& w = physicsWorld();
            End& e = ends[flat];
            for (int f = 0; f < c.steps; ++f) {
                if (c.during) c.during(s, f);
                scene::Scene::frame();
                mixUses(s.world, e.uses);
            }
            e.state = scene::stateHash(bodies);
            e.visits = w.nodeVisits;
            e.overlaps = w.nodeOverlaps;
            e.tests = w.bodyTests;
            e.contacts = w.contactsMade;
            e.flatWalks = pairManager().flat().walks;
            e.escapes = pairManager().flat().escapes;
            restart();
        }
        broad::FlatPhase::enabled = true;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ends[0].flatWalks, 0u);
        EXPECT_GT(ends[1].flatWalks, 0u);
        EXPECT_EQ(ends[1].state, ends[0].state);
        EXPECT_EQ(ends[1].uses, ends[0].uses);
        EXPECT_EQ(ends[1].visits, ends[0].visits);
        EXPECT_EQ(ends[1].overlaps, ends[0].overlaps);
        EXPECT_EQ(ends[1].tests, ends[0].tests);
        EXPECT_EQ(ends[1].contacts, ends[0].contacts);
    }
}

}  // namespace
