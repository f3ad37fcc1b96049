// The graph: a demuxer over the caller's reader, one video decoder and at most one audio decoder.
// Packets are read in file order. Video packets wait in a queue until the video decoder asks for
// them, so that reading ahead for the sound never loses a picture; audio packets are decoded as
// they are read and their samples go to the sound queue. A wait slice first keeps half a second
// of sound buffered, then decodes video up to the clock and shows only the newest due frame.
#include "platform/media/media.h"

#include "platform/media/media_av.h"
#include "platform/media/media_local.h"
#include "platform/os/os.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int kIoBufferSize = 32768;
constexpr int kMaxVideoSide = 8192;
// Applies on top of the side limit: 8192x2048 just fits, while 8192x4096 is refused although both
// sides are allowed.
constexpr std::int64_t kMaxVideoPixels = 4096 * 4096;
constexpr std::size_t kMaxQueuedPackets = 4096;  // read-ahead for the sound stops here
constexpr double kSoundAhead = 0.5;               // seconds of sound kept buffered
constexpr double kSoundGrace = 2.0;               // a device that does not drain is given up after this
constexpr int kMaxDecodeErrors = 64;              // consecutive failures that end a stream

}  // namespace

// State of one movie. The graph owns its FFmpeg objects, the queued packets and the pixels, and
// freeInternals gives them back. The reader and the window are only borrowed: they are never
// deleted here and must stay valid while the graph uses them.
struct MediaGraph {
    MediaReader* reader = nullptr;
    // Kept in step with the reader by ioRead and ioSeek, because relative seeks are worked out
    // from it.
    std::int64_t readerPos = 0;
    std::int64_t readerSize = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr;
    bool demuxDone = false;

    int videoIndex = -1;
    AVCodecContext* video = nullptr;
    double videoTimeBase = 0.0;
    std::int64_t videoStart = 0;
    double frameDuration = 0.04;
    std::deque<AVPacket*> videoPackets;
    bool videoFlushed = false;
    bool videoDone = false;
    int videoErrors = 0;
    AVFrame* pending = nullptr;  // decoded, not yet due
    bool hasPending = false;
    double pendingTime = 0.0;
    // Time of the last decoded frame, negative until there is one; frameTime uses it for frames
    // without a timestamp.
    double lastTime = -1.0;
    // Latest end of a decoded frame in seconds; complete does not end the movie before it.
    double videoEnd = 0.0;
    AVFrame* shown = nullptr;
    SwsContext* scaler = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
    std::unique_ptr<std::uint8_t[]> pixels;  // the frame shown, as B, G, R, A

    int audioIndex = -1;
    AVCodecContext* audio = nullptr;
    SwrContext* resampler = nullptr;
    AVFrame* audioFrame = nullptr;
    int audioChannels = 0;
    std::vector<std::int16_t> samples;
    MediaAudioOut sound;

    MediaVideoWindow* window = nullptr;
    bool built = false;
    bool running = false;
    // osCounter value at mediaGraphRun, the zero point of the movie's clock.
    std::int64_t runStart = 0;
    char note[256] = {};
};

