/*
 * Turns device controls into virtual axes between -1 and 1. Mappings tie controls to axes; reading
 * an axis adds its mapped controls into a target and moves the stored value towards it, once per
 * frame, with the exponent applied only to the result. The separate update step pulls axes not
 * driven by analog input towards their rest values and sends forces to joysticks. Registering
 * links the object into Input, and its destructor unlinks it.
 */
#include "runtime/input/controller.h"

#include "runtime/input/input.h"

#include <cmath>

namespace {

float clampUnit(float v) { return v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v; }

bool validAxis(int axis) { return axis >= 0 && axis < kControllerAxes; }
// Axis 0 marks a free slot, so it cannot be mapped.
bool mappableAxis(int axis) { return axis > 0 && axis < kControllerAxes; }

// Where v falls in the output range, by its place in the input range. A range of one point maps
// that point onto the far end of the output instead of dividing by zero.
float mapOnto(const AxisMapping& m, float v) {
    // With input -100 to 100 and output 0 to 1, v = 50 gives t = 150 / 200 = 0.75 and the result
    // 0.75.
    float width = m.in1 - m.in0;
    float t = width != 0.0f ? (v - m.in0) / width : 1.0f;
    return m.out0 + (m.out1 - m.out0) * t;
}

// Takes ranges written in either direction, both ends included.
bool inRange(const AxisMapping& m, float v) { return (m.in0 <= v && v <= m.in1) || (m.in1 <= v && v <= m.in0); }

// |v|^exponent with the exponent taken in quarter steps, at most 5; the sign is kept.
float shape(float value, float exponent) {
    if (exponent <= 1.0f) return value;
    float sign = value < 0 ? -1.0f : 1.0f, a = std::fabs(value);
    if (a < 0.00001f) return 0.0f;
    float c = exponent < 5.0f ? exponent : 5.0f, r = a, q = std::sqrt(std::sqrt(a));
    // Each round multiplies by the fourth root of a. Exponent 2 takes four rounds, so 0.5 becomes
    // 0.25. The limit 1.125 rounds to the nearest quarter: 1.1 takes no round, 1.2 takes one.
    while (c > 1.125f) {
        r *= q;
        c -= 0.25f;
    }
    return sign * r;
}

}  // namespace

Controller::Controller() = default;

Controller::~Controller() { Input::unlinkController(this); }

void Controller::registerUpdate() { Input::linkController(this); }

// Returns the slot number counted from 1, 0 when the table is full, or -1 for arguments that
// cannot be mapped.
int Controller::addMapping(int axis, int device, int control, float in0, float in1, float out0, float out1) {
    if (device < 0 || control < 0 || !mappableAxis(axis)) return -1;
    for (int i = 0; i < kControllerMappings; ++i) {
        AxisMapping& m = mappings_[i];
        if (m.axis != 0) continue;
        // The control's present value is stored as its last one, so a control already off centre
        // does not count as having moved.
        m = {axis, device, control, Input::controlValue(device, control), in0, in1, out0, out1};
        axes_[axis].analog = Input::isAnalog(device, control);
        ++count_;
        return i + 1;
    }
    return 0;
}

void Controller::removeMapping(int axis, int device, int control) {
    for (AxisMapping& m : mappings_) {
        // Removes one mapping per call, the first that matches.
        if (m.axis != 0 && m.axis == axis && m.device == device && m.control == control) {
            m.axis = 0;
            --count_;
            return;
        }
    }
}

void Controller::reset() {
    for (AxisMapping& m : mappings_) m.axis = 0;
    // This also returns the smoothing, force and speed settings to their defaults.
    for (VirtualAxis& a : axes_) a = VirtualAxis{};
    count_ = 0;
}

void Controller::setAxisSmooth(int axis, float deadZone, float releaseRate, float reverseRate, float forwardRate,
                               float exponent) {
    if (!validAxis(axis)) return;
    VirtualAxis& a = axes_[axis];
    a.deadZone = deadZone;
    a.releaseRate = releaseRate;
    a.reverseRate = reverseRate;
    a.forwardRate = forwardRate;
    a.exponent = exponent;
}

void Controller::setAxisForce(int axis, float restValue, float restRate) {
    if (!validAxis(axis)) return;
    axes_[axis].restValue = restValue;
    axes_[axis].restRate = restRate;
}

void Controller::setAxisSpeed(int axis, float speed) {
    if (validAxis(axis)) axes_[axis].speed = speed;
}

