// Hears what the hub hears: the first watcher through a lasting link, the second through a
// one-shot link.
class Watcher extends GameType {
    static int made;
    int number;
    int seen;

    Watcher(int id) {
        number = made;
        made = made + 1;
        setEventMask(16);
        if (number == 0) addNotification(Garden.hub, 16, 0, null);
        else addNotification(Garden.hub, 0x80000010, 0, null);
    }

    void handleEvent(GameRef sender, int kind, String text) {
        seen = seen + 1;
        World.log("watcher " + number + " " + text + " from " + sender.id());
    }
}
