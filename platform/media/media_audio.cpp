/*
 * Plays a movie's 16-bit sound through an OpenAL device and context of its own. Samples from push
 * wait in a FIFO; service moves them in chunks into a fixed set of buffers, queues these on one
 * source and takes back those that have been played. It has to be called again and again, or the
 * queue runs dry. The calls that touch the source or its buffers run under a Bind, which makes the
 * context current and then puts the earlier one back.
 */
#include "platform/media/media_local.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cstdio>

namespace {

// Without thread-local contexts the process-wide one is borrowed, and only while none is current:
// taking another subsystem's context away would break it.
struct ThreadContextApi {
    PFNALCSETTHREADCONTEXTPROC set = nullptr;
    PFNALCGETTHREADCONTEXTPROC get = nullptr;
    ThreadContextApi() {
        if (alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context")) {
            set = reinterpret_cast<PFNALCSETTHREADCONTEXTPROC>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
            get = reinterpret_cast<PFNALCGETTHREADCONTEXTPROC>(alcGetProcAddress(nullptr, "alcGetThreadContext"));
        }
    }
    // Both are needed: get to remember the thread's context, set to change it and to restore it.
    bool usable() const { return set && get; }
};

const ThreadContextApi& threadContextApi() {
    static const ThreadContextApi api;
    return api;
}

}  // namespace

// Binds the movie's context to this thread for one scope.
struct MediaAudioOut::Bind {
    ALCcontext* previous = nullptr;
    bool bound = false;
    bool viaThread = false;
    // Check bound after construction: it stays false for a null context, a failed switch, or a
    // process-wide context that belongs to someone else.
    explicit Bind(void* context) {
        auto* ctx = static_cast<ALCcontext*>(context);
        if (!ctx) return;
        const ThreadContextApi& api = threadContextApi();
        if (api.usable()) {
            previous = api.get();
            bound = api.set(ctx) == ALC_TRUE;
            viaThread = true;
        } else if (alcGetCurrentContext() == ctx || alcGetCurrentContext() == nullptr) {
            // Here previous is null or ctx itself, so a nested Bind leaves the context current for
            // the outer one.
            previous = alcGetCurrentContext();
            bound = alcMakeContextCurrent(ctx) == ALC_TRUE;
        }
    }
    ~Bind() {
        if (!bound) return;
        if (viaThread) {
            threadContextApi().set(previous);
        } else {
            alcMakeContextCurrent(previous);
        }
    }
};

// On failure everything is closed again and reason says why.
bool MediaAudioOut::open(int sampleRate, int channels, char* reason, int reasonSize) {
    close();
    if (sampleRate <= 0 || sampleRate > 384000 || (channels != 1 && channels != 2)) {
        std::snprintf(reason, static_cast<std::size_t>(reasonSize), "unsupported sound format (%d Hz, %d channels)",
                      sampleRate, channels);
        return false;
    }
    // Bind would refuse to replace that context, so give up before a device is opened.
    if (!threadContextApi().usable() && alcGetCurrentContext() != nullptr) {
        std::snprintf(reason, static_cast<std::size_t>(reasonSize), "the audio library cannot share its context");
        return false;
    }
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        std::snprintf(reason, static_cast<std::size_t>(reasonSize), "no audio device");
        return false;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context) {
        alcCloseDevice(device);
        std::snprintf(reason, static_cast<std::size_t>(reasonSize), "no audio context");
        return false;
    }
    // Stored before the first Bind, so that close can free both if a later step fails.
    device_ = device;
    context_ = context;
    Bind bind(context_);
    if (!bind.bound) {
        close();
        std::snprintf(reason, static_cast<std::size_t>(reasonSize), "the audio context cannot be bound");
        return false;
    }
    // Clears any older error; the check below then speaks only for the source and buffers made
    // here.
    alGetError();
    alGenSources(1, &source_);
    alGenBuffers(kBuffers, buffers_);
    if (alGetError() != AL_NO_ERROR) {
        close();
        std::snprintf(reason, static_cast<std::size_t>(reasonSize), "no audio source");
        return false;
    }
    // Fixes the source at the listener, so mono sound is neither panned nor weakened by distance.
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
    free_.assign(buffers_, buffers_ + kBuffers);
    rate_ = sampleRate;
    channels_ = channels;
    // A tenth of a second per buffer, but at least 256 frames: 4410 at 44100 Hz, 256 at 2000 Hz.
    chunkFrames_ = std::max(256, sampleRate / 10);
    return true;
}