namespace {

void setNote(MediaGraph& g, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(g.note, sizeof g.note, fmt, args);
    va_end(args);
}

const char* avError(int code, char* buffer, std::size_t size) {
    if (av_strerror(code, buffer, size) != 0) std::snprintf(buffer, size, "error %d", code);
    return buffer;
}

// Read callback for libavformat. It may return fewer bytes than asked for, but the end must be
// reported as AVERROR_EOF, so the reader's 0 is translated.
int ioRead(void* opaque, std::uint8_t* buffer, int size) {
    auto* g = static_cast<MediaGraph*>(opaque);
    int n = g->reader->read(buffer, size);
    if (n < 0) return AVERROR(EIO);
    if (n == 0) return AVERROR_EOF;
    g->readerPos += n;
    return n;
}

// Seek callback for libavformat. The target is made absolute first: with a size of 1000, SEEK_END
// and -128 give 872. Anything outside 0 to the size is refused, and so is an unknown whence, which
// leaves the target at -1.
std::int64_t ioSeek(void* opaque, std::int64_t offset, int whence) {
    auto* g = static_cast<MediaGraph*>(opaque);
    // A question about the size, which must not move the reader.
    if (whence & AVSEEK_SIZE) return g->readerSize;
    whence &= ~AVSEEK_FORCE;
    std::int64_t target = -1;
    if (whence == SEEK_SET) target = offset;
    if (whence == SEEK_CUR) target = g->readerPos + offset;
    if (whence == SEEK_END) target = g->readerSize + offset;
    if (target < 0 || target > g->readerSize) return AVERROR(EINVAL);
    if (g->reader->seek(target) < 0) return AVERROR(EIO);
    g->readerPos = target;
    return target;
}

// Returns the graph to its state before mediaGraphRender, so that a failed build can be tried
// again. It works on a half-built graph too, since the FFmpeg free functions accept null and reset
// the pointers they are given. The note, the reader and the window are left alone.
void freeInternals(MediaGraph& g) {
    g.sound.close();
    for (AVPacket* p : g.videoPackets) av_packet_free(&p);
    g.videoPackets.clear();
    av_packet_free(&g.packet);
    av_frame_free(&g.pending);
    av_frame_free(&g.shown);
    av_frame_free(&g.audioFrame);
    avcodec_free_context(&g.video);
    avcodec_free_context(&g.audio);
    swr_free(&g.resampler);
    sws_freeContext(g.scaler);
    // sws_freeContext takes the pointer by value, so it has to be cleared by hand.
    g.scaler = nullptr;
    // The demuxer goes before the I/O context it reads through. Because of AVFMT_FLAG_CUSTOM_IO it
    // leaves that context to us.
    avformat_close_input(&g.format);
    if (g.io) {
        // libavformat may have replaced the buffer we gave it, so the one to free is the one the
        // context holds now.
        av_freep(&g.io->buffer);
        avio_context_free(&g.io);
    }
    g.pixels.reset();
    g.samples.clear();
    g.videoIndex = g.audioIndex = -1;
    g.width = g.height = g.pitch = 0;
    g.frameDuration = 0.04;
    g.demuxDone = g.videoFlushed = g.videoDone = g.hasPending = false;
    g.videoErrors = 0;
    g.pendingTime = g.videoEnd = 0.0;
    g.lastTime = -1.0;
    g.audioChannels = 0;
    g.built = g.running = false;
}

// Returns an opened decoder owned by the caller, or null with the reason in why.
AVCodecContext* openDecoder(AVStream* stream, char* why, std::size_t whySize) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        std::snprintf(why, whySize, "no decoder for %s", avcodec_get_name(stream->codecpar->codec_id));
        return nullptr;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) {
        std::snprintf(why, whySize, "no memory");
        return nullptr;
    }
    char err[64];
    int r = avcodec_parameters_to_context(ctx, stream->codecpar);
    if (r >= 0) {
        // Set before opening, so that the decoder knows the unit of the packet timestamps.
        ctx->pkt_timebase = stream->time_base;
        r = avcodec_open2(ctx, codec, nullptr);
    }
    if (r < 0) {
        std::snprintf(why, whySize, "the %s decoder refuses the stream (%s)", codec->name,
                      avError(r, err, sizeof err));
        // This also sets ctx to null, which makes the return below report the failure.
        avcodec_free_context(&ctx);
    }
    return ctx;
}

// --- Sound -----------------------------------------------------------------------------------------

void deliverAudioFrame(MediaGraph& g, const AVFrame* frame) {
    if (frame->format != g.audio->sample_fmt || frame->sample_rate != g.audio->sample_rate ||
        frame->ch_layout.nb_channels != g.audio->ch_layout.nb_channels || frame->nb_samples <= 0)
        return;  // a change of format in mid-stream: those samples are not played
    // An upper bound in samples per channel, counting what the resampler still holds. For a bound
    // of 1024 in stereo the buffer gets 2048 values.
    int room = swr_get_out_samples(g.resampler, frame->nb_samples);
    if (room <= 0) return;
    g.samples.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(g.audioChannels));
    std::uint8_t* out = reinterpret_cast<std::uint8_t*>(g.samples.data());
    int got = swr_convert(g.resampler, &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                          frame->nb_samples);
    // The resampler may produce less than the bound; got is counted per channel, which is the unit
    // push expects.
    if (got > 0) g.sound.push(g.samples.data(), got);
}

