// platform/audio: the engine's sound output, over OpenAL Soft. It is shaped after what the engine
// expects of a sound card: one output at a fixed rate, a 3D listener, and sound buffers that hold
// PCM data and play it (once or looping) with their own volume, pan, frequency and, for 3D buffers,
// position, velocity and distances. Buffers can be duplicated (the copies share the data) and can
// be locked and written like memory; a streaming buffer is a ring that the caller keeps refilling
// behind its play position while it plays.
//
// Units are the engine's: volume and pan in hundredths of a decibel (volume -10000 silent to 0
// full; pan -10000 right channel silent, 0 centre, +10000 left channel silent), frequencies in Hz,
// distances in metres. Positions are left-handed as the engine's sound code expects: with the
// listener's front (0, 0, 1) and top (0, 1, 0), +x is to its right. The layer mirrors z into
// OpenAL's right-handed space.
//
// 3D settings may be deferred and applied together by audioCommitDeferred, so that a frame's moves
// of the listener and the voices are heard at once. Everything else takes effect at once.
//
// Capabilities are reported as the mixer gives them: OpenAL mixes and positions every source, so
// all of its sources count as hardware 3D and hardware mixing buffers. A setting lowers what is
// reported (down to none), so that tests and users can take the engine's own software path.
//
// A loopback setting opens an in-memory device instead of a real one (ALC_SOFT_loopback): nothing
// is heard, and audioRender mixes the output into the caller's memory on demand. Tests use it to
// check what a voice sounds like. Without it the device is OpenAL's default one; ALSOFT_DRIVERS
// chooses its driver ("null" in tests and CI, set by the test scripts).
//
// All calls are thread-safe (one lock inside); the music refill calls them from its timer thread
// while the main thread drives the voices.
#pragma once

#include <cstdint>

// --- Results ------------------------------------------------------------------------------------
enum : int {
    kAudioOk = 0,
    kAudioErrNoDevice = -1,   // no output device could be opened
    kAudioErrNoContext = -2,  // the mixer refused the output format
    kAudioErrNotOpen = -3,    // the layer is not open
    kAudioErrInvalid = -4,    // a bad argument: null buffer, size, format or value out of range
    kAudioErrNoControl = -5,  // the buffer was not created with that control
    kAudioErrNoMemory = -6,
    kAudioErrNoVoice = -7,    // every voice of the mixer is busy
    kAudioErrLost = -8,       // the buffer's memory was lost: restore and refill it
};

// --- Settings -----------------------------------------------------------------------------------
struct AudioSettings {
    // Hardware buffers reported at most (3D and mixing alike); -1 reports what the mixer gives.
    int hardwareBufferLimit = -1;
    // Open an in-memory loopback device instead of a real one.
    bool loopback = false;
    // The output device by its OpenAL name; empty: the default one.
    char deviceName[128] = {};
};
// Takes effect at the next audioOpen.
void audioSetSettings(const AudioSettings& settings);
AudioSettings audioGetSettings();

// --- Device -------------------------------------------------------------------------------------
struct AudioCaps {
    int free3DAll, free3DStatic;    // free hardware 3D buffers
    int freeMixAll, freeMixStatic;  // free hardware mixing buffers
    int max3DAll, max3DStatic;
    int maxMixAll, maxMixStatic;
};

// Opens the device and its mixer for 16-bit stereo output at frequency Hz. kAudioOk,
// kAudioErrNoDevice or kAudioErrNoContext. Opening an open layer closes it first.
int audioOpen(int frequency);
// Releases every buffer still alive and closes the device. Nothing happens when it is not open.
void audioClose();
bool audioIsOpen();
int audioGetCaps(AudioCaps* out);
// The rate the mixer runs at; 0 when not open.
int audioOutputFrequency();
// Loopback only: mixes frames stereo frames (left, right) into out. kAudioErrNotOpen without a
// loopback device.
int audioRender(std::int16_t* out, int frames);
// For tests of the callers' restore path: every buffer loses its memory (silence) and stops; it
// reports kAudioStatusLost and refuses to play or lock until audioBufferRestore.
void audioSimulateLoss();

// --- Listener -----------------------------------------------------------------------------------
struct AudioVector {
    float x, y, z;
};

struct AudioListener {
    AudioVector position, velocity, front, top;
    float distanceFactor;  // metres per unit
    float rolloffFactor;   // scales the distance attenuation of every 3D buffer
    float dopplerFactor;
};

enum AudioApply : int { kAudioImmediate = 0, kAudioDeferred = 1 };

int audioSetListener(const AudioListener& listener, AudioApply apply);
int audioGetListener(AudioListener* out);
// Applies every deferred 3D setting of the listener and the buffers at once.
int audioCommitDeferred();

// --- Buffers ------------------------------------------------------------------------------------
// PCM only: 1 or 2 channels of 8-bit unsigned or 16-bit signed little-endian samples.
struct AudioFormat {
    int channels;
    int frequency;
    int bits;
};
inline int audioBlockAlign(const AudioFormat& f) { return f.channels * (f.bits / 8); }
inline int audioBytesPerSecond(const AudioFormat& f) { return audioBlockAlign(f) * f.frequency; }

