// Inside platform/media only: FFmpeg, loaded rather than linked.
//
// The libraries are opened when the first graph is made, under the sonames of the headers we
// were built with, so that a machine without them still starts the game and only skips its
// movies. The code calls FFmpeg by its own names; after this header those names stand for the
// entry points found in the loaded libraries.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#define MEDIA_AV_UTIL(X)                                                                                     \
    X(av_channel_layout_copy) X(av_channel_layout_default) X(av_channel_layout_uninit) X(av_frame_alloc)    \
    X(av_frame_free) X(av_frame_move_ref) X(av_frame_unref) X(av_free) X(av_freep) X(av_log_set_level)      \
    X(av_malloc) X(av_strerror)
#define MEDIA_AV_CODEC(X)                                                                                    \
    X(av_packet_alloc) X(av_packet_free) X(av_packet_move_ref) X(av_packet_unref) X(avcodec_alloc_context3) \
    X(avcodec_find_decoder) X(avcodec_free_context) X(avcodec_get_name) X(avcodec_open2)                    \
    X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_send_packet)
#define MEDIA_AV_FORMAT(X)                                                                                   \
    X(av_find_best_stream) X(av_guess_frame_rate) X(av_read_frame) X(avformat_alloc_context)                \
    X(avformat_close_input) X(avformat_find_stream_info) X(avformat_open_input) X(avio_alloc_context)       \
    X(avio_context_free)
#define MEDIA_AV_RESAMPLE(X) X(swr_alloc_set_opts2) X(swr_convert) X(swr_free) X(swr_get_out_samples) X(swr_init)
#define MEDIA_AV_SCALE(X) X(sws_freeContext) X(sws_getCachedContext) X(sws_scale)

struct MediaAvApi {
#define MEDIA_AV_FIELD(name) decltype(&::name) name = nullptr;
    MEDIA_AV_UTIL(MEDIA_AV_FIELD)
    MEDIA_AV_CODEC(MEDIA_AV_FIELD)
    MEDIA_AV_FORMAT(MEDIA_AV_FIELD)
    MEDIA_AV_RESAMPLE(MEDIA_AV_FIELD)
    MEDIA_AV_SCALE(MEDIA_AV_FIELD)
#undef MEDIA_AV_FIELD
};

extern MediaAvApi g_mediaAv;

// Loads the libraries on the first call; true when every entry point was found. The outcome of the
// first call stands for the program's life.
bool mediaAvLoad();

#ifndef MEDIA_AV_LOADER
#define av_channel_layout_copy g_mediaAv.av_channel_layout_copy
#define av_channel_layout_default g_mediaAv.av_channel_layout_default
#define av_channel_layout_uninit g_mediaAv.av_channel_layout_uninit
#define av_frame_alloc g_mediaAv.av_frame_alloc
#define av_frame_free g_mediaAv.av_frame_free
#define av_frame_move_ref g_mediaAv.av_frame_move_ref
#define av_frame_unref g_mediaAv.av_frame_unref
#define av_free g_mediaAv.av_free
#define av_freep g_mediaAv.av_freep
#define av_log_set_level g_mediaAv.av_log_set_level
#define av_malloc g_mediaAv.av_malloc
#define av_strerror g_mediaAv.av_strerror
#define av_packet_alloc g_mediaAv.av_packet_alloc
#define av_packet_free g_mediaAv.av_packet_free
#define av_packet_move_ref g_mediaAv.av_packet_move_ref
#define av_packet_unref g_mediaAv.av_packet_unref
#define avcodec_alloc_context3 g_mediaAv.avcodec_alloc_context3
#define avcodec_find_decoder g_mediaAv.avcodec_find_decoder
#define avcodec_free_context g_mediaAv.avcodec_free_context
#define avcodec_get_name g_mediaAv.avcodec_get_name
#define avcodec_open2 g_mediaAv.avcodec_open2
#define avcodec_parameters_to_context g_mediaAv.avcodec_parameters_to_context
#define avcodec_receive_frame g_mediaAv.avcodec_receive_frame
#define avcodec_send_packet g_mediaAv.avcodec_send_packet
#define av_find_best_stream g_mediaAv.av_find_best_stream
#define av_guess_frame_rate g_mediaAv.av_guess_frame_rate
#define av_read_frame g_mediaAv.av_read_frame
#define avformat_alloc_context g_mediaAv.avformat_alloc_context
#define avformat_close_input g_mediaAv.avformat_close_input
#define avformat_find_stream_info g_mediaAv.avformat_find_stream_info
#define avformat_open_input g_mediaAv.avformat_open_input
#define avio_alloc_context g_mediaAv.avio_alloc_context
#define avio_context_free g_mediaAv.avio_context_free
#define swr_alloc_set_opts2 g_mediaAv.swr_alloc_set_opts2
#define swr_convert g_mediaAv.swr_convert
#define swr_free g_mediaAv.swr_free
#define swr_get_out_samples g_mediaAv.swr_get_out_samples
#define swr_init g_mediaAv.swr_init
#define sws_freeContext g_mediaAv.sws_freeContext
#define sws_getCachedContext g_mediaAv.sws_getCachedContext
#define sws_scale g_mediaAv.sws_scale
#endif
