// Crossings on the writer's city networks: the conflict table agrees with the turn paths, claims
// keep conflicting agents apart on busy crossings, routing honours the time to the stop line and
// the priority level, and light crossings time their phases by how full their lanes are.
#include "framework/world/events.h"
#include "tests/objects/object_fixture.h"
#include "tests/world/traffic/city_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tests junction rules from the bare geometry of two turns up to whole crossings run frame by
// frame. Most tests load a city, pick a crossing by its link count and drive it through frame(),
// which keeps the lanes active and lets old claims decay, so a turn stays reserved only while
// somebody renews its claim. The crossing pointers lead into the loaded network: loadCity() must
// come first, and a further loadCity() makes earlier pointers stale. Both pickers return null if
// the network has no crossing of their kind.
class Crossings : public CityTraffic {
protected:
    // The plain crossing with the most (or the fewest) links.
    RoadCross* plainCrossing(bool most) {
        // The comparisons are strict, so the first crossing in network order wins a tie.
        RoadCross* found = nullptr;
        for (RoadCross& c : tm->network.crossings)
            if (!found || (most ? c.linkCount() > found->linkCount() : c.linkCount() < found->linkCount())) found = &c;
        return found;
    }
    LightCross* centreLights() {
        LightCross* found = nullptr;
        for (LightCross& c : tm->network.lightCrossings)
            if (!found || c.linkCount() > found->linkCount()) found = &c;
        return found;
    }
};

// Sets just the two link numbers; the path and priority keep their defaults, as the conflict rule
// is tested on link order alone.
CrossConnection turn(int from, int to) {
    CrossConnection k;
    k.fromLink = static_cast<std::uint8_t>(from);
    k.toLink = static_cast<std::uint8_t>(to);
    return k;
}

