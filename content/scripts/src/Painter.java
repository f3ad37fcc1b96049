// Paints cars and parts under the mouse cursor.
class Painter {
    static native void paintPart(GameRef cursor, int colour);
    static native void doPaint(GameRef cursor, int a, int b, int c, float d, float e, int f);
    static native void xPaint(GameRef cursor);
}
