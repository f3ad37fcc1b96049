// The walk of a broad-phase partner's children: a mover meets the children its box meets and passes
// the others by, whether the walk reads the children or goes by what an earlier mover's walk read,
// and what changed meanwhile through an event is seen.
#include "framework/world/event_param.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/narrow/narrow_local.h"
#include "physics/narrow/node_bounds.h"
#include "physics/scene_fixture.h"

#include <cstring>
#include <vector>

namespace {

class ChildWalkTest : public SceneTest {
protected:
    // A game object under parent (the world by default) with the given bound.
    GameInstanceNode* object(int mode, std::vector<float> v, ResourceNode* parent = nullptr) {
        GameInstanceNode* o = s.object("thing", parent);
        o->bound.mode = mode;
        if (!v.empty()) std::memcpy(o->bound.v, v.data(), v.size() * sizeof(float));
        return o;
    }
    static void place(GameInstanceNode* o, float x, float y, float z) {
        o->bound.v[0] = x;
        o->bound.v[1] = y;
        o->bound.v[2] = z;
    }
    // The walk of mover over parent's children: how many children it met (overlaps of the tree
    // walk) and how many it passed by or met (visits).
    struct Counts {
        int met, visited;
    };
    Counts walk(ResourceNode* mover, ResourceNode* parent, narrow::PairWalk* kept = nullptr) {
        const int overlaps = world.nodeOverlaps, visits = world.nodeVisits;
        const InstanceNode* m = mover->asInstance();
        const float reach[6] = {m->bound.v[0], m->bound.v[1], m->bound.v[2], 6, 6, 6};
        ResourceRef partner;
        partner.set(parent);
        narrow::collideChildren(world, mover, parent, partner, nullptr, reach, copy, kept);
        return {world.nodeOverlaps - overlaps, world.nodeVisits - visits};
    }
    // What the walk must find: the children of parent other than the mover, without
    // RIF_NOCOLLISION, and those among them whose bound meets the mover's.
    static Counts expected(ResourceNode* mover, ResourceNode* parent) {
        Counts c{0, 0};
        for (ResourceNode* n = parent->firstChild(); n; n = n->nextSibling()) {
            if (n == mover || n->type != U_IGAME || (n->flags & RIF_NOCOLLISION)) continue;
            ++c.visited;
            c.met += boundsOverlap(mover->asInstance()->bound, n->asInstance()->bound);
        }
        return c;
    }
    narrow::ChildWalk copy;
};

TEST_F(ChildWalkTest, AMoverMeetsTheChildrenItsBoxMeetsAndPassesTheRestBy) {
    // A row of boxes of several sizes, a sphere, a wide ground, an unbounded child, one that does
    // not collide, and the mover itself among the children.
    GameInstanceNode* parent = object(kBoundBox, {0, 0, 0, 100, 100, 100});
    for (int i = 0; i < 40; ++i) {
        const float x = -20.0f + 1.1f * static_cast<float>(i), h = i % 7 == 0 ? 3.0f : 0.3f;
        object(kBoundBox, {x, i % 3 == 0 ? 2.0f : 0.0f, i % 2 == 0 ? 0.5f : -0.5f, h, 0.5f, 0.5f}, parent);
    }
    object(kBoundSphere, {4, 0, 0, 1.5f}, parent);
    object(kBoundBox, {0, -1, 0, 40, 0.5f, 40}, parent);
    object(kBoundInfinite, {}, parent);
    object(kBoundBox, {0, 0, 0, 1, 1, 1}, parent)->flags |= RIF_NOCOLLISION;
    GameInstanceNode* mover = object(kBoundBox, {0, 0, 0, 0.6f, 0.6f, 0.6f}, parent);
    GameInstanceNode* outsider = object(kBoundBox, {0, 0, 0, 0.6f, 0.6f, 0.6f});

    const struct {
        Vector3 at;
        Vector3 half;
    } moves[] = {
        {{0, 0, 0}, {0.6f, 0.6f, 0.6f}},    {{-19.9f, 0, 0.5f}, {0.2f, 0.2f, 0.2f}}, {{3.0f, 1.5f, 0}, {1, 1, 1}},
        {{25, 0, 0}, {0.5f, 0.5f, 0.5f}},   {{-6.5f, 2, -0.5f}, {0.05f, 0.05f, 0.05f}},
        {{0, 30, 0}, {0.5f, 0.5f, 0.5f}},   {{7.7f, 0, 0}, {12, 0.1f, 0.1f}},
    };
    for (GameInstanceNode* m : {mover, outsider}) {
        for (const auto& move : moves) {
            place(m, move.at.x, move.at.y, move.at.z);
            for (int k = 0; k < 3; ++k) m->bound.v[3 + k] = (&move.half.x)[k];
            const Counts want = expected(m, parent);
            // The first walk of an update reads the children, the next goes by the copy.
            narrow::callingOutside();
            for (int pass = 0; pass < 2; ++pass) {
                const Counts got = walk(m, parent);
                EXPECT_EQ(got.met, want.met) << "at " << move.at.x << " " << move.at.y << ", pass " << pass;
                EXPECT_EQ(got.visited, want.visited) << "at " << move.at.x << " " << move.at.y << ", pass " << pass;
            }
        }
    }
}

TEST_F(ChildWalkTest, AMoverThatKeepsItsCandidatesFromUpdateToUpdateMeetsWhatTheFullWalkMeets) {
    // Children that drift a little, jump now and then, are made and dropped, leave for another
    // parent and come back (last in order), turn unbounded and back; two movers, one of them
    // among the children (and now and then away from them), that creep and jump too, the other
    // moving less and walking only in some updates, so that the children change once or more
    // between two of its walks. Each update every mover's walk from its kept candidates must meet exactly what its
    // box meets. A row on x, and a crowd over x and z (whose kept boxes the search reads run by
    // run on z) with some children unbounded on z.
    const struct {
        int count;
        float spanX, spanZ;  // the children's and movers' half spans
        int unboundedEvery;  // every so many children is unbounded on z (0: none)
    } cases[] = {{30, 8, 3, 0}, {220, 4, 6, 45}};
    for (const auto& cs : cases) {
        GameInstanceNode* parent = object(kBoundBox, {0, 0, 0, 100, 100, 100});
        std::vector<GameInstanceNode*> children;
        for (int i = 0; i < cs.count; ++i) {
            const float x = cs.count <= 40 ? -6.0f + 0.4f * static_cast<float>(i) : -cs.spanX + 0.037f * static_cast<float>((i * 97) % 216);
            const float z = cs.count <= 40 ? 0.0f : -cs.spanZ + 0.055f * static_cast<float>((i * 61) % 218);
            const float hz = cs.unboundedEvery && i % cs.unboundedEvery == 7 ? INFINITY : 0.3f;
            children.push_back(object(kBoundBox, {x, 0, z, 0.3f, 0.3f, hz}, parent));
        }
        GameInstanceNode* movers[2] = {object(kBoundBox, {0, 0, 0, 0.5f, 0.5f, 0.5f}, parent),
                                       object(kBoundBox, {3, 0, 0, 0.5f, 0.5f, 0.5f})};
        narrow::PairWalk kept[2];
        std::uint32_t seed = 12345;
        auto next = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(n));
        };
        auto nudge = [&](GameInstanceNode* o) {
            const bool jump = next(20) == 0;
            for (int k = 0; k < 3; k += 2) o->bound.v[k] += (jump ? 0.5f : 0.02f) * static_cast<float>(next(21) - 10);
            if (o->bound.v[0] < -cs.spanX || o->bound.v[0] > cs.spanX) o->bound.v[0] = 0;
            if (o->bound.v[2] < -cs.spanZ || o->bound.v[2] > cs.spanZ) o->bound.v[2] = 0;
        };
        GameInstanceNode* elsewhere = object(kBoundBox, {0, 0, 0, 100, 100, 100});
        std::vector<GameInstanceNode*> away;
        for (int update = 0; update < 300; ++update) {
            for (GameInstanceNode* c : children)
                if (next(3) == 0) nudge(c);
            nudge(movers[0]);
            if (next(3) == 0) nudge(movers[1]);
            if (update % 37 == 5) children.push_back(object(kBoundBox, {0, 0, 0, 0.3f, 0.3f, 0.3f}, parent));
            if (update % 53 == 20) {
                children.front()->flags |= RIF_NOCOLLISION;
                children.erase(children.begin());
            }
            if (update % 29 == 13) {
                const auto at = children.begin() + next(static_cast<int>(children.size()));
                (*at)->flags |= RIF_NOCOLLISION;
                children.erase(at);
            }
            if (update % 7 == 3) {
                const auto at = children.begin() + next(static_cast<int>(children.size()));
                (*at)->moveUnder(elsewhere);
                away.push_back(*at);
                children.erase(at);
            }
            if (update % 7 == 6 || (update % 5 == 1 && away.size() > 3)) {
                away.front()->moveUnder(parent);
                children.push_back(away.front());
                away.erase(away.begin());
            }
            if (update % 17 == 9) {
                BoundVolume& b = children[static_cast<std::size_t>(next(static_cast<int>(children.size())))]->bound;
                b.mode = b.mode == kBoundBox ? kBoundInfinite : kBoundBox;
            }
            if (update % 41 == 30) movers[0]->moveUnder(elsewhere);
            if (update % 41 == 36) movers[0]->moveUnder(parent);
            narrow::callingOutside();
            for (int i = 0; i < 2; ++i) {
                if (i == 1 && (update % 2 == 1 || (update >= 150 && update < 160))) continue;
                const Counts want = expected(movers[i], parent);
                const Counts got = walk(movers[i], parent, &kept[i]);
                ASSERT_EQ(got.met, want.met) << cs.count << " children, mover " << i << ", update " << update;
                ASSERT_EQ(got.visited, want.visited) << cs.count << " children, mover " << i << ", update " << update;
            }
        }
    }
}

