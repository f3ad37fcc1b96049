/*
 * Keeps loaded samples in a table of slots and plays them through the buffers of the audio layer.
 * createSound parses a wave image, copies its samples and fills a group of buffers; startVoice
 * picks one of them and returns a handle made of slot and buffer number, which the later voice
 * calls take apart again. Both starting and changing a voice go through updateVoice, which sets
 * pan, place, volume and rate and tells whether the voice can be heard at all. The listener stored
 * by setListener feeds those sums, so it should be set before voices are updated. Deferred 3D
 * changes wait for commit.
 */
#include "runtime/sound/sound.h"

#include "platform/audio/audio.h"
#include "runtime/core/error.h"
#include "runtime/core/memory.h"
#include "runtime/sound/music.h"
#include "runtime/sound/wav.h"

#include <cmath>

namespace {

// One loaded sample with its buffers. A slot is free while used is false, and assigning Slot{}
// drops the pointers without releasing them, so that has to be done first.
struct Slot {
    AudioBuffer* buffers[kSoundBuffersPerSlot] = {};
    std::uint32_t flags[kSoundBuffersPerSlot] = {};  // of each buffer's last start
    bool used = false;
    // What the description asked for. The buffers may still be plain ones, when use3D was off at
    // creation.
    bool is3D = false;
    // Number of buffers asked for; entries below it can be null where a duplicate failed.
    int limit = 0;
    float minDistance = 0.001f, maxDistance = 0.001f;
    // Base rate in Hz, which updateVoice multiplies by the voice's factor.
    int frequency = 0;
    // The sample's PCM data, kept to refill a buffer that the device reports lost.
    std::uint8_t* sample = nullptr;
    int sampleBytes = 0;
};

Slot g_slots[kSoundSlots];
bool g_initialized = false;
bool g_hardware3D = false, g_hardwareMixing = false;
// The choice in force, taken from the device at init and changed by setHardwareUse; the two flags
// above keep what the device reported.
int g_use3D = 0, g_useMixing = 0;
int g_free3DStatic = 0;
int g_listenerIndexCalls = 0;
SoundListener g_listener{};
Vector3 g_right{1, 0, 0};
// Must not be zero: the shifts and exclusive-ors in randomBelow4096 would then give zero for ever.
std::uint32_t g_random = 0x9E3779B9u;

// Keeps the minimum distance above zero, because updateVoice divides by a distance clamped to at
// least that.
constexpr float kMinDistanceFloor = 0.001f;

int randomBelow4096() {
    g_random ^= g_random << 13;
    g_random ^= g_random >> 17;
    g_random ^= g_random << 5;
    return static_cast<int>(g_random & 4095u);
}

// Built on the first call. Entry 0 is set by hand since the logarithm of 0 is not finite. Entry 32
// is 200 * log10(0.5) = -60.2, rounded to -60 and times 10 = -600, which is -6 dB; entry 64 is 0.
const int* volumeTable() {
    static const int* table = [] {
        static int t[kSoundVolumeEntries];
        t[0] = -10000;
        for (int i = 1; i < kSoundVolumeEntries; ++i)
            t[i] = static_cast<int>(std::lround(200.0 * std::log10(i / 64.0))) * 10;
        return t;
    }();
    return table;
}

// trunc(x) as an index; values that cannot be an index (too large, not a number) give 1000,
// which every caller treats as out of range.
int truncIndex(double x) {
    // Written as a negated range test so that a NaN, for which every comparison is false, also
    // ends up here.
    if (!(x > -1000.0 && x < 1000.0)) return 1000;
    return static_cast<int>(x);
}

bool validSlot(int slot) { return slot >= 0 && slot < kSoundSlots; }

bool splitHandle(int handle, int* slot, int* buffer) {
    // The limit 0x800000 is 128 << 16, so a handle that passes has a slot within the table. Handle
    // 0x30002 is slot 3, buffer 2.
    if (handle < 0 || handle >= kVoiceHandleLimit) return false;
    *slot = handle >> 16;
    *buffer = handle & 0xFFFF;
    return *buffer < kSoundBuffersPerSlot && g_slots[*slot].used && g_slots[*slot].buffers[*buffer];
}

AudioVector toAudio(const Vector3& v) { return AudioVector{v.x, v.y, v.z}; }

void fill(AudioBuffer* b, const std::uint8_t* data, int bytes) {
    void *p1 = nullptr, *p2 = nullptr;
    int n1 = 0, n2 = 0;
    if (audioBufferLock(b, 0, 0, &p1, &n1, &p2, &n2) != kAudioOk) return;
    // Copies no more than the locked region holds, nor more than the sample has.
    memMove(p1, data, n1 < bytes ? n1 : bytes);
    audioBufferUnlock(b, p1, n1, p2, n2);
}

// Starts a buffer; one the device reports lost is restored, refilled from the slot's sample and
// started again.
void play(Slot& s, int buffer, std::uint32_t flags) {
    AudioBuffer* b = s.buffers[buffer];
    std::uint32_t playFlags = (flags & kVoiceLooping) ? kAudioPlayLooping : 0;
    // Only voices with a place of their own may be ended by distance; one played at the listener
    // has none that counts.
    if (g_useMixing && audioBufferHas3D(b) && !(flags & kVoiceNoPosition)) playFlags |= kAudioPlayTerminateByDistance;
    if (audioBufferPlay(b, playFlags) == kAudioErrLost) {
        // Tried once only; if the second start fails too, the voice stays silent.
        audioBufferRestore(b);
        fill(b, s.sample, s.sampleBytes);
        audioBufferPlay(b, playFlags);
    }
}

bool playing(AudioBuffer* b) {
    std::uint32_t status = 0;
    // A failed status query counts as not playing, so startVoice may choose that buffer.
    return audioBufferGetStatus(b, &status) == kAudioOk && (status & kAudioStatusPlaying);
}

// The point the sound comes from: the request's position, moved toward the listener by the
// radius; the listener's own position when it is inside the sphere.
Vector3 sourcePoint(const VoiceParams& p) {
    Vector3 point = p.position;
    if (p.radius > 0.0f) {
        Vector3 toListener;
        toListener.sub(g_listener.position, p.position);
        float d = toListener.length();
        // Also keeps the division below from a zero distance, since the radius is above 0 here.
        if (d <= p.radius) return g_listener.position;
        // At distance 10 with radius 4 the point moves 0.4 of the way and ends up 6 from the
        // listener.
        point.addScaled(toListener, p.radius / d);
    }
    return point;
}

}  // namespace

