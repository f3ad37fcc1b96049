// Controller: 76 virtual axes (steering, throttle, brake, camera...) with values in [-1, 1], fed
// by up to 152 mappings from device controls (input.h).
//
// A mapping takes a control's value inside its input range [in0, in1] (either order) onto its
// output range [out0, out1]; the mappings of one axis add up to the axis's target, held to
// [-1, 1]. How the axis follows its target depends on what feeds it:
//   - digital inputs (keys, buttons) move the value at a rate: speed x frame ms, scaled by the
//     forward, reverse or release rate, at most 1 per frame; optional inertia damps each step,
//     and an axis with a rest rate drifts back to its rest value each frame (update);
//   - analog inputs (axes, hats, the mouse) follow the device: the mouse at once, others by a
//     jump to within 0.02 and then 30 % of the remaining distance per frame, which hides jitter.
// The axis counts as analog while its latest mapping, or the input that last really moved, is
// analog; a mapping of the other kind is ignored until its input moves by a tenth of its range.
// An exponent shapes the returned value (|v|^e, in quarter steps, at most 5).
//
// An axis is evaluated at most once per input frame, so every reader in a frame sees one value.
// Controllers that registerUpdate are updated by Input::update every frame and leave that list
// when they are destroyed. On force-feedback controllers an axis's rest value and rate become the
// spring's centre and strength.
//
// Axis 0 cannot be mapped: a slot whose axis is 0 is free. Mapping it, or an axis past 75, is
// refused like a negative device or control.
#pragma once

inline constexpr int kControllerAxes = 76;
inline constexpr int kControllerMappings = 152;

struct VirtualAxis {
    float value = 0;         // in [-1, 1]
    int analog = 0;          // 1 while the axis follows an analog input
    int stamp = 0;           // input frame of the last evaluation
    float deadZone = 0.1f;   // a digital target inside +-deadZone counts as released
    float releaseRate = 1;   // rate factor while released
    float reverseRate = 1;   // while the target is against the value
    float forwardRate = 1;   // while the target is with the value (or the value is 0)
    float speed = 1;         // base rate of digital movement per millisecond
    float exponent = 1;      // response curve of the returned value
    float restValue = 0;     // where a digital axis returns to; negated, the spring's centre
    float restRate = 0;      // how fast it returns; also the spring's strength
    float inertia = 0;       // damping of digital movement
};
static_assert(sizeof(VirtualAxis) == 12 * 4);

struct AxisMapping {
    int axis = 0;  // 0: free slot
    int device = 0;
    int control = 0;
    float last = 0;  // the control's raw value when last seen
    float in0 = 0, in1 = 0;
    float out0 = 0, out1 = 0;
};
static_assert(sizeof(AxisMapping) == 8 * 4);

class Controller {
public:
    Controller();
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    void registerUpdate();
    // The slot number 1..152; 0 when every slot is taken; -1 when device or control is negative
    // or the axis is outside 1..75.
    int addMapping(int axis, int device, int control, float in0, float in1, float out0, float out1);
    void removeMapping(int axis, int device, int control);
    void reset();
    void setAxisSmooth(int axis, float deadZone, float releaseRate, float reverseRate, float forwardRate, float exponent);
    void setAxisForce(int axis, float restValue, float restRate);
    void setAxisSpeed(int axis, float speed);
    // 0 for an axis outside 0..75.
    float axisValue(int axis);
    void update();

    int mappingCount() const { return count_; }
    // Axis 0..75 (others give axis 0) and slot 1..152 (others give a free slot).
    const VirtualAxis& axis(int axis) const;
    const AxisMapping& mapping(int slot) const;

private:
    friend class Input;  // walks and links the update list

    int count_ = 0;
    VirtualAxis axes_[kControllerAxes];
    AxisMapping mappings_[kControllerMappings];
    Controller* next_ = nullptr;
};