// Also works on an output that is closed already or only half opened. The inner scope ends the
// Bind before the context is destroyed.
void MediaAudioOut::close() {
    if (context_) {
        {
            Bind bind(context_);
            if (bind.bound) {
                if (source_) {
                    alSourceStop(source_);
                    // Takes the queued buffers off the source; OpenAL refuses to delete buffers
                    // still attached to one.
                    alSourcei(source_, AL_BUFFER, 0);
                    alDeleteSources(1, &source_);
                }
                if (buffers_[0]) alDeleteBuffers(kBuffers, buffers_);
            }
        }
        alcDestroyContext(static_cast<ALCcontext*>(context_));
    }
    if (device_) alcCloseDevice(static_cast<ALCdevice*>(device_));
    device_ = context_ = nullptr;
    source_ = 0;
    std::fill(buffers_, buffers_ + kBuffers, 0u);
    std::fill(bufferFrames_, bufferFrames_ + kBuffers, 0);
    free_.clear();
    fifo_.clear();
    fifoHead_ = 0;
    rate_ = channels_ = chunkFrames_ = 0;
    pushedFrames_ = 0;
    playing_ = ended_ = false;
}

void MediaAudioOut::push(const std::int16_t* samples, int frames) {
    if (!context_ || frames <= 0) return;
    // Drops the samples already used once they make up half of the FIFO: with 1000 stored, at head
    // 500 but not at 400. Erasing on every push would move the remainder each time.
    if (fifoHead_ > 0 && fifoHead_ * 2 >= fifo_.size()) {
        fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(fifoHead_));
        fifoHead_ = 0;
    }
    fifo_.insert(fifo_.end(), samples, samples + static_cast<std::ptrdiff_t>(frames) * channels_);
    pushedFrames_ += frames;
}

int MediaAudioOut::queuedFrames() {
    // Buffers on the free list count 0; the others are queued on the source.
    int frames = 0;
    for (int f : bufferFrames_) frames += f;
    return frames;
}

// Takes back played buffers first, then refills them, then makes sure the source runs.
void MediaAudioOut::service() {
    if (!context_) return;
    Bind bind(context_);
    if (!bind.bound) return;
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint done = 0;
        alSourceUnqueueBuffers(source_, 1, &done);
        for (int i = 0; i < kBuffers; ++i)
            if (buffers_[i] == done) bufferFrames_[i] = 0;
        free_.push_back(done);
    }
    const std::size_t channels = static_cast<std::size_t>(channels_);
    while (!free_.empty()) {
        std::size_t waiting = (fifo_.size() - fifoHead_) / channels;
        // A short chunk waits for more samples until ended_ is set; then the remainder goes out as
        // it is, so the tail of the sound is not lost.
        if (waiting == 0 || (waiting < static_cast<std::size_t>(chunkFrames_) && !ended_)) break;
        int frames = static_cast<int>(std::min(waiting, static_cast<std::size_t>(chunkFrames_)));
        ALuint buffer = free_.back();
        free_.pop_back();
        alBufferData(buffer, channels_ == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, fifo_.data() + fifoHead_,
                     static_cast<ALsizei>(static_cast<std::size_t>(frames) * channels * sizeof(std::int16_t)), rate_);
        alSourceQueueBuffers(source_, 1, &buffer);
        for (int i = 0; i < kBuffers; ++i)
            if (buffers_[i] == buffer) bufferFrames_[i] = frames;
        fifoHead_ += static_cast<std::size_t>(frames) * channels;
    }
    if (playing_) {
        ALint state = 0, queued = 0;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
        // A source stops by itself when its queue runs dry, so it is started again once there is
        // sound. Unqueuing played buffers above keeps them from being heard twice.
        if (state != AL_PLAYING && queued > 0) alSourcePlay(source_);
    }
}

void MediaAudioOut::play() {
    playing_ = true;
    service();
}

void MediaAudioOut::stop() {
    // Cleared first, since service would otherwise start the source again.
    playing_ = false;
    if (!context_) return;
    Bind bind(context_);
    if (bind.bound) alSourceStop(source_);
}

double MediaAudioOut::bufferedSeconds() {
    if (!context_ || rate_ <= 0) return 0.0;
    Bind bind(context_);
    std::size_t waiting = (fifo_.size() - fifoHead_) / static_cast<std::size_t>(channels_);
    int queued = bind.bound ? queuedFrames() : 0;
    ALint offset = 0;
    if (bind.bound) alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
    // The offset counts from the head of the queue, played buffers included, so it is taken from
    // the full queued count. At 44100 Hz, 1000 waiting + 8820 queued - 1000 played gives 8820
    // frames, or 0.2 s.
    double frames = static_cast<double>(waiting) + queued - offset;
    return frames > 0 ? frames / rate_ : 0.0;
}

bool MediaAudioOut::drained() {
    if (!context_) return true;
    if (!ended_ || fifoHead_ < fifo_.size()) return false;
    Bind bind(context_);
    // Without the context the queue cannot be asked; true keeps a caller from waiting forever.
    if (!bind.bound) return true;
    ALint queued = 0, processed = 0;
    alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    // Holds when the queue is empty and also when its buffers have played but service has not
    // taken them back yet.
    return queued == processed;
}
