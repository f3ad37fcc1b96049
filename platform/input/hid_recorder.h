// A force-feedback device that records what it is asked to do instead of moving anything: it
// stands in for controllers that have no haptic device SDL can reach (SDL's virtual joysticks
// among them), so that tests can check what the engine sends.
//
//     HidForceLog log;
//     log.deviceName = "Test Wheel";          // only this controller gets the recorder
//     hidSetHapticOpener(hidRecordingOpener, &log);
//
// The log belongs to the caller and must outlive the devices that record into it.
#pragma once

#include "platform/input/hid.h"

#include <string>
#include <vector>

struct HidForceCall {
    enum Op { kAutoCenter, kCreate, kUpdate, kStart, kStop, kDestroy };
    Op op;
    int effect;              // the effect id (kCreate: the id handed out, or the error)
    HidEffectParams params;  // kCreate, kUpdate
    bool on;                 // kAutoCenter
};

struct HidForceLog {
    std::string deviceName;  // empty: every controller
    int actuators = 2;
    int failCreateType = -1;  // a HidEffectType whose creation fails with kHidFailed
    int opened = 0, closed = 0;
    std::vector<HidForceCall> calls;

    // The calls of one kind, in order.
    std::vector<HidForceCall> callsOf(HidForceCall::Op op) const;
    // The parameters the effect was last created or updated with; null when it never was.
    const HidEffectParams* lastParams(int effect) const;
};

// A HidHapticOpener; context is the HidForceLog.
HidHaptic* hidRecordingOpener(const char* name, void* context);
