// The buffer half of platform/audio: sound buffers over OpenAL sources and buffers (see
// audio_local.h for how they map).
#include "platform/audio/audio_local.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace audio_detail;

namespace {

// Turns the engine's sound buffers into OpenAL playback. A static buffer's bytes are uploaded to
// OpenAL buffers when it is played after a write, while a streaming buffer's ring is copied piece
// by piece into a small queue. Sources are held only from a start until a stop, a loss, a release
// or the moment a call notices that the sound has ended; in between, settings live in the
// AudioBuffer and are sent again by startSources. The internal helpers take no lock, so their
// callers must hold the layer's lock.
constexpr int kMaxBufferBytes = 0x0FFFFFFF;
constexpr int kMinFrequency = 100, kMaxFrequency = 200000;

// Hundredths of a decibel to a linear factor: 2000 of them are 20 dB, a factor of ten, so -2000
// gives 0.1 and -600 about 0.5. The bottom of the range is cut to true silence, where the formula
// would still give 0.00001.
float gainOf(int hundredthsDb) {
    if (hundredthsDb <= -10000) return 0.0f;
    return std::pow(10.0f, static_cast<float>(hundredthsDb) / 2000.0f);
}

bool validFormat(const AudioFormat& f) {
    return (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16) && f.frequency >= 1 &&
           f.frequency <= kMaxFrequency;
}

ALenum alFormat(int channels, int bits) {
    if (channels == 1) return bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

// Unsigned 8-bit samples rest at their midpoint, 128; signed 16-bit ones rest at 0.
std::uint8_t silenceByte(const AudioFormat& f) { return f.bits == 8 ? 0x80 : 0x00; }

// Compares squares to spare the root; exactly at the maximum distance the buffer is still heard.
// It uses the applied position, so a deferred move does not count until it is committed.
bool muted(const AudioBuffer* b) {
    if (!(b->flags & kAudioMuteAtMaxDistance)) return false;
    const AudioVector& l = currentListener().position;
    float dx = b->position.x - l.x, dy = b->position.y - l.y, dz = b->position.z - l.z;
    return dx * dx + dy * dy + dz * dz > b->maxDistance * b->maxDistance;
}

// OpenAL takes a ratio to the data's own rate: 44100 Hz asked of 22050 Hz data is a pitch of 2. A
// frequency of 0 means the format's own, hence 1.
float pitchOf(const AudioBuffer* b) {
    return b->frequency > 0 ? static_cast<float>(b->frequency) / static_cast<float>(b->format.frequency) : 1.0f;
}

// Needs sources to be held, since it writes to sources[0] without looking at sourceCount.
void applyGainAndPitch(AudioBuffer* b) {
    float v = gainOf(b->volume);
    switch (b->mode) {
    case Mode::Positioned:
        alSourcef(b->sources[0], AL_GAIN, muted(b) ? 0.0f : v);
        break;
    case Mode::Pair:
        // Pan only ever lowers the side it moves away from. At pan 600 the left source (0) drops
        // to about half and the right one keeps the full volume.
        alSourcef(b->sources[0], AL_GAIN, v * (b->pan > 0 ? gainOf(-b->pan) : 1.0f));
        alSourcef(b->sources[1], AL_GAIN, v * (b->pan < 0 ? gainOf(b->pan) : 1.0f));
        break;
    case Mode::Stream:
        // The pan is missing here because queuePiece has already worked it into the samples.
        alSourcef(b->sources[0], AL_GAIN, v);
        break;
    }
    for (int i = 0; i < b->sourceCount; ++i) alSourcef(b->sources[i], AL_PITCH, pitchOf(b));
}

void apply3D(AudioBuffer* b) {
    ALuint s = b->sources[0];
    // Negating z turns the engine's left-handed coordinates into OpenAL's right-handed ones, for
    // the velocity as well, or the Doppler shift would run the wrong way along that axis.
    alSource3f(s, AL_POSITION, b->position.x, b->position.y, -b->position.z);
    alSource3f(s, AL_VELOCITY, b->velocity.x, b->velocity.y, -b->velocity.z);
    alSourcef(s, AL_REFERENCE_DISTANCE, b->minDistance);
    alSourcef(s, AL_MAX_DISTANCE, b->maxDistance);
    alSourcef(s, AL_ROLLOFF_FACTOR, currentListener().rolloffFactor);
}

// Sends the data to OpenAL when it was written since the last upload. Names that sources still
// play are replaced rather than overwritten (OpenAL refuses to change a buffer in use).
int upload(AudioData* d) {
    if (!d->dirty) return kAudioOk;
    int names = d->split ? 2 : 1;
    // holders counts the buffers, duplicates included, that have sources on this data. Those
    // sources go on with the old names, which wait in retired until releaseSources sees the last
    // holder go; later starts take the new names.
    if (d->holders > 0) {
        for (int i = 0; i < names; ++i) d->retired.push_back(d->al[i]);
        alGetError();
        alGenBuffers(names, d->al);
        if (alGetError() != AL_NO_ERROR) return kAudioErrNoMemory;
    }
    int block = audioBlockAlign(d->format);
    int frames = d->size / block;
    // Clears any older error, so that the check after the upload speaks for these calls alone.
    alGetError();
    // Stereo for a source pair is taken apart into two mono buffers, so that each side can have
    // its own gain. With 16-bit stereo a block is 4 bytes: bytes 0 and 1 go left, 2 and 3 go
    // right.
    if (d->split) {
        int sampleBytes = d->format.bits / 8;
        std::uint8_t* left = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(frames * sampleBytes)));
        std::uint8_t* right = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(frames * sampleBytes)));
        if (!left || !right) {
            std::free(left);
            std::free(right);
            return kAudioErrNoMemory;
        }
        for (int i = 0; i < frames; ++i) {
            std::memcpy(left + i * sampleBytes, d->bytes + i * block, static_cast<std::size_t>(sampleBytes));
            std::memcpy(right + i * sampleBytes, d->bytes + i * block + sampleBytes, static_cast<std::size_t>(sampleBytes));
        }
        ALenum mono = alFormat(1, d->format.bits);
        alBufferData(d->al[0], mono, left, frames * sampleBytes, d->format.frequency);
        alBufferData(d->al[1], mono, right, frames * sampleBytes, d->format.frequency);
        std::free(left);
        std::free(right);
    } else {
        alBufferData(d->al[0], alFormat(d->format.channels, d->format.bits), d->bytes, frames * block,
                     d->format.frequency);
    }
    if (alGetError() != AL_NO_ERROR) return kAudioErrNoMemory;
    // Cleared only on success, so a failed upload is tried again at the next play.
    d->dirty = false;
    return kAudioOk;
}

