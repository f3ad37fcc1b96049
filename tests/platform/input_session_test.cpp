// A pad session: its text read whole or refused with the file and line, and played through a
// virtual joystick that the layer lists and reads like any controller, each step at its time.
#include "platform/input/hid.h"
#include "platform/input/hid_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Milliseconds that the session clock reports. Tests set it by hand, so steps fall due at exact
// times and nothing has to sleep.
double g_now = 0.0;
double testClock() { return g_now; }

bool readText(const std::string& text, HidSession& s, std::string& error) {
    // "pad.txt" is only the label that errors quote; no file is opened. The length is passed
    // along, so a zero byte inside the text reaches the parser.
    return hidReadSession(text.data(), text.size(), "pad.txt", s, error);
}

TEST(PadSession, ATextIsReadWithItsPadAndSteps) {
    HidSession s;
    std::string error;
    // The text mixes a comment, CRLF and LF line ends, an empty line and spare spaces. The name
    // loses the spaces around it but keeps the two inside, giving "Some Wheel  Pro".
    ASSERT_TRUE(readText("# a lap\r\npad 4 8 1   Some Wheel  Pro \n\n0 button 0 1\n400 button 0 0\n400.5 axis 2 -32768\n"
                         "900 hat 0 8\n",
                         s, error))
        << error;
    EXPECT_EQ(s.name, "Some Wheel  Pro");
    EXPECT_EQ(s.axes, 4);
    EXPECT_EQ(s.buttons, 8);
    EXPECT_EQ(s.hats, 1);
    ASSERT_EQ(s.steps.size(), 4u);
    EXPECT_EQ(s.steps[2].kind, HidSessionStep::kAxis);
    EXPECT_EQ(s.steps[2].index, 2);
    EXPECT_EQ(s.steps[2].value, -32768);
    // Times may have a fraction: the step at 400.5 ms follows the one at 400.
    EXPECT_DOUBLE_EQ(s.steps[2].ms, 400.5);
    EXPECT_EQ(s.steps[3].kind, HidSessionStep::kHat);
}