// --- The volume table -----------------------------------------------------------------------------

int soundVolumeEntry(int index) {
    return index >= 0 && index < kSoundVolumeEntries ? volumeTable()[index] : 0;
}

int soundVolumeIndex(int index) { return soundVolumeEntry(index); }

// 0.5 gives index 32 and -600. 1.5 gives index 96, which is outside the table and yields 0, the
// same as full volume.
int soundVolume(float volume) { return soundVolumeIndex(truncIndex(volume * 64.0)); }

int soundPanIndex(int p) {
    // A pan of -0.5 is p = -32 and gives entry 32, -600; +0.5 gives +600. At either end entry 0
    // gives the full 10000.
    if (p >= -64 && p < 0) return soundVolumeEntry(64 + p);
    if (p > 0 && p <= 64) return -soundVolumeEntry(64 - p);
    return 0;
}

int soundPan(float pan) { return soundPanIndex(truncIndex(pan * 64.0)); }

// --- Device -----------------------------------------------------------------------------------------

int SoundDevice::init() {
    if (g_initialized) return 0;
    for (Slot& s : g_slots) s = Slot{};
    int r = audioOpen(kSoundMixRate);
    if (r != kAudioOk) {
        int code = r == kAudioErrNoContext ? -4 : -1;
        diagPrintf("Sound: no sound device could be opened (%d); the game runs without sound.", code);
        return code;
    }
    AudioCaps caps{};
    if (audioGetCaps(&caps) != kAudioOk) {
        // The device was already opened, so this failure has to close it again.
        audioClose();
        diagLine("Sound: the sound device gave no capabilities; the game runs without sound.");
        return -2;
    }
    diagPrintf("DSBuffers = %d,%d,%d,%d %d,%d,%d,%d ", caps.free3DAll, caps.free3DStatic, caps.freeMixAll,
               caps.freeMixStatic, caps.max3DAll, caps.max3DStatic, caps.maxMixAll, caps.maxMixStatic);
    g_hardware3D = caps.free3DAll >= 4;
    g_hardwareMixing = caps.freeMixAll >= 4;
    g_free3DStatic = caps.free3DStatic;
    g_use3D = g_hardware3D ? 1 : 0;
    g_useMixing = g_hardwareMixing ? 1 : 0;
    // Set last, so that after any failure above the other calls still see an uninitialised device.
    g_initialized = true;
    return 0;
}

