// The class a car's script class derives from: the car as a whole (a Vehicle, and so itself a car
// part). Wheel indexes count from 0 in the car definition's order; positions are in the chassis
// frame, in metres.
class Chassis extends Vehicle {
    native float getTorque(float rpm, float throttle);
    native void setTorque(float scale);
    native float getMass();
    native Vector3 getCM();
    native Vector3 getMin();
    native Vector3 getMax();
    native void setHornSFX(ResourceRef sound, float volume, int index);
    native void setNitroSFX(ResourceRef sound, float volume);
    native void setCooling(float base, float radiator, float airflow);
    native void forceUpdate();
    native float getMileage();
    native void setMileage(float metres);
    native int setBuck(int partId, int handle, float interval, float duty, float perRpm, float throttle);
    native void setSfxExhaustMinVol(float volume);
    native void setSteerWheelRadius(float radius);
    native void setSteerWheel(float radius, float second);
    native void setAckermann(float base);
    native SfxTable getSfxTable(int which);
    native int getWheels();
    native WheelRef getWheel(int index);
    native Vector3 getWheelPos(int index);
    native String getWheelDamage(int index);
    native void setWheelDamage(int index, String damage);
}
