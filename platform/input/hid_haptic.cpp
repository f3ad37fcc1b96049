// Force feedback through SDL's haptic devices. The engine speaks in units of ±10000; SDL's levels
// and coefficients run to ±32767 and its saturations and dead bands to 65535. SDL's conditions act
// per axis, so a condition aimed along a direction on two axes is split onto them by that
// direction's components.
#include "platform/input/hid_local.h"

#include <cmath>

namespace {

Sint16 signed16(double engineUnits) {
    double v = std::round(engineUnits * 32767.0 / 10000.0);
    return static_cast<Sint16>(v > 32767.0 ? 32767.0 : v < -32767.0 ? -32767.0 : v);
}

Uint16 unsigned16(double engineUnits) {
    double v = std::round(engineUnits * 65535.0 / 10000.0);
    return static_cast<Uint16>(v > 65535.0 ? 65535.0 : v < 0.0 ? 0.0 : v);
}

class SdlHaptic final : public HidHaptic {
public:
    explicit SdlHaptic(SDL_Haptic* h) : haptic_(h), supported_(SDL_HapticQuery(h)) {}
    ~SdlHaptic() override { SDL_HapticClose(haptic_); }

    int actuators() const override {
        int n = SDL_HapticNumAxes(haptic_);
        return n > 0 ? n : 0;
    }
    int setAutoCenter(bool on) override {
        if (!(supported_ & SDL_HAPTIC_AUTOCENTER)) return kHidOk;  // nothing to switch
        return SDL_HapticSetAutocenter(haptic_, on ? 100 : 0) == 0 ? kHidOk : kHidFailed;
    }
    int create(const HidEffectParams& params) override {
        SDL_HapticEffect e;
        hidSdlEffect(params, e);
        if (!(supported_ & e.type)) return kHidUnsupported;
        int id = SDL_HapticNewEffect(haptic_, &e);
        return id >= 0 ? id : kHidFailed;
    }
    int update(int effect, const HidEffectParams& params) override {
        SDL_HapticEffect e;
        hidSdlEffect(params, e);
        return SDL_HapticUpdateEffect(haptic_, effect, &e) == 0 ? kHidOk : kHidFailed;
    }
    int start(int effect) override { return SDL_HapticRunEffect(haptic_, effect, 1) == 0 ? kHidOk : kHidFailed; }
    int stop(int effect) override { return SDL_HapticStopEffect(haptic_, effect) == 0 ? kHidOk : kHidFailed; }
    void destroy(int effect) override { SDL_HapticDestroyEffect(haptic_, effect); }

private:
    SDL_Haptic* haptic_;
    unsigned supported_;
};

}  // namespace

HidHaptic* hidOpenSdlHaptic(SDL_Joystick* joystick) {
    SDL_Haptic* h = SDL_HapticOpenFromJoystick(joystick);
    return h ? new SdlHaptic(h) : nullptr;
}

void hidSdlEffect(const HidEffectParams& p, SDL_HapticEffect& out) {
    out = SDL_HapticEffect{};
    int axes = p.axes >= 2 ? 2 : 1;
    double gain = (p.gain < 0 ? 0 : p.gain > 10000 ? 10000 : p.gain) / 10000.0;
    SDL_HapticDirection dir{};
    dir.type = SDL_HAPTIC_CARTESIAN;
    dir.dir[0] = p.direction[0];
    dir.dir[1] = axes > 1 ? p.direction[1] : 0;
    if (!dir.dir[0] && !dir.dir[1]) dir.dir[0] = 1;  // SDL wants a direction; any will do for 0 force
    if (p.type == kHidConstant) {
        out.type = SDL_HAPTIC_CONSTANT;
        out.constant.direction = dir;
        out.constant.length = SDL_HAPTIC_INFINITY;
        out.constant.level = signed16(p.magnitude * gain);
        return;
    }
    out.type = p.type == kHidSpring ? SDL_HAPTIC_SPRING : SDL_HAPTIC_DAMPER;
    SDL_HapticCondition& c = out.condition;
    c.direction = dir;
    c.length = SDL_HAPTIC_INFINITY;
    // The share of the condition that falls on each axis.
    double share[2] = {1.0, 0.0};
    if (axes > 1) {
        double len = std::hypot(double(dir.dir[0]), double(dir.dir[1]));
        share[0] = dir.dir[0] / len;
        share[1] = dir.dir[1] / len;
    }
    const HidCondition& k = p.condition;
    for (int i = 0; i < axes; ++i) {
        double s = std::fabs(share[i]);
        c.right_sat[i] = unsigned16(k.positiveSaturation * gain);
        c.left_sat[i] = unsigned16(k.negativeSaturation * gain);
        c.right_coeff[i] = signed16(k.positiveCoefficient * s * gain);
        c.left_coeff[i] = signed16(k.negativeCoefficient * s * gain);
        c.deadband[i] = unsigned16(k.deadBand);
        c.center[i] = signed16(k.offset * share[i]);
    }
}