// Drops one buffer's share of the data; the last one frees it. The sources must be released
// before, because OpenAL will not delete a buffer that is still attached to a source.
void freeData(AudioData* d) {
    if (--d->refs > 0) return;
    alDeleteBuffers(d->split ? 2 : 1, d->al);
    if (!d->retired.empty()) alDeleteBuffers(static_cast<ALsizei>(d->retired.size()), d->retired.data());
    std::free(d->bytes);
    delete d;
}

// --- Streaming ----------------------------------------------------------------------------------

// Copies the next piece of the ring into a free OpenAL buffer as 16-bit stereo with the pan applied
// and queues it. False when there is nothing to queue.
bool queuePiece(AudioBuffer* b, std::vector<std::int16_t>& scratch) {
    if (b->freePieces.empty()) return false;
    // Without looping, one run feeds size bytes in total and then stops; with looping the ring is
    // fed without end.
    if (!(b->playFlags & kAudioPlayLooping) && b->fedBytes >= b->size) return false;
    int block = audioBlockAlign(b->format);
    int frames = b->pieceBytes / block;
    // The last piece may be short. A ring of 1003 frames has pieces of at most 125 frames, so
    // after eight of them 1000 frames are fed and a ninth carries the remaining 3.
    if (!(b->playFlags & kAudioPlayLooping) && b->fedBytes + b->pieceBytes > b->size)
        frames = static_cast<int>((b->size - b->fedBytes) / block);
    scratch.resize(static_cast<std::size_t>(frames) * 2);
    float gl = b->pan > 0 ? gainOf(-b->pan) : 1.0f, gr = b->pan < 0 ? gainOf(b->pan) : 1.0f;
    const std::uint8_t* ring = b->data->bytes;
    int at = b->readCursor;
    for (int i = 0; i < frames; ++i) {
        const std::uint8_t* p = ring + at;
        int l, r;
        if (b->format.bits == 8) {
            // Moves 8-bit samples to a signed 16-bit scale: 128 becomes 0, 0 becomes -32768 and
            // 255 becomes 32512. Mono data is copied to both sides so that pan works on it too.
            l = (p[0] - 128) * 256;
            r = b->format.channels == 2 ? (p[1] - 128) * 256 : l;
        } else {
            // The cast brings back the sign: bytes FF FF join to 65535 and become -1.
            l = static_cast<std::int16_t>(p[0] | (p[1] << 8));
            r = b->format.channels == 2 ? static_cast<std::int16_t>(p[2] | (p[3] << 8)) : l;
        }
        // Neither gain exceeds 1, so the scaled sample still fits 16 bits.
        scratch[2 * i] = static_cast<std::int16_t>(gl == 1.0f ? l : std::lround(l * gl));
        scratch[2 * i + 1] = static_cast<std::int16_t>(gr == 1.0f ? r : std::lround(r * gr));
        at += block;
        // The size is a whole number of blocks, so the cursor lands exactly on the end and never
        // splits a frame.
        if (at >= b->size) at = 0;
    }
    ALuint name = b->freePieces.back();
    alGetError();
    alBufferData(name, AL_FORMAT_STEREO16, scratch.data(), frames * 4, b->format.frequency);
    if (alGetError() != AL_NO_ERROR) return false;
    alSourceQueueBuffers(b->sources[0], 1, &name);
    // The piece, the cursor and the count move only after the copy was accepted; after an error
    // the same stretch of the ring is tried again at the next service.
    b->freePieces.pop_back();
    b->readCursor = at;
    b->fedBytes += static_cast<long long>(frames) * block;
    return true;
}

