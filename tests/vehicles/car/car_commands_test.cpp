// A car's text commands sent from its own script: the driving aids and settings, motion and state,
// pick-ups, the AI's, the seats and views; what is handled and what reaches the script; and the
// engine events (contacts, timers, force and obstacle reports).
#include "tests/vehicles/car/car_scripts.h"

#include "physics/body/rigid_body.h"
#include "physics/contact/joint.h"
#include "physics/elements/spring.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/physics_world.h"
#include "resources/runtime_nodes.h"
#include "vehicles/car/car_commands.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <cmath>
#include <functional>

namespace {

// The transmission cases mask the flags with all three bits, so a bit left over from the car's
// default fails as surely as one that is missing.
constexpr std::uint32_t kTransmissionBits = kCarAutomatic | kCarSemiAutomatic | kCarAutoClutch;

// Counts the springs whose first body is this chassis. Both lists are walked so that the result
// does not depend on whether a spring is active or parked, which matters because the stop case
// looks at a sleeping car. The cast skips the elements of other kinds.
int springsOf(const RigidBody* chassis) {
    int n = 0;
    for (const List* list : {&physicsWorld().elements, &physicsWorld().parkedElements})
        for (const ListLink* l = list->first(); l; l = l->next())
            if (const auto* s = dynamic_cast<const Spring*>(static_cast<const WorldElement*>(l)); s && s->bodyA.owner<RigidBody>() == chassis)
                ++n;
    return n;
}

class CarCommands : public CarScripts {};

// Table-driven: the commands of all cases go into one script started once, and each case then runs
// its own share of them on a car spawned for it alone. State a command leaves behind therefore
// cannot help or spoil the next case.
TEST_F(CarCommands, CommandsFromTheScriptSetTheCar) {
    using Check = std::function<void(CarInstance*)>;
    // The commands run in order before the check. The log is the whole text expected from the
    // script, lines joined by newlines; left empty, it demands that no command of the case got
    // through to the script.
    struct Case {
        const char* name;
        std::vector<std::string> commands;
        Check check;
        const char* log = "";
    };
    const Case cases[] = {
        {"transmission 5: semi-automatic, automatic clutch", {"transmission 5"},
         [](CarInstance* c) { EXPECT_EQ(c->drive.flags & kTransmissionBits, kCarSemiAutomatic | kCarAutoClutch); }},
        {"transmission 2: manual, own clutch", {"transmission 2"},
         [](CarInstance* c) { EXPECT_EQ(c->drive.flags & kTransmissionBits, 0u); }},
        {"transmission without a number: only the automatic clutch", {"transmission"},
         [](CarInstance* c) { EXPECT_EQ(c->drive.flags & kTransmissionBits, kCarAutoClutch); }},
        {"transmission 1: automatic", {"transmission 1"},
         [](CarInstance* c) { EXPECT_EQ(c->drive.flags & kTransmissionBits, kCarAutomatic | kCarAutoClutch); }},
        {"abs 4 stores a quarter, abs 0 clears the bit and keeps it", {"abs 4", "abs 0"},
         [](CarInstance* c) {
             EXPECT_FALSE(c->drive.flags & kCarAbs);
             // The number is stored as its reciprocal, 1 / 4 = 0.25. Switching off touches only
             // the flag, so the strength outlives abs 0.
             EXPECT_FLOAT_EQ(c->drivetrain->abs, 0.25f);
         }},
        {"abs 4", {"abs 4"}, [](CarInstance* c) { EXPECT_TRUE(c->drive.flags & kCarAbs); }},
        {"asr 2", {"asr 2"},
         [](CarInstance* c) {
             EXPECT_TRUE(c->drive.flags & kCarAsr);
             // Inverted like abs: 1 / 2 = 0.5.
             EXPECT_FLOAT_EQ(c->drivetrain->asr, 0.5f);
         }},
        {"esp 3 is not inverted", {"esp 3"},
         [](CarInstance* c) {
             EXPECT_TRUE(c->drive.flags & kCarEsp);
             // Stored as given; the reciprocal used for abs and asr would make this 0.333.
             EXPECT_FLOAT_EQ(c->drivetrain->esp, 3.0f);
         }},
        {"esp 0 clears the extra brakes", {"esp 3", "esp 0"},
         [](CarInstance* c) {
             EXPECT_FALSE(c->drive.flags & kCarEsp);
             for (int i = 0; i < c->wheelCount(); ++i) EXPECT_EQ(c->wheelDrive[static_cast<std::size_t>(i)].extraBrake, 0.0f);
         }},
        {"difflock -1 stores 0.1", {"difflock 0.7", "difflock -1"},
         [](CarInstance* c) { EXPECT_FLOAT_EQ(c->drivetrain->differentialLock, 0.1f); }},
        {"steerhelp 0 turns the help off", {"steerhelp 0"},
         [](CarInstance* c) {
             // This bit has the opposite sense of the other aids: set means the help is off.
             EXPECT_TRUE(c->drive.flags & kCarNoSteerHelp);
             EXPECT_EQ(c->drivetrain->steerHelp, 0.0f);
         }},
        {"steerhelp 2 turns it on again", {"steerhelp 0", "steerhelp 2"},
         [](CarInstance* c) {
             EXPECT_FALSE(c->drive.flags & kCarNoSteerHelp);
             EXPECT_FLOAT_EQ(c->drivetrain->steerHelp, 2.0f);
         }},
        {"cruise 1 opens the obstacle reports", {"cruise 1"},
         [](CarInstance* c) {
             EXPECT_TRUE(c->drive.flags & kCarCruise);
             // The mask belongs to the object behind the car's reference, not to the drive state,
             // so the command has to change two places; the next case checks that both go back.
             EXPECT_TRUE(object(c->ref)->payload.eventMask & kEventObstacle);
         }},
        {"cruise 0 closes them", {"cruise 1", "cruise 0"},
         [](CarInstance* c) {
             EXPECT_FALSE(c->drive.flags & kCarCruise);
             EXPECT_FALSE(object(c->ref)->payload.eventMask & kEventObstacle);
         }},
        {"damage_multiplier without a number is 1", {"damage_multiplier 2.5", "damage_multiplier"},
         [](CarInstance* c) { EXPECT_FLOAT_EQ(c->damageMultiplier, 1.0f); }},
        {"team in hexadecimal", {"team 0x10"}, [](CarInstance* c) { EXPECT_EQ(c->team, 16); }},
        {"sethorn 6 is horn 2", {"sethorn 6"}, [](CarInstance* c) { EXPECT_EQ(c->drive.hornState, 2); }},
        {"sethorn 4 is horn 0", {"sethorn 3", "sethorn 4"}, [](CarInstance* c) { EXPECT_EQ(c->drive.hornState, 0); }},
        {"sethorn -1 is the last horn", {"sethorn -1"}, [](CarInstance* c) { EXPECT_EQ(c->drive.hornState, 3); }},
        {"reload fills supply and nitro", {"reload"},
         [](CarInstance* c) {
             // Both amounts are filled from the drivetrain's own figures, so the expectations hold
             // for whatever the car's definition gives.
             EXPECT_FLOAT_EQ(c->reloadSupply, c->drivetrain->reloadSupply);
             EXPECT_FLOAT_EQ(c->drive.nitroLeft, c->drivetrain->nitroTank);
         }},
        {"idle", {"idle"}, [](CarInstance* c) { EXPECT_FLOAT_EQ(c->drive.engineSpeed, c->drivetrain->idleSpeed); }},
        {"brake holds, start lets go", {"brake"}, [](CarInstance* c) { EXPECT_TRUE(c->drive.flags & kCarBrakeLock); }},
        {"start clears stop and brake", {"stop", "brake", "start"},
         [](CarInstance* c) {
             // One test for two bits: either one still set makes the expression true and fails.
             EXPECT_FALSE(c->drive.flags & (kCarStopped | kCarBrakeLock));
             EXPECT_EQ(c->spring.link.owner(), nullptr);
             // An empty link alone would not show that the spring has left the world, so the
             // world's lists are counted too.
             EXPECT_EQ(springsOf(c->chassisBody()), 0);
         }},
        {"stop twice leaves one spring, the car asleep", {"wakeup", "stop", "stop"},
         [](CarInstance* c) {
             EXPECT_TRUE(c->drive.flags & kCarStopped);
             // Fatal because the spring is dereferenced below. It ends only this check, not the
             // loop, so the car is still destroyed.
             ASSERT_NE(c->spring.link.owner(), nullptr);
             // The second stop must not add another spring beside the first.
             EXPECT_EQ(springsOf(c->chassisBody()), 1);
             const auto* s = c->spring.link.owner<Spring>();
             EXPECT_FLOAT_EQ(s->stiffness, 3000.0f);
             EXPECT_FLOAT_EQ(s->damping, 500.0f);
             // The case begins with wakeup, so the sleep seen here comes from stop and not from
             // how the car was spawned.
             EXPECT_TRUE(c->topBody()->isAsleep());
         }},
        {"start without a spring only clears the bits", {"brake", "start"},
         [](CarInstance* c) { EXPECT_FALSE(c->drive.flags & kCarBrakeLock); }},
        {"wakeup wakes the car", {"wakeup"}, [](CarInstance* c) { EXPECT_FALSE(c->topBody()->isAsleep()); }},
        {"suspend puts it to sleep", {"wakeup", "suspend"}, [](CarInstance* c) { EXPECT_TRUE(c->topBody()->isAsleep()); }},
        {"setsteer turns the steered wheels", {"setsteer 0.5"},
         [](CarInstance* c) {
             EXPECT_FLOAT_EQ(c->drive.steerInput, 0.5f);
             EXPECT_FLOAT_EQ(c->drive.appliedSteer, 0.5f);
             // Wheel 0 is steered and wheel 2 is not, so the command must reach the first and
             // leave the second straight.
             EXPECT_NE(c->wheelDrive[0].steerAngle, 0.0f);
             EXPECT_EQ(c->wheelDrive[2].steerAngle, 0.0f);
         }},
        {"setpitch lengthens the struts by the mounts' places", {"setpitch 0.1"},
         [](CarInstance* c) {
             for (int i = 0; i < 4; ++i) {
                 const CarWheel& w = c->wheel(i);
                 // The rest length is the strut's length less its static compression; the pitch
                 // then shifts it by the mount's z. With a mount at z = -1.5, 2 * sin(0.1) * 1.5
                 // adds about 0.2995, and one at z = 1.5 loses as much.
                 EXPECT_NEAR(w.element()->length, (w.strutLength - w.staticCompression) - 2.0f * std::sin(0.1f) * w.mount.z, 1e-5f);
             }
             EXPECT_TRUE(c->drive.flags & kCarSteeringPoseDirty);
         }},
        {"addroll turns the wheels back into a half turn", {"addroll 1.0"},
         [](CarInstance* c) {
             // A roll of 1.0 over the radius 0.3 is 3.333 radians, more than half a turn, so one
             // full turn is taken off: 3.333 - 6.283 = -2.950.
             EXPECT_NEAR(c->wheelDrive[0].wobblePhase, 1.0f / 0.3f - 2.0f * 3.14159265f, 1e-5f);
             EXPECT_TRUE(c->drive.flags & kCarWheelPoseDirty);
         }},
        {"setvel sets both states, missing numbers are 0", {"setvel 1,2,3,0.1,0.2,0.3", "setvel 4,5"},
         [](CarInstance* c) {
             // The second command gives only two numbers. The rest must become 0 rather than keep
             // the 3 and 0.1 of the first, in both of the body's states, not just the current one.
             for (const BodyState& s : c->topBody()->states) {
                 EXPECT_EQ(s.velocity.x, 4.0f);
                 EXPECT_EQ(s.velocity.y, 5.0f);
                 EXPECT_EQ(s.velocity.z, 0.0f);
                 EXPECT_EQ(s.angularVelocity.x, 0.0f);
             }
         }},
        {"reset stills the car and its controls", {"setvel 1,2,3,0.1,0.2,0.3", "setsteer 0.4", "idle", "reset"},
         [](CarInstance* c) {
             // The commands before reset gave the car a velocity, a steering angle and an engine
             // speed, so these zeros are the work of reset.
             EXPECT_EQ(c->topBody()->currentState().velocity.x, 0.0f);
             EXPECT_EQ(c->drive.steerInput, 0.0f);
             EXPECT_EQ(c->drive.engineSpeed, 0.0f);
             EXPECT_EQ(c->drive.gear, 0);
             EXPECT_EQ(c->wheelDrive[0].steerAngle, 0.0f);
             EXPECT_TRUE(c->topBody()->isAsleep());
         }},
        {"autopilot_on marks every seat", {"autopilot_on"},
         [](CarInstance* c) {
             EXPECT_EQ(c->seats[0].autopilot, 1);
             EXPECT_EQ(c->seats[1].autopilot, 1);
         }},
        {"autopilot_off clears them", {"autopilot_on", "autopilot_off"}, [](CarInstance* c) { EXPECT_EQ(c->seats[1].autopilot, 0); }},
        {"the first ai_cheat only stores", {"ai_cheat 1.5 2 1 1 1"},
         [](CarInstance* c) {
             EXPECT_FLOAT_EQ(c->aiAssist[0], 1.5f);
             EXPECT_FLOAT_EQ(c->aiAssist[1], 2.0f);
             // With no earlier values to form a ratio from, the friction keeps its 1.0.
             EXPECT_FLOAT_EQ(c->wheelDrive[0].baseFriction[0], 1.0f);
         }},
        {"a later ai_cheat scales by the ratio to the stored values", {"ai_cheat 1.5 2 1 1 1", "ai_cheat 3 3 1 1 1"},
         [](CarInstance* c) {
             EXPECT_FLOAT_EQ(c->aiAssist[0], 3.0f);
             // Wheel 0 follows the second number, which went from 2 to 3: 1.0 * 3 / 2 = 1.5. The
             // first number's ratio, 3 / 1.5, would have given 2.
             EXPECT_FLOAT_EQ(c->wheelDrive[0].baseFriction[0], 1.5f);
             // Wheel 1 does not take part in that change and keeps its 1.0.
             EXPECT_FLOAT_EQ(c->wheelDrive[1].baseFriction[0], 1.0f);
         }},
        {"pickup health 50 adds nothing", {"pickup health 50"}, [](CarInstance* c) { EXPECT_FLOAT_EQ(c->condition, 0.5f); }},
        {"pickup HEALTH 250 caps at 1", {"pickup HEALTH 250"}, [](CarInstance* c) { EXPECT_FLOAT_EQ(c->condition, 1.0f); }},
        {"a pickup whose first argument is a number does nothing", {"pickup 5 all"},
         [](CarInstance* c) { EXPECT_FLOAT_EQ(c->condition, 0.5f); }},
        {"pickup all, pickup ammo", {"pickup ammo 100", "pickup all"}, [](CarInstance* c) { EXPECT_FLOAT_EQ(c->condition, 1.0f); }},
        {"a word that is no command reaches the script", {"jump 3", "abs_ 4", "cancel"},
         [](CarInstance* c) { EXPECT_FALSE(c->drive.flags & kCarAbs); }, "script jump 3\nscript abs_ 4"},
        {"a word too long for the buffer is no command",
         {"transmission0123456789012345678901234567890123456789012345678901234567890123456789 5"},
         [](CarInstance* c) { EXPECT_EQ(c->drive.flags & kCarAutomatic, 0u); },
         "script transmission0123456789012345678901234567890123456789012345678901234567890123456789 5"},
    };

    // All commands lie in one flat list, and a span holds a case's first index and count. The
    // first four cases have one command each, so the fifth, with two, gets (4, 2) and the sixth
    // starts at 6.
    std::vector<std::string> lines;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const Case& c : cases) {
        spans.emplace_back(lines.size(), c.commands.size());
        for (const std::string& t : c.commands) lines.push_back(send(t));
    }
    start(lines);
    // A fatal failure inside start returns only from start, so the test has to stop itself here.
    ASSERT_FALSE(HasFatalFailure());
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        GameInstanceNode* node = spawnCar();
        CarInstance* car = carIn(node);
        ASSERT_NE(car, nullptr);
        // Half health lets the pickup cases tell their outcomes apart: 50 leaves 0.5, 250 is
        // capped at 1, and an ignored pickup also stays at 0.5. A car at full health would hide
        // all of this.
        car->condition = 0.5f;
        // Cleared after the spawn, so that lines logged while the car was made do not count
        // against the case.
        gWorldLog.clear();
        // A command is picked by its index in the flat list, so spans must be built in the same
        // order as lines.
        for (std::size_t i = 0; i < spans[k].second; ++i) run(node, spans[k].first + i);
        c.check(car);
        std::string log;
        for (const std::string& line : gWorldLog) log += (log.empty() ? "" : "\n") + line;
        // Checked for every case, so a handled command that also reached the script fails here. In
        // the case with jump 3, abs_ 4 and cancel, the last leaves no line.
        EXPECT_EQ(log, c.log);
        // Destruction is only queued by the first call; processing the queue at once removes the
        // car before the next one is spawned.
        gameWorld().queueDestroy(refTo(node));
        gameWorld().processPending();
    }
}

}  // namespace
