// The device half of platform/audio: opening OpenAL (a real device or a loopback one), the
// capabilities, the listener, deferred commits and the pool of mixer sources.
#include "platform/audio/audio_local.h"

#include <cmath>

using namespace audio_detail;

namespace {

// This std::mutex is not recursive and the public functions here hold it for their whole run, so
// the helpers they call must neither take it again nor call back into a public function.
std::mutex g_lock;
AudioSettings g_settings;

ALCdevice* g_device = nullptr;
ALCcontext* g_context = nullptr;
LPALCRENDERSAMPLESSOFT g_render = nullptr;
bool g_loopback = false;
int g_frequency = 0;
int g_mono = 0, g_stereo = 0;

// Sources: made on demand up to what the mixer gives, reused through the free list.
std::vector<ALuint> g_freeSources;
int g_sourcesMade = 0;
int g_sourcesHeld = 0;
// Set by the first alGenSources that fails and cleared only by closeLocked, so takeSource does not
// ask a full mixer again on every call.
bool g_sourcesExhausted = false;

AudioListener g_listener{};
AudioListener g_pendingListener{};
bool g_listenerPending = false;

AudioBuffer* g_first = nullptr;

constexpr float kSpeedOfSound = 343.3f;

// Negates z in every vector, because the layer's default front is +z while OpenAL looks down -z:
// front (0, 0, 1) goes out as (0, 0, -1).
void applyListener(const AudioListener& l) {
    const float orientation[6] = {l.front.x, l.front.y, -l.front.z, l.top.x, l.top.y, -l.top.z};
    alListener3f(AL_POSITION, l.position.x, l.position.y, -l.position.z);
    alListener3f(AL_VELOCITY, l.velocity.x, l.velocity.y, -l.velocity.z);
    alListenerfv(AL_ORIENTATION, orientation);
    alDopplerFactor(l.dopplerFactor >= 0.0f ? l.dopplerFactor : 0.0f);
    // A zero or negative factor falls back to 1, which keeps the division below valid. OpenAL
    // wants the speed in world units per second: a factor of 2 gives 343.3 / 2 = 171.65.
    float factor = l.distanceFactor > 0.0f ? l.distanceFactor : 1.0f;
    alSpeedOfSound(kSpeedOfSound / factor);
}

AudioListener defaultListener() {
    AudioListener l{};
    l.front = {0.0f, 0.0f, 1.0f};
    l.top = {0.0f, 1.0f, 0.0f};
    l.distanceFactor = 1.0f;
    l.rolloffFactor = 1.0f;
    l.dopplerFactor = 1.0f;
    return l;
}

// Every buffer follows a listener change: rolloff, and muting by distance.
void refreshAll3D() {
    for (AudioBuffer* b = g_first; b; b = b->next)
        if (b->mode == Mode::Positioned) refreshGain(b);
}

// Runs under g_lock and also cleans up a half-finished open, so each handle is tested. The order
// matters: buffers go first, as they may hold sources, then the sources while their context is
// still current, then the context, then the device. The loop ends only because destroyBuffer is
// expected to unlink its buffer.
void closeLocked() {
    while (g_first) destroyBuffer(g_first);
    for (ALuint s : g_freeSources) alDeleteSources(1, &s);
    g_freeSources.clear();
    g_sourcesMade = g_sourcesHeld = 0;
    g_sourcesExhausted = false;
    if (g_context) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(g_context);
    }
    if (g_device) alcCloseDevice(g_device);
    g_context = nullptr;
    g_device = nullptr;
    g_render = nullptr;
    g_loopback = false;
    g_frequency = 0;
    g_mono = g_stereo = 0;
}

// A negative limit means no cap. With a limit of 32, 256 becomes 32 and 10 stays 10; a negative
// count becomes 0.
int limited(int value) {
    if (g_settings.hardwareBufferLimit >= 0 && value > g_settings.hardwareBufferLimit)
        return g_settings.hardwareBufferLimit;
    return value < 0 ? 0 : value;
}

}  // namespace

