// A handle on a render instance: what is drawn, its bones, lights, flares, colour and lines.
class RenderRef extends ResourceRef {
    RenderRef() {
    }

    native void create(ResourceRef parent, RenderRef type, String name);
    native int getBoneId(String name);
    native void setMatrix(int bone, ResourceRef child, Vector3 position, Ypr orientation);
    native void setMatrix(Vector3 position, Ypr orientation);
    native int lineCreate(ResourceRef parent, ResourceRef type);
    native void lineAdd(Vector3 point, Vector3 direction, int colour, float width);
    native void changeResource(ResourceRef from, ResourceRef to);
    native void setColor(int colour);
    native void setLight(int a, int b, int c);
    native void setFlare(ResourceRef texture, int mode, float minSize, float maxSize, int rays, int flares);
    native void setType(ResourceRef type);
    native float getDetail();
    native int plotRoute(ResourceRef parent, ResourceRef lineType, int colour, float step, Vector3 scale);
}
