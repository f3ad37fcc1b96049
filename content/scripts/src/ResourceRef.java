// A handle on a resource node; its peer is an engine reference, cleared when the node dies.
class ResourceRef extends Native {
    ResourceRef() {
        newNative();
    }

    ResourceRef(int id) {
        newNative();
        set(id);
    }

    void finalize() {
        deleteNative();
    }

    native void newNative();
    native void deleteNative();
    native void set(int id);
    native void set(ResourceRef other);
    native void load();
    native void unload();
    native void destroy();
    native int id();
    native int getParentID();
    native ResourceRef getParent();
    native ResourceRef getFirstChild();
    native ResourceRef getNextChild();
    native void cache();
    native void precache();
    native void makeTexture(ResourceRef parent, String imageFile);
    native void duplicate(ResourceRef source);
    native void scaleMesh(float x, float y, float z);
}