// Takes back the pieces the mixer has played and queues new ones from the ring; restarts a source
// that ran dry.
void serviceStream(AudioBuffer* b) {
    if (!b->playing || !b->sourceCount) return;
    ALuint s = b->sources[0];
    ALint processed = 0;
    alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
    // Only processed buffers can be taken off a queue; their names become free for queuePiece
    // below.
    while (processed-- > 0) {
        ALuint name = 0;
        alSourceUnqueueBuffers(s, 1, &name);
        if (name) b->freePieces.push_back(name);
    }
    // Keeps its capacity between calls, so steady streaming does not allocate for each piece.
    static thread_local std::vector<std::int16_t> scratch;
    while (queuePiece(b, scratch)) {
    }
    ALint queued = 0, state = 0;
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    // A source that runs out of queued data stops by itself and stays stopped when more is queued,
    // so it has to be started again. With nothing queued it is left alone, which lets
    // bufferFinished see the end.
    if (queued > 0 && state != AL_PLAYING) alSourcePlay(s);
}

// Declares every piece free, so it may run only when none is left in a source's queue.
void resetPieces(AudioBuffer* b) {
    b->freePieces.assign(b->pieces, b->pieces + kStreamPieces);
}

// --- Starting -----------------------------------------------------------------------------------

int startSources(AudioBuffer* b) {
    // A pair starts with both sources or not at all: if the second cannot be had, the first goes
    // back and sourceCount stays 0.
    int wanted = b->mode == Mode::Pair ? 2 : 1;
    for (int i = 0; i < wanted; ++i) {
        ALuint s = takeSource();
        if (!s) {
            for (int j = 0; j < i; ++j) giveSource(b->sources[j]);
            return kAudioErrNoVoice;
        }
        b->sources[i] = s;
    }
    b->sourceCount = wanted;
    // Balanced by the decrement in releaseSources, once per successful start; it keeps upload from
    // overwriting data that is being played.
    ++b->data->holders;
    bool looping = (b->playFlags & kAudioPlayLooping) != 0;
    switch (b->mode) {
    case Mode::Positioned: {
        ALuint s = b->sources[0];
        alSourcei(s, AL_SOURCE_RELATIVE, AL_FALSE);
        alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
        alSourcei(s, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);
        alSourcei(s, AL_BUFFER, static_cast<ALint>(b->data->al[0]));
        alSourcei(s, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
        apply3D(b);
        alSourcei(s, AL_SAMPLE_OFFSET, b->frameOffset);
        break;
    }
    case Mode::Pair:
        for (int i = 0; i < 2; ++i) {
            ALuint s = b->sources[i];
            // Relative to the listener and without rolloff, the two sources stay hard left and
            // hard right at full level wherever the listener goes.
            alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
            alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
            alSourcei(s, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);
            alSource3f(s, AL_POSITION, i == 0 ? -1.0f : 1.0f, 0.0f, 0.0f);
            alSource3f(s, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
            alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
            // Mono data has a single name, which both sources then play.
            alSourcei(s, AL_BUFFER, static_cast<ALint>(b->data->al[b->data->split ? i : 0]));
            alSourcei(s, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
            alSourcei(s, AL_SAMPLE_OFFSET, b->frameOffset);
        }
        break;
    case Mode::Stream: {
        ALuint s = b->sources[0];
        // Detaching the buffer empties the queue, which must happen before resetPieces lists all
        // the pieces as free.
        alSourcei(s, AL_BUFFER, 0);
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(s, AL_SOURCE_SPATIALIZE_SOFT, AL_FALSE);
        // Sends the two channels straight to their outputs, without virtual speaker placement.
        alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        alSource3f(s, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(s, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
        // Looping is done by queuePiece wrapping around the ring. An OpenAL loop would repeat the
        // queued pieces instead and never report them as processed.
        alSourcei(s, AL_LOOPING, AL_FALSE);
        resetPieces(b);
        break;
    }
    }
    // Done before the caller starts the sources, so the first samples already have the right level
    // and pitch.
    applyGainAndPitch(b);
    return kAudioOk;
}

// Counts frames, not bytes. For a pair the first source speaks for both, and without sources the
// remembered offset is the answer.
int framePosition(AudioBuffer* b) {
    if (!b->sourceCount) return b->frameOffset;
    ALint offset = 0;
    alGetSourcei(b->sources[0], AL_SAMPLE_OFFSET, &offset);
    return offset;
}

// The checks every buffer call begins with.
int check(const AudioBuffer* b) {
    if (!layerOpen()) return kAudioErrNotOpen;
    return b ? kAudioOk : kAudioErrInvalid;
}

}  // namespace

namespace audio_detail {

// Harmless when no sources are held, so holders goes down only once for each start.
void releaseSources(AudioBuffer* b) {
    if (!b->sourceCount) return;
    for (int i = 0; i < b->sourceCount; ++i) giveSource(b->sources[i]);
    b->sources[0] = b->sources[1] = 0;
    b->sourceCount = 0;
    if (b->mode == Mode::Stream) resetPieces(b);
    AudioData* d = b->data;
    // Any holder may still be playing a retired name, so these are deleted only when the last one
    // has let go.
    if (--d->holders == 0 && !d->retired.empty()) {
        alDeleteBuffers(static_cast<ALsizei>(d->retired.size()), d->retired.data());
        d->retired.clear();
    }
}

// The order matters: sources first, then the stream's pieces and the shared data they may have
// been playing.
void destroyBuffer(AudioBuffer* b) {
    releaseSources(b);
    unlinkBuffer(b);
    if (b->mode == Mode::Stream) alDeleteBuffers(kStreamPieces, b->pieces);
    freeData(b->data);
    delete b;
}

// Nothing reports the end of a sound, so calls ask here and release the sources themselves. A
// looping buffer does not finish.
bool bufferFinished(AudioBuffer* b) {
    if (!b->sourceCount) return true;
    if (b->mode == Mode::Stream) {
        if (b->playFlags & kAudioPlayLooping) return false;
        ALint queued = 0, state = 0;
        alGetSourcei(b->sources[0], AL_BUFFERS_QUEUED, &queued);
        alGetSourcei(b->sources[0], AL_SOURCE_STATE, &state);
        // A stopped source alone is not enough: the stream may merely have run dry with part of
        // the ring still to feed.
        return b->fedBytes >= b->size && state != AL_PLAYING;
    }
    ALint state = 0;
    alGetSourcei(b->sources[0], AL_SOURCE_STATE, &state);
    return state == AL_STOPPED;
}

// Picks buffers that hold a voice while being silent anyway. muted also demands
// kAudioMuteAtMaxDistance, so a buffer without that flag is never offered.
bool mayTerminate(AudioBuffer* b) {
    return b->playing && b->sourceCount && b->mode == Mode::Positioned &&
           (b->playFlags & kAudioPlayTerminateByDistance) && muted(b);
}

void applyPending3D(AudioBuffer* b) {
    if (!b->pendingPos && !b->pendingVel && !b->pendingDist) return;
    if (b->pendingPos) b->position = b->pendingPosition;
    if (b->pendingVel) b->velocity = b->pendingVelocity;
    if (b->pendingDist) {
        b->minDistance = b->pendingMin;
        b->maxDistance = b->pendingMax;
    }
    b->pendingPos = b->pendingVel = b->pendingDist = false;
    // Without sources the values just wait in the buffer until startSources sends them.
    if (b->sourceCount) apply3D(b);
}

// Moving a buffer or changing its distances can carry it across the mute limit, so the gain is
// worked out again along with the placement.
void refreshGain(AudioBuffer* b) {
    if (b->sourceCount) {
        apply3D(b);
        applyGainAndPitch(b);
    }
}

void loseBuffer(AudioBuffer* b) {
    releaseSources(b);
    b->playing = false;
    b->lost = true;
    // The bytes are shared, so duplicates lose their contents with this buffer. Marking the data
    // dirty makes the next upload send the silence.
    std::memset(b->data->bytes, silenceByte(b->format), static_cast<std::size_t>(b->data->size));
    b->data->dirty = true;
}

}  // namespace audio_detail

// --- Public calls -------------------------------------------------------------------------------

int audioBufferCreate(const AudioFormat& format, int bytes, std::uint32_t flags, AudioBuffer** out) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (!layerOpen()) return kAudioErrNotOpen;
    if (!out || !validFormat(format)) return kAudioErrInvalid;
    *out = nullptr;
    bool stream = (flags & kAudioStreaming) != 0, is3D = (flags & kAudioCtrl3D) != 0;
    if ((stream && is3D) || (is3D && (flags & kAudioCtrlPan))) return kAudioErrInvalid;
    int block = audioBlockAlign(format);
    if (bytes < block || bytes > kMaxBufferBytes) return kAudioErrInvalid;
    // Cuts to whole blocks: 1003 bytes of 16-bit stereo become 1000.
    bytes -= bytes % block;
    // At least 8 blocks, so that an eighth of the ring is never less than one frame.
    if (stream && bytes / block < 8) return kAudioErrInvalid;

    AudioData* d = new (std::nothrow) AudioData;
    AudioBuffer* b = new (std::nothrow) AudioBuffer;
    std::uint8_t* memory = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (!d || !b || !memory) {
        delete d;
        delete b;
        std::free(memory);
        return kAudioErrNoMemory;
    }
    std::memset(memory, silenceByte(format), static_cast<std::size_t>(bytes));
    d->bytes = memory;
    d->size = bytes;
    d->format = format;
    b->mode = stream ? Mode::Stream : is3D ? Mode::Positioned : Mode::Pair;
    d->split = b->mode == Mode::Pair && format.channels == 2;
    alGetError();
    if (stream) {
        alGenBuffers(kStreamPieces, b->pieces);
        // A piece lasts a twentieth of a second, but takes at most an eighth of the ring. At 22050
        // Hz a ring of one second gives 1102 frames, the smaller of 1102 and 2756. Rates below 20
        // Hz would give 0, hence the minimum of 1.
        int frames = format.frequency / 20, most = bytes / block / 8;
        if (frames > most) frames = most;
        if (frames < 1) frames = 1;
        b->pieceBytes = frames * block;
        resetPieces(b);
    } else {
        alGenBuffers(d->split ? 2 : 1, d->al);
    }
    // The buffer is not linked yet, so plain frees are enough to undo the work.
    if (alGetError() != AL_NO_ERROR) {
        std::free(memory);
        delete d;
        delete b;
        return kAudioErrNoMemory;
    }
    b->data = d;
    b->flags = flags;
    b->format = format;
    b->size = bytes;
    linkBuffer(b);
    *out = b;
    return kAudioOk;
}

int audioBufferDuplicate(AudioBuffer* source, AudioBuffer** out) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(source)) return e;
    if (!out || source->mode == Mode::Stream) return kAudioErrInvalid;
    *out = nullptr;
    AudioBuffer* b = new (std::nothrow) AudioBuffer;
    if (!b) return kAudioErrNoMemory;
    b->data = source->data;
    // The data now outlives whichever of the two buffers is released first.
    ++b->data->refs;
    b->mode = source->mode;
    b->flags = source->flags;
    b->format = source->format;
    b->size = source->size;
    // Only applied settings are copied: deferred 3D values still waiting on the source buffer, and
    // its play position, stay behind.
    b->volume = source->volume;
    b->pan = source->pan;
    b->frequency = source->frequency;
    b->position = source->position;
    b->velocity = source->velocity;
    b->minDistance = source->minDistance;
    b->maxDistance = source->maxDistance;
    b->lost = source->lost;
    linkBuffer(b);
    *out = b;
    return kAudioOk;
}

void audioBufferRelease(AudioBuffer* buffer) {
    std::lock_guard<std::mutex> guard(layerLock());
    // Once the layer is closed the call does nothing, as audioClose has already released the
    // buffers.
    if (buffer && layerOpen()) destroyBuffer(buffer);
}

bool audioBufferHas3D(const AudioBuffer* buffer) { return buffer && (buffer->flags & kAudioCtrl3D); }
int audioBufferSize(const AudioBuffer* buffer) { return buffer ? buffer->size : 0; }
AudioFormat audioBufferFormat(const AudioBuffer* buffer) { return buffer ? buffer->format : AudioFormat{}; }

int audioBufferLock(AudioBuffer* b, int offset, int bytes, void** p1, int* n1, void** p2, int* n2) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (!p1 || !n1) return kAudioErrInvalid;
    if (b->lost) return kAudioErrLost;
    // Zero bytes means the whole buffer from its start, whatever the offset says.
    if (bytes == 0) {
        offset = 0;
        bytes = b->size;
    }
    if (offset < 0 || offset >= b->size || bytes < 0 || bytes > b->size) return kAudioErrInvalid;
    // With a size of 1000, offset 900 and 300 bytes, the first part is 100 bytes at 900 and the
    // second 200 bytes at 0.
    int first = b->size - offset < bytes ? b->size - offset : bytes;
    *p1 = b->data->bytes + offset;
    *n1 = first;
    void* second = bytes > first ? b->data->bytes : nullptr;
    int secondBytes = bytes - first;
    if (p2) *p2 = second;
    if (n2) *n2 = secondBytes;
    // A caller that gives no second pointer cannot take a region that wraps.
    if (!p2 && secondBytes > 0) return kAudioErrInvalid;
    return kAudioOk;
}

