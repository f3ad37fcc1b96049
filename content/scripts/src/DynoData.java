// An engine description and the torque and power tables the engine model makes from it. The
// engine behind "ptr" is made by newNative and freed when the object goes; without one, calcDyno
// works on a temporary engine and fills the arrays the object holds.
class DynoData extends Native {
    float stroke = 0.10635;
    float bore = 0.098;
    float Vmin = 0.0001;
    int cylinders = 4;
    float time_burn = 0.003;
    float mixture_H = 1000000.0;
    float in_min = 0.005;
    float out_min = 0.005;
    float in_max = 0.8;
    float out_max = 0.8;
    float time_in_open = 0.001;
    float time_in_close = 0.25;
    float time_out_open = 0.75;
    float time_out_close = 0.99;
    float time_spark_min = 0.48;
    float time_spark_inc = -0.05;
    float time_spark_RPM0 = 2000.0;
    float time_spark_RPM1 = 5000.0;
    float rpm_turbo_mul = 20.0;
    float rpm_turbo_opt = 85000.0;
    float rpm_turbo_range = 30000.0;
    float P_turbo_max = 0.0;
    float mixture_ratio = 14.0;
    float max_fuel_consumption = 100.0;
    float max_air_consumption = 100.0;
    float maxRPM = 0.0;
    float RPM_limit = 9000.0;
    float nitro_H = 1.0;
    float nitro_cooling = 1.0;
    int table_stepsize = -1;
    float torque = -1.0;
    float torque2 = -1.0;
    float Displacement = -1.0;
    float Compression = -1.0;
    float maxTorque = -1.0;
    float RPM_maxTorque = -1.0;
    float maxHP = -1.0;
    float RPM_maxHP = -1.0;
    float[] torquetable;
    float[] HPtable;
    float[] torquetable2;

    void finalize() {
        deleteNative();
    }

    native void newNative();
    native void deleteNative();
    native float calcDyno(float steps);
    native float getTorque(float rpm, float unused);
    native float getHP(float rpm, float unused);
}