TEST_F(ChildWalkTest, AMoverMeetsAChildThatMovedNextToItWhileTheChildrenChangedBetweenItsWalks) {
    // A mover keeps its candidates among a row of children. Between two of its walks a child far
    // from it comes next to it (seen by another mover's walk), then the row changes: that child's
    // place among them moves, or it is another kind of child, or the mover joins them.
    const struct {
        const char* change;
        int at;  // the child that comes next to the mover
        void (*apply)(std::vector<GameInstanceNode*>&, GameInstanceNode* parent, GameInstanceNode* elsewhere,
                      GameInstanceNode* mover);
    } cases[] = {
        {"one before it dropped", 8,
         [](std::vector<GameInstanceNode*>& row, GameInstanceNode*, GameInstanceNode*, GameInstanceNode*) {
             row[2]->flags |= RIF_NOCOLLISION;
         }},
        {"one before it gone elsewhere", 8,
         [](std::vector<GameInstanceNode*>& row, GameInstanceNode*, GameInstanceNode* elsewhere, GameInstanceNode*) {
             row[0]->moveUnder(elsewhere);
         }},
        {"it gone elsewhere and back last", 4,
         [](std::vector<GameInstanceNode*>& row, GameInstanceNode* parent, GameInstanceNode* elsewhere, GameInstanceNode*) {
             row[4]->moveUnder(elsewhere);
             row[4]->moveUnder(parent);
         }},
        {"it unbounded", 8,
         [](std::vector<GameInstanceNode*>& row, GameInstanceNode*, GameInstanceNode*, GameInstanceNode*) {
             row[8]->bound.mode = kBoundInfinite;
         }},
        {"a child made before it", 8,
         [](std::vector<GameInstanceNode*>& row, GameInstanceNode* parent, GameInstanceNode* elsewhere, GameInstanceNode*) {
             row[0]->moveUnder(elsewhere);
             row[0]->moveUnder(parent);
             row[1]->moveUnder(elsewhere);
             row[1]->moveUnder(parent);
         }},
        {"the mover among them", 8,
         [](std::vector<GameInstanceNode*>&, GameInstanceNode* parent, GameInstanceNode*, GameInstanceNode* mover) {
             mover->moveUnder(parent);
         }},
    };
    for (const auto& c : cases) {
        GameInstanceNode* parent = object(kBoundBox, {0, 0, 0, 100, 100, 100});
        GameInstanceNode* elsewhere = object(kBoundBox, {0, 0, 0, 100, 100, 100});
        std::vector<GameInstanceNode*> row;
        for (int i = 0; i < 10; ++i) row.push_back(object(kBoundBox, {static_cast<float>(2 * i), 0, 0, 0.3f, 0.3f, 0.3f}, parent));
        GameInstanceNode* mover = object(kBoundBox, {30, 0, 0, 0.5f, 0.5f, 0.5f});
        GameInstanceNode* other = object(kBoundBox, {-30, 0, 0, 0.5f, 0.5f, 0.5f});
        narrow::PairWalk kept, otherKept;
        narrow::callingOutside();
        EXPECT_EQ(walk(mover, parent, &kept).met, 0) << c.change;
        place(row[static_cast<std::size_t>(c.at)], 30.5f, 0, 0);
        narrow::callingOutside();
        walk(other, parent, &otherKept);
        c.apply(row, parent, elsewhere, mover);
        narrow::callingOutside();
        const Counts want = expected(mover, parent);
        EXPECT_EQ(want.met, 1) << c.change;
        const Counts got = walk(mover, parent, &kept);
        EXPECT_EQ(got.met, want.met) << c.change;
        EXPECT_EQ(got.visited, want.visited) << c.change;
    }
}