int audioBufferUnlock(AudioBuffer* b, void* p1, int, void*, int) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    std::uint8_t* p = static_cast<std::uint8_t*>(p1);
    if (p && (p < b->data->bytes || p >= b->data->bytes + b->data->size)) return kAudioErrInvalid;
    // The lengths are ignored and the data counts as changed as a whole; the next play uploads all
    // of it. Streams do not use the mark, since queuePiece reads the ring directly.
    b->data->dirty = true;
    return kAudioOk;
}

int audioBufferPlay(AudioBuffer* b, std::uint32_t playFlags) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (b->lost) return kAudioErrLost;
    // A sound that ran to its end is tidied up first, so that this call starts it again from the
    // beginning.
    if (b->playing && bufferFinished(b)) {
        releaseSources(b);
        b->playing = false;
        b->frameOffset = 0;
    }
    if (b->playing) {
        bool looping = (playFlags & kAudioPlayLooping) != 0;
        // A stream needs no call here, because queuePiece reads the looping flag from playFlags.
        if (b->mode != Mode::Stream)
            for (int i = 0; i < b->sourceCount; ++i)
                alSourcei(b->sources[i], AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
        b->playFlags = playFlags;
        return kAudioOk;
    }
    b->playFlags = playFlags;
    if (b->mode != Mode::Stream)
        if (int e = upload(b->data)) return e;
    if (int e = startSources(b)) return e;
    b->playing = true;
    if (b->mode == Mode::Stream) {
        // Starts a new run of the ring from readCursor. playing must already be set, or
        // serviceStream would return at once.
        b->fedBytes = 0;
        serviceStream(b);
    } else {
        // One call starts both sources of a pair together, so the channels stay in step.
        alSourcePlayv(b->sourceCount, b->sources);
    }
    return kAudioOk;
}

