// One of a car's engine sound tables (0 engine up, 1 engine down, 2 exhaust), handed out by
// Chassis.getSfxTable: up to 16 sounds, each over a range of engine speed.
class SfxTable extends Native {
    SfxTable() {
    }

    native int getItems();
    native void clear();
    native void addItem(ResourceRef sound, float referenceRpm, float low, float high, float volumeLow, float volumeHigh);
}
