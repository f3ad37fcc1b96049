// One wheel of a car, handed out by Chassis.getWheel: its suspension, tyre, brakes, drive and
// geometry, read and tuned while the car runs. Once the car is gone it reads 0 and changes nothing.
class WheelRef extends Native {
    WheelRef() {
    }

    native float getDrive();
    native void setDrive(float share);
    native float getSteer();
    native void setSteer(float share);
    native float getRadius();
    native void setRadius(float radius);
    native float getBrake();
    native void setBrake(float share);
    native float getHBrake();
    native void setHBrake(float share);
    native void setFriction(float friction);
    native void setFrictn_x(float weight);
    native void setSliction(float shape);
    native void setStiffness(float stiffness);
    native void setRollRes(float resistance);
    native void setBearing(float friction);
    native void setMaxLoad(float load);
    native void setLoadSmooth(float smoothing);
    native void setPacejka(int index, float value);
    native void setForce(float springRate);
    native void setDamping(float damping);
    native void setDamping(float bump, float rebound);
    native void setRestLen(float length);
    native void setMinLen(float length);
    native void setMaxLen(float length);
    native void setWidth(float width);
    native void setCPatch(float a, float b, float c);
    native void setArm(float length, float px, float py, float pz, float ax, float ay, float az);
    native void setHub(float length, float ax, float ay, float az, float bx, float by, float bz, float px, float py, float pz);
    native void setInstantCenter(float ux, float uy, float uz, float lx, float ly, float lz);
    native void setOppWheel(int wheel);
    native Vector3 getPos();
    native void setPos(Vector3 offset);
    native Ypr getYpr();
    native void setYpr(Ypr angles);
}