// Takes out the frames the decoder has ready, so that it can accept the next packet. The error
// count starts afresh on each call and keeps a decoder that goes on failing from looping here
// forever.
void drainAudioDecoder(MediaGraph& g) {
    for (int errors = 0; errors < kMaxDecodeErrors;) {
        int r = avcodec_receive_frame(g.audio, g.audioFrame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        if (r < 0) {
            ++errors;
            continue;
        }
        deliverAudioFrame(g, g.audioFrame);
        av_frame_unref(g.audioFrame);
    }
}

// Called once, by readPacket, when the file has no more packets. The order matters: first the
// frames held back in the decoder, then the samples held back in the resampler, and only then the
// end mark, since drained relies on nothing being pushed after it.
void finishAudio(MediaGraph& g) {
    if (!g.sound.isOpen()) return;
    // A null packet puts the decoder into draining mode.
    avcodec_send_packet(g.audio, nullptr);
    drainAudioDecoder(g);
    int room = swr_get_out_samples(g.resampler, 0);
    if (room > 0) {
        g.samples.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(g.audioChannels));
        std::uint8_t* out = reinterpret_cast<std::uint8_t*>(g.samples.data());
        int got = swr_convert(g.resampler, &out, room, nullptr, 0);
        if (got > 0) g.sound.push(g.samples.data(), got);
    }
    g.sound.endOfStream();
}

// On false some parts may already be open, and the caller must run closeAudio. A movie without an
// audio stream leaves no note; a sound that cannot be opened usually does.
bool openAudio(MediaGraph& g) {
    // Passing the video stream prefers sound from the same program as the picture.
    g.audioIndex = av_find_best_stream(g.format, AVMEDIA_TYPE_AUDIO, -1, g.videoIndex, nullptr, 0);
    if (g.audioIndex < 0) {
        g.audioIndex = -1;
        return false;
    }
    char why[256];
    g.audio = openDecoder(g.format->streams[g.audioIndex], why, sizeof why);
    if (!g.audio) {
        setNote(g, "sound not played: %s", why);
        return false;
    }
    AVChannelLayout in{};
    // A stream may give only a channel count, or not even that. The resampler needs a real layout,
    // so the usual one for the count is taken, and mono when the count is 0.
    if (g.audio->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || g.audio->ch_layout.nb_channels <= 0) {
        av_channel_layout_default(&in, std::max(1, g.audio->ch_layout.nb_channels));
    } else {
        av_channel_layout_copy(&in, &g.audio->ch_layout);
    }
    // Mono stays mono and everything else is mixed to stereo: 6 channels become 2. The sample rate
    // is unchanged, so only the format and the channels are converted.
    g.audioChannels = in.nb_channels == 1 ? 1 : 2;
    AVChannelLayout out{};
    av_channel_layout_default(&out, g.audioChannels);
    int r = swr_alloc_set_opts2(&g.resampler, &out, AV_SAMPLE_FMT_S16, g.audio->sample_rate, &in,
                                g.audio->sample_fmt, g.audio->sample_rate, 0, nullptr);
    if (r >= 0) r = swr_init(g.resampler);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (r < 0) {
        setNote(g, "sound not played: its sample format cannot be converted");
        return false;
    }
    g.audioFrame = av_frame_alloc();
    if (!g.audioFrame) return false;
    if (!g.sound.open(g.audio->sample_rate, g.audioChannels, why, sizeof why)) {
        setNote(g, "sound not played: %s", why);
        return false;
    }
    return true;
}

// Drops the sound and lets the movie go on silently. With the index at -1 and the output closed,
// readPacket passes over the audio packets.
void closeAudio(MediaGraph& g) {
    g.sound.close();
    avcodec_free_context(&g.audio);
    swr_free(&g.resampler);
    av_frame_free(&g.audioFrame);
    g.audioIndex = -1;
}

// --- Demuxing and video ----------------------------------------------------------------------------

