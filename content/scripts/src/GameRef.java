// A handle on a game object.
class GameRef extends ResourceRef {
    GameRef() {
    }

    GameRef(int id) {
        set(id);
    }

    native GameType create(GameRef parent, GameRef type, String params, String name);
    native void create_native(GameRef parent, GameRef type, String params, String name);
    native void queueEvent(ResourceRef sender, int code, String text);
    native Vector3 getPos();
    native Ypr getOri();
    native Vector3 getVel();
    native int getInfo(int code, int value);
    native int getInfo(int code, String value);
    native int getFlags();
    native void setActiveCollision();
    native void setParent(ResourceRef parent);
    native void setPos(Vector3 position);
    native void setMatrix(Vector3 position, Ypr orientation);
    native void setState(Vector3 position, Ypr orientation, Vector3 velocity, Vector3 angularVelocity);
    native float getDetail();
    native void setFlags(int mask);
    native void clearFlags(int mask);
    native int isScripted(String className);
    native Object getScriptInstance();
}