// Links are numbered round the crossing. Between 0 and 4 lie 1, 2 and 3, so a turn 2 to 6 has one
// end inside that arc and conflicts, while 1 to 3 has both inside and does not. From 5 to 1 the
// arc runs through 6, 7 and 0, so 2 to 7 has only its exit inside and conflicts.
TEST(ConflictTest, TurnsConflictWhenTheyCrossOrShareTheirExit) {
    struct Case {
        int fa, ta, fb, tb;
        bool conflict;
        const char* what;
    };
    const Case cases[] = {
        {0, 3, 0, 5, false, "same entry"},
        {0, 3, 2, 3, true, "same exit"},
        {0, 4, 2, 6, true, "chords that cross"},
        {0, 4, 1, 3, false, "one inside the other's arc"},
        {0, 4, 5, 7, false, "both outside"},
        {5, 1, 6, 0, false, "the arc wraps past the last link, both inside"},
        {5, 1, 2, 7, true, "the arc wraps, one inside"},
        {5, 1, 0, 3, true, "the arc wraps, the entry inside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(turnsConflict(turn(c.fa, c.ta), turn(c.fb, c.tb)), c.conflict);
        // The crossing may look up a pair from either turn, so the answer must not depend on the
        // argument order.
        EXPECT_EQ(turnsConflict(turn(c.fb, c.tb), turn(c.fa, c.ta)), c.conflict) << "both ways";
    }
}

// Whether two paths cross on the ground (touching ends do not count).
bool pathsCross(const PathSegment& a, const PathSegment& b) {
    constexpr int n = 61;  // odd: no sample falls exactly on the other path
    // Sample n is the end of the path, so the n pieces between neighbouring samples cover its
    // whole length.
    const auto at = [](const PathSegment& s, int i) { return s.pointAt(s.length * static_cast<float>(i) / n); };
    // The sign tells on which side of the line from p to q the point r lies, seen from above;
    // height is ignored.
    const auto side = [](const Vector3& p, const Vector3& q, const Vector3& r) {
        return (q.x - p.x) * (r.z - p.z) - (q.z - p.z) * (r.x - p.x);
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const Vector3 p0 = at(a, i), p1 = at(a, i + 1), q0 = at(b, j), q1 = at(b, j + 1);
            // Two pieces cross when the ends of each lie on opposite sides of the other. A product
            // of zero means an end on the line, and the strict comparison leaves that out.
            if (side(p0, p1, q0) * side(p0, p1, q1) < 0.0f && side(q0, q1, p0) * side(q0, q1, p1) < 0.0f) return true;
        }
    return false;
}

TEST_F(Crossings, TheConflictTableAgreesWithTheTurnPaths) {
    loadCity(CityLayout::Lights::None);
    // The crossings with the most and the fewest links cover both extremes of the table.
    for (RoadCross* c : {plainCrossing(true), plainCrossing(false)}) {
        ASSERT_NE(c, nullptr);
        ASSERT_GT(c->connectionCount(), 1);
        for (int a = 0; a < c->connectionCount(); ++a) {
            const CrossConnection& ka = c->connections[static_cast<std::size_t>(a)];
            for (int b = 0; b < c->connectionCount(); ++b) {
                if (a == b) continue;
                const CrossConnection& kb = c->connections[static_cast<std::size_t>(b)];
                // Turns from one entry follow each other and never count as meeting. Turns into
                // one exit always do, even if their paths touch only at the end, which
                // pathsCross() leaves out.
                const bool meet = ka.fromLink != kb.fromLink && (ka.toLink == kb.toLink || pathsCross(ka.path, kb.path));
                const auto& row = c->conflicts[static_cast<std::size_t>(a)];
                const bool listed = std::find(row.begin(), row.end(), b) != row.end();
                // Opposite turns across the traffic swing past each other's path near the middle;
                // between turn ends in that order they do not count as crossing.
                const bool passing = ka.path.curved && kb.path.curved && ka.turnSignal == kb.turnSignal;
                // Only a passing pair that the table does not list is skipped. A listed pair must
                // meet on the ground whatever its shape.
                if (listed || !passing) {
                    EXPECT_EQ(listed, meet) << "turn " << int(ka.fromLink) << "->" << int(ka.toLink) << " against "
                                            << int(kb.fromLink) << "->" << int(kb.toLink);
                }
            }
        }
    }
}

TEST_F(Crossings, AClaimHoldsFourFramesAndWindsDownThroughTheSharedExit) {
    loadCity(CityLayout::Lights::None);
    RoadCross* c = plainCrossing(true);
    // One frame with the lanes on makes the crossing active, which the claim and block checks
    // below rely on.
    frame();
    ASSERT_GT(c->activity, 0);
    const int a = 0;
    ASSERT_FALSE(c->conflicts[a].empty());
    // The claim is on turn a, but its effect shows on b, a turn that conflicts with it.
    const auto b = static_cast<std::size_t>(c->conflicts[a][0]);
    // The question has a side effect: when the turn is free, isBlocked() also claims it and so
    // blocks b.
    EXPECT_FALSE(c->isBlocked(a)) << "a free turn is claimed by asking";
    EXPECT_NE(c->connectionStates[b].block, 0);
    // A claim starts at 5 and loses one a frame, so after four frames 1 is left and b is still
    // blocked; the fifth frame takes it to 0.
    for (int f = 1; f <= 4; ++f) {
        frame();
        EXPECT_NE(c->connectionStates[b].block, 0) << "frame " << f;
    }
    frame();
    EXPECT_EQ(c->connectionStates[b].block, 0) << "five frames after the claim";
    EXPECT_EQ(c->connectionStates[static_cast<std::size_t>(a)].claims, 0);

    // Winding down: the claim decays, turns into its exit are kept out meanwhile.
    c->claim(a);
    // A negative activity puts the crossing into winding down, and update() is then called
    // directly so that the lanes cannot activate it again.
    c->activity = -1;
    int sharing = -1;
    for (int i = 0; i < c->connectionCount(); ++i)
        if (i != a && c->connections[static_cast<std::size_t>(i)].toLink == c->connections[a].toLink) sharing = i;
    ASSERT_GE(sharing, 0);
    int frames = 0;
    // The claim goes from 5 to 4, 3, 2 and 1 while update() returns true. The fifth call brings it
    // to 0, ends the winding down and returns false, so the body runs four times.
    while (c->update()) {
        EXPECT_EQ(c->connectionStates[static_cast<std::size_t>(sharing)].block, kBlockSharedExit);
        // The limit ends the test if the claim never runs out.
        ASSERT_LT(++frames, 10);
    }
    EXPECT_EQ(frames, 4) << "claims of 10 are clamped to 5 and lowered by one a frame";
    EXPECT_EQ(c->activity, 0);
    EXPECT_EQ(c->connectionStates[static_cast<std::size_t>(sharing)].block, 0);
}

// An agent of the busy crossing: it comes up to the stop line of its link, asks for a turn, holds
// it while it comes closer, then spends a while on the crossing claiming it.
struct Driver {
    TrafficAgent agent;
    int link = 0;
    // Seconds to the stop line. It counts down only while the driver is first in its queue.
    float timeToEnd = 5.0f;
    // Index of the turn it holds in the crossing's connections, or -1 while it has none.
    int turn = -1;
    // Steps left on the crossing, set when the driver enters.
    int framesInside = 0;
};

// Conflicts are counted per pair and step, so one bad meeting that lasts 10 steps adds 10. Passed
// counts drivers that have left the crossing again.
struct BusyRun {
    int conflicts = 0;
    int passed = 0;
};

// Each step runs in a fixed order: the frame lets claims decay, drivers inside renew theirs, and
// then the queues ask for turns. Renewing first means that a waiting driver sees the turns in use
// as blocked. Conflicts are counted last, when this step's arrivals are inside.
BusyRun runBusyCrossing(RoadCross* c, int steps, const std::function<void()>& frame) {
    std::vector<int> entries;
    for (int i = 0; i < c->linkCount(); ++i)
        if (c->links[static_cast<std::size_t>(i)].incoming) entries.push_back(i);
    // One queue for each incoming link, in the order of entries. Just the front driver of a queue
    // asks for a turn, as on a single lane.
    std::vector<std::deque<std::unique_ptr<Driver>>> queues(entries.size());
    std::vector<std::unique_ptr<Driver>> inside;
    BusyRun run;
    for (int step = 0; step < steps; ++step) {
        frame();
        for (std::size_t q = 0; q < queues.size(); ++q)
            if (queues[q].size() < 3 && std::rand() % 8 == 0) {
                auto d = std::make_unique<Driver>();
                d->link = entries[q];
                // A materialised agent receives its turn in nextTrack, which the queue code below
                // reads.
                d->agent.materialised = 1;
                d->agent.frontLength = 1.5f;
                d->agent.rearLength = 2.5f;
                d->agent.speed = 8.0f;
                d->agent.acceleration = 3.0f;
                queues[q].push_back(std::move(d));
            }
        for (auto& d : inside) {
            // Without this renewal the claim would run out after five frames, while a driver stays
            // inside for 20 to 59 steps.
            c->claim(d->turn);
            --d->framesInside;
        }
        // Drivers leave after their last claim, so their turn stays reserved for a few more
        // frames.
        run.passed += static_cast<int>(std::erase_if(inside, [](const auto& d) { return d->framesInside <= 0; }));
        for (auto& queue : queues) {
            if (queue.empty()) continue;
            Driver& d = *queue.front();
            if (d.turn >= 0) {
                // Within half a second the driver is committed and claims without asking. Farther
                // out, isBlocked() renews the claim if the turn is still free; otherwise the turn
                // is given up, and routing may find another in this same step.
                if (d.timeToEnd <= 0.5f) c->claim(d.turn);  // too close to stop
                else if (c->isBlocked(d.turn)) d.turn = -1, d.agent.nextTrack = TrafficTrack{};
            }
            if (d.turn < 0 && c->routeAgent(&d.agent, d.timeToEnd, d.link)) d.turn = d.agent.nextTrack.index;
            // A driver without a turn can come as far as the line but stays there at 0 until
            // routing gives it one.
            if (d.turn >= 0 || d.timeToEnd > 0.0f) d.timeToEnd = std::max(d.timeToEnd - kFrame, 0.0f);
            if (d.turn >= 0 && d.timeToEnd <= 0.0f) {
                d.framesInside = 20 + std::rand() % 40;
                // The driver is moved out before the pop. Moving the pointer leaves the object
                // where it is, so the reference d does not dangle; the queue drops an empty
                // pointer.
                inside.push_back(std::move(queue.front()));
                queue.pop_front();
            }
        }
        for (std::size_t i = 0; i < inside.size(); ++i)
            for (std::size_t j = i + 1; j < inside.size(); ++j)
                if (turnsConflict(c->connections[static_cast<std::size_t>(inside[i]->turn)],
                                  c->connections[static_cast<std::size_t>(inside[j]->turn)]))
                    ++run.conflicts;
    }
    return run;
}

TEST_F(Crossings, ClaimsLetNoTwoConflictingAgentsIn) {
    struct Case {
        CityLayout::Lights lights;
        bool most;
        const char* what;
    };
    for (const Case& k : {Case{CityLayout::Lights::None, true, "four roads of one priority"},
                          Case{CityLayout::Lights::None, false, "a border corner, priority 20"},
                          Case{CityLayout::Lights::All, true, "lights"}}) {
        SCOPED_TRACE(k.what);
        // Each case builds a new manager, so the crossing has to be looked up again afterwards.
        loadCity(k.lights);
        RoadCross* c = k.lights == CityLayout::Lights::All ? centreLights() : plainCrossing(k.most);
        ASSERT_NE(c, nullptr);
        // 10,000 steps of a thirtieth of a second are about five and a half minutes of traffic.
        const BusyRun run = runBusyCrossing(c, 10000, [this] { frame(); });
        EXPECT_EQ(run.conflicts, 0);
        EXPECT_GT(run.passed, 40) << "traffic flows";
    }
}

TEST_F(Crossings, RoutingHonoursTheTimeToTheStopLineAndThePriorityLevel) {
    loadCity(CityLayout::Lights::None);
    // A crossing on the border between two corners: its border road goes first.
    RoadCross* c = nullptr;
    // With one lane each way, six links mean three roads meeting. The loop has no break, so the
    // last such crossing is used.
    for (RoadCross& x : tm->network.crossings)
        if (x.linkCount() == 6) c = &x;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->priorityLevel, 20);
    int high = -1, low = -1;
    // Sorts the entries by whether their turns reach the crossing's level of 20. Later turns
    // overwrite earlier ones, which is enough because one link of each kind will do.
    for (const CrossConnection& k : c->connections) (k.priority >= 20 ? high : low) = k.fromLink;
    ASSERT_GE(high, 0);
    ASSERT_GE(low, 0);
    struct Case {
        int link;
        float timeToEnd;
        bool routed;
        const char* what;
    };
    // The side road is refused at the same 1 s at which the priority road is accepted, and gets
    // its turn just before the line. That pair shows the effect of the level apart from the effect
    // of distance.
    const Case cases[] = {
        {high, 6.0f, false, "too far from the line"},
        {high, 1.0f, true, "priority road at 1 s"},
        {low, 1.0f, false, "side road at 1 s"},
        {low, 0.05f, true, "side road standing at the line"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        frame();
        for (int f = 0; f < 6; ++f) frame();  // earlier claims decay
        TrafficAgent agent;
        agent.materialised = 1;
        agent.frontLength = 1.0f;
        agent.rearLength = 3.0f;
        ASSERT_EQ(c->routeAgent(&agent, k.timeToEnd, k.link), k.routed);
        if (!k.routed) continue;
        ASSERT_EQ(agent.nextTrack.element, c);
        const CrossConnection& chosen = c->connections[static_cast<std::size_t>(agent.nextTrack.index)];
        EXPECT_EQ(chosen.fromLink, k.link);
        // The agent borrows the path stored in the crossing's own connection; it has no copy of
        // it.
        EXPECT_EQ(agent.nextTrack.segment, &chosen.path);
        EXPECT_GT(c->connectionStates[static_cast<std::size_t>(agent.nextTrack.index)].claims, 0) << "claimed";
    }

    // Exit lanes without room are marked and refused; closed ones are passed over.
    for (int f = 0; f < 6; ++f) frame();
    // An occupied length equal to the path length leaves an exit lane no room for the agent.
    for (const CrossLink& l : c->links)
        if (!l.incoming) l.lane->occupied = l.lane->pathLength;
    TrafficAgent agent;
    agent.frontLength = 1.0f;
    agent.rearLength = 3.0f;
    agent.materialised = 1;
    EXPECT_FALSE(c->routeAgent(&agent, 0.05f, high));
    // No frame runs between the refusal and this loop, so the marks are those set by the routing
    // call.
    for (int i = 0; i < c->connectionCount(); ++i)
        if (c->connections[static_cast<std::size_t>(i)].fromLink == high) {
            EXPECT_EQ(c->connectionStates[static_cast<std::size_t>(i)].block, kBlockNoRoom);
        }
    // The exits are emptied as they are closed, so lack of room can no longer explain the second
    // refusal. The frame that follows lets the crossing update its turns first.
    for (const CrossLink& l : c->links) l.lane->occupied = 0.0f, l.lane->closed = l.incoming ? 0 : 1;
    frame();
    EXPECT_FALSE(c->routeAgent(&agent, 0.05f, high));
}

// Without the crossing's turns (never active, or winding down) the least full exit lane of another
// road that takes the agent's class wins.
TEST_F(Crossings, WithoutTurnsTheLeastFullExitLaneWins) {
    loadCity(CityLayout::Lights::None);
    RoadCross* c = plainCrossing(true);
    int in = -1;
    std::vector<TrafficLane*> exits;
    for (int i = 0; i < c->linkCount(); ++i) {
        const CrossLink& l = c->links[static_cast<std::size_t>(i)];
        if (l.incoming && in < 0) in = i;
    }
    // An exit on the road the agent comes from would be a U-turn and is no candidate. Four roads
    // with one exit each leave three, which the size of the case arrays depends on.
    for (const CrossLink& l : c->links)
        if (!l.incoming && l.lane->road != c->links[static_cast<std::size_t>(in)].lane->road) exits.push_back(l.lane);
    ASSERT_EQ(exits.size(), 3u);
    struct Case {
        float fill[3];
        std::uint32_t classMask[3];
        int chosen;
        const char* what;
    };
    // The agent has class bit 1, so a mask of 4 shuts it out and a mask of all ones lets it in. In
    // the second case lane 2 is the emptiest at 0.1 but has mask 4, so lane 1 at 0.2 is chosen.
    const Case cases[] = {
        {{0.5f, 0.2f, 0.1f}, {~0u, ~0u, ~0u}, 2, "the emptiest"},
        {{0.5f, 0.2f, 0.1f}, {~0u, ~0u, 4u}, 1, "the emptiest that takes the agent's class"},
        {{0.3f, 0.3f, 0.3f}, {~0u, ~0u, ~0u}, 0, "the first on ties"},
        {{0.3f, 0.3f, 0.3f}, {4u, 4u, 4u}, 0, "none takes the class: by fill alone"},
    };
    for (bool winding : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << k.what << (winding ? ", winding down" : ", never active"));
            for (std::size_t e = 0; e < 3; ++e) {
                // Fill is a share of the lane's length, so lanes of different lengths compare
                // fairly.
                exits[e]->occupied = k.fill[e] * exits[e]->pathLength;
                exits[e]->classMask = k.classMask[e];
            }
            TrafficAgent agent;
            agent.classBits = 1;
            agent.frontLength = 1.0f;
            agent.rearLength = 3.0f;
            // No frame runs after this, so the crossing stays in the chosen state for the routing
            // call. Each state is tested through its own entry point.
            c->activity = winding ? -1 : 0;
            const bool routed = winding ? c->routeAgentDirect(&agent, 1.0f, in) : c->routeToExitLane(&agent, in);
            ASSERT_TRUE(routed);
            EXPECT_EQ(agent.currentTrack.element, exits[static_cast<std::size_t>(k.chosen)]);
            EXPECT_EQ(agent.owner, exits[static_cast<std::size_t>(k.chosen)]) << "a virtual agent moves at once";
            // The agent is a local that now hangs in the lane's list. It has to leave before it
            // goes out of scope, or the lane would keep a dangling pointer.
            agent.leaveOwner();
        }
    }
    for (TrafficLane* e : exits) e->closed = 1;
    TrafficAgent agent;
    EXPECT_FALSE(c->routeToExitLane(&agent, in)) << "closed exits";
    EXPECT_FALSE(c->routeAgentDirect(&agent, 1.0f, in));
}