TEST_F(ChildWalkTest, AnObjectThatOnlyHoldsABodyIsTestedAsTheFullWalkWouldAndAnUpdatedOneStillUpdates) {
    // A box among the world's children that two moving boxes reach, the first only with its
    // object's bound (its body is away), the second touching it: a plain one, and one whose
    // native type takes updates (the walk runs its update before it tests the bodies). The first
    // mover's walk reads the children, the second's goes by what it read unless the update ran.
    struct Counting : Gametype {
        void update(InstanceData*, float) override { ++updates; }
        int updates = 0;
    };
    for (const bool updated : {false, true}) {
        auto* native = new Counting;  // the game type's node deletes it
        GameType* type = scene::Scene::type("counted", native);
        InstanceData data;
        const float z = updated ? 10.0f : 0.0f;
        RigidBody* movers[2] = {s.box("mover", {0.5f, 0.5f, 0.5f}, 10.0f, {-2.0f, 0.5f, z}),
                                s.box("mover", {0.5f, 0.5f, 0.5f}, 10.0f, {0.999f, 0.5f, z})};
        movers[0]->owner.node()->asInstance()->bound.v[3] = 1.6f;
        RigidBody* other = s.box("other", {0.5f, 0.5f, 0.5f}, 10.0f, {0, 0.5f, z});
        auto* o = static_cast<GameInstanceNode*>(other->owner.node());
        if (updated) {
            o->flags |= RIF_UPDATEABLE;
            o->payload.payloadFlags |= kGameObjectQueueUpdates;
            o->payload.gameType.set(type);
            o->payload.nativeInstance = &data;
        }
        narrow::callingOutside();
        ResourceRef partner;
        partner.set(s.world);
        for (int i = 0; i < 2; ++i) {
            const int overlaps = world.nodeOverlaps;
            const float reach[6] = {movers[i]->currentState().position.x, 0.5f, z, 6, 6, 6};
            const int found = narrow::collideChildren(world, movers[i]->owner.node(), s.world, partner, nullptr, reach, copy);
            EXPECT_EQ(found, i) << (updated ? "updated" : "plain") << ", mover " << i;
            EXPECT_EQ(world.nodeOverlaps - overlaps, 1) << (updated ? "updated" : "plain") << ", mover " << i;
        }
        EXPECT_EQ(native->updates, updated ? 2 : 0);
        o->payload.nativeInstance = nullptr;
    }
}

