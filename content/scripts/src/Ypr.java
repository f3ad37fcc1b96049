// An orientation: yaw, pitch and roll in radians.
class Ypr {
    float y;
    float p;
    float r;

    Ypr() {
    }

    Ypr(float ay, float ap, float ar) {
        y = ay;
        p = ap;
        r = ar;
    }

    // The yaw and pitch of a direction, roll 0.
    native Ypr(Vector3 direction);
    // This orientation followed by the other.
    native void mul(Ypr other);
}
