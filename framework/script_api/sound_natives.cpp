// The Sound natives (the music sets and the three volumes), the SfxRef natives (sound effects
// through the voice manager, scaled by the effects volume) and Vehicle.getSpeedSquare.
//
// Volumes from scripts are held to 0..1 when stored; a play request's volume (the sound's own
// times the given one times the effects volume) is held to 1 as well, so nothing above full
// volume reaches the voices.
#include "framework/handles/handle_ops.h"
#include "framework/script_api/engine_values.h"
#include "framework/script_api/script_api.h"
#include "runtime/sound/music.h"
#include "runtime/sound/sound.h"

namespace {

// Music calls act on the player of the set chosen in engineValues(), and effect calls go to
// SfxRef::play with the effects volume multiplied in. Both halves share the volumes kept there: a
// new music volume has to be pushed to the running player, whereas the effects volume is read
// afresh at each play request and so needs no push. This clamp guards what scripts store; its
// comparisons are ordered so that a NaN falls through to 0.
float held(float v) { return v > 1.0f ? 1.0f : v > 0.0f ? v : 0.0f; }

// The stored index is -1 when no set is chosen, so callers test the result before using it.
MusicPlayer* currentSet() { return musicSet(engineValues().musicSet); }

// A requested volume of 0.5 with the effects volume at 0.4 gives 0.2.
float effects(float volume) { return volume * engineValues().volumes[kVolumeEffects]; }

}  // namespace

NativeResult nativeSoundChangeMusicSet(CallInfo* call) {
    std::int32_t set = 0;
    call->parseParameters(nullptr, &set);
    EngineValues& values = engineValues();
    // Numbers out of range all become -1, so asking for set -5 while none is chosen counts as no
    // change.
    const int wanted = set >= 0 && set < kMusicSets ? set : -1;
    // Asking again for the current set leaves its player untouched instead of starting it over.
    if (wanted == values.musicSet) return NativeResult();
    // The old player has to be stopped before the index is stored, because currentSet() looks it
    // up through that index.
    if (MusicPlayer* playing = currentSet()) playing->stop();
    values.musicSet = wanted;
    if (MusicPlayer* next = currentSet()) {
        next->play();
        // A volume set earlier reached only the player that was current then, so the new one is
        // given the stored value.
        next->setVolume(values.volumes[kVolumeMusic]);
    }
    return NativeResult();
}

NativeResult nativeSoundNextTrack(CallInfo* call) {
    call->parseParameters(nullptr);
    if (MusicPlayer* playing = currentSet()) playing->next();
    return NativeResult();
}

NativeResult nativeSoundPrevTrack(CallInfo* call) {
    call->parseParameters(nullptr);
    if (MusicPlayer* playing = currentSet()) playing->prev();
    return NativeResult();
}

NativeResult nativeSoundSetVolume(CallInfo* call) {
    std::int32_t which = 0;
    float volume = 0.0f;
    call->parseParameters(nullptr, &which, &volume);
    // The last kind is kVolumeVehicles; the test keeps the script's number inside the volumes
    // array.
    if (which < 0 || which > kVolumeVehicles) return NativeResult();
    engineValues().volumes[which] = held(volume);
    if (which == kVolumeMusic)
        if (MusicPlayer* playing = currentSet()) playing->setVolume(engineValues().volumes[kVolumeMusic]);
    return NativeResult();
}

NativeResult nativeSoundGetVolume(CallInfo* call) {
    std::int32_t which = 0;
    call->parseParameters(nullptr, &which);
    // An unknown kind reads as 0, where nativeSoundSetVolume ignores it.
    return NativeResult(which >= 0 && which <= kVolumeVehicles ? engineValues().volumes[which] : 0.0f);
}

NativeResult nativeSoundHas3DHardware(CallInfo* call) {
    call->parseParameters(nullptr);
    // The device's answer is reduced to 1 or 0, and a negative one counts as no.
    return NativeResult(static_cast<std::int32_t>(SoundDevice::hasHardware3D() > 0));
}

NativeResult nativeSoundHasMixHardware(CallInfo* call) {
    call->parseParameters(nullptr);
    return NativeResult(static_cast<std::int32_t>(SoundDevice::hasHardwareMixing() > 0));
}

NativeResult nativeSfxRefPlay(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    const ResourceRef& ref = requirePeer(self);
    // The plain form plays at pitch 1 with no flags, no position and owner 0.
    SfxRef::play(ref, 1.0f, effects(1.0f), 0, nullptr, 0, 0.0f, nullptr, nullptr);
    return NativeResult();
}

NativeResult nativeSfxRefPlayPitch(CallInfo* call) {
    Instance* self = nullptr;
    float pitch = 0.0f, volume = 0.0f;
    std::int32_t flags = 0;
    call->parseParameters(&self, &pitch, &volume, &flags);
    const ResourceRef& ref = requirePeer(self);
    const int owner = SfxRef::play(ref, pitch, effects(volume), static_cast<std::uint32_t>(flags), nullptr, 0, 0.0f,
                                   nullptr, nullptr);
    // The script learns only whether the play failed: a result of 7 becomes 0, and a negative one
    // becomes -1.
    return NativeResult(static_cast<std::int32_t>(owner < 0 ? -1 : 0));
}

namespace {

// Serves both positioned forms. The owned one has one more argument at the end, so each needs its
// own parse call to match its signature; without it the owner stays 0.
NativeResult playAt(CallInfo* call, bool owned) {
    Instance* self = nullptr;
    Instance* position = nullptr;
    float radius = 0.0f, pitch = 0.0f, volume = 0.0f;
    std::int32_t flags = 0, owner = 0;
    if (owned)
        call->parseParameters(&self, &position, &radius, &pitch, &volume, &flags, &owner);
    else
        call->parseParameters(&self, &position, &radius, &pitch, &volume, &flags);
    const ResourceRef& ref = requirePeer(self);
    // A null position reads as the origin, and the sound is still played as a positioned one.
    const Vector3 at = readVector3(position);
    // The number from play goes back whole, unlike in nativeSfxRefPlayPitch.
    return NativeResult(static_cast<std::int32_t>(
        SfxRef::play(ref, pitch, effects(volume), static_cast<std::uint32_t>(flags), &at, owner, radius, nullptr, nullptr)));
}

}  // namespace

NativeResult nativeSfxRefPlayAt(CallInfo* call) { return playAt(call, false); }
NativeResult nativeSfxRefPlayOwned(CallInfo* call) { return playAt(call, true); }

NativeResult nativeSfxRefStop(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t owner = 0;
    call->parseParameters(&self, &owner);
    SfxRef::stop(requirePeer(self), owner);
    return NativeResult();
}

NativeResult nativeVehicleGetSpeedSquare(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    const ResourceRef& ref = requirePeer(self);
    Vector3 v{0.0f, 0.0f, 0.0f};
    // An object that yields no velocity reports the same 0 as one standing still.
    if (!GameRef::getVel(ref, &v)) return NativeResult(0.0f);
    // Left squared, which saves the root; callers compare with a squared limit. A velocity of (3,
    // 0, 4) gives 25 for a speed of 5.
    return NativeResult(v.x * v.x + v.y * v.y + v.z * v.z);
}