void SoundDevice::shutdown() {
    // The music stream goes first because its timer may still be writing to a buffer of the layer;
    // the layer itself is closed only when all buffers are released.
    AudioStream::stop();
    for (int i = 0; i < kSoundSlots; ++i) freeSlot(i);
    audioClose();
    g_initialized = false;
}

bool SoundDevice::isInitialized() { return g_initialized; }

int SoundDevice::setHardwareUse(int use3D, int useMixing) {
    // Compared before the new values are stored. Buffers already made keep their kind: a 3D sample
    // created with use3D off cannot be heard after it is turned on, as updateVoice then returns
    // false, until it is created again.
    int unchanged = use3D == g_use3D && useMixing == g_useMixing;
    g_use3D = use3D;
    g_useMixing = useMixing;
    return unchanged;
}

int SoundDevice::hasHardware3D() { return g_hardware3D ? 1 : 0; }
int SoundDevice::hasHardwareMixing() { return g_hardwareMixing ? 1 : 0; }
int SoundDevice::use3D() { return g_use3D; }
int SoundDevice::useMixing() { return g_useMixing; }

int SoundDevice::voiceLimit() {
    if (!g_use3D) return 4;
    // The device's free static 3D buffers, but at least 4: 32 gives 32, and 2 gives 4.
    return g_free3DStatic > 4 ? g_free3DStatic : 4;
}

int SoundDevice::createSound(const SoundDesc& desc) {
    if (!g_initialized) return -1;
    int slot = 0;
    while (slot < kSoundSlots && g_slots[slot].used) ++slot;
    if (slot == kSoundSlots) return -1;
    const char* name = desc.name ? desc.name : "(sample)";

    WavInfo info;
    // An empty description is not parsed at all and is reported as not being a RIFF file.
    int parsed = desc.size > 0 ? wavParseMemory(desc.data, static_cast<std::size_t>(desc.size), true, &info) : kWavNotRiff;
    if (parsed != kWavOk) {
        logError("Sound: \"%s\" cannot be used: %s.", name, wavErrorText(parsed));
        return -2;
    }
    AudioFormat format{info.format.channels, static_cast<int>(info.format.samplesPerSec), info.format.bitsPerSample};
    bool positioned = desc.is3D && g_use3D;
    std::uint32_t flags = kAudioCtrlVolume | kAudioCtrlFrequency;
    // A buffer gets either 3D control or pan control; a positioned one takes its direction from
    // its place.
    flags |= positioned ? kAudioCtrl3D | kAudioMuteAtMaxDistance : kAudioCtrlPan;
    flags |= g_useMixing ? kAudioLocDefer : kAudioLocSoftware;

    Slot& s = g_slots[slot];
    s = Slot{};
    const std::uint8_t* pcm = static_cast<const std::uint8_t*>(desc.data) + info.dataOffset;
    int bytes = static_cast<int>(info.dataSize);
    // A copy of its own, so restoring a lost buffer does not depend on the caller's data.
    s.sample = static_cast<std::uint8_t*>(memAlloc(bytes));
    // Nothing is marked used yet, so on failure clearing the slot returns it to the free ones.
    if (!s.sample || audioBufferCreate(format, bytes, flags, &s.buffers[0]) != kAudioOk) {
        memFree(s.sample);
        s = Slot{};
        logError("Sound: no buffer for \"%s\".", name);
        return -2;
    }
    memMove(s.sample, pcm, bytes);
    s.sampleBytes = bytes;
    fill(s.buffers[0], pcm, bytes);

    s.used = true;
    s.is3D = desc.is3D != 0;
    // 0 instances become 1 and 20 become 8.
    s.limit = desc.instances < 1 ? 1 : desc.instances > kSoundBuffersPerSlot ? kSoundBuffersPerSlot : desc.instances;
    // The finite test is needed for NaN, which passes the comparison with the floor.
    s.minDistance = desc.minDistance < kMinDistanceFloor || !std::isfinite(desc.minDistance) ? kMinDistanceFloor : desc.minDistance;
    s.maxDistance = std::isfinite(desc.maxDistance) ? desc.maxDistance : 1e9f;
    // The layer wants the maximum at least the minimum; the engine's own path keeps both as given.
    float layerMax = s.maxDistance > s.minDistance ? s.maxDistance : s.minDistance;
    if (positioned) audioBufferSetDistances(s.buffers[0], s.minDistance, layerMax, kAudioDeferred);
    for (int i = 1; i < s.limit; ++i) {
        if (audioBufferDuplicate(s.buffers[0], &s.buffers[i]) != kAudioOk) {
            // A missing duplicate only lowers how many can play at once; startVoice steps over the
            // gap.
            s.buffers[i] = nullptr;
            continue;
        }
        if (positioned) audioBufferSetDistances(s.buffers[i], s.minDistance, layerMax, kAudioDeferred);
    }
    audioBufferGetFrequency(s.buffers[0], &s.frequency);
    return slot;
}

