/*
 * Decodes MPEG audio held in memory to 16-bit PCM, with libmpg123 pulling its input through a read
 * and a seek callback. Opening sets the library up once, reads ahead to the first frame to learn
 * the format, then pins the output to it. Reads continue from there, and a rewind reopens the same
 * handle at offset 0. A decoder has no lock of its own, so calls on one must not overlap.
 */
#include "platform/audio/audio_mp3.h"

#include <mpg123.h>

#include <cstring>
#include <mutex>
#include <new>
#include <sys/types.h>

struct AudioMp3 {
    mpg123_handle* handle = nullptr;
    const unsigned char* data = nullptr;
    long long size = 0;
    // Offset of the next input byte, kept within 0 to size by both callbacks.
    long long position = 0;
    int frequency = 0, channels = 0;
};

namespace {

std::once_flag g_init;
// Written once inside call_once; a failed library start is remembered and not tried again.
bool g_ready = false;

// The decoder reads the caller's memory through these, so the data is never copied.
ssize_t readMemory(void* context, void* out, size_t bytes) {
    AudioMp3* m = static_cast<AudioMp3*>(context);
    long long left = m->size - m->position;
    if (left <= 0) return 0;
    // With 100 bytes left and 4096 asked for, 100 are copied, and the next call returns 0, which
    // mpg123 takes as the end of input.
    size_t n = bytes < static_cast<size_t>(left) ? bytes : static_cast<size_t>(left);
    std::memcpy(out, m->data + m->position, n);
    m->position += static_cast<long long>(n);
    return static_cast<ssize_t>(n);
}

off_t seekMemory(void* context, off_t offset, int whence) {
    AudioMp3* m = static_cast<AudioMp3*>(context);
    long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->position : m->size;
    long long target = base + static_cast<long long>(offset);
    // Landing exactly on size is allowed and makes the next read return 0. A refused seek leaves
    // the position as it was.
    if (target < 0 || target > m->size) return -1;
    m->position = target;
    return static_cast<off_t>(target);
}

int openHandle(AudioMp3* m) {
    // Reset before opening, because mpg123 starts reading wherever the callbacks stand.
    m->position = 0;
    if (mpg123_open_handle(m->handle, m) != MPG123_OK) return kAudioMp3Error;
    return kAudioMp3Ok;
}

}  // namespace

int audioMp3Open(const void* data, int size, AudioMp3** out, int* frequency, int* channels) {
    if (!out || !data || size <= 0) return kAudioMp3Error;
    *out = nullptr;
    std::call_once(g_init, [] { g_ready = mpg123_init() == MPG123_OK; });
    if (!g_ready) return kAudioMp3Error;
    AudioMp3* m = new (std::nothrow) AudioMp3;
    if (!m) return kAudioMp3NoMemory;
    m->data = static_cast<const unsigned char*>(data);
    m->size = size;
    int err = MPG123_OK;
    m->handle = mpg123_new(nullptr, &err);
    if (!m->handle) {
        delete m;
        return err == MPG123_OUT_OF_MEM ? kAudioMp3NoMemory : kAudioMp3Error;
    }
    mpg123_param(m->handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Every rate and channel count the stream may have, always as 16-bit signed samples.
    mpg123_format_none(m->handle);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(m->handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(m->handle, readMemory, seekMemory, nullptr) != MPG123_OK ||
        openHandle(m) != kAudioMp3Ok) {
        audioMp3Close(m);
        return kAudioMp3Error;
    }
    long rate = 0;
    int ch = 0, encoding = 0;
    // Getting the format makes mpg123 parse up to the first frame, so data without one fails here
    // rather than at the first read.
    if (mpg123_getformat(m->handle, &rate, &ch, &encoding) != MPG123_OK || rate <= 0 || ch < 1 || ch > 2) {
        audioMp3Close(m);
        return kAudioMp3Error;
    }
    // The format is fixed from here on: a stream that changes it midway is converted or ends.
    mpg123_format_none(m->handle);
    mpg123_format(m->handle, rate, ch, MPG123_ENC_SIGNED_16);
    m->frequency = static_cast<int>(rate);
    m->channels = ch;
    if (frequency) *frequency = m->frequency;
    if (channels) *channels = m->channels;
    *out = m;
    return kAudioMp3Ok;
}

// Loops because mpg123_read may deliver less than asked. A new-format notice can come with no
// bytes and is not the end, so it goes round again; MPG123_OK with no bytes stops the loop, which
// would otherwise spin.
int audioMp3Read(AudioMp3* m, void* out, int bytes, int* got) {
    if (got) *got = 0;
    if (!m || !out || bytes < 0) return kAudioMp3Error;
    size_t total = 0;
    while (total < static_cast<size_t>(bytes)) {
        size_t done = 0;
        int r = mpg123_read(m->handle, static_cast<unsigned char*>(out) + total, static_cast<size_t>(bytes) - total,
                            &done);
        total += done;
        if (r == MPG123_OK || r == MPG123_NEW_FORMAT) {
            if (done == 0 && r == MPG123_OK) break;
            continue;
        }
        if (got) *got = static_cast<int>(total);
        if (r == MPG123_DONE || r == MPG123_NEED_MORE) return kAudioMp3End;
        // A failure after some output is reported as the end, so those bytes still get used: 1000
        // bytes and then an error give kAudioMp3End with *got at 1000.
        return total > 0 ? kAudioMp3End : kAudioMp3Error;
    }
    if (got) *got = static_cast<int>(total);
    return kAudioMp3Ok;
}

int audioMp3Rewind(AudioMp3* m) {
    if (!m) return kAudioMp3Error;
    // Closes only the stream; the handle keeps the output format pinned at opening.
    mpg123_close(m->handle);
    return openHandle(m);
}

void audioMp3Close(AudioMp3* m) {
    if (!m) return;
    if (m->handle) {
        mpg123_close(m->handle);
        mpg123_delete(m->handle);
    }
    delete m;
}