int audioBufferStop(AudioBuffer* b) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (b->sourceCount) {
        // The position has to be read before the sources go. A stream keeps its place in
        // readCursor instead.
        if (b->mode != Mode::Stream) b->frameOffset = bufferFinished(b) ? 0 : framePosition(b);
        releaseSources(b);
    }
    b->playing = false;
    return kAudioOk;
}

int audioBufferSetPosition(AudioBuffer* b, int byteOffset) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (byteOffset < 0 || byteOffset >= b->size) return kAudioErrInvalid;
    int block = audioBlockAlign(b->format);
    // Rounds down to a whole frame: byte 1003 with 4-byte blocks is frame 250.
    int frame = byteOffset / block;
    if (b->mode == Mode::Stream) {
        b->readCursor = frame * block;
        if (b->sourceCount) {
            // The queued pieces hold sound from the old place, so the stream is dropped and
            // started anew at the cursor.
            releaseSources(b);
            if (startSources(b) == kAudioOk) {
                b->fedBytes = 0;
                serviceStream(b);
            } else {
                b->playing = false;
            }
        }
        return kAudioOk;
    }
    b->frameOffset = frame;
    for (int i = 0; i < b->sourceCount; ++i) alSourcei(b->sources[i], AL_SAMPLE_OFFSET, frame);
    return kAudioOk;
}