void SoundDevice::freeSlot(int slot) {
    if (!validSlot(slot)) return;
    Slot& s = g_slots[slot];
    // Taken by reference so that the slot's own pointer is cleared. Works on an empty slot too,
    // which shutdown relies on when it goes through the whole table.
    for (AudioBuffer*& b : s.buffers) {
        if (b) {
            audioBufferStop(b);
            audioBufferRelease(b);
        }
        b = nullptr;
    }
    memFree(s.sample);
    s = Slot{};
}

void SoundDevice::releaseSound(int slot) { freeSlot(slot); }

int SoundDevice::slotLimit(int slot) { return validSlot(slot) ? g_slots[slot].limit : 0; }

int SoundDevice::slotExists(int slot) { return validSlot(slot) && g_slots[slot].used ? 1 : 0; }

// Takes the first idle buffer, or else the first playing one whose last start allowed a takeover.
// The handle is returned even when the voice is inaudible and was not started, so that
// setVoicePlaying can start it later.
int SoundDevice::startVoice(int slot, const VoiceParams& params) {
    if (!g_initialized || !validSlot(slot) || !g_slots[slot].used) return -1;
    Slot& s = g_slots[slot];
    int chosen = -1, takeover = -1;
    for (int i = 0; i < s.limit; ++i) {
        if (!s.buffers[i]) continue;
        if (!playing(s.buffers[i])) {
            chosen = i;
            break;
        }
        if (takeover < 0 && !(s.flags[i] & kVoiceNoTakeover)) takeover = i;
    }
    if (chosen < 0) chosen = takeover;
    if (chosen < 0) return -1;
    AudioBuffer* b = s.buffers[chosen];
    // A sample that is not 3D is marked as having no position, whatever the request says.
    s.flags[chosen] = params.flags | (s.is3D ? 0 : kVoiceNoPosition);
    audioBufferStop(b);
    audioBufferSetPosition(b, 0);
    // Volume, rate and place are set before the start, so no sound is heard with the values of the
    // buffer's previous voice.
    if (updateVoice(slot, chosen, params)) play(s, chosen, s.flags[chosen]);
    return voiceHandle(slot, chosen);
}

int SoundDevice::setVoicePlaying(int handle, const VoiceParams& params) {
    int slot, buffer;
    if (!g_initialized || !splitHandle(handle, &slot, &buffer)) return -1;
    Slot& s = g_slots[slot];
    AudioBuffer* b = s.buffers[buffer];
    s.flags[buffer] = params.flags | (s.is3D ? 0 : kVoiceNoPosition);
    if (updateVoice(slot, buffer, params)) {
        // A running sound goes on undisturbed; one that ended, or was stopped while inaudible,
        // starts again from its beginning.
        if (!playing(b)) {
            audioBufferSetPosition(b, 0);
            play(s, buffer, s.flags[buffer]);
        }
    } else {
        audioBufferStop(b);
    }
    return 0;
}

int SoundDevice::stopVoice(int handle) {
    int slot, buffer;
    if (!g_initialized || !splitHandle(handle, &slot, &buffer)) return -1;
    audioBufferStop(g_slots[slot].buffers[buffer]);
    return 0;
}