TEST_F(Crossings, LightsSwitchByTheFillOfTheirLanes) {
    loadCity(CityLayout::Lights::All);
    LightCross* c = centreLights();
    ASSERT_NE(c, nullptr);
    ASSERT_GE(c->phaseCount, 2);
    // Outgoing links have a negative phase and match neither test. Finding both links shows that
    // the first two phases each have a lane.
    int greenLink = -1, redLink = -1;
    for (int i = 0; i < c->linkCount(); ++i) {
        if (c->linkPhase[static_cast<std::size_t>(i)] == 0) greenLink = i;
        else if (c->linkPhase[static_cast<std::size_t>(i)] == 1) redLink = i;
    }
    ASSERT_GE(greenLink, 0);
    ASSERT_GE(redLink, 0);

    struct Case {
        float fill;  // of the lanes of the current phase
        float green;
        const char* what;
    };
    // The second case starts from the phase the first one switched to, so the current phase is
    // read again for each case.
    for (const Case& k : {Case{0.0f, 2.0f, "all lanes empty"}, Case{0.5f, 12.0f, "the current phase half full"}}) {
        SCOPED_TRACE(k.what);
        const int phase = c->phase;
        // Lanes of the other phases are emptied, so the length of the green depends on the current
        // phase alone.
        for (std::size_t i = 0; i < c->links.size(); ++i)
            c->links[i].lane->occupied = c->linkPhase[i] == phase ? k.fill * c->links[i].lane->pathLength : 0.0f;
        const float start = c->phaseTime;
        // A timer of 0 means a steady green, and a positive one means the amber is running.
        while (c->timer == 0.0f) {
            frame();
            ASSERT_LT(now, start + 20.0f);
        }
        // Changes happen on whole frames, so the measured time may be off by one frame; the extra
        // percent allows for rounding in the summed clock.
        EXPECT_NEAR(now - start, k.green, kFrame * 1.01f) << "the green";
        const float amber = now;
        int link = -1;
        for (std::size_t i = 0; i < c->links.size(); ++i)
            if (c->linkPhase[i] == phase) link = static_cast<int>(i);
        while (c->timer > 0.0f) {
            EXPECT_EQ(c->lampState(link), 1);
            // During the amber every turn is blocked, including those of the phase that was green,
            // so no new agent gets in before the switch.
            for (const ConnectionState& s : c->connectionStates) EXPECT_EQ(s.block, kBlockChanging);
            frame();
            ASSERT_LT(now, amber + 5.0f);
        }
        EXPECT_NEAR(now - amber, 4.0f, kFrame * 1.01f) << "the amber";
        // After the last phase comes phase 0 again: with four phases, 3 is followed by 0.
        EXPECT_EQ(c->phase, (phase + 1) % c->phaseCount);
        EXPECT_EQ(c->lampState(link), 0);
        for (int i = 0; i < c->connectionCount(); ++i) {
            const CrossConnection& t = c->connections[static_cast<std::size_t>(i)];
            // After the switch a turn is open exactly if its entry link belongs to the new phase.
            const std::int32_t expected = c->linkPhase[t.fromLink] != c->phase ? kBlockRed : 0;
            EXPECT_EQ(c->connectionStates[static_cast<std::size_t>(i)].block, expected);
        }
        for (std::size_t i = 0; i < c->links.size(); ++i)
            if (c->linkPhase[i] == c->phase) {
                EXPECT_EQ(c->lampState(static_cast<int>(i)), 2);
            }
    }
    // Link numbers on either side of the valid range give 0, the value of a red lamp, and do not
    // index the phase table.
    EXPECT_EQ(c->lampState(-1), 0);
    EXPECT_EQ(c->lampState(c->linkCount()), 0);
}

