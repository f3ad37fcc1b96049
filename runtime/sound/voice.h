// The voice manager: 128 logical voices over the sound device's buffers. Game code asks every
// frame for the sounds it wants to hear (play); once per frame, after the listener has been set,
// update sorts the voices by their squared distance to the listener and gives real buffers to the
// nearest ones, within the device's voice limit and each sample's instance limit. The others are
// dropped (new ones) or stopped (playing ones).
//
// A voice with an owner is known by (owner, instance): asking again updates it instead of
// starting another. A looping voice must be asked for every frame to keep sounding (one that is
// not asked for is stopped), unless its request carries kVoiceKeep; a one-shot needs one request
// and plays to its end.
//
// Hearing range: 250 m from the listener. A request with a radius above 1 is measured from the
// nearest point of its sphere; a listener inside the sphere is at distance 0.
//
// Main thread only.
#pragma once

#include "runtime/sound/sound.h"

inline constexpr int kVoiceCount = 128;
inline constexpr float kVoiceHearingRangeSquared = 62500.0f;  // 250 m
inline constexpr float kVoiceFreeKey = 1e10f;

enum VoiceState : int { kVoiceFree = 0, kVoiceNew = 1, kVoicePlaying = 2, kVoiceChanged = 3 };

struct Voice {
    int state;
    int slot;
    int owner;
    int instance;
    int handle;
    float key;  // squared distance to the listener; kVoiceFreeKey when free
    VoiceParams params;
};

struct VoiceManager {
    // Start-up list: frees every voice and takes the device's listener index (once: a later init
    // keeps the index it holds).
    static void init();
    static int setListener(const SoundListener& listener);
    // -1 when the point is beyond hearing range, else 0.
    static int isAudible(const Vector3& position, float radius = 0.0f);
    // 0, or -1 when the slot is out of range, the sound out of hearing range or no voice is free.
    static int play(int slot, int owner, int instance, const VoiceParams& params);
    // Stops and frees the voice of that owner and instance; -1 when there is none.
    static int stop(int owner, int instance);
    // The per-frame pass.
    static void update();

    // For inspection: voice i in its current (sorted) place, and the listener index held.
    static const Voice& voice(int i);
    static int listenerIndex();
};
