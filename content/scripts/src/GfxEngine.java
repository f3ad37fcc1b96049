// The renderer as a whole: frames, the environment map, video, screenshots and display modes.
class GfxEngine {
    static native void forceRendering();
    static native void flush();
    static native void setGlobalEnvmap(ResourceRef texture);
    static native int openVideo(String file, int windowMode, int intoTexture);
    static native void closeVideo();
    static native int isPlayingVideo();
    static native void printScreen(String file);
    static native void changeVideoMode(int width, int height, int bitsPerPixel);
    static native int numDisplayModes();
    static native int currDisplayMode();
    static native String displayModeName(int mode);
}
