// Objects: constructors and initialisers, statics, inheritance and overrides, super, overloads,
// interfaces, instanceof and casts.
class Fuzz {
    static String pick(float f) {
        return "float";
    }

    static String pick(String s) {
        return "string";
    }

    static String pick(Rect r) {
        return "rect";
    }

    static void main() {
        Rect r = new Rect(2.0f, 3.0f);
        Square s = new Square(4.0f);
        Out.print("areas " + r.area() + " " + s.area());
        Out.print("names " + r.name() + " " + s.name());
        Shape shape = s;
        Out.print("through the interface " + shape.name() + " " + shape.area());
        Out.print("labels " + r.label() + " | " + s.label());
        Out.print("super " + s.parent());
        Out.print("statics " + Rect.made + " ids " + r.id + " " + s.id);
        Out.print("overloads " + pick(1) + " " + pick(1.5f) + " " + pick(s));
        Object o = s;
        Out.print("instanceof " + (o instanceof Rect) + " " + (o instanceof Square) + " " + (r instanceof Square));
        Rect back = (Rect) o;
        Out.print("cast " + back.w);
        Rect none = null;
        Out.print("null instanceof " + (none instanceof Rect));
        Out.print("identity " + (r == r) + " " + (r == back) + " " + (back == s));
        Rect strip = new Rect(5.0f);
        Out.print("this(...) " + strip.area() + " made " + Rect.made);
    }
}

interface Shape {
    float area();
    String name();
}

class Rect implements Shape {
    static int made = 0;
    float w;
    float h;
    int id = nextId();

    Rect(float width, float height) {
        w = width;
        h = height;
        made++;
    }

    Rect(float width) {
        this(width, 1.0f);
    }

    static int nextId() {
        return made * 10;
    }

    float area() {
        return w * h;
    }

    String name() {
        return "rect";
    }

    // Unqualified calls run this class's methods, even for a Square.
    String label() {
        return describe() + " " + name();
    }

    String describe() {
        return "plain";
    }
}

class Square extends Rect {
    Square(float side) {
        super(side, side);
    }

    String name() {
        return "square";
    }

    String describe() {
        return "squared";
    }

    String parent() {
        return super.name() + "/" + super.w;
    }
}
