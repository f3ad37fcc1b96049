// A skeleton animation playing on a render instance; "ptr" holds its channel.
class Animation extends Native {
    RenderRef obj = new RenderRef();

    native Animation(RenderRef target, ResourceRef animation);
    native void finalize();
    native void play();
    native void loopPlay();
    native void pause();
    native void seek(float position);
    native void setSpeed(float speed);
    native void setFade(float fade);
    native float getPos();
}
