// A handle on the ground: its road network, traffic, pedestrians, water, and the fog.
class GroundRef extends GameRef {
    GroundRef() {
    }

    GroundRef(int id) {
        set(id);
    }

    native Vector3 getStartDirection(Vector3 from, Vector3 to);
    native void haltTrafficPath(Vector3 from, Vector3 to);
    native float findRoute(Vector3 from, Vector3 to);
    native float getRouteLength(Vector3 from, Vector3 to);
    native float getRouteLength();
    native Vector3 getRoutePos(float distance);
    native float getRouteDist(Vector3 point);
    native Vector3 getNearestCross(Vector3 point, float range);
    native Vector3[] alignToRoad(Vector3 point);
    native int addTrafficN(GameRef type, int count, float a, float b, float c);
    native int addTrafficP(GameRef type, Vector3 point, int count, float a, float b, float c);
    native int addTrafficCar(GameRef car, Vector3 point);
    native void remTrafficCar(int agent);
    native int notifyTrafficCar(int agent, int what);
    native void setTrafficCarBehaviour(int agent, int behaviour);
    native void delTraffic();
    native void haltTrafficCross(Vector3 point, float range);
    native float pedestrianDistance(Vector3 point, int kind);
    native void setPedestrianDensityN(float density);
    native void addPedestrianType(GameRef type);
    native void removePedestrianType(GameRef type);
    native void setWater(float level, float buoyancy, float drag);
    native void setWater(Vector3 point, Vector3 normal, float buoyancy, float drag);
    native void addWaterLimit(Vector3 point, Vector3 normal);
    // The fog colour and its near and far distances in metres; the ground itself is not used.
    native void setFog(int colour, float near, float far);
}
