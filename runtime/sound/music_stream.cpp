// The music stream: one track at a time through a streaming buffer of the sound layer, refilled by
// a periodic timer (see music.h).
#include "runtime/sound/music.h"

#include "platform/audio/audio.h"
#include "platform/audio/audio_mp3.h"
#include "platform/os/os_timer.h"
#include "runtime/core/error.h"
#include "runtime/core/memory.h"
#include "runtime/sound/sound.h"
#include "runtime/core/strings.h"
#include "runtime/core/timer.h"
#include "runtime/files/vfs.h"
#include "runtime/sound/wav.h"

#include <atomic>

namespace {

enum Mode { kNone = 0, kWave = 1, kMp3 = 2 };

// The one playing track and its ring buffer. AudioStream::open and stop set these fields while the
// timer tick reads and advances them, so they may be torn down only after the timer is stopped and
// no refill is running.
struct Stream {
    int mode = kNone;
    AudioBuffer* buffer = nullptr;
    int size = 0;
    // Ring offset in bytes up to which fresh sound has been written; the next refill runs from
    // here to the play cursor.
    int lastPosition = 0;
    // Bytes of one sample across its channels, such as 4 for 16-bit stereo. The readers trim what
    // they get to whole blocks so that the channels stay in step.
    int block = 1;
    std::uint8_t silence = 0;
    OsTimer* timer = nullptr;
    char path[kVfsPathSize] = {};

    // Wave files.
    VfsHandle file = 0;
    // dataRead counts from dataOffset; when it equals dataSize the track is at its end.
    std::uint32_t dataOffset = 0, dataSize = 0, dataRead = 0;

