// The class of game objects' script objects: what every object answers unless its class says
// otherwise, and the natives that act on the object itself.
class GameType extends GameRef {
    // 1: events go to handleEventAsync.
    int asyncMode;

    int getInfo(int code) {
        return 0;
    }

    void handleEvent(GameRef sender, int kind, String text) {
    }

    void handleEvent(GameRef sender, int kind, int param) {
    }

    void handleEvent(Hotkey hotkey) {
    }

    void handleEventAsync(GameRef sender, int kind, String text) {
        handleEvent(sender, kind, text);
    }

    void handleEventAsync(GameRef sender, int kind, int param) {
        handleEvent(sender, kind, param);
    }

    native void addNotification(GameRef sender, int mask, int code, String param);
    native void addNotification(GameRef sender, int mask, int code, String param, String handler);
    native void remNotification(GameRef sender, int mask);
    native void addTimer(float delay, int param);
    native void removeAllTimers();
    native void setEventMask(int mask);
    native void clearEventMask(int mask);
    native void createNativeInstance(GameRef parent, int type, String params, String name);
    native void registerCallback(int code);
    native void unregisterCallback(int code);
    native void unregisterCallbacks();
}