TEST_F(Crossings, ATrafficLightFindsTheStopLineWithin25Metres) {
    loadCity(CityLayout::Lights::Inner);
    LightCross* c = centreLights();
    ASSERT_NE(c, nullptr);
    int in = -1;
    for (int i = 0; i < c->linkCount(); ++i)
        if (c->links[static_cast<std::size_t>(i)].incoming) in = i;
    ASSERT_GE(in, 0);
    // An incoming lane's stop line is the start point of its path.
    const Vector3 line = c->links[static_cast<std::size_t>(in)].lane->path.startPoint;
    int link = -1;
    // The query is 3 m above the line, as a lamp would hang, so the search has to allow for some
    // height.
    EXPECT_EQ(tm->findLightSignal(line.x, line.y + 3.0f, line.z, &link), c);
    EXPECT_EQ(link, in);

    // 30 m above the crossing: nearer to it than to any other, but far from every stop line.
    link = -1;
    EXPECT_EQ(tm->findLightSignal(c->position.x, c->position.y + 30.0f, c->position.z, &link), nullptr);
    // A failed search leaves the caller's link number as it was.
    EXPECT_EQ(link, -1);
    // Next to a crossing without lights.
    RoadCross& plain = tm->network.crossings[0];
    EXPECT_EQ(tm->findLightSignal(plain.position.x, plain.position.y, plain.position.z, &link), nullptr);
}

}  // namespace