    // MP3 files.
    void* mp3Data = nullptr;
    // Opened on a pointer into mp3Data, so closeSource closes it before that memory is freed.
    AudioMp3* decoder = nullptr;
    // One decoded chunk, handed out piece by piece because a refill may need less than the decoder
    // gives.
    std::uint8_t decoded[kMusicBlockBytes] = {};
    int decodedAt = 0, decodedLeft = 0;
};

Stream g_stream;
// True while onTimer is at work. It keeps two ticks from filling at once and tells stop when the
// buffer may be released.
std::atomic<bool> g_refilling{false};
std::atomic<int> g_refills{0};

constexpr int kRingTenths = 6;  // 0.6 s of sound

// --- Reading the track --------------------------------------------------------------------------

// Up to n bytes of the track from where it stands, whole blocks only; 0 at the end of its data.
int readWave(std::uint8_t* out, int n) {
    // Cannot wrap below zero, since dataRead grows by no more than what is left.
    std::uint32_t left = g_stream.dataSize - g_stream.dataRead;
    if (left == 0) return 0;
    if (static_cast<std::uint32_t>(n) > left) n = static_cast<int>(left);
    int got = Vfs::read(g_stream.file, out, n);
    if (got <= 0) {
        g_stream.dataRead = g_stream.dataSize;  // a short file ends its data here
        return 0;
    }
    // With blocks of 4 and 1002 bytes left, a request for 2000 reads 1002 and returns 1000. Since
    // that is less than asked, the data counts as ended and the 2 odd bytes are dropped.
    got -= got % g_stream.block;
    if (got < n) g_stream.dataRead = g_stream.dataSize;
    else g_stream.dataRead += static_cast<std::uint32_t>(got);
    return got;
}

int readMp3(std::uint8_t* out, int n) {
    // A new chunk is decoded only when the last one is used up. The caller may get fewer bytes
    // than it asked for and has to loop, as fill does.
    if (g_stream.decodedLeft == 0) {
        int got = 0;
        audioMp3Read(g_stream.decoder, g_stream.decoded, kMusicBlockBytes, &got);
        got -= got % g_stream.block;
        if (got <= 0) return 0;
        g_stream.decodedAt = 0;
        g_stream.decodedLeft = got;
    }
    int take = n < g_stream.decodedLeft ? n : g_stream.decodedLeft;
    memMove(out, g_stream.decoded + g_stream.decodedAt, take);
    g_stream.decodedAt += take;
    g_stream.decodedLeft -= take;
    return take;
}

void restart() {
    if (g_stream.mode == kWave) {
        Vfs::seek(g_stream.file, 0, static_cast<int>(g_stream.dataOffset));
        g_stream.dataRead = 0;
    } else if (g_stream.mode == kMp3) {
        audioMp3Rewind(g_stream.decoder);
        // Drops what was decoded before the rewind, which would otherwise be heard ahead of the
        // track's beginning.
        g_stream.decodedLeft = 0;
    }
}

// --- MP3 frame headers --------------------------------------------------------------------------

// The offset of the first MPEG audio frame header, after an ID3v2 tag when the file starts with
// one; -1 when there is none. A header is a byte 0xFF, then a byte of 0xE0 or more, with a version,
// layer and sample rate that are not the reserved values (anything else is junk before the sync).
int firstFrame(const std::uint8_t* d, int size) {
    int at = 0;
    if (size >= 10 && d[0] == 'I' && d[1] == 'D' && d[2] == '3') {
        // The tag size is stored with 7 bits per byte and leaves out the 10-byte header: size
        // bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the audio starts at 267. Flag 0x10 announces
        // a footer of 10 more bytes.
        long long tag = 10 + ((d[6] & 0x7F) << 21 | (d[7] & 0x7F) << 14 | (d[8] & 0x7F) << 7 | (d[9] & 0x7F));
        if (d[5] & 0x10) tag += 10;
        // A tag that claims to reach past the file is ignored and the search starts at byte 0.
        if (tag < size) at = static_cast<int>(tag);
    }
    for (int i = at; i + 4 <= size; ++i) {
        if (d[i] != 0xFF || d[i + 1] < 0xE0) continue;
        // FF FB 90 passes with version 3, layer 1 and rate 0; a run of FF bytes gives rate 3 and
        // is skipped.
        int version = (d[i + 1] >> 3) & 3, layer = (d[i + 1] >> 1) & 3, rate = (d[i + 2] >> 2) & 3;
        if (version != 1 && layer != 0 && rate != 3) return i;
    }
    return -1;
}

// --- Opening ------------------------------------------------------------------------------------

void closeSource() {
    // Also runs after a half-finished open, so each field is reset to its empty value and a second
    // call finds nothing left to close.
    if (g_stream.file) Vfs::close(g_stream.file);
    g_stream.file = 0;
    audioMp3Close(g_stream.decoder);
    g_stream.decoder = nullptr;
    memFree(g_stream.mp3Data);
    g_stream.mp3Data = nullptr;
    g_stream.decodedLeft = 0;
}

int openWave(const char* path, AudioFormat* format) {
    g_stream.file = Vfs::open(path);
    if (!g_stream.file) {
        logError("Music: \"%s\" cannot be opened.", path);
        return kStreamUnusable;
    }
    WavInfo info;
    int r = wavParseFile(g_stream.file, &info);
    if (r != kWavOk) {
        logError("Music: \"%s\" cannot be played: %s.", path, wavErrorText(r));
        closeSource();
        return kStreamUnusable;
    }
    g_stream.dataOffset = info.dataOffset;
    g_stream.dataSize = info.dataSize;
    g_stream.dataRead = 0;
    // Parsing read through the same handle, so the file is moved back to the first sample.
    Vfs::seek(g_stream.file, 0, static_cast<int>(info.dataOffset));
    *format = AudioFormat{info.format.channels, static_cast<int>(info.format.samplesPerSec), info.format.bitsPerSample};
    return 0;
}

int openMp3(const char* path, AudioFormat* format) {
    void* data = nullptr;
    int size = Vfs::loadFile(path, &data);
    if (size <= 0) {
        logError("Music: \"%s\" cannot be read.", path);
        return kStreamUnusable;
    }
    // Stored before the next step can fail, so that closeSource frees it on the error path.
    g_stream.mp3Data = data;
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    int sync = firstFrame(bytes, size);
    int rate = 0, channels = 0;
    // The test of sync comes first, which keeps a negative offset out of the pointer arithmetic.
    if (sync < 0 || audioMp3Open(bytes + sync, size - sync, &g_stream.decoder, &rate, &channels) != kAudioMp3Ok) {
        logError("Music: \"%s\" cannot be played: no MPEG audio frame.", path);
        closeSource();
        return kStreamUnusable;
    }
    g_stream.decodedLeft = 0;
    *format = AudioFormat{channels, rate, 16};
    return 0;
}

void refillTick(void*) { AudioStream::onTimer(); }

}  // namespace

// Stops the old track before anything is checked, so a failed open leaves no music playing. The
// source is opened first because its format decides the size of the ring; the timer comes last.
int AudioStream::open(const char* path) {
    stop();
    if (!SoundDevice::isInitialized() || !path) return kStreamNoStart;
    const char* dot = strFindLastChar(path, '.');
    bool mp3 = dot && strCompare(dot, ".mp3", true) == 0;
    AudioFormat format{};
    int r = mp3 ? openMp3(path, &format) : openWave(path, &format);
    if (r != 0) return r;
    // Must be set before the first fill, which picks its reader by mode and writes only silence
    // for kNone.
    g_stream.mode = mp3 ? kMp3 : kWave;
    strCopy(g_stream.path, path);
    g_stream.block = audioBlockAlign(format);
    g_stream.silence = format.bits == 8 ? 0x80 : 0x00;
    // For 22050 Hz 16-bit stereo this is 88200 * 6 / 10 = 52920 bytes, already a whole number of
    // 4-byte blocks.
    int bytes = audioBytesPerSecond(format) * kRingTenths / 10;
    bytes -= bytes % g_stream.block;
    std::uint32_t flags = kAudioCtrlVolume | kAudioCtrlPan | kAudioCtrlFrequency | kAudioStreaming;
    if (audioBufferCreate(format, bytes, flags, &g_stream.buffer) != kAudioOk) {
        logError("Music: no stream buffer for \"%s\".", path);
        stop();
        return kStreamNoStart;
    }
    g_stream.size = audioBufferSize(g_stream.buffer);
    void *p1 = nullptr, *p2 = nullptr;
    int n1 = 0, n2 = 0;
    if (audioBufferLock(g_stream.buffer, 0, 0, &p1, &n1, &p2, &n2) == kAudioOk) {
        // The ring holds sound before playback starts, so the first tick only has to replace what
        // was played.
        fill(static_cast<std::uint8_t*>(p1), n1);
        audioBufferUnlock(g_stream.buffer, p1, n1, p2, n2);
    }
    audioBufferSetPosition(g_stream.buffer, 0);
    g_stream.lastPosition = 0;
    if (audioBufferPlay(g_stream.buffer, kAudioPlayLooping) != kAudioOk) {
        logError("Music: the stream of \"%s\" does not start.", path);
        stop();
        return kStreamNoStart;
    }
    // Started last: from here a tick may run at any moment and use buffer, size, mode and
    // lastPosition.
    g_stream.timer = osTimerStart(kMusicTimerMs, refillTick, nullptr);
    if (!g_stream.timer) {
        // Without its refill the ring would repeat its first 0.6 s for ever: no music instead.
        logError("Music: no refill timer; \"%s\" does not play.", path);
        stop();
        return kStreamNoStart;
    }
    return 0;
}

