// Internals shared by the device and buffer halves of platform/audio. Nothing outside the layer
// includes this.
//
// How buffers map onto OpenAL. Data lives twice: in the layer's own memory, which callers lock and
// write, and in OpenAL buffers, uploaded from it when a buffer starts after a write. Mixer sources
// are scarce (OpenAL Soft gives 256) while sound buffers are many (every instance of every
// sample), so a buffer holds sources only while it plays and gives them back when it stops or is
// found finished.
// - 3D buffers play through one positioned source.
// - 2-D buffers play through a pair of sources placed hard left and hard right, each with the gain
//   of its channel, which gives the exact pan law: the louder side at the buffer's volume, the other
//   side attenuated by the pan. Stereo data is split into a left and a right channel for the pair;
//   mono data feeds both.
// - Streaming buffers play through one source that is fed a short queue of pieces copied out of the
//   ring, converted to 16-bit stereo with the pan applied, and sent straight to the output
//   channels. The ring's play position is where the next piece will be taken from.
#pragma once

#include "platform/audio/audio.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <mutex>
#include <vector>

namespace audio_detail {

inline constexpr int kStreamPieces = 4;

struct AudioData {
    int refs = 1;
    std::uint8_t* bytes = nullptr;
    int size = 0;
    AudioFormat format{};
    bool split = false;  // stereo data played by a pair: al[0] left, al[1] right
    ALuint al[2] = {0, 0};
    bool dirty = true;     // written since the last upload
    int holders = 0;       // buffers of this data that hold sources (their sources use al[])
    std::vector<ALuint> retired;  // replaced names still used by sources that were playing
};

enum class Mode { Positioned, Pair, Stream };

}  // namespace audio_detail

struct AudioBuffer {
    AudioBuffer* prev = nullptr;
    AudioBuffer* next = nullptr;
    audio_detail::AudioData* data = nullptr;
    audio_detail::Mode mode = audio_detail::Mode::Pair;
    std::uint32_t flags = 0;
    AudioFormat format{};
    int size = 0;

    int volume = 0;
    int pan = 0;
    int frequency = 0;
    AudioVector position{}, velocity{};
    float minDistance = 1.0f, maxDistance = 1e9f;
    AudioVector pendingPosition{}, pendingVelocity{};
    float pendingMin = 1.0f, pendingMax = 1e9f;
    bool pendingPos = false, pendingVel = false, pendingDist = false;

    ALuint sources[2] = {0, 0};
    int sourceCount = 0;
    bool playing = false;
    std::uint32_t playFlags = 0;
    int frameOffset = 0;  // where the next play starts, in frames
    bool lost = false;

    // Streaming.
    ALuint pieces[audio_detail::kStreamPieces] = {};
    std::vector<ALuint> freePieces;
    int pieceBytes = 0;
    int readCursor = 0;      // bytes of the ring; the next piece starts here
    long long fedBytes = 0;  // since the last start, for a stream that does not loop
};

namespace audio_detail {

// The layer's lock; every public call takes it.
std::mutex& layerLock();
bool layerOpen();
const AudioListener& currentListener();

// The buffer list, for close, loss and sweeps.
void linkBuffer(AudioBuffer* b);
void unlinkBuffer(AudioBuffer* b);
AudioBuffer* firstBuffer();

// A free mixer source, or 0 when every one is busy (after a sweep of finished buffers and a steal
// from one that may be terminated by distance).
ALuint takeSource();
void giveSource(ALuint source);

// Buffer half, called by the device half under the lock.
void releaseSources(AudioBuffer* b);
void destroyBuffer(AudioBuffer* b);
bool bufferFinished(AudioBuffer* b);
bool mayTerminate(AudioBuffer* b);
void applyPending3D(AudioBuffer* b);
void refreshGain(AudioBuffer* b);
void loseBuffer(AudioBuffer* b);

}  // namespace audio_detail
