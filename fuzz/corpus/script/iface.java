interface Drivable { float drive(float dt); }
abstract class Vehicle { protected float weight; abstract void stop(); }