TEST_F(ChildWalkTest, WhatAnEventChangedBeforeTheNextMoverIsSeen) {
    GameInstanceNode* parent = object(kBoundBox, {0, 0, 0, 100, 100, 100});
    GameInstanceNode* first = object(kBoundBox, {-10, 0, 0, 0.5f, 0.5f, 0.5f}, parent);
    GameInstanceNode* second = object(kBoundBox, {10, 0, 0, 0.5f, 0.5f, 0.5f}, parent);
    GameInstanceNode* crate = object(kBoundBox, {-10, 0, 0, 0.5f, 0.5f, 0.5f}, parent);
    GameInstanceNode* target = object(kBoundBox, {50, 0, 0, 1, 1, 1});
    auto anEvent = [&] {
        ResourceRef to;
        to.set(target);
        gameWorld().sendEvent(to, ResourceRef(), 1, EventParam(), nullptr);
    };
    narrow::callingOutside();
    EXPECT_EQ(walk(first, parent).met, 1);
    EXPECT_EQ(walk(second, parent).met, 0);
    // A handler of an event sent in the update moves the crate next to the second mover.
    place(crate, 10, 0, 0);
    anEvent();
    EXPECT_EQ(walk(second, parent).met, 1);
    EXPECT_EQ(walk(first, parent).met, 0);
    // Another one makes an object next to the first.
    object(kBoundBox, {-10, 0, 0.5f, 0.5f, 0.5f, 0.5f}, parent);
    anEvent();
    const Counts c = walk(first, parent);
    EXPECT_EQ(c.met, 1);
    EXPECT_EQ(c.visited, 3);
}