namespace audio_detail {

std::mutex& layerLock() { return g_lock; }
bool layerOpen() { return g_context != nullptr; }
const AudioListener& currentListener() { return g_listener; }

void linkBuffer(AudioBuffer* b) {
    b->prev = nullptr;
    b->next = g_first;
    if (g_first) g_first->prev = b;
    g_first = b;
}

// Clears the links at the end, so a second call on the same buffer changes nothing.
void unlinkBuffer(AudioBuffer* b) {
    if (b->prev) b->prev->next = b->next;
    if (b->next) b->next->prev = b->prev;
    if (g_first == b) g_first = b->next;
    b->prev = b->next = nullptr;
}

AudioBuffer* firstBuffer() { return g_first; }

// Tries the cheapest way first: the free list, a new source, sources of finished buffers, then one
// taken from a buffer that mayTerminate allows. Both sweeps count on releaseSources returning
// sources through giveSource and leaving the list links alone, since b->next is read afterwards.
ALuint takeSource() {
    if (g_freeSources.empty() && !g_sourcesExhausted) {
        ALuint s = 0;
        // Clears any older error, so that the check below sees only what alGenSources did.
        alGetError();
        alGenSources(1, &s);
        if (alGetError() == AL_NO_ERROR && s != 0) {
            ++g_sourcesMade;
            g_freeSources.push_back(s);
        } else {
            g_sourcesExhausted = true;
        }
    }
    if (g_freeSources.empty()) {
        for (AudioBuffer* b = g_first; b; b = b->next)
            if (b->sourceCount && bufferFinished(b)) releaseSources(b);
    }
    if (g_freeSources.empty()) {
        // Unlike the sweep above, which collects every finished buffer, this one stops as soon as
        // a source is free, to silence as few voices as possible.
        for (AudioBuffer* b = g_first; b && g_freeSources.empty(); b = b->next)
            if (mayTerminate(b)) {
                // The buffer that loses its sources counts as stopped, and its next play starts
                // from frame 0.
                b->playing = false;
                b->frameOffset = 0;
                releaseSources(b);
            }
    }
    if (g_freeSources.empty()) return 0;
    ALuint s = g_freeSources.back();
    g_freeSources.pop_back();
    ++g_sourcesHeld;
    return s;
}

void giveSource(ALuint source) {
    if (!source) return;
    // Stop comes first because OpenAL refuses to change AL_BUFFER on a playing source. Detaching
    // then lets the sound's AL buffers be deleted, and clears the queue of a streaming source.
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    --g_sourcesHeld;
    g_freeSources.push_back(source);
}

}  // namespace audio_detail

void audioSetSettings(const AudioSettings& settings) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_settings = settings;
    // Ends the name inside the array even if the caller filled it without a terminator.
    g_settings.deviceName[sizeof g_settings.deviceName - 1] = 0;
}

AudioSettings audioGetSettings() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_settings;
}

// Closes what was open before checking anything, so a failed call leaves the layer closed. The
// device name and loopback choice are read here, so changing them takes effect at the next open.
int audioOpen(int frequency) {
    std::lock_guard<std::mutex> guard(g_lock);
    closeLocked();
    if (frequency <= 0) return kAudioErrInvalid;
    // The longest list is the loopback one: 4 entries for the format, 2 for the rate, 2 for HRTF
    // and the final 0, 9 in all.
    ALCint attributes[16];
    int n = 0;
    if (g_settings.loopback) {
        auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        g_render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!openLoopback || !g_render) return kAudioErrNoDevice;
        g_device = openLoopback(nullptr);
        g_loopback = true;
        // A loopback device must be told its output format. Stereo shorts mean that audioRender
        // writes 4 bytes per frame.
        attributes[n++] = ALC_FORMAT_CHANNELS_SOFT;
        attributes[n++] = ALC_STEREO_SOFT;
        attributes[n++] = ALC_FORMAT_TYPE_SOFT;
        attributes[n++] = ALC_SHORT_SOFT;
    } else {
        g_device = alcOpenDevice(g_settings.deviceName[0] ? g_settings.deviceName : nullptr);
    }
    if (!g_device) {
        closeLocked();
        return kAudioErrNoDevice;
    }
    attributes[n++] = ALC_FREQUENCY;
    attributes[n++] = frequency;
    // Plain panning on every output, so that a voice sounds the same on headphones and speakers.
    if (alcIsExtensionPresent(g_device, "ALC_SOFT_HRTF")) {
        attributes[n++] = ALC_HRTF_SOFT;
        attributes[n++] = ALC_FALSE;
    }
    attributes[n++] = 0;
    g_context = alcCreateContext(g_device, attributes);
    if (!g_context || !alcMakeContextCurrent(g_context)) {
        closeLocked();
        return kAudioErrNoContext;
    }
    ALCint rate = 0;
    alcGetIntegerv(g_device, ALC_FREQUENCY, 1, &rate);
    // The device may run at another rate than the one asked for, so its own figure wins when it
    // gives one.
    g_frequency = rate > 0 ? rate : frequency;
    alcGetIntegerv(g_device, ALC_MONO_SOURCES, 1, &g_mono);
    alcGetIntegerv(g_device, ALC_STEREO_SOURCES, 1, &g_stereo);
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alListenerf(AL_GAIN, 1.0f);
    g_listener = g_pendingListener = defaultListener();
    g_listenerPending = false;
    applyListener(g_listener);
    return kAudioOk;
}

