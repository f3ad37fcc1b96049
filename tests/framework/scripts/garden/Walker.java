// Asks for every per-frame call and counts them.
class Walker extends GameType {
    int controls;
    int drives;
    int animates;
    float controlled;

    Walker(int id) {
    }

    int getInfo(int code) {
        if (code == 8 || code == 9 || code == 28) return 1;
        return 0;
    }

    void control(float dt) {
        controls = controls + 1;
        controlled = controlled + dt;
    }

    void drive() {
        drives = drives + 1;
    }

    void animate() {
        animates = animates + 1;
    }
}