int audioBufferGetPosition(AudioBuffer* b, int* play, int* write) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    int at;
    if (b->mode == Mode::Stream) {
        // Asking for the position also refills the queue, so a caller that polls it keeps the
        // stream going.
        serviceStream(b);
        at = b->readCursor;
    } else {
        if (b->playing && bufferFinished(b)) {
            releaseSources(b);
            b->playing = false;
            b->frameOffset = 0;
        }
        // An offset equal to the size, reached at the very end, comes back as 0.
        at = (framePosition(b) * audioBlockAlign(b->format)) % b->size;
    }
    if (play) *play = at;
    if (write) *write = at;
    return kAudioOk;
}

int audioBufferGetStatus(AudioBuffer* b, std::uint32_t* status) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (!status) return kAudioErrInvalid;
    if (b->lost) {
        *status = kAudioStatusLost;
        return kAudioOk;
    }
    // The end of a sound is noticed here too, which gives its voices back and rewinds it.
    if (b->playing && bufferFinished(b)) {
        releaseSources(b);
        b->playing = false;
        b->frameOffset = 0;
    }
    std::uint32_t s = 0;
    if (b->playing) s = kAudioStatusPlaying;
    if (b->playing && (b->playFlags & kAudioPlayLooping)) s |= kAudioStatusLooping;
    *status = s;
    return kAudioOk;
}