int AudioStream::stop() {
    // The order matters: first no new ticks, then the wait for one already running, and only then
    // are the buffer and the source it uses released.
    osTimerStop(g_stream.timer);
    g_stream.timer = nullptr;
    while (g_refilling.load()) sleepMsInt(100);
    if (g_stream.buffer) {
        audioBufferStop(g_stream.buffer);
        audioBufferRelease(g_stream.buffer);
    }
    g_stream.buffer = nullptr;
    closeSource();
    g_stream.mode = kNone;
    g_stream.size = 0;
    // The clean-up above is done either way; -1 only says that the sound device is not up.
    return SoundDevice::isInitialized() ? 0 : -1;
}

void AudioStream::onTimer() {
    // A tick that meets a running refill leaves at once. Nothing is lost, because the next tick
    // measures from lastPosition again.
    if (g_refilling.exchange(true)) return;
    if (g_stream.buffer) {
        int play = 0;
        // An unmoved cursor must be skipped, as the sum below would take it for a full turn of the
        // ring.
        if (audioBufferGetPosition(g_stream.buffer, &play, nullptr) == kAudioOk && play != g_stream.lastPosition) {
            int last = g_stream.lastPosition;
            // With size 52920, last 50000 and play 3000 this gives 5920 bytes: 2920 up to the end
            // of the ring and 3000 from its start, which the lock returns as two regions. Ticks
            // must come more often than once per turn, since the cursor does not show whole turns.
            int bytes = play > last ? play - last : g_stream.size - last + play;
            void *p1 = nullptr, *p2 = nullptr;
            int n1 = 0, n2 = 0;
            if (audioBufferLock(g_stream.buffer, last, bytes, &p1, &n1, &p2, &n2) == kAudioOk) {
                fill(static_cast<std::uint8_t*>(p1), n1);
                if (p2) fill(static_cast<std::uint8_t*>(p2), n2);
                audioBufferUnlock(g_stream.buffer, p1, n1, p2, n2);
            }
            g_stream.lastPosition = play;
        }
        // Counts ticks that found a buffer, even when the cursor had not moved.
        g_refills.fetch_add(1);
    }
    g_refilling.store(false);
}

int AudioStream::mode() { return g_stream.mode; }

int AudioStream::refillCount() { return g_refills.load(); }

void AudioStream::fill(std::uint8_t* destination, int length) {
    if (!destination || length <= 0) return;
    int done = 0;
    bool restarted = false;
    while (done < length) {
        int got = 0;
        if (g_stream.mode == kWave) got = readWave(destination + done, length - done);
        else if (g_stream.mode == kMp3) got = readMp3(destination + done, length - done);
        if (got > 0) {
            done += got;
            // Progress clears the flag, so a track shorter than the gap can repeat several times
            // within one call.
            restarted = false;
            continue;
        }
        // At the end of the data the track starts again; when even a fresh start gives nothing
        // (the file shrank or cannot be read) the rest is silence rather than an endless loop.
        if (restarted || g_stream.mode == kNone) {
            for (int i = done; i < length; ++i) destination[i] = g_stream.silence;
            return;
        }
        restart();
        restarted = true;
    }
}

// --- Music ----------------------------------------------------------------------------------------

int Music::play(const char* path) {
    if (!SoundDevice::isInitialized() || !path) return -1;
    const char* dot = strFindLastChar(path, '.');
    // Other extensions are refused here, before AudioStream::open would stop the track that is
    // playing.
    if (!dot || (strCompare(dot, ".wav", true) != 0 && strCompare(dot, ".mp3", true) != 0)) return -1;
    return AudioStream::open(path);
}

// Acts on the current buffer only and is not remembered: each open makes a new buffer, so the
// volume has to be set again after it.
int Music::setVolume(float volume) {
    if (!g_stream.buffer) return -1;
    return audioBufferSetVolume(g_stream.buffer, soundVolume(volume)) == kAudioOk ? 0 : -1;
}
