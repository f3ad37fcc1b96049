/*
 * Splits interleaved samples into one plane per channel, feeds them to the encoder a frame at a
 * time and appends each packet's bytes to the caller's vector. drain runs after every send and
 * once more after the final flush. Bytes already in out stay there, and a failure midway leaves
 * the packets appended so far.
 */
#include "tools/mp3_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace {

// True means the encoder wants more input or is finished; false is a real error.
bool drain(AVCodecContext* c, AVPacket* packet, std::vector<std::uint8_t>* out) {
    for (;;) {
        int r = avcodec_receive_packet(c, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        out->insert(out->end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
}

}  // namespace

bool mp3Encode(const std::vector<std::int16_t>& samples, int channels, int rate, int bitrate,
               std::vector<std::uint8_t>* out, std::string* error) {
    auto fail = [error](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (!out || channels < 1 || channels > 2) return fail("bad arguments");
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP3);
    if (!codec) return fail("no MP3 encoder in libavcodec");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = false;
    // A loop that runs once: break jumps to the shared cleanup, whose free calls accept null.
    do {
        if (!c || !frame || !packet) {
            fail("out of memory");
            break;
        }
        c->sample_fmt = AV_SAMPLE_FMT_S16P;
        c->sample_rate = rate;
        c->bit_rate = bitrate;
        av_channel_layout_default(&c->ch_layout, channels);
        if (avcodec_open2(c, codec, nullptr) < 0) {
            fail("the encoder refuses the format");
            break;
        }
        frame->format = c->sample_fmt;
        frame->sample_rate = rate;
        // The encoder sets frame_size when it opens, so the buffer cannot be sized earlier.
        frame->nb_samples = c->frame_size;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(frame, 0) < 0) {
            fail("out of memory");
            break;
        }
        // Counts samples per channel; an incomplete last group is left out, so 7 stereo values
        // make 3.
        std::size_t frames = samples.size() / static_cast<std::size_t>(channels), at = 0;
        bool failed = false;
        while (at < frames && !failed) {
            // The encoder may keep a reference to the buffer just sent; this gives a private copy
            // in that case, before the planes are overwritten.
            if (av_frame_make_writable(frame) < 0) {
                failed = true;
                break;
            }
            // Only the last frame can be short: 3000 samples at a frame size of 1152 go out as
            // 1152, 1152 and 696.
            int n = static_cast<int>(frames - at < static_cast<std::size_t>(c->frame_size) ? frames - at : c->frame_size);
            frame->nb_samples = n;
            for (int ch = 0; ch < channels; ++ch) {
                auto* plane = reinterpret_cast<std::int16_t*>(frame->data[ch]);
                for (int i = 0; i < n; ++i) plane[i] = samples[(at + static_cast<std::size_t>(i)) * channels + ch];
            }
            at += static_cast<std::size_t>(n);
            failed = avcodec_send_frame(c, frame) < 0 || !drain(c, packet, out);
        }
        // The null frame flushes delayed packets, without which the end of the sound would be
        // lost.
        if (failed || avcodec_send_frame(c, nullptr) < 0 || !drain(c, packet, out)) {
            fail("encoding failed");
            break;
        }
        ok = true;
    } while (false);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return ok;
}
