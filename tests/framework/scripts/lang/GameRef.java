class GameRef extends ResourceRef {
    native void queueEvent(ResourceRef sender, int code, String text);
    native void setActiveCollision();
}
