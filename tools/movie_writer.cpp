/*
 * Checks the parameters, opens a video and perhaps a sound encoder, then alternates tone chunks
 * with two-colour pictures until both tracks are written. One Writer holds the FFmpeg objects and
 * is shared by the steps, so an early return frees whatever exists by then. The order is fixed:
 * encoders and their streams, then the file and header, then frames, then a flush of each encoder,
 * then the trailer. Failures travel up as false with the reason in error. The picture filler takes
 * its colours from testMovieColour, the same function tests compare against.
 */
#include "tools/movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>

namespace {

struct Writer {
    AVFormatContext* out = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;

    // Runs on every exit from writeTestMovie, and the free calls accept members that are still
    // null. The file is closed before its context goes, because avformat_free_context does not
    // close pb. The streams belong to out and need no release of their own.
    ~Writer() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (out) {
            if (out->pb) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }
};

// Returns false always, so that callers can report and leave in one statement.
bool fail(std::string& error, const char* what, int code) {
    char text[128] = {};
    av_strerror(code, text, sizeof text);
    error = std::string(what) + ": " + text;
    return false;
}

// Sends one frame (null: flush) and writes every packet that comes out.
bool encode(Writer& w, AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& error) {
    // The encoder's output is drained after each send, so a send does not meet a full queue and
    // EAGAIN needs no retry here.
    int r = avcodec_send_frame(codec, frame);
    if (r < 0) return fail(error, "encoder refused a frame", r);
    for (;;) {
        r = avcodec_receive_packet(codec, w.packet);
        // EAGAIN means the encoder wants another frame; EOF ends the drain after a flush. Both are
        // normal ends.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return fail(error, "encoding failed", r);
        // Packets carry encoder ticks, but the muxer may choose another stream time base when the
        // header is written, so the conversion reads the stream's value at this point.
        av_packet_rescale_ts(w.packet, codec->time_base, stream->time_base);
        w.packet->stream_index = stream->index;
        // This call takes over the packet's reference and leaves it blank, so the loop can reuse
        // it without an unref.
        r = av_interleaved_write_frame(w.out, w.packet);
        if (r < 0) return fail(error, "writing a packet failed", r);
    }
}

// Returns an open encoder that the caller owns, or null with error set. The stream is owned by
// w.out, even on failure.
AVCodecContext* openEncoder(Writer& w, AVCodecID id, AVStream*& stream, const TestMovie& m, bool isVideo,
                            std::string& error) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) {
        error = std::string("no encoder for ") + avcodec_get_name(id);
        return nullptr;
    }
    stream = avformat_new_stream(w.out, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!stream || !c) {
        error = "no memory";
        avcodec_free_context(&c);
        return nullptr;
    }
    if (isVideo) {
        c->width = m.width;
        c->height = m.height;
        c->time_base = AVRational{1, m.fps};
        c->framerate = AVRational{m.fps, 1};
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->gop_size = 12;
        // Without B-frames packets leave in display order.
        c->max_b_frames = 0;
        // A fixed quantiser instead of a bit rate target keeps the flat colours close to what was
        // asked for.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 2;
    } else {
        c->sample_fmt = AV_SAMPLE_FMT_S16;
        c->sample_rate = m.audioRate;
        av_channel_layout_default(&c->ch_layout, m.audioChannels);
        c->time_base = AVRational{1, m.audioRate};
    }
    // Must be set before the encoder opens, since it decides whether codec headers go into
    // extradata or into the packets.
    if (w.out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(c, codec, nullptr);
    // Copied after opening, when the encoder has filled in its extradata and final settings.
    if (r >= 0) r = avcodec_parameters_from_context(stream->codecpar, c);
    if (r < 0) {
        fail(error, "the encoder does not open", r);
        avcodec_free_context(&c);
        return nullptr;
    }
    stream->time_base = c->time_base;
    return c;
}

std::uint8_t clampByte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

void fillPicture(AVFrame* f, const TestMovie& m, int index) {
    for (int half = 0; half < 2; ++half) {
        std::array<std::uint8_t, 3> c = testMovieColour(m, index, half == 1);
        double r = c[0], g = c[1], b = c[2];
        // BT.601, limited range: what the decoder's converter assumes for this stream.
        std::uint8_t y = clampByte(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0);
        // Pure red (255, 0, 0) gives y = 81, u = 90 and v = 240.
        std::uint8_t u = clampByte(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0);
        std::uint8_t v = clampByte(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0);
        int y0 = half == 0 ? 0 : m.height / 2, y1 = half == 0 ? m.height / 2 : m.height;
        for (int row = y0; row < y1; ++row) std::fill_n(f->data[0] + row * f->linesize[0], m.width, y);
        // Chroma has half the rows. At height 48 the top half fills luma rows 0 to 23 and chroma
        // rows 0 to 11. At height 6 the chroma row across the middle, row 1, takes the bottom
        // colour.
        for (int row = y0 / 2; row < y1 / 2; ++row) {
            std::fill_n(f->data[1] + row * f->linesize[1], m.width / 2, u);
            std::fill_n(f->data[2] + row * f->linesize[2], m.width / 2, v);
        }
    }
}

}  // namespace

