// What the framework tests give scripts: objects made from a game type id, a log the test reads,
// and the simulated time.
class World {
    static native GameType spawn(int type, String params, String name);
    static native void log(String line);
    static native float time();
}
