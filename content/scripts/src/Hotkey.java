// A control that sends an event to its target when pressed or released (Input.createHotkey).
class Hotkey {
    // 1 while the control was pressed at the last check.
    int state;
}
