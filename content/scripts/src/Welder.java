// The welding effect along the seam of a part.
class Welder extends RenderRef {
    Welder() {
    }

    native void addPoints(Vector3[] points, float spacing, Vector3 direction);
    native int weld(Vector3 from, Vector3 to, float rate);
    native float progress();
}