// Buffer flags.
inline constexpr std::uint32_t kAudioCtrl3D = 0x1;    // positioned; mono data (stereo is mixed down)
inline constexpr std::uint32_t kAudioCtrlPan = 0x2;   // audioBufferSetPan; not with kAudioCtrl3D
inline constexpr std::uint32_t kAudioCtrlVolume = 0x4;
inline constexpr std::uint32_t kAudioCtrlFrequency = 0x8;
inline constexpr std::uint32_t kAudioMuteAtMaxDistance = 0x10;  // silent beyond the maximum distance
// Placement hints, kept for the caller: OpenAL mixes every buffer the same way.
inline constexpr std::uint32_t kAudioLocSoftware = 0x20;
inline constexpr std::uint32_t kAudioLocDefer = 0x40;
inline constexpr std::uint32_t kAudioStreaming = 0x80;  // a ring refilled while it plays; not 3D

// Play flags.
inline constexpr std::uint32_t kAudioPlayLooping = 0x1;
// When every voice is busy, another start may stop this buffer while it is beyond its maximum
// distance (3D buffers with kAudioMuteAtMaxDistance only).
inline constexpr std::uint32_t kAudioPlayTerminateByDistance = 0x2;

// Status bits.
inline constexpr std::uint32_t kAudioStatusPlaying = 0x1;
inline constexpr std::uint32_t kAudioStatusLooping = 0x2;
inline constexpr std::uint32_t kAudioStatusLost = 0x4;

struct AudioBuffer;

// A new silent buffer of bytes bytes, cut to whole blocks (at least one block, a streaming buffer
// at least 8; at most 0x0FFFFFFF bytes).
// Volume 0, pan 0, the format's own frequency, position and velocity 0, distances 1 and 1e9.
int audioBufferCreate(const AudioFormat& format, int bytes, std::uint32_t flags, AudioBuffer** out);
// A new buffer over the same data, with the same flags and settings, stopped. Not for streaming
// buffers.
int audioBufferDuplicate(AudioBuffer* source, AudioBuffer** out);
// Stops and frees the buffer; the data goes with its last buffer. Null is ignored.
void audioBufferRelease(AudioBuffer* buffer);
bool audioBufferHas3D(const AudioBuffer* buffer);
int audioBufferSize(const AudioBuffer* buffer);
AudioFormat audioBufferFormat(const AudioBuffer* buffer);

// Gives the region [offset, offset + bytes) as one or two parts (the second when it wraps past
// the end; *p2 null and *n2 0 otherwise). bytes 0 locks the whole buffer. The caller writes the
// parts and hands them back to audioBufferUnlock. A static buffer plays what was written from its
// next start; a streaming buffer as its play position reaches it.
int audioBufferLock(AudioBuffer* buffer, int offset, int bytes, void** p1, int* n1, void** p2, int* n2);
int audioBufferUnlock(AudioBuffer* buffer, void* p1, int n1, void* p2, int n2);

// Plays from the current position; a playing buffer only takes the new flags.
int audioBufferPlay(AudioBuffer* buffer, std::uint32_t playFlags);
// Stops and keeps the position.
int audioBufferStop(AudioBuffer* buffer);
int audioBufferSetPosition(AudioBuffer* buffer, int byteOffset);
// The play position and the first byte that may be written, in bytes from the start. For a
// streaming buffer everything before the play position (back to where the caller last wrote) has
// gone to the mixer and may be written again.
int audioBufferGetPosition(AudioBuffer* buffer, int* play, int* write);
int audioBufferGetStatus(AudioBuffer* buffer, std::uint32_t* status);
// Gives a lost buffer its memory back (silent); the caller refills it. kAudioOk when not lost.
int audioBufferRestore(AudioBuffer* buffer);

// -10000 to 0. Needs kAudioCtrlVolume.
int audioBufferSetVolume(AudioBuffer* buffer, int hundredthsDb);
int audioBufferGetVolume(AudioBuffer* buffer, int* out);
// -10000 to 10000. Needs kAudioCtrlPan.
int audioBufferSetPan(AudioBuffer* buffer, int hundredthsDb);
int audioBufferGetPan(AudioBuffer* buffer, int* out);
// 100 to 200000 Hz, or 0 for the format's own. Needs kAudioCtrlFrequency.
int audioBufferSetFrequency(AudioBuffer* buffer, int hz);
int audioBufferGetFrequency(AudioBuffer* buffer, int* out);

// 3D settings; need kAudioCtrl3D. Distances: 0 < minimum, and the maximum at least the minimum.
int audioBufferSetPosition3D(AudioBuffer* buffer, const AudioVector& position, AudioApply apply);
int audioBufferSetVelocity3D(AudioBuffer* buffer, const AudioVector& velocity, AudioApply apply);
int audioBufferSetDistances(AudioBuffer* buffer, float minimum, float maximum, AudioApply apply);
int audioBufferGetPosition3D(AudioBuffer* buffer, AudioVector* out);
int audioBufferGetVelocity3D(AudioBuffer* buffer, AudioVector* out);
int audioBufferGetDistances(AudioBuffer* buffer, float* minimum, float* maximum);
