// A player's controller: the mappings from device controls onto its axes, and the axes' values.
// It holds its player's game object through that GameRef's own peer.
class Controller extends Native {
    Controller(GameRef player) {
        ptr = player.ptr;
    }

    native int user_Add(int axis, int device, int control, float inLow, float inHigh, float outLow, float outHigh);
    native int user_Del(int axis, int device, int control);
    native int user_SetAxisSmooth(int axis, float threshold, float release, float reverse, float press, float curve);
    native void user_SetAxisSpeed(int axis, float speed);
    native void user_Reset();
    native float user_GetAxisVal(int axis);
    native void user_SetAxisForce(int axis, float force, float parameter);
}
