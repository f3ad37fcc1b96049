// Music sets and the three volumes (0 effects, 1 music, 2 vehicles).
class Sound {
    static native void changeMusicSet(int set);
    static native void nextTrack();
    static native void prevTrack();
    static native void setVolume(int which, float volume);
    static native float getVolume(int which);
    static native int has3DHardware();
    static native int hasMixHardware();
}
