// Polymorphic calls: 10^7 calls through an array of objects of four subclasses, each overriding
// the method, so that the receiver's class changes from call to call.
class Poly {
    static int run() {
        Shape[] shapes = new Shape[4];
        shapes[0] = new Square();
        shapes[1] = new Circle();
        shapes[2] = new Triangle();
        shapes[3] = new Hexagon();
        int sum = 0;
        for (int i = 0; i < 10000000; i++) {
            sum = sum + shapes[i & 3].corners(i);
        }
        return sum;
    }
}

class Shape {
    int corners(int i) {
        return 0;
    }
}

class Square extends Shape {
    int corners(int i) {
        return 4;
    }
}

class Circle extends Shape {
    int corners(int i) {
        return i & 1;
    }
}

class Triangle extends Shape {
    int corners(int i) {
        return 3 + (i & 2);
    }
}

class Hexagon extends Shape {
    int corners(int i) {
        return 6 - (i & 1);
    }
}
