// Method calls on objects: fields read and written through instance methods.
class Fuzz {
    static int run() {
        Point a = new Point(1.0f, 2.0f);
        Point b = new Point(0.5f, 0.25f);
        float s = 0.0f;
        for (int i = 0; i < 300000; i++) {
            a.move(0.001f);
            s = s + a.dot(b);
            if (s > 1000.0f) s = s - 1000.0f;
        }
        return (int) s;
    }
}

class Point {
    float x;
    float y;

    Point(float px, float py) {
        x = px;
        y = py;
    }

    float dot(Point o) {
        return x * o.x + y * o.y;
    }

    void move(float dx) {
        x = x + dx;
    }
}
