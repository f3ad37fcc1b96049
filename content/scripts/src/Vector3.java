// A point or a direction in metres; y is up.
class Vector3 {
    float x;
    float y;
    float z;

    Vector3() {
    }

    Vector3(float ax, float ay, float az) {
        x = ax;
        y = ay;
        z = az;
    }

    Vector3(Vector3 v) {
        x = v.x;
        y = v.y;
        z = v.z;
    }

    // The direction an orientation looks in.
    native Vector3(Ypr orientation);
    native void rotate(Ypr orientation);
    native void rotate(Vector3 axis, float angle);
    native float length();
    native void normalize();
    native float distance(Vector3 other);
}
