// Force feedback: three effects per controller, of which the spring is steered. The spring pulls
// the wheel or stick toward a centre offset with a strength; the controller mapping sends both
// from an axis's force values (Controller::update). Updates are paced to one every 20 ms over all
// devices, since a device takes a while to apply each one.
#include "runtime/input/input_local.h"

#include <cmath>

namespace {

float unitClamp(float v) {
    if (!std::isfinite(v)) return std::isnan(v) ? 0.0f : v > 0 ? 1.0f : -1.0f;
    return std::fabs(v) >= 1.0f ? v / std::fabs(v) : v;
}

// Device units, held to the range a device takes.
int units(float v) {
    if (std::isnan(v)) return 0;
    return v <= -10000.0f ? -10000 : v >= 10000.0f ? 10000 : static_cast<int>(v);
}

HidEffectParams effectParams(HidEffectType type, int axes) {
    HidEffectParams p;
    p.type = type;
    p.axes = axes;
    p.gain = 10000;
    if (type == kHidSpring) {
        int gain = units(Input::ffbSpringGain);
        p.condition = {0, gain, gain, 10000, 10000, 0};
    }
    return p;
}

}  // namespace

int Input::createEffects(int device) {
    InputDevice* d = inputDevice(device);
    if (!d || !d->caps.forceFeedback || d->actuators <= 0 || !ffbEnabled) return 0;
    HidHaptic* haptic = hidHaptic(d->hid);
    if (!haptic) return 0;
    hidUnacquire(d->hid);
    if (int r = haptic->setAutoCenter(false)) return r;
    if (int r = hidAcquire(d->hid)) return r;
    const int axes = d->actuators < 2 ? d->actuators : 2;
    const HidEffectType types[kEffects] = {kHidConstant, kHidSpring, kHidDamper};
    for (int e = 0; e < kEffects; ++e) {
        HidEffectParams p = effectParams(types[e], axes);
        int id = haptic->create(p);
        if (id < 0) return id;
        d->effects[e] = id;
        if (e == kEffectSpring) d->spring = p;
        if (int r = haptic->start(id)) return r;
    }
    return 0;
}

void inputStartEffects(InputDevice& d) {
    HidHaptic* haptic = hidHaptic(d.hid);
    if (!haptic) return;
    for (int id : d.effects)
        if (id >= 0) haptic->start(id);
}

void inputReleaseEffects(InputDevice& d) {
    HidHaptic* haptic = hidHaptic(d.hid);
    for (int& id : d.effects) {
        if (id >= 0 && haptic) haptic->destroy(id);
        id = -1;
    }
}

int Input::setForce(int device, float x, float y, float z) {
    InputState& s = inputState();
    double now = inputClockMs();
    if (s.forceSent && now - s.lastForce < 20.0) return 0;
    InputDevice* d = inputDevice(device);
    if (!d || d->effects[kEffectConstant] < 0 || d->effects[kEffectSpring] < 0) return 0;
    HidHaptic* haptic = hidHaptic(d->hid);
    if (!haptic) return 0;
    s.forceSent = true;
    s.lastForce = now;

    x = unitClamp(x);
    y = unitClamp(y);
    z = unitClamp(z);
    HidEffectParams& p = d->spring;
    float strength = d->actuators <= 1 ? x : std::sqrt(x * x + y * y);
    if (d->actuators > 1) {
        p.direction[0] = units(x * 10000.0f);
        p.direction[1] = units(y * 10000.0f);
    }
    int coefficient = units(ffbSpringGain * strength);
    p.condition.offset = units(z * 10000.0f);
    p.condition.positiveCoefficient = p.condition.negativeCoefficient = coefficient;
    p.condition.positiveSaturation = p.condition.negativeSaturation = 10000;
    p.condition.deadBand = 0;
    return haptic->update(d->effects[kEffectSpring], p);
}

int Input::forceDevice(int device, float strength, float offset) {
    if (!inputDevice(device)) return -1;
    if (ffbEnabled) setForce(device, strength, 0.0f, offset);
    return 0;
}
