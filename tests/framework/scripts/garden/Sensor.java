// The script half of a native object: its native type takes its timers, the script the hub's
// pings, which its link turns into kind 2048 with the link's own text.
class Sensor extends GameType {
    int pings;

    Sensor(int id) {
        setEventMask(128 + 2048);
        addTimer(0.5, 1);
        addTimer(1.0, 2);
        addNotification(Garden.hub, 16, 0x10000000 + 2048, "ping");
    }

    void handleEvent(GameRef sender, int kind, String text) {
        pings = pings + 1;
        World.log("sensor " + kind + " " + text);
    }
}