std::array<std::uint8_t, 3> testMovieColour(const TestMovie& movie, int frame, bool bottom) {
    // An empty colour list gives mid grey; otherwise the list repeats, so with three colours frame
    // 4 shows entry 1.
    std::array<std::uint8_t, 3> c = movie.colours.empty() ? std::array<std::uint8_t, 3>{128, 128, 128}
                                                          : movie.colours[static_cast<std::size_t>(frame) %
                                                                          movie.colours.size()];
    if (bottom)
        for (std::uint8_t& v : c) v = static_cast<std::uint8_t>(255 - v);
    return c;
}

bool writeTestMovie(const std::string& path, const TestMovie& m, std::string& error) {
    // 4:2:0 stores one chroma sample for 2 x 2 pixels, hence the even sizes; fps is a divisor
    // below.
    if (m.width < 2 || m.height < 2 || m.width % 2 || m.height % 2 || m.frames < 1 || m.fps < 1) {
        error = "bad movie parameters";
        return false;
    }
    Writer w;
    // The path is only recorded here; the file is not created until avio_open, after the encoders
    // have opened.
    int r = avformat_alloc_output_context2(&w.out, nullptr, "avi", path.c_str());
    if (r < 0 || !w.out) return fail(error, "no AVI muxer", r);
    w.video = openEncoder(w, AV_CODEC_ID_MPEG4, w.videoStream, m, true, error);
    if (!w.video) return false;
    if (m.audioRate > 0) {
        w.audio = openEncoder(w, AV_CODEC_ID_PCM_S16LE, w.audioStream, m, false, error);
        if (!w.audio) return false;
    }
    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();
    if (!w.frame || !w.packet) {
        error = "no memory";
        return false;
    }
    r = avio_open(&w.out->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return fail(error, "cannot create the file", r);
    r = avformat_write_header(w.out, nullptr);
    if (r < 0) return fail(error, "cannot write the header", r);

    const double videoSeconds = static_cast<double>(m.frames) / m.fps;
    const double audioSeconds = m.audioSeconds >= 0.0 ? m.audioSeconds : videoSeconds;
    // Without a sound track the total is 0, so the audio loop below never runs and the null
    // w.audio is not touched.
    const std::int64_t audioTotal = m.audioRate > 0 ? static_cast<std::int64_t>(std::llround(audioSeconds * m.audioRate)) : 0;
    constexpr int kAudioChunk = 1024;
    std::int64_t audioDone = 0;

    // The pass at i == frames adds no picture: it writes the sound left after the last frame's
    // start, including any that outlasts the video.
    for (int i = 0; i <= m.frames; ++i) {
        // Sound up to the time of this frame first, so that the file is interleaved.
        const std::int64_t audioUntil =
            i == m.frames ? audioTotal : std::min<std::int64_t>(audioTotal, std::llround(static_cast<double>(i) / m.fps * m.audioRate));
        while (audioDone < audioUntil) {
            // At 25 fps and 44100 Hz the sound due before frame 1 is 1764 samples, sent as chunks
            // of 1024 and 740.
            int n = static_cast<int>(std::min<std::int64_t>(kAudioChunk, audioUntil - audioDone));
            // The encoder may still hold the previous buffer, so each round drops this reference
            // and allocates anew. The unref also resets the fields, which is why they are set
            // again.
            av_frame_unref(w.frame);
            w.frame->format = AV_SAMPLE_FMT_S16;
            w.frame->sample_rate = m.audioRate;
            w.frame->nb_samples = n;
            av_channel_layout_copy(&w.frame->ch_layout, &w.audio->ch_layout);
            if ((r = av_frame_get_buffer(w.frame, 0)) < 0) return fail(error, "no memory", r);
            auto* s = reinterpret_cast<std::int16_t*>(w.frame->data[0]);
            for (int k = 0; k < n; ++k) {
                // Time comes from the absolute sample number, so the sine runs on without a jump
                // between chunks.
                double t = static_cast<double>(audioDone + k) / m.audioRate;
                auto v = static_cast<std::int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * t)));
                for (int ch = 0; ch < m.audioChannels; ++ch) s[k * m.audioChannels + ch] = v;
            }
            // Counted in samples, matching the audio encoder's time base of 1/audioRate; the video
            // pts counts frames in 1/fps.
            w.frame->pts = audioDone;
            if (!encode(w, w.audio, w.audioStream, w.frame, error)) return false;
            audioDone += n;
        }
        if (i == m.frames) break;
        av_frame_unref(w.frame);
        w.frame->format = AV_PIX_FMT_YUV420P;
        w.frame->width = m.width;
        w.frame->height = m.height;
        if ((r = av_frame_get_buffer(w.frame, 0)) < 0) return fail(error, "no memory", r);
        fillPicture(w.frame, m, i);
        w.frame->pts = i;
        if (!encode(w, w.video, w.videoStream, w.frame, error)) return false;
    }
    // A null frame makes the encoder release what it still holds; those packets must reach the
    // muxer before the trailer.
    if (!encode(w, w.video, w.videoStream, nullptr, error)) return false;
    if (w.audio && !encode(w, w.audio, w.audioStream, nullptr, error)) return false;
    r = av_write_trailer(w.out);
    if (r < 0) return fail(error, "cannot finish the file", r);
    return true;
}
