/*
 * Collects the frame's sound requests and decides which of them get a buffer. play records or
 * renews a request in a fixed table, stamped with its squared distance to the listener, and
 * touches no buffer itself. update then sorts the table, frees what exceeds the limits, and
 * starts, changes or ends the rest through SoundDevice. Call setListener before play, since the
 * distances use the stored position, and update once after the frame's requests.
 */
#include "runtime/sound/voice.h"

#include <cmath>

namespace {

Voice g_voices[kVoiceCount];
int g_listenerIndex = -1;
Vector3 g_listenerPosition{0, 0, 0};

void freeVoice(Voice& v) {
    v = Voice{};
    v.state = kVoiceFree;
    v.handle = -1;
    v.key = kVoiceFreeKey;
}

// Squared distance from the listener to the sphere; a listener inside it is at 0.
float distanceKey(const Vector3& position, float radius) {
    float d2 = position.distanceSquared(g_listenerPosition);
    if (radius > 1.0f) {
        // Distance 10 with radius 4 gives 6 and a key of 36. A radius of 1 or less is ignored.
        float d = std::sqrt(d2) - radius;
        d2 = d > 0.0f ? d * d : 0.0f;
    }
    return d2;
}

Voice* firstFree() {
    for (Voice& v : g_voices)
        if (v.state == kVoiceFree) return &v;
    return nullptr;
}

// Stable, so that voices at the same distance keep the order of their requests; the array is
// nearly sorted from frame to frame, which insertion sort takes in one pass.
void sortByKey() {
    for (int i = 1; i < kVoiceCount; ++i) {
        // Entries are moved by value, so a pointer or index to a voice does not hold across an
        // update.
        Voice v = g_voices[i];
        int j = i - 1;
        while (j >= 0 && g_voices[j].key > v.key) {
            g_voices[j + 1] = g_voices[j];
            --j;
        }
        g_voices[j + 1] = v;
    }
}

}  // namespace

void VoiceManager::init() {
    for (Voice& v : g_voices) freeVoice(v);
    // Asked for once only, because the device hands out its index a single time.
    if (g_listenerIndex < 0) g_listenerIndex = SoundDevice::setListenerIndex();
}

int VoiceManager::setListener(const SoundListener& listener) {
    g_listenerPosition = listener.position;
    return SoundDevice::setListener(g_listenerIndex, listener);
}

int VoiceManager::isAudible(const Vector3& position, float radius) {
    float key = distanceKey(position, radius);
    return key <= kVoiceHearingRangeSquared ? 0 : -1;
}

int VoiceManager::play(int slot, int owner, int instance, const VoiceParams& params) {
    // update uses the slot as an array index without checking it again.
    if (slot < 0 || slot >= kSoundSlots) return -1;
    float key = 0.0f;
    if (!(params.flags & kVoiceNoPosition)) {
        key = distanceKey(params.position, params.radius);
        // The negated test also refuses a distance that is NaN, which could not be sorted.
        if (!(key <= kVoiceHearingRangeSquared)) return -1;
    }
    // Owner 0 is never matched, so each such request takes an entry of its own.
    if (owner != 0) {
        for (Voice& v : g_voices) {
            if (v.state != kVoiceFree && v.owner == owner && v.instance == instance) {
                v.key = key;
                v.params = params;
                // A new voice has no handle yet and must stay new, so that update starts it
                // instead of changing it.
                if (v.state != kVoiceNew) v.state = kVoiceChanged;
                return 0;
            }
        }
    }
    Voice* v = firstFree();
    if (!v) return -1;
    v->state = kVoiceNew;
    v->slot = slot;
    v->owner = owner;
    v->instance = instance;
    v->handle = -1;
    v->key = key;
    v->params = params;
    return 0;
}

int VoiceManager::stop(int owner, int instance) {
    for (Voice& v : g_voices) {
        if (v.state != kVoiceFree && v.owner == owner && v.instance == instance) {
            if (v.state != kVoiceNew) SoundDevice::stopVoice(v.handle);
            freeVoice(v);
            return 0;
        }
    }
    return -1;
}

void VoiceManager::update() {
    int limit = SoundDevice::voiceLimit();
    sortByKey();
    int perSlot[kSoundSlots] = {};
    int kept = 0;
    for (Voice& v : g_voices) {
        if (v.state == kVoiceFree) continue;
        // The nearest come first and take the places; voices without a position have key 0 and
        // rank with the very nearest.
        if (kept < limit && perSlot[v.slot] < SoundDevice::slotLimit(v.slot) && SoundDevice::slotExists(v.slot)) {
            ++kept;
            ++perSlot[v.slot];
            continue;
        }
        // Stopped in this first pass, so the buffers are idle before the second pass starts new
        // voices.
        if (v.state != kVoiceNew) SoundDevice::stopVoice(v.handle);
        freeVoice(v);
    }
    for (Voice& v : g_voices) {
        switch (v.state) {
        case kVoiceNew: {
            int handle = SoundDevice::startVoice(v.slot, v.params);
            if (handle < 0) {
                freeVoice(v);
            } else {
                v.handle = handle;
                v.state = kVoicePlaying;
            }
            break;
        }
        case kVoiceChanged:
            SoundDevice::setVoicePlaying(v.handle, v.params);
            v.state = kVoicePlaying;
            break;
        // Still in this state means that play was not called for it since the last update.
        case kVoicePlaying:
            // Nobody asked for it this frame.
            if (v.params.flags & kVoiceKeep) break;
            if (v.params.flags & kVoiceLooping) SoundDevice::stopVoice(v.handle);
            // A sound that does not loop loses only its entry here; its buffer plays on to the
            // end.
            freeVoice(v);
            break;
        default:
            break;
        }
    }
    // Comes last, so that the placements made above take effect in this frame.
    SoundDevice::commit(g_listenerIndex);
}

const Voice& VoiceManager::voice(int i) {
    static const Voice none = [] {
        Voice v{};
        v.handle = -1;
        v.key = kVoiceFreeKey;
        return v;
    }();
    return i >= 0 && i < kVoiceCount ? g_voices[i] : none;
}

int VoiceManager::listenerIndex() { return g_listenerIndex; }