TEST_F(ChildWalkTest, AWalkMadeAgainInAnUpdateCountsAsTheFirstAndSeesWhatChangedSince) {
    // A mover reaches a container and the object in it next to it; between two walks of their
    // parent in one update, an object is made in the container next to the mover and told of as
    // a load, an event or a new pair update would tell of it, or nothing happens.
    GameInstanceNode* target = object(kBoundBox, {50, 0, 0, 1, 1, 1});
    const struct {
        const char* between;
        int made;
        void (*tell)(PhysicsWorld&, GameInstanceNode*);
    } cases[] = {
        {"nothing", 0, [](PhysicsWorld&, GameInstanceNode*) {}},
        {"an outside call", 1, [](PhysicsWorld&, GameInstanceNode*) { narrow::callingOutside(); }},
        {"an event", 1,
         [](PhysicsWorld&, GameInstanceNode* to) {
             ResourceRef ref;
             ref.set(to);
             gameWorld().sendEvent(ref, ResourceRef(), 1, EventParam(), nullptr);
         }},
        {"a pair update", 1, [](PhysicsWorld& w, GameInstanceNode*) { w.updatePairs(); }},
    };
    for (const auto& c : cases) {
        GameInstanceNode* parent = object(kBoundBox, {0, 0, 0, 100, 100, 100});
        GameInstanceNode* container = object(kBoundBox, {0, 0, 0, 2, 2, 2}, parent);
        object(kBoundBox, {0.5f, 0, 0, 0.3f, 0.3f, 0.3f}, container);
        object(kBoundBox, {1.6f, 0, 0, 0.3f, 0.3f, 0.3f}, container);
        GameInstanceNode* mover = object(kBoundBox, {0, 0, 0, 0.5f, 0.5f, 0.5f}, parent);
        narrow::callingOutside();
        const Counts first = walk(mover, parent);
        EXPECT_EQ(first.met, 2) << c.between;
        // The container and both its objects, the one the mover's box misses as well.
        EXPECT_EQ(first.visited, 3) << c.between;
        if (c.made) object(kBoundBox, {-0.5f, 0, 0, 0.3f, 0.3f, 0.3f}, container);
        c.tell(world, target);
        const Counts again = walk(mover, parent);
        EXPECT_EQ(again.met, first.met + c.made) << c.between;
        EXPECT_EQ(again.visited, first.visited + c.made) << c.between;
    }
}

TEST_F(ChildWalkTest, ContainersWithinReachHaveTheirObjectsUsedOnceAFrame) {
    // The reach of walk() is the mover's centre and 6 m on every axis.
    GameInstanceNode* parent = object(kBoundBox, {0, 0, 0, 100, 100, 100});
    // A wide container whose two objects lie in the reaches of different movers, a small one in
    // the second mover's reach only, one out of every reach.
    GameInstanceNode* wide = object(kBoundBox, {4, 0, 0, 3, 1, 1}, parent);
    GameInstanceNode* inside[4] = {object(kBoundBox, {1.5f, 0, 0, 0.4f, 0.4f, 0.4f}, wide),
                                   object(kBoundBox, {6.8f, 0, 0, 0.1f, 0.1f, 0.1f}, wide)};
    const float at[2] = {14, 30};
    for (int i = 0; i < 2; ++i) {
        GameInstanceNode* container = object(kBoundBox, {at[i], 0, 0, 1, 1, 1}, parent);
        inside[2 + i] = object(kBoundBox, {at[i], 0, 0, 0.5f, 0.5f, 0.5f}, container);
    }
    GameInstanceNode* movers[] = {object(kBoundBox, {-4, 0, 0, 0.5f, 0.5f, 0.5f}, parent),
                                  object(kBoundBox, {10, 0, 0, 0.5f, 0.5f, 0.5f}, parent)};
    // A frame without a pair update yet: the first mover reads the children, the second goes by
    // the copy; each asks for the loads near it.
    ++frameCounter;
    for (GameInstanceNode* n : inside) n->lastUse = 0;
    narrow::callingOutside();
    walk(movers[0], parent);
    EXPECT_EQ(inside[0]->lastUse, frameCounter);
    EXPECT_EQ(inside[1]->lastUse, 0u);
    for (GameInstanceNode* m : {movers[0], movers[1]}) walk(m, parent);
    EXPECT_EQ(inside[1]->lastUse, frameCounter) << "the second mover's reach in the same container";
    EXPECT_EQ(inside[2]->lastUse, frameCounter) << "the second mover's reach";
    EXPECT_EQ(inside[3]->lastUse, 0u) << "out of every reach";
    // After the frame's pair update no mover asks again in that frame.
    world.updatePairs();
    place(movers[0], 25, 0, 0);
    walk(movers[0], parent);
    EXPECT_EQ(inside[3]->lastUse, 0u);
    // The next frame's first update does.
    ++frameCounter;
    walk(movers[0], parent);
    EXPECT_EQ(inside[3]->lastUse, frameCounter);
}

}  // namespace
