// A handle on a physics instance: a simple static body.
class PhysicsRef extends ResourceRef {
    PhysicsRef() {
    }

    native void createBox(ResourceRef parent, float x, float y, float z, String name);
    native void createSphere(ResourceRef parent, float radius, String name);
    native void create(ResourceRef parent, int body, String name);
    native void setMatrix(Vector3 position, Ypr orientation);
    native Vector3 getPos();
    native void setStatic(int on);
}
