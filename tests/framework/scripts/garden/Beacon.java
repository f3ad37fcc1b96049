// A game object of the pack: it says its id as its handle and as its constructor got it.
class Beacon extends GameType {
    int animates;

    Beacon(int given) {
        World.log("beacon " + id() + " " + given);
    }

    int getInfo(int code) {
        if (code == 28) return 1;
        return 0;
    }

    void animate() {
        animates = animates + 1;
    }
}
