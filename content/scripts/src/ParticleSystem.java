// A particle emitter on a render instance.
class ParticleSystem extends RenderRef {
    ParticleSystem() {
    }

    native void init(ResourceRef parent, RenderRef type, String name);
    native void stop();
    native void setFreq(float factor);
    native void setSource(String name, Vector3 position, float outer, float inner, Vector3 velocity, float vOuter,
                          float vInner, float rate, String bone);
    native void setDirectSource(String name, Vector3 position, float outer, float inner, Vector3 velocity, float vOuter,
                                float vInner, float rate, String bone);
    native void delAction(String name);
}