void readPacket(MediaGraph& g) {
    if (g.demuxDone) return;
    if (av_read_frame(g.format, g.packet) < 0) {
        g.demuxDone = true;
        finishAudio(g);
        return;
    }
    if (g.packet->stream_index == g.videoIndex) {
        AVPacket* kept = av_packet_alloc();
        if (kept) {
            // Moves the data without copying it and leaves g.packet blank, so the common unref
            // below has nothing to release. The queue owns the kept packet from here on.
            av_packet_move_ref(kept, g.packet);
            g.videoPackets.push_back(kept);
        }
    } else if (g.packet->stream_index == g.audioIndex && g.sound.isOpen()) {
        if (avcodec_send_packet(g.audio, g.packet) >= 0) drainAudioDecoder(g);
    }
    av_packet_unref(g.packet);
}

// Seconds from the start of the stream, never negative. With a time base of 1/90000 and a start of
// 3000, timestamp 93000 gives 1.0. A frame without a timestamp follows the last one: after 1.00 at
// 0.04 per frame comes 1.04.
double frameTime(MediaGraph& g, const AVFrame* frame) {
    std::int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return g.lastTime < 0 ? 0.0 : g.lastTime + g.frameDuration;
    double t = (static_cast<double>(ts) - static_cast<double>(g.videoStart)) * g.videoTimeBase;
    return t > 0.0 ? t : 0.0;
}

// Makes the next decoded frame pending; false when the video is over.
bool nextVideoFrame(MediaGraph& g) {
    while (!g.hasPending && !g.videoDone) {
        int r = avcodec_receive_frame(g.video, g.pending);
        if (r == 0) {
            if (g.pending->width <= 0 || g.pending->height <= 0 || g.pending->format < 0) {
                av_frame_unref(g.pending);
                continue;
            }
            g.videoErrors = 0;
            g.pendingTime = frameTime(g, g.pending);
            g.lastTime = g.pendingTime;
            g.videoEnd = std::max(g.videoEnd, g.pendingTime + g.frameDuration);
            g.hasPending = true;
        } else if (r == AVERROR(EAGAIN)) {
            // The decoder wants input. A queued packet comes first; otherwise one more is read
            // from the file, which may turn out to be sound, so the loop tries again. Once the
            // file has ended the decoder is flushed a single time to get its delayed frames.
            if (!g.videoPackets.empty()) {
                AVPacket* p = g.videoPackets.front();
                g.videoPackets.pop_front();
                avcodec_send_packet(g.video, p);  // a damaged packet is skipped
                av_packet_free(&p);
            } else if (!g.demuxDone) {
                readPacket(g);
            } else if (!g.videoFlushed) {
                avcodec_send_packet(g.video, nullptr);
                g.videoFlushed = true;
            } else {
                g.videoDone = true;
            }
        } else if (r == AVERROR_EOF || ++g.videoErrors > kMaxDecodeErrors) {
            g.videoDone = true;
        }
    }
    return g.hasPending;
}

void presentShown(MediaGraph& g) {
    const AVFrame* f = g.shown;
    // Reuses the scaler while the source stays the same and replaces it when a frame changes size
    // or format. The target keeps the size found at opening, so pixels always has room for it.
    g.scaler = sws_getCachedContext(g.scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), g.width,
                                    g.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!g.scaler) return;
    std::uint8_t* dst[4] = {g.pixels.get(), nullptr, nullptr, nullptr};
    int dstPitch[4] = {g.pitch, 0, 0, 0};
    if (sws_scale(g.scaler, f->data, f->linesize, 0, f->height, dst, dstPitch) <= 0) return;
    if (g.window) g.window->present(MediaFrame{g.pixels.get(), g.width, g.height, g.pitch});
}

double elapsedSeconds(const MediaGraph& g) {
    return static_cast<double>(osCounter() - g.runStart) / static_cast<double>(osCounterFrequency());
}

