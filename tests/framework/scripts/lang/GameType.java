// The class of game objects' script objects: what every object answers unless its class says
// otherwise, and the natives that act on the object itself.
class GameType extends GameRef {
    int asyncMode;

    int getInfo(int code) {
        return 0;
    }

    void handleEvent(GameRef sender, int kind, String text) {
    }

    void handleEvent(GameRef sender, int kind, int param) {
    }

    native void addTimer(float delay, int param);
    native void removeAllTimers();
    native void setEventMask(int mask);
    native void clearEventMask(int mask);
    native void addNotification(GameRef sender, int mask, int code, String param);
    native void addNotification(GameRef sender, int mask, int code, String param, String handler);
    native void remNotification(GameRef sender, int mask);
    native void registerCallback(int code);
    native void unregisterCallback(int code);
}
