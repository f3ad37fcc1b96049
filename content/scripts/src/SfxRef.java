// A handle on a sound.
class SfxRef extends ResourceRef {
    SfxRef() {
    }

    SfxRef(int id) {
        set(id);
    }

    native void play();
    native int play(float pitch, float volume, int flags);
    native int play(Vector3 position, float radius, float pitch, float volume, int flags);
    native int play(Vector3 position, float radius, float pitch, float volume, int flags, int owner);
    native void stop(int owner);
}
