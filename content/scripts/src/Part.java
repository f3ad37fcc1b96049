// The script class of part objects, and of cars, which are parts too: the slots, wear, looks and
// installation of the part object it stands for. A slot index counts from 0 in the part's slot
// list; a slot id is the number its definition gives.
class Part extends GameType {
    native int getSlots();
    native int getSlotID(int index);
    native int getSlotIndex(int slotId);
    native Part partOnSlot(int slotId);
    native int slotIDOnSlot(int slotId);
    native String getSlotDamage(int index);
    native void setSlotDamage(int index, String pose);
    native void setSlotPos(int slotId, Vector3 offset, Ypr turn);
    native Part getCarRef();
    native float getWear();
    native float setWear(float value);
    native void setMaxWear(float value);
    native float getTear();
    native float setTear(float value);
    native void disableSlot(int slotId, int mode);
    native int getTexture();
    native int setTexture(int id);
    native int getMesh();
    native int setMesh(int id);
    native int getRenderType();
    native int setRenderType(int id);
    native int getLogo();
    native int getCar();
    native int getWheelID();
    native float getMass();
    native int flap(int mode);
    native int[] install_OK(GameRef target, int unused, GameRef holder, int slot, Vector3 point);
}
