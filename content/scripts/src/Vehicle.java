// A handle on a car.
class Vehicle extends GameRef {
    Vehicle() {
    }

    native float getSpeedSquare();
    native int getHorn();
    native float hasCrime();
}