void audioClose() {
    std::lock_guard<std::mutex> guard(g_lock);
    closeLocked();
}

bool audioIsOpen() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_context != nullptr;
}

int audioGetCaps(AudioCaps* out) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_context) return kAudioErrNotOpen;
    if (!out) return kAudioErrInvalid;
    // Every source is mixed and positioned by OpenAL; a buffer holds one or two while it plays.
    int all = g_mono + g_stereo;
    // With 255 mono and 1 stereo sources and 4 held, 252 are free for both kinds; with none held,
    // 255 are free for 3D and 256 for mixing. The limit is applied last, so held sources show only
    // once the free count drops below it.
    int free = all - g_sourcesHeld;
    out->max3DAll = out->max3DStatic = limited(g_mono);
    out->maxMixAll = out->maxMixStatic = limited(all);
    out->free3DAll = out->free3DStatic = limited(free < g_mono ? free : g_mono);
    out->freeMixAll = out->freeMixStatic = limited(free);
    return kAudioOk;
}

int audioOutputFrequency() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_frequency;
}

int audioRender(std::int16_t* out, int frames) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_context || !g_loopback) return kAudioErrNotOpen;
    if (!out || frames < 0) return kAudioErrInvalid;
    // A loopback device mixes only when asked, so these calls are what moves playback forward.
    g_render(g_device, out, frames);
    return kAudioOk;
}

void audioSimulateLoss() {
    std::lock_guard<std::mutex> guard(g_lock);
    for (AudioBuffer* b = g_first; b; b = b->next) loseBuffer(b);
}

// A deferred listener replaces an earlier deferred one whole, and audioGetListener keeps giving
// the old one until the commit. An immediate call drops whatever was pending.
int audioSetListener(const AudioListener& listener, AudioApply apply) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_context) return kAudioErrNotOpen;
    if (apply == kAudioDeferred) {
        g_pendingListener = listener;
        g_listenerPending = true;
        return kAudioOk;
    }
    g_listener = g_pendingListener = listener;
    g_listenerPending = false;
    applyListener(g_listener);
    refreshAll3D();
    return kAudioOk;
}

int audioGetListener(AudioListener* out) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_context) return kAudioErrNotOpen;
    if (!out) return kAudioErrInvalid;
    *out = g_listener;
    return kAudioOk;
}

int audioCommitDeferred() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_context) return kAudioErrNotOpen;
    // One batch: the mixer hears the listener and every voice move in the same update.
    alDeferUpdatesSOFT();
    if (g_listenerPending) {
        g_listener = g_pendingListener;
        g_listenerPending = false;
        applyListener(g_listener);
    }
    // Gains are refreshed after both the listener and the buffers have their new values, since
    // they depend on the distance between them. Nothing may return before alProcessUpdatesSOFT, or
    // updates would stay held back.
    for (AudioBuffer* b = g_first; b; b = b->next) applyPending3D(b);
    refreshAll3D();
    alProcessUpdatesSOFT();
    return kAudioOk;
}
