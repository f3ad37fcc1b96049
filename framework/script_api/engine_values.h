// The engine-wide values that the script natives set and the rest of the engine reads: the
// load-burst flag, the time of day with its lit-hours flag, the displayed measure unit with its
// factors, the current fog, and the volumes with the music set that plays. Each lives for the whole run; nothing resets them but the natives
// and the game main.
#pragma once

#include <cstdint>

struct EngineValues {
    // 1 while System.setLdPriority asks for loading at full speed: the per-frame limits of the
    // render-resource loader, traffic and pedestrian spawning are lifted.
    int loadBurst = 0;
    // Seconds within the day (may be negative) and whether the lamps are lit.
    int timeOfDay = 0;
    int litHours = 1;
    // The displayed distance unit in metres; a speed in m/s divided by the speed factor is units
    // per hour, the distance factor scales a car's second gauge.
    float measureUnit = 1610.0f;
    float speedFactor = 1610.0f / 3600.0f;
    float distanceFactor = 10.0f / 1610.0f;
    // The current fog: colour as "fog_color" gives it, near and far in render units (metres x 10).
    std::int32_t fogColour = 0x8BBAD8;
    float fogNear = 15.0f;
    float fogFar = 7000.0f;
    // The three volumes, 0 to 1 (Sound.setVolume): effects (every SfxRef.play scales by it), music
    // (the playing music set) and vehicles; and the music set that plays (-1: none).
    float volumes[3] = {1.0f, 1.0f, 1.0f};
    int musicSet = -1;
};
inline constexpr int kVolumeEffects = 0;
inline constexpr int kVolumeMusic = 1;
inline constexpr int kVolumeVehicles = 2;
EngineValues& engineValues();
