// Ticks eight times, one period apart, telling the hub each time, then destroys itself.
class Clock extends GameType {
    static int made;
    int number;
    float period;
    int ticks;

    Clock(int id) {
        number = made;
        made = made + 1;
        period = 0.1 * (number + 1);
        setEventMask(128 + 2);
        addTimer(period, 0);
    }

    void handleEvent(GameRef sender, int kind, int param) {
        if (kind != 128) return;
        ticks = ticks + 1;
        if (param != ticks - 1) World.log("clock " + number + " got timer " + param);
        Garden.hub.queueEvent(this, 16, "tick " + number + " " + ticks);
        if (ticks < 8) addTimer(period, ticks);
        else destroy();
    }

    void handleEvent(GameRef sender, int kind, String text) {
        if (kind == 2) World.log("clock " + number + " removed after " + ticks);
    }
}
