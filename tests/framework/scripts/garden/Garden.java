// The start of the small world: it makes the objects, counts frames and ends the game after 300.
class Garden extends GameType {
    static GameType hub;
    int frames;

    Garden(int id) {
        hub = World.spawn(Types.hub, "", "hub");
        for (int i = 0; i < 3; i++) World.spawn(Types.clock, "", "clock");
        World.spawn(Types.watcher, "", "watcher");
        World.spawn(Types.watcher, "", "watcher");
        World.spawn(Types.sensor, "", "sensor");
        World.spawn(Types.walker, "", "walker");
    }

    int getInfo(int code) {
        if (code == 28) return 1;
        return 0;
    }

    void animate() {
        frames = frames + 1;
        if (frames == 300) System.exit();
    }
}
