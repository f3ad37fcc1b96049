// Field initialisers: every field exists with its zero value before the first initialiser runs,
// and the initialisers run in declaration order, for statics, for a class's own fields and for a
// superclass's initialiser that calls an override reading the subclass's field.
class FieldOrder {
    static int early = late + 1;
    static int late = 7;
    static String earlyText = "<" + lateText + ">";
    static String lateText = "t";
    int z = later + 1;
    int later = 7;
    String t = "<" + u + ">";
    String u = "u";

    static void main() {
        FieldOrder o = new FieldOrder();
        Out.print("instance " + o.z + " " + o.later + " " + o.t + " " + o.u);
        Out.print("statics " + early + " " + late + " " + earlyText + " " + lateText);
        Derived d = new Derived();
        Out.print("override " + d.first + " " + d.seen + " " + d.own);
    }
}

class Base {
    int first = virtualDescribe();

    int describe() {
        return 1;
    }

    int virtualDescribe() {
        Base self = this;
        return self.describe();
    }
}

class Derived extends Base {
    int own = 5;
    int seen = -1;

    int describe() {
        seen = own;
        return own + 100;
    }
}
