// A handle on a car, and the base of a car's script class (with Chassis): a car is a part too.
class Vehicle extends Part {
    Vehicle() {
    }

    native float getSpeedSquare();
    native int getHorn();
    native float hasCrime();
}