namespace {

// Needs a scene world for the lamp node, so it builds on the object fixture and loads its own
// city.
class LampEvents : public ObjectTest {};

// The crossing's visual piece hears "change_lamp" as the amber starts and as the next phase turns
// green, and at no other frame.
TEST_F(LampEvents, ThePieceHearsEveryLampChange) {
    CityLayout layout;
    layout.columns = layout.rows = 3;
    layout.lanes = 1;
    layout.lights = CityLayout::Lights::All;
    const std::string image = writeRoadNetwork(cityRoadNetwork(layout));
    TrafficManager tm;
    ASSERT_TRUE(tm.load(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "city.roads"));
    tm.start(0.0f);
    LightCross& c = tm.network.lightCrossings[0];
    GameInstanceNode* lamp = createGameInstanceNode(scene::refTo(s.world), ResourceRef(), "", "lamp");
    ASSERT_NE(lamp, nullptr);
    ResourceRef piece;
    piece.set(lamp);
    c.bind(piece);
    int changes = 0;
    for (float now = kFrame; now < 20.0f; now += kFrame) {
        for (TrafficLane& l : tm.network.lanes) {
            // The clock is set before the lanes are activated, as in the shared frame helper.
            tm.now = now;
            l.activate();
        }
        // The state before the frame is kept so that the change can be told from the crossing
        // itself and compared with the events sent.
        const float timer = c.timer;
        const int phase = c.phase;
        const std::uint64_t events = routedEvents();
        tm.frame(now);
        // At the end of the amber the timer returns to 0 and the phase moves on in the same frame.
        // The two conditions are joined into one change, so one event is expected and not two.
        const bool changed = (timer == 0.0f) != (c.timer == 0.0f) || phase != c.phase;
        EXPECT_EQ(routedEvents() - events, changed ? 1u : 0u) << now;
        changes += changed ? 1 : 0;
    }
    // With empty lanes the changes fall at about 2, 6, 8, 12, 14 and 18 s, so four leaves a
    // margin.
    EXPECT_GE(changes, 4) << "20 s of empty lanes: 2 s green, 4 s amber, and again";
    piece.destroy();
    piece.release();
}

// The links run round the crossing, so the first may leave by another road than the first
// incoming one; numbering from that road would give phase 0 no lane and a green for nobody.
TEST_F(Crossings, EachPhaseOfALightCrossingIsTheGreenOfOneIncomingRoad) {
    loadCity(CityLayout::Lights::All);
    int firstLinkLeavesByAnotherRoad = 0;
    for (LightCross& c : tm->network.lightCrossings) {
        std::vector<const RoadSegment*> roads;
        const RoadSegment* firstIn = nullptr;
        for (const CrossLink& l : c.links)
            if (l.incoming) {
                if (!firstIn) firstIn = l.lane->road;
                // Roads are collected once each, so two incoming lanes of one road still count as
                // one phase.
                if (std::find(roads.begin(), roads.end(), l.lane->road) == roads.end()) roads.push_back(l.lane->road);
            }
        // Counts the crossings on which numbering from the first link would differ from numbering
        // from the first incoming one.
        firstLinkLeavesByAnotherRoad += !c.links[0].incoming && c.links[0].lane->road != firstIn ? 1 : 0;
        EXPECT_EQ(c.phaseCount, static_cast<int>(roads.size()));
        for (int p = 0; p < c.phaseCount; ++p) {
            std::vector<const RoadSegment*> green;
            for (int i = 0; i < c.linkCount(); ++i)
                if (c.linkPhase[static_cast<std::size_t>(i)] == p) green.push_back(c.links[static_cast<std::size_t>(i)].lane->road);
            // Must stop here when empty, because the next check reads the first element.
            ASSERT_FALSE(green.empty()) << "phase " << p << " has a lane";
            // All entries equal the first one exactly when the phase belongs to a single road.
            EXPECT_EQ(std::count(green.begin(), green.end(), green[0]), static_cast<long>(green.size())) << "of one road";
        }
        for (std::size_t i = 0; i < c.links.size(); ++i)
            EXPECT_EQ(c.linkPhase[i] < 0, !c.links[i].incoming) << "only lanes coming in have a phase";
    }
    // Without such a crossing the checks above would pass whichever link the numbering started
    // from.
    EXPECT_GT(firstLinkLeavesByAnotherRoad, 0) << "the city has such crossings";
}

}  // namespace