float Controller::axisValue(int axis) {
    if (!validAxis(axis)) return 0.0f;
    VirtualAxis& a = axes_[axis];
    // The steps below depend on the frame time, so a second call in the same frame must not move
    // the axis again.
    if (a.stamp == Input::frameCounter()) return shape(a.value, a.exponent);

    const float f = Input::frameMs(), scale = Input::rateScale();
    float target = 0.0f;
    int deviceType = 0;
    for (AxisMapping& m : mappings_) {
        if (m.axis == 0 || m.axis != axis) continue;
        float v = Input::controlValue(m.device, m.control);
        int analog = Input::isAnalog(m.device, m.control);
        if (analog != a.analog) {
            // An input of the other kind takes the axis over only once it really moves.
            if (std::fabs(v - m.last) > 0.1f * std::fabs(m.in1 - m.in0)) {
                a.analog = analog;
                m.last = v;
            }
            // last is not updated here, so slow movement adds up until it passes the threshold.
            // For an input range of 0 to 200 that is a change of more than 20.
            if (analog != a.analog) continue;
        }
        deviceType = Input::deviceType(m.device);
        // Contributions add up, so two keys mapped to -1 and 1 cancel out when both are held.
        if (inRange(m, v)) target += mapOnto(m, v);
        m.last = v;
    }
    target = clampUnit(target);

    if (!a.analog) {
        // The most the value may move in this frame.
        float rate = scale * a.speed * f;
        if (std::fabs(target) < a.deadZone) {
            rate *= a.releaseRate;
            if (a.restRate != 0.0f) rate *= 0.5f;
        } else {
            // A negative product means that target and value lie on opposite sides of zero.
            rate *= target * a.value < 0.0f ? a.reverseRate : a.forwardRate;
        }
        if (rate > 1.0f) rate = 1.0f;
        float d = target - a.value;
        // Limits the step but keeps its direction: d = -0.8 with rate 0.1 becomes -0.1.
        if (std::fabs(d) > rate) d = d * rate / std::fabs(d);
        if (a.inertia > 0.0f) {
            float k = 0.01f * a.inertia * scale * f;
            // k is capped at 1, so strong inertia can stop the axis but not push it backwards.
            a.value += (1.0f - (k < 1.0f ? k : 1.0f)) * d;
        } else {
            a.value += d;
        }
    } else if (deviceType == kInputMouse) {
        a.value = target;
    } else if (std::fabs(a.value - target) > 0.021f) {
        // The step of 0.02 is smaller than the 0.021 threshold, so it cannot pass the target;
        // closer in, 30% of the gap is closed per frame.
        a.value = target > a.value ? target - 0.02f : target + 0.02f;
    } else {
        a.value += 0.3f * (target - a.value);
    }
    a.value = clampUnit(a.value);
    a.stamp = Input::frameCounter();
    return shape(a.value, a.exponent);
}

void Controller::update() {
    const float f = Input::frameMs(), scale = Input::rateScale(), k = Input::ffbEmulatedRate;
    for (VirtualAxis& a : axes_) {
        if (a.analog) continue;
        float step = 0.0f;
        if (a.restRate != 0.0f) {
            float d = a.restValue - a.value;
            step = d * a.restRate * scale * f * k;
            // Landing on the rest value rather than passing it.
            if ((a.value + step - a.restValue) * d > 0.0f) step = d;
        }
        if (a.inertia > 0.0f) {
            float damp = 0.01f * a.inertia * scale * f;
            step *= 1.0f - (damp < 1.0f ? damp : 1.0f);
        }
        a.value = clampUnit(a.value + step);
    }
    for (const AxisMapping& m : mappings_) {
        // Only mappings of control 0 send a force, so a device's other controls do not send it
        // again.
        if (m.axis == 0 || m.control > 0) continue;
        const VirtualAxis& a = axes_[m.axis];
        if (a.analog && Input::deviceType(m.device) == kInputJoystick) Input::forceDevice(m.device, a.restRate, -a.restValue);
    }
}

// An invalid axis gives axis 0, which cannot be mapped.
const VirtualAxis& Controller::axis(int axis) const { return axes_[validAxis(axis) ? axis : 0]; }

// Takes the numbers addMapping returns, from 1; others get a shared default mapping.
const AxisMapping& Controller::mapping(int slot) const {
    static const AxisMapping kFree;
    return slot >= 1 && slot <= kControllerMappings ? mappings_[slot - 1] : kFree;
}
