// The map on the screen: the map camera follows the player, the markers show where things are.
class Navigator {
    Camera cam;
    Viewport vp;
    float offsetX;
    float offsetZ;

    native void updateNavigator(GameRef player, int mode);
}
