// The sound device: 128 sound slots, each one sample held in up to eight buffers of the sound
// layer (platform/audio) that can play at once, and the 3D listener. The voice manager
// (runtime/sound/voice.h) decides every frame which requests get a buffer; this file starts, updates
// and stops them.
//
// Two paths. With use3D (the device reports at least 4 free hardware 3D buffers, which OpenAL
// always does, or the settings ask for it) 3D samples go into positioned buffers and the mixer
// does distance, direction and Doppler. Without it every buffer is 2-D and the engine itself turns
// a voice's place into a volume, a pan and a frequency (updateVoice), and at most 4 voices play.
//
// Units: the layer's hundredths of a decibel come from one 65-entry table: entry 0 is -10000 and
// entry i is 2000 * log10(i / 64) rounded to the nearest 10. A volume v maps to entry trunc(64 v);
// a pan p (-1 to 1) to trunc(64 p), negative values attenuating the right, positive the left.
//
// Failure: when init fails the device stays uninitialised, "diag.log" says so, every other call
// returns -1 or does nothing, and the game runs silent. Voices that cannot get a buffer are
// dropped without a message.
//
// Threads: main thread only; the music stream (runtime/sound/music.h) has a buffer of its own.
#pragma once

#include "runtime/math/vector.h"

#include <cstdint>

inline constexpr int kSoundSlots = 128;
inline constexpr int kSoundBuffersPerSlot = 8;
inline constexpr int kSoundMixRate = 22050;
inline constexpr int kSoundVolumeEntries = 65;

// --- The volume table -----------------------------------------------------------------------------
// Entry i (0 to 64); 0 outside that range.
int soundVolumeEntry(int index);
// Table index trunc(volume * 64) to hundredths of a decibel; indexes outside 0 to 64 give 0.
int soundVolumeIndex(int index);
int soundVolume(float volume);
// Pan index p (trunc(pan * 64)): -64 <= p < 0 gives entry 64 + p, 0 < p <= 64 gives minus
// entry 64 - p, anything else 0 (centre).
int soundPanIndex(int p);
int soundPan(float pan);

// --- Requests -------------------------------------------------------------------------------------
inline constexpr std::uint32_t kVoiceLooping = 0x1;
inline constexpr std::uint32_t kVoiceNoTakeover = 0x2;    // another start of the sample may not take it over
inline constexpr std::uint32_t kVoiceNoPosition = 0x4;    // played at the listener, 2-D
inline constexpr std::uint32_t kVoiceKeep = 0x80000000u;  // kept even when not requested again

struct VoiceParams {
    std::uint32_t flags;
    float volume;     // 0 to 1
    float pan;        // -1 to 1; 2-D playback only
    float frequency;  // factor of the sample's rate; 0 or less: the sample's rate, randomly offset
    Vector3 position;
    Vector3 velocity;
    Vector3 direction;  // kept, not used by the mixer
    float radius;       // the sound comes from the nearest point of a sphere of this radius
};

struct SoundDesc {
    const void* data;  // a RIFF WAVE file in memory
    int size;
    int instances;  // 1 to 8 buffers that may play at once
    int is3D;
    float minDistance;
    float maxDistance;
    const char* name;  // for messages; may be null
};

struct SoundListener {
    Vector3 position, velocity, front, top;
};

inline constexpr int kVoiceHandleLimit = 0x800000;
inline int voiceHandle(int slot, int buffer) { return slot << 16 | buffer; }

struct AudioBuffer;

struct SoundDevice {
    // 0, or: -1 no device, -2 no capabilities, -3 no cooperative level, -4 no primary buffer
    // (mixer), -5 the output format refused, -6 the output not started, -7 no listener.
    static int init();
    static void shutdown();
    static bool isInitialized();

    // Returns 1 when both flags were unchanged, else 0.
    static int setHardwareUse(int use3D, int useMixing);
    static int hasHardware3D();
    static int hasHardwareMixing();
    static int use3D();
    static int useMixing();
    static int voiceLimit();

    // The slot, -1 when not initialised or all slots hold samples, -2 when the sample cannot be
    // read or the buffer not created.
    static int createSound(const SoundDesc& desc);
    static void releaseSound(int slot);
    static void freeSlot(int slot);
    static int slotLimit(int slot);
    static int slotExists(int slot);

    // A voice handle (slot << 16 | buffer), or -1.
    static int startVoice(int slot, const VoiceParams& params);
    static int setVoicePlaying(int handle, const VoiceParams& params);
    static int stopVoice(int handle);
    // Whether the voice is audible; sets the buffer's pan, volume, frequency and 3D place.
    static bool updateVoice(int slot, int buffer, const VoiceParams& params);

    static int setListenerIndex();
    static int setListener(int index, const SoundListener& listener);
    static int commit(int index);

    // The main window's message 0x464: music never plays through a filter graph, so nothing to do.
    static int onGraphEvent();

    // The layer buffer behind a voice handle (null when none), for inspection.
    static AudioBuffer* voiceBuffer(int handle);
};
