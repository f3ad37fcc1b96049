// A rectangle of the screen (fractions of it) that cameras draw into.
class Viewport extends ResourceRef {
    Viewport() {
    }

    native void create(int priority, float left, float top, float width, float height);
    native void destroy();
    native void activate(int order);
    native void deactivate();
    native void resize(float left, float top, float width, float height);
    native float getAspect();
    native float getLeft();
    native float getTop();
    native float getWidth();
    native float getHeight();
    native Vector3 unproject(Vector3 screen, int camera);
}
