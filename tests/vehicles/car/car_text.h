// The definition text of the car the car tests drive.
#pragma once

#include <string>

// A 1,000 kg car whose front wheels (steered, driven) are at -z, its forward.
inline std::string carText(const std::string& extra = "driver 0 1\n", int wheels = 4) {
    std::string t =
        "body 0 0.55 0  0 0 0  1000 box 0.85 0.3 1.95\n"
        "center 0 -0.12 0\n"
        "damage 12\n"
        "intdamage 100000000\n";
    const char* const lines[4] = {"wheel 0.72 0.3 -1.25  0 0 0  1 1 1\n", "wheel -0.72 0.3 -1.25  0 0 0  1 1 1\n",
                                  "wheel 0.72 0.3 1.2  0 0 0  0 0 1 1\n", "wheel -0.72 0.3 1.2  0 0 0  0 0 1 1\n"};
    for (int i = 0; i < wheels; ++i)
        t += std::string("type 16 sphere 0.3\nfriction 1.0 1.0\nspring 0.22 0.07 0.035\n") + lines[i];
    t += "enginepower 160 6 0.0001 0.03 1000 50\n"
         "torque 6 800:0.55 2000:0.8 3500:1.0 4800:0.95 6000:0.8 6800:0\n"
         "rpm_idle 850\n"
         "ratios 5 3.45 1.95 1.3 0.97 0.8\n"
         "rearendratio 4.06\n"
         "clutch 2500\n"
         "brakepower 600 600\n"
         "maxsteer 0.62 2.45\n";
    return t + extra;
}