TEST(PadSession, AFaultyTextIsRefusedNamingItsLine) {
    struct Case {
        const char* text;
        // The whole message is compared, so a change of wording in the parser needs the same
        // change here.
        const char* error;
    } cases[] = {
        {"", "pad.txt: no \"pad\" line"},
        {"# only a comment\n", "pad.txt: no \"pad\" line"},
        {"0 axis 0 5\n", "pad.txt: line 1: the \"pad\" line must come first"},
        {"pad 4 8 1\n", "pad.txt: line 1: \"pad <axes 0-16> <buttons 0-128> <hats 0-4> <name>\" expected"},
        {"pad 17 8 1 P\n", "pad.txt: line 1: \"pad <axes 0-16> <buttons 0-128> <hats 0-4> <name>\" expected"},
        {"pad 4 x 1 P\n", "pad.txt: line 1: \"pad <axes 0-16> <buttons 0-128> <hats 0-4> <name>\" expected"},
        {"pad 2 2 0 P\npad 2 2 0 Q\n", "pad.txt: line 2: a second \"pad\" line"},
        {"pad 2 4 0 P\n10 button 4 1\n", "pad.txt: line 2: button 4 past the pad's 4 buttons"},
        {"pad 2 4 0 P\n10 hat 0 1\n", "pad.txt: line 2: hat 0 past the pad's 0 hats"},
        {"pad 2 4 0 P\n10 axis 1 32768\n", "pad.txt: line 2: value 32768 outside -32768..32767"},
        {"pad 2 4 0 P\n10 button 1 2\n", "pad.txt: line 2: value 2 outside 0..1"},
        {"pad 2 4 0 P\n10 pedal 1 0\n", "pad.txt: line 2: unknown control \"pedal\""},
        {"pad 2 4 0 P\n20 axis 0 1\n10 axis 0 2\n", "pad.txt: line 3: the step comes before the one above it"},
        {"pad 2 4 0 P\n-5 axis 0 1\n", "pad.txt: line 2: \"<ms> axis|button|hat <index> <value>\" expected"},
        {"pad 2 4 0 P\nnan axis 0 1\n", "pad.txt: line 2: \"<ms> axis|button|hat <index> <value>\" expected"},
        {"pad 2 4 0 P\n10 axis 0\n", "pad.txt: line 2: \"<ms> axis|button|hat <index> <value>\" expected"},
        {"pad 2 4 0 P\n10 axis 0 1 2\n", "pad.txt: line 2: \"<ms> axis|button|hat <index> <value>\" expected"},
        {"pad 2 4 0 0123456789012345678901234567890123456789012345678901234567890123\n",
         "pad.txt: line 1: the pad's name is longer than 63 characters"},
    };
    for (const Case& c : cases) {
        HidSession s;
        // A name set beforehand shows whether a refused text wrote anything into the caller's
        // session.
        s.name = "kept";
        std::string error;
        EXPECT_FALSE(readText(c.text, s, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(s.name, "kept") << "a refused text leaves the session alone";
    }
    // An array rather than a pointer, so that sizeof counts past the inner zero; the 1 taken off
    // is the literal's own terminator. The space after \0 also ends the octal escape, which would
    // otherwise take in the digit 1.
    const char zero[] = "pad 2 4 0 P\n10 axis 0\0 1\n";
    HidSession s;
    std::string error;
    EXPECT_FALSE(hidReadSession(zero, sizeof zero - 1, "pad.txt", s, error));
    EXPECT_EQ(error, "pad.txt: line 2: a zero byte in the text");
    EXPECT_FALSE(hidLoadSession("no such pad.txt", s, error));
    EXPECT_EQ(error, "cannot read no such pad.txt");
}

// Plays a session on the hand-set clock and reads it back through the controller calls. A test
// plays the session, opens the layer, lists the controllers, opens the pad by name, acquires it
// and then samples it with at().
class PadSessionPlay : public ::testing::Test {
protected:
    void SetUp() override { hidSetSessionClock(testClock); }
    void TearDown() override {
        hidCloseDevice(device);
        hidStopSession();
        hidClose();
        // The clock is given back last, once the session timed by it has stopped.
        hidSetSessionClock(nullptr);
    }
    // Tries the listed controllers in turn and closes those with another name, as the machine may
    // have real ones. The match is kept in device for at() and TearDown; null means that none had
    // the name.
    HidDevice* open(const char* name) {
        for (int i = 0; i < hidControllerCount(); ++i) {
            HidDevice* d = hidOpenController(i);
            if (d && std::strcmp(hidName(d), name) == 0) return device = d;
            hidCloseDevice(d);
        }
        return nullptr;
    }
    // Moves the clock to ms after the session's start, pumps so that due steps reach the pad, then
    // reads it. The 5000 must equal the clock at the first pump. EXPECT is used because ASSERT
    // cannot return from a function that gives a value.
    HidJoystickState at(double ms) {
        g_now = 5000.0 + ms;
        hidPump();
        HidJoystickState s;
        EXPECT_EQ(hidReadJoystick(device, s), kHidOk);
        return s;
    }
    // Null until open() finds the pad.
    HidDevice* device = nullptr;
};

TEST_F(PadSessionPlay, ThePadPlaysEachStepAtItsTimeAndGoesWhenStopped) {
    HidSession s;
    std::string error;
    // Two steps share 100 ms and two share 250 ms, so one pump has to apply several steps.
    ASSERT_TRUE(readText("pad 3 2 1 Session Pad\n100 axis 0 -32768\n100 button 1 1\n250 axis 2 16384\n"
                         "250 hat 0 2\n400 button 1 0\n",
                         s, error))
        << error;
    // The pad is plugged in before the controllers are listed, as the game starts it.
    ASSERT_EQ(hidPlaySession(s), kHidOk) << hidLastError();
    EXPECT_TRUE(hidSessionPlaying());
    ASSERT_EQ(hidOpen(), kHidOk);
    ASSERT_EQ(hidOpenControllers(), kHidOk);
    ASSERT_TRUE(open("Session Pad"));
    EXPECT_EQ(hidCaps(device).axes, 3);
    EXPECT_EQ(hidCaps(device).buttons, 2);
    EXPECT_EQ(hidCaps(device).povs, 1);
    ASSERT_EQ(hidAcquire(device), kHidOk);
    // Time starts with the first pump, here at 5000 ms: the time before it is not the pad's.
    g_now = 5000.0;
    hidPump();
    // The state expected at each time. Axes are read shifted by 0x8000: -32768 becomes 0, rest
    // becomes 0x8000 and 16384 becomes 49152. A pressed button reads 0x80, and hat value 2, right,
    // reads 9000, in hundredths of a degree.
    struct Moment {
        double ms;
        int x, z, button1;
        std::uint32_t pov;
    } moments[] = {
        {0, 0x8000, 0x8000, 0, kHidPovCentred},     {99, 0x8000, 0x8000, 0, kHidPovCentred},
        {100, 0, 0x8000, 0x80, kHidPovCentred},     {249, 0, 0x8000, 0x80, kHidPovCentred},
        {250, 0, 0x8000 + 16384, 0x80, 9000},       {1000, 0, 0x8000 + 16384, 0, 9000},
    };
    // The rows at 99 and 100, and at 249 and 250, stand on either side of a step, so one played
    // early or late shows. The jump to 1000 passes the release at 400 and must still apply it,
    // while the axes and hat keep their last values.
    for (const Moment& m : moments) {
        const HidJoystickState j = at(m.ms);
        EXPECT_EQ(j.x, m.x) << m.ms;
        EXPECT_EQ(j.z, m.z) << m.ms;
        EXPECT_EQ(j.buttons[1], m.button1) << m.ms;
        EXPECT_EQ(j.pov[0], m.pov) << m.ms;
    }
    hidStopSession();
    EXPECT_FALSE(hidSessionPlaying());
    hidPump();
    EXPECT_EQ(hidPoll(device), kHidInputLost) << "the pad is unplugged";
    hidStopSession();  // nothing plays: nothing happens
}

}  // namespace
