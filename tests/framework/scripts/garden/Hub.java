// Takes the clocks' ticks; its links pass them on to the watchers and the sensor.
class Hub extends GameType {
    int received;

    Hub(int id) {
        setEventMask(16);
    }

    void handleEvent(GameRef sender, int kind, String text) {
        received = received + 1;
        World.log("hub " + text + " from " + sender.id());
    }
}
