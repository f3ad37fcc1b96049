// Text on the screen, drawn by a render instance of a font.
class Text {
    RenderRef renderinst = new RenderRef();
    String text;

    native void create(ResourceRef parent, ResourceRef font, float x, float y);
    native void changePos(float x, float y);
    native void changeColor(int colour);
    native void changeAlign(int align);
    native void update();
    native float getWidthPixels(String text, ResourceRef font);
}