int audioBufferRestore(AudioBuffer* b) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    // loseBuffer has already filled the memory with silence. Only this buffer's mark is cleared;
    // each duplicate has its own.
    b->lost = false;
    return kAudioOk;
}

int audioBufferSetVolume(AudioBuffer* b, int hundredthsDb) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (!(b->flags & kAudioCtrlVolume)) return kAudioErrNoControl;
    if (hundredthsDb < -10000 || hundredthsDb > 0) return kAudioErrInvalid;
    b->volume = hundredthsDb;
    // Without sources the value is just kept, and the next start applies it.
    if (b->sourceCount) applyGainAndPitch(b);
    return kAudioOk;
}

int audioBufferGetVolume(AudioBuffer* b, int* out) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (!(b->flags & kAudioCtrlVolume)) return kAudioErrNoControl;
    if (!out) return kAudioErrInvalid;
    *out = b->volume;
    return kAudioOk;
}

int audioBufferSetPan(AudioBuffer* b, int hundredthsDb) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (!(b->flags & kAudioCtrlPan)) return kAudioErrNoControl;
    if (hundredthsDb < -10000 || hundredthsDb > 10000) return kAudioErrInvalid;
    b->pan = hundredthsDb;
    // Heard at once on a pair; a stream changes with the pieces queued from now on.
    if (b->sourceCount) applyGainAndPitch(b);
    return kAudioOk;
}

