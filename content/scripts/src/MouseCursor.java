// Where the mouse cursor object points.
class MouseCursor {
    GameRef cursor = new GameRef();

    native Vector3 getPickedPos();
    native Vector3 getPos();
}
