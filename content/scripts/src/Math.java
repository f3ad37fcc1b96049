class Math {
    static native void randomize();
    static native void setrandseed(int seed);
    static native float random();
    static native float sqrt(float f);
}