// Applies the request in one of three ways: 2-D, placed by the layer, or placed by the sums below.
// False means the caller must not start the buffer, or should stop it.
bool SoundDevice::updateVoice(int slot, int buffer, const VoiceParams& params) {
    if (!g_initialized || !validSlot(slot) || buffer < 0 || buffer >= kSoundBuffersPerSlot) return false;
    Slot& s = g_slots[slot];
    AudioBuffer* b = s.buffers[buffer];
    if (!s.used || !b) return false;
    double volume = params.volume;
    double factor = params.frequency;
    bool twoD = !s.is3D || (params.flags & kVoiceNoPosition);
    if (twoD) {
        audioBufferSetPan(b, soundPan(params.pan));
        // A 3D buffer without a position is put at the listener and moves along with it, so
        // neither distance nor Doppler changes it.
        if (audioBufferHas3D(b) && g_use3D) {
            audioBufferSetPosition3D(b, toAudio(g_listener.position), kAudioDeferred);
            audioBufferSetVelocity3D(b, toAudio(g_listener.velocity), kAudioDeferred);
        }
    } else if (g_use3D) {
        if (!audioBufferHas3D(b)) return false;
        audioBufferSetPosition3D(b, toAudio(sourcePoint(params)), kAudioDeferred);
        audioBufferSetVelocity3D(b, toAudio(params.velocity), kAudioDeferred);
    } else {
        // The engine's own 3D: distance fade, pan by direction, Doppler.
        Vector3 r;
        r.sub(sourcePoint(params), g_listener.position);
        double d = r.length();
        double lo = s.minDistance, hi = s.maxDistance;
        double e = d < lo ? lo : d > hi ? hi : d;
        // Needed when hi is below lo: with lo 5, hi 1 and d 10 the line above gives 1, which is
        // raised to 5 and leaves the volume unchanged.
        if (e < lo) e = lo;
        // With lo 10, hi 110 and d 60 the linear part is 50 / 100 = 0.5, and times 10 / 60 it is
        // about 0.083. At lo the result is 1, at hi it is 0.
        double f = hi > lo ? (hi - e) / (hi - lo) : 1.0;
        f = f * lo / e;
        if (f > 1.0) f = 1.0;
        volume *= f;
        double front = r.dot(g_listener.front), right = r.dot(g_right), top = r.dot(g_listener.top);
        // The absolute value folds the rear half onto the front, so a sound behind and to the
        // right gets the same angle as one ahead and to the right.
        double side = std::atan2(right, std::fabs(front));
        double up = std::atan2(top, std::sqrt(front * front + right * right));
        audioBufferSetPan(b, soundPanIndex(truncIndex(64.0 * side * (1.0 - std::fabs(up)))));
        // The distance test avoids dividing by almost nothing when the source is at the listener.
        if (factor > 0.0 && d > 0.001) {
            Vector3 dv;
            dv.sub(params.velocity, g_listener.velocity);
            // The dot product over d is the speed away from the listener: moving off at 10 units
            // gives 0.9 of the rate, approaching at 10 gives 1.1.
            factor *= 1.0 - 0.01 * (dv.dot(r) / d);
        }
    }
    // A negative or non-numeric volume is silence, not the table's full volume for a bad index.
    int index = truncIndex(volume * 64.0);
    // Volumes below 1/64 also end here: 0.01 * 64 is 0.64, which truncates to 0.
    if (index <= 0 || !std::isfinite(volume)) return false;
    audioBufferSetVolume(b, soundVolumeIndex(index));
    // Without a factor the rate varies at each update: 22050 becomes 20002 to 24097.
    double hz = factor > 0.0 ? factor * s.frequency : s.frequency - 2048 + randomBelow4096();
    // The negated test also turns a NaN into 100.
    if (!(hz >= 100.0)) hz = 100.0;
    if (hz > 200000.0) hz = 200000.0;
    audioBufferSetFrequency(b, static_cast<int>(hz));
    return true;
}

// There is one listener: the first call gets index 0 and later calls get -1.
int SoundDevice::setListenerIndex() { return g_listenerIndexCalls++ == 0 ? 0 : -1; }

int SoundDevice::setListener(int index, const SoundListener& listener) {
    if (index != 0) return -1;
    // Stored even before the device is up, because updateVoice reads it for its own sums and the
    // right vector follows from it.
    g_listener = listener;
    g_right.cross(listener.top, listener.front);
    if (!g_initialized) return -1;
    if (g_use3D) {
        AudioListener l{toAudio(listener.position), toAudio(listener.velocity), toAudio(listener.front),
                        toAudio(listener.top), 1.0f, 1.0f, 1.0f};
        audioSetListener(l, kAudioDeferred);
    }
    return 0;
}

int SoundDevice::commit(int index) {
    if (index != 0 || !g_initialized) return -1;
    // Makes the deferred listener and voice changes take effect together, so none is heard against
    // an outdated listener.
    if (g_use3D) audioCommitDeferred();
    return 0;
}

int SoundDevice::onGraphEvent() { return 0; }

AudioBuffer* SoundDevice::voiceBuffer(int handle) {
    int slot, buffer;
    return splitHandle(handle, &slot, &buffer) ? g_slots[slot].buffers[buffer] : nullptr;
}