// One step of playback at clock time now. The sound is filled before the video is decoded, and the
// video packets met on the way wait in the queue.
void serve(MediaGraph& g, double now) {
    if (g.sound.isOpen()) {
        g.sound.service();
        while (!g.demuxDone && g.videoPackets.size() < kMaxQueuedPackets && g.sound.bufferedSeconds() < kSoundAhead)
            readPacket(g);
        g.sound.service();
    }
    bool due = false;
    // Late frames are decoded but not drawn. With frames at 0.00, 0.04, 0.08 and 0.12 and a clock
    // at 0.09, the first three pass through shown, only 0.08 is presented, and 0.12 stays pending.
    while (nextVideoFrame(g) && g.pendingTime <= now) {
        // av_frame_move_ref overwrites its target without releasing it, so the old picture would
        // leak without this.
        av_frame_unref(g.shown);
        av_frame_move_ref(g.shown, g.pending);
        g.hasPending = false;
        due = true;
    }
    if (due) presentShown(g);
}

bool complete(MediaGraph& g, double now) {
    if (!g.videoDone || g.hasPending || now < g.videoEnd) return false;
    if (!g.sound.isOpen()) return true;
    if (!g.demuxDone) return false;
    // A device that stops playing must not hold the movie forever: after 10 seconds of pushed
    // sound the wait ends once the clock passes 12.
    return g.sound.drained() || now > g.sound.pushedSeconds() + kSoundGrace;
}

}  // namespace

MediaGraph* mediaGraphCreate() {
    // Without the entry points the FFmpeg calls would go through null pointers, so no graph exists
    // unless the load succeeded.
    if (!mediaAvLoad()) return nullptr;
    return new (std::nothrow) MediaGraph;
}

void mediaGraphRelease(MediaGraph* graph) {
    if (!graph) return;
    freeInternals(*graph);
    delete graph;
}

// Opens the movie and decodes its first frame without showing it. Returns 0 on success, -2 when
// the graph already holds a movie and -1 on failure, with the reason in the note. Sound that
// cannot be opened is no failure; its note remains.
int mediaGraphRender(MediaGraph* graph, MediaReader* reader, const char* name) {
    if (!graph || !reader) return -1;
    MediaGraph& g = *graph;
    if (g.built) return -2;
    g.note[0] = '\0';
    g.reader = reader;
    g.readerPos = 0;
    g.readerSize = reader->size();
    if (g.readerSize <= 0 || reader->seek(0) < 0) {
        setNote(g, "the file is empty or cannot be read");
        return -1;
    }
    char err[64];
    // Allocated with av_malloc because libavformat may free or replace the buffer with its own
    // allocator.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer) g.io = avio_alloc_context(buffer, kIoBufferSize, 0, &g, ioRead, nullptr, ioSeek);
    if (!g.io) {
        av_free(buffer);
        setNote(g, "no memory");
        return -1;
    }
    g.format = avformat_alloc_context();
    if (!g.format) {
        freeInternals(g);
        setNote(g, "no memory");
        return -1;
    }
    g.format->pb = g.io;
    g.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure this frees the format context and sets it to null, so freeInternals does not
    // close it twice.
    int r = avformat_open_input(&g.format, name ? name : "", nullptr, nullptr);
    if (r < 0) {
        freeInternals(g);
        setNote(g, "not a movie the media library knows (%s)", avError(r, err, sizeof err));
        return -1;
    }
    r = avformat_find_stream_info(g.format, nullptr);
    if (r < 0) {
        freeInternals(g);
        setNote(g, "the streams cannot be read (%s)", avError(r, err, sizeof err));
        return -1;
    }
    g.videoIndex = av_find_best_stream(g.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (g.videoIndex < 0) {
        freeInternals(g);
        setNote(g, "no video stream");
        return -1;
    }
    AVStream* stream = g.format->streams[g.videoIndex];
    char why[256];
    g.video = openDecoder(stream, why, sizeof why);
    if (!g.video) {
        freeInternals(g);
        setNote(g, "%s", why);
        return -1;
    }
    g.width = g.video->width;
    g.height = g.video->height;
    if (g.width <= 0 || g.height <= 0 || g.width > kMaxVideoSide || g.height > kMaxVideoSide ||
        static_cast<std::int64_t>(g.width) * g.height > kMaxVideoPixels) {
        // The note is written before the cleanup here, because freeInternals sets the width and
        // height to zero.
        setNote(g, "the video has no usable frame size (%dx%d)", g.width, g.height);
        freeInternals(g);
        return -1;
    }
    // Rows are padded to a multiple of 64 bytes: a width of 650 needs 2600 and gets 2624.
    g.pitch = FFALIGN(g.width * 4, 64);
    // Room to spare at the end: the scaler's vector code may write whole blocks.
    g.pixels.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(g.pitch) * static_cast<std::size_t>(g.height) + 64]);
    g.videoTimeBase = av_q2d(stream->time_base);
    g.videoStart = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    AVRational rate = av_guess_frame_rate(g.format, stream, nullptr);
    // The inverse of the rate is the frame length: 25/1 gives 0.04 seconds. Without a known rate
    // the default stays.
    if (rate.num > 0 && rate.den > 0) g.frameDuration = std::clamp(av_q2d(av_inv_q(rate)), 0.001, 10.0);
    g.packet = av_packet_alloc();
    g.pending = av_frame_alloc();
    g.shown = av_frame_alloc();
    if (!g.packet || !g.pending || !g.shown || !g.pixels) {
        freeInternals(g);
        setNote(g, "no memory");
        return -1;
    }
    if (!openAudio(g)) closeAudio(g);
    // A stream that yields no picture is not shown at all.
    if (!nextVideoFrame(g)) {
        freeInternals(g);
        setNote(g, "no frame of the video can be decoded");
        return -1;
    }
    g.built = true;
    return 0;
}

