// A render camera placed into viewports.
class Camera extends RenderRef {
    Camera() {
    }

    native void create(ResourceRef parent, Viewport viewport, int order, float fov, float near, float far, float lodBias,
                       float lodAmp, int occlusion, int setting);
    native void activate(Viewport viewport, int order);
    native void deactivate(Viewport viewport);
    native void destroy();
}
