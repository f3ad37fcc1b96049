// Inside platform/media only: the sound output of a movie.
#pragma once

#include <cstdint>
#include <vector>

// A movie's sound: a device and context of its own (so that the engine's sound device keeps its
// own, and its timer thread is never disturbed), one streaming source fed from a queue of 16-bit
// samples. Every OpenAL call is made with the movie's context bound to the calling thread only,
// and the thread's previous binding is restored after it.
class MediaAudioOut {
public:
    MediaAudioOut() = default;
    MediaAudioOut(const MediaAudioOut&) = delete;
    MediaAudioOut& operator=(const MediaAudioOut&) = delete;
    ~MediaAudioOut() { close(); }

    // false with a reason when no device or context can be had.
    bool open(int sampleRate, int channels, char* reason, int reasonSize);
    void close();
    bool isOpen() const { return context_ != nullptr; }

    // Appends interleaved samples (frames × channels values).
    void push(const std::int16_t* samples, int frames);
    // No more samples will come.
    void endOfStream() { ended_ = true; }
    // Hands waiting samples to the source and restarts it after a shortage.
    void service();
    void play();
    void stop();
    // Seconds of sound waiting or queued and not yet played.
    double bufferedSeconds();
    // True once every pushed sample has been played after endOfStream.
    bool drained();
    // Seconds of sound pushed in all.
    double pushedSeconds() const { return rate_ > 0 ? static_cast<double>(pushedFrames_) / rate_ : 0.0; }

private:
    static constexpr int kBuffers = 8;
    struct Bind;
    int queuedFrames();
    void* device_ = nullptr;   // ALCdevice
    void* context_ = nullptr;  // ALCcontext
    unsigned source_ = 0;
    unsigned buffers_[kBuffers] = {};
    int bufferFrames_[kBuffers] = {};
    std::vector<unsigned> free_;
    std::vector<std::int16_t> fifo_;
    std::size_t fifoHead_ = 0;  // first waiting value in fifo_
    int rate_ = 0;
    int channels_ = 0;
    int chunkFrames_ = 0;
    std::int64_t pushedFrames_ = 0;
    bool playing_ = false;
    bool ended_ = false;
};
