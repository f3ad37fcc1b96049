// The operations of sound handles: playing and stopping a sound node's sample through the voice
// manager, and the tables of sounds that cross-fade over a value.
#include "framework/handles/handle_ops.h"

#include "framework/world/game_world.h"
#include "resources/typed/sound_node.h"
#include "runtime/sound/voice.h"

namespace {

// The slot test belongs here so that callers can pass the slot on unchecked. A payload of another
// type, a missing sample and a negative slot all give null.
SoundSample* sampleOf(const ResourceRef& sound, std::uint32_t useFlags, float c) {
    auto* payload = dynamic_cast<SoundPayload*>(sound.fetch(useFlags, 1.0f, 0.0f, c));
    return payload && payload->sample && payload->sample->slot >= 0 ? payload->sample : nullptr;
}

}  // namespace

int SfxRef::play(const ResourceRef& sound, float pitch, float volume, std::uint32_t flags, const Vector3* position,
                 int owner, float radius, const Vector3* velocity, const Vector3* direction) {
    // Audibility is tested before the sample is fetched, so a placed sound out of hearing costs no
    // fetch.
    if (position && VoiceManager::isAudible(*position, radius) < 0) return -1;
    SoundSample* sample = sampleOf(sound, 0xA0000000u, 1.0f);
    if (!sample) return -1;
    float v = sample->volume * volume;
    // The product decides: a sample volume of 0.5 and a volume of 0.01 give 0.005, and no voice is
    // asked for.
    if (v <= 0.01f) return -1;

    VoiceParams request{};
    request.flags = flags;
    request.volume = v > 1.0f ? 1.0f : v;  // the voices take 0..1
    request.pan = 0.0f;
    request.frequency = pitch;
    if (position) {
        request.position = *position;
    } else {
        request.flags |= kVoiceNoPosition;
        const GameWorld& world = gameWorld();
        // A sound without a place takes the first listener's position, or the origin when there
        // are no listeners.
        request.position = world.listenerCount > 0 ? world.listeners[0].position : Vector3{0.0f, 0.0f, 0.0f};
    }
    request.velocity = velocity ? *velocity : Vector3{0.0f, 0.0f, 0.0f};
    request.direction = direction ? *direction : Vector3{0.0f, 0.0f, 0.0f};
    request.radius = radius;
    VoiceManager::play(sample->slot, owner, static_cast<int>(sound.id()), request);
    // The caller gets its own owner number back, not a voice number; stop finds the sound by this
    // owner and the sound's id.
    return owner;
}

void SfxRef::stop(const ResourceRef& sound, int owner) {
    if (sampleOf(sound, 0x80000000u, 0.0f)) VoiceManager::stop(owner, static_cast<int>(sound.id()));
}

void SfxTable::init() {
    for (Item& item : items) item.sound.release();
    // With the count at zero, play does not look at the ranges and volumes left in the items.
    count = 0;
    valueScale = 1.0f;
}

void SfxTable::play(float value, float volume, std::uint32_t flags, const Vector3* position, int owner, float radius,
                    const Vector3* velocity, const Vector3* direction) const {
    // The scaled value is what the ranges are compared with and what multiplies the item's pitch
    // below.
    value *= valueScale;
    if (position && VoiceManager::isAudible(*position, radius) < 0) return;
    int n = count < kItems ? count : kItems;
    // The loop ends at the first item without a node, so items must be packed from the front.
    for (int i = 0; i < n && items[i].sound.node(); ++i) {
        const Item& item = items[i];
        if (value < item.rangeMin || value > item.rangeMax) continue;
        float span = item.rangeMax - item.rangeMin;
        // A range of zero width would divide by zero; it takes volumeAtMin instead.
        float t = span > 0.0f ? (value - item.rangeMin) / span : 0.0f;
        float itemVolume = (1.0f - t) * item.volumeAtMin + t * item.volumeAtMax;
        // Neighbours fade across their overlap. With ranges 0 to 10 and 6 to 16, a value of 7
        // plays the first at 0.75 and the second at 0.25.
        float u = 1.0f;
        if (i > 0) {
            const Item& before = items[i - 1];
            if (value <= before.rangeMax && before.rangeMax > item.rangeMin)
                u = (value - item.rangeMin) / (before.rangeMax - item.rangeMin);
        }
        if (i + 1 < n) {
            const Item& after = items[i + 1];
            if (after.sound.node() && value >= after.rangeMin && item.rangeMax > after.rangeMin)
                u = 1.0f - (value - after.rangeMin) / (item.rangeMax - after.rangeMin);
        }
        if (u > 0.0f)
            SfxRef::play(item.sound, value * item.pitch, volume * u * itemVolume, flags, position, owner, radius, velocity,
                         direction);
    }
}
