// Array elements are variables: read when the operator that takes them runs, converted to the
// element type when stored, changed in place by compound assignments and steps; a '+=' of a
// String makes a number element a String, which collections between slices keep.
class ElementVariables {
    static int[] kept;

    static int bump(int[] a) {
        a[0] = 10;
        return 5;
    }

    static float half(float[] f) {
        f[1] = f[1] / 2;
        return f[1];
    }

    static void main() {
        int[] a = new int[4];
        a[0] = 1;
        // The element is read after the call has changed it, as the walk reads it.
        int r = a[0] + bump(a);
        Out.print("read late " + r);
        float[] f = new float[3];
        f[0] = 3;
        f[1] = 7 / 2;
        f[2] = f[0] / 2;
        Out.print("floats " + f[0] + " " + f[1] + " " + f[2] + " " + (half(f) + f[1]));
        a[1] = 2.9f;
        a[1] += 2.7f;
        a[2] = 5;
        a[2] *= 1.5f;
        Out.print("converted " + a[1] + " " + a[2]);
        int i = 3;
        a[i] = 7;
        int old = a[i]++;
        int now = ++a[i];
        a[i]--;
        Out.print("steps " + old + " " + now + " " + a[i]);
        Shape[] shapes = new Shape[2];
        shapes[0] = new Square();
        shapes[1] = shapes[0];
        Object[] things = new Object[2];
        things[0] = shapes[1];
        Out.print("objects " + shapes[1].corners() + " " + (things[0] == shapes[0]) + " " + (things[1] == null));
        Thread t = new Thread(new Churn(), "churn");
        t.start();
    }
}

class Shape {
    int corners() {
        return 0;
    }
}

class Square extends Shape {
    int corners() {
        return 4;
    }
}

class Churn implements Runnable {
    void run() {
        ElementVariables.kept = new int[3];
        int[] k = ElementVariables.kept;
        k[0] = 6;
        k[2] += "x" + k[0];
        k[1] = 8;
        for (int round = 0; round < 3; round++) {
            for (int i = 0; i < 300; i++) {
                String s = "t" + i;
            }
            Thread.sleep(1.0f);
        }
        k[0]++;
        Out.print("kept " + k[0] + " " + k[1] + " " + k[2]);
    }
}
