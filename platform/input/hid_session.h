// A game-controller session played back through an SDL virtual joystick: what a pad's sticks,
// triggers, buttons and hats did, and when. The pad is plugged in when playing starts, so it
// must start before the controllers are listed (Input::init); every hidPump then applies the
// steps that are due, and the devices read them as from any controller.
//
// The session text, one item per line ('#' starts a comment line; blank lines are skipped):
//     pad <axes> <buttons> <hats> <name>      first, once: the pad (name: the rest of the line)
//     <ms> axis <i> <-32768..32767>           SDL's axis value (negative: left, up)
//     <ms> button <i> <0|1>
//     <ms> hat <i> <SDL hat bits 0..15>
// Times count from the start of playing, in order (a step may not come before the one above it).
#pragma once

#include "platform/input/hid.h"

#include <cstddef>
#include <string>
#include <vector>

struct HidSessionStep {
    enum Kind { kAxis, kButton, kHat };
    double ms = 0.0;
    Kind kind = kAxis;
    int index = 0;
    int value = 0;
};

struct HidSession {
    std::string name;
    int axes = 0, buttons = 0, hats = 0;
    std::vector<HidSessionStep> steps;
};

// Reads a session text. False with a reason that names the file and the line ("pad.txt: line 3:
// button 9 past the pad's 4 buttons") when it is not one; out is then left alone.
bool hidReadSession(const char* text, std::size_t size, const char* fileName, HidSession& out, std::string& error);
// Reads the session file; false with the reason as above ("cannot read pad.txt" when it cannot be
// read).
bool hidLoadSession(const char* path, HidSession& out, std::string& error);

// Plugs the session's pad in and starts playing it: kHidOk, or kHidFailed when SDL refuses the
// virtual joystick (the reason in hidLastError). A session already playing is stopped first.
int hidPlaySession(const HidSession& session);
// Unplugs the pad; nothing when none plays.
void hidStopSession();
bool hidSessionPlaying();
// Applies the steps due by now (called by hidPump).
void hidSessionPump();
// The clock the steps are timed by, in ms; null: SDL's own. Tests put theirs in place.
void hidSetSessionClock(double (*clock)());