void mediaGraphVideoSize(const MediaGraph* graph, int* width, int* height) {
    if (width) *width = graph && graph->built ? graph->width : 0;
    if (height) *height = graph && graph->built ? graph->height : 0;
}

bool mediaGraphPlaysAudio(const MediaGraph* graph) { return graph && graph->built && graph->sound.isOpen(); }

void mediaGraphSetVideoWindow(MediaGraph* graph, MediaVideoWindow* window) {
    if (graph) graph->window = window;
}

int mediaGraphRun(MediaGraph* graph) {
    if (!graph || !graph->built) return -1;
    // A second call while running changes nothing, so the clock is not set back.
    if (graph->running) return 0;
    graph->running = true;
    graph->runStart = osCounter();
    graph->sound.play();
    return 0;
}

// Plays for up to ms milliseconds and returns early when the user closes the window or the movie
// completes. Playback advances only inside this call, so it has to be repeated. With ms at 0 or
// below it still does one step.
int mediaGraphWaitForCompletion(MediaGraph* graph, int ms) {
    if (!graph || !graph->running) return kMediaEventNone;
    MediaGraph& g = *graph;
    const double deadline = elapsedSeconds(g) + std::max(ms, 0) / 1000.0;
    for (;;) {
        if (g.window && g.window->userClosed()) return kMediaEventUserAbort;
        double now = elapsedSeconds(g);
        serve(g, now);
        if (complete(g, now)) return kMediaEventComplete;
        now = elapsedSeconds(g);
        double left = deadline - now;
        if (left <= 0.0) return kMediaEventNone;
        // Sleep until the next frame is due, but no longer than the time left. With sound open the
        // limit is 5 ms, so that its queue is served in time.
        double next = g.hasPending ? g.pendingTime - now : left;
        if (g.sound.isOpen()) next = std::min(next, 0.005);
        if (!g.hasPending && g.videoDone && !g.sound.isOpen()) next = std::min(next, g.videoEnd - now);
        // Rounded to whole milliseconds: a frame due in 0.0123 seconds gives 12. The lower limits
        // keep a frame that is already due from causing a negative or zero sleep.
        int sleep = static_cast<int>(std::min(left, std::max(next, 0.001)) * 1000.0 + 0.5);
        osSleepMs(std::max(sleep, 1));
    }
}

// Halts playback but keeps the movie loaded, so mediaGraphRender still answers -2 afterwards.
void mediaGraphStop(MediaGraph* graph) {
    if (!graph) return;
    graph->running = false;
    graph->sound.stop();
}

const char* mediaGraphNote(const MediaGraph* graph) { return graph ? graph->note : ""; }