int audioBufferGetPan(AudioBuffer* b, int* out) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (!(b->flags & kAudioCtrlPan)) return kAudioErrNoControl;
    if (!out) return kAudioErrInvalid;
    *out = b->pan;
    return kAudioOk;
}

int audioBufferSetFrequency(AudioBuffer* b, int hz) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (!(b->flags & kAudioCtrlFrequency)) return kAudioErrNoControl;
    // 0 lies outside the range but is let through, as it selects the format's own rate.
    if (hz != 0 && (hz < kMinFrequency || hz > kMaxFrequency)) return kAudioErrInvalid;
    b->frequency = hz;
    if (b->sourceCount) {
        // Both sources of a pair change together, so that they cannot drift apart.
        alDeferUpdatesSOFT();
        applyGainAndPitch(b);
        alProcessUpdatesSOFT();
    }
    return kAudioOk;
}

// Unlike volume and pan, this can be read without the control flag, and it gives the real rate
// where 0 is stored.
int audioBufferGetFrequency(AudioBuffer* b, int* out) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (!out) return kAudioErrInvalid;
    *out = b->frequency > 0 ? b->frequency : b->format.frequency;
    return kAudioOk;
}

int audioBufferSetPosition3D(AudioBuffer* b, const AudioVector& position, AudioApply apply) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (!(b->flags & kAudioCtrl3D)) return kAudioErrNoControl;
    if (apply == kAudioDeferred) {
        // Until applyPending3D runs, audioBufferGetPosition3D goes on giving the old position.
        b->pendingPosition = position;
        b->pendingPos = true;
        return kAudioOk;
    }
    b->position = b->pendingPosition = position;
    // Cancels an earlier deferred position, which the next commit would otherwise put back over
    // this newer one.
    b->pendingPos = false;
    refreshGain(b);
    return kAudioOk;
}

int audioBufferSetVelocity3D(AudioBuffer* b, const AudioVector& velocity, AudioApply apply) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (!(b->flags & kAudioCtrl3D)) return kAudioErrNoControl;
    if (apply == kAudioDeferred) {
        b->pendingVelocity = velocity;
        b->pendingVel = true;
        return kAudioOk;
    }
    b->velocity = b->pendingVelocity = velocity;
    b->pendingVel = false;
    refreshGain(b);
    return kAudioOk;
}

int audioBufferSetDistances(AudioBuffer* b, float minimum, float maximum, AudioApply apply) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (!(b->flags & kAudioCtrl3D)) return kAudioErrNoControl;
    // Written as negated comparisons so that NaN fails as well. A finite maximum also bounds the
    // minimum.
    if (!(minimum > 0.0f) || !(maximum >= minimum) || !std::isfinite(maximum)) return kAudioErrInvalid;
    if (apply == kAudioDeferred) {
        b->pendingMin = minimum;
        b->pendingMax = maximum;
        b->pendingDist = true;
        return kAudioOk;
    }
    b->minDistance = b->pendingMin = minimum;
    b->maxDistance = b->pendingMax = maximum;
    b->pendingDist = false;
    refreshGain(b);
    return kAudioOk;
}

int audioBufferGetPosition3D(AudioBuffer* b, AudioVector* out) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (!(b->flags & kAudioCtrl3D)) return kAudioErrNoControl;
    if (!out) return kAudioErrInvalid;
    *out = b->position;
    return kAudioOk;
}

int audioBufferGetVelocity3D(AudioBuffer* b, AudioVector* out) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (!(b->flags & kAudioCtrl3D)) return kAudioErrNoControl;
    if (!out) return kAudioErrInvalid;
    *out = b->velocity;
    return kAudioOk;
}

int audioBufferGetDistances(AudioBuffer* b, float* minimum, float* maximum) {
    std::lock_guard<std::mutex> guard(layerLock());
    if (int e = check(b)) return e;
    if (!(b->flags & kAudioCtrl3D)) return kAudioErrNoControl;
    // Either pointer may be null when only one distance is wanted.
    if (minimum) *minimum = b->minDistance;
    if (maximum) *maximum = b->maxDistance;
    return kAudioOk;
}
