// The width of a text in a font, as the device layer's screen text lays it out: the font is a render
// object whose mesh holds four vertices per character code, the top right's x the advance.
#pragma once

class ResourceRef;

struct Text {
    // The width in pixels of text in the font at size (the advance scale) in the text mode; 0 when
    // the font, its mesh or the device is missing or the mesh is not loaded yet.
    static float widthPixels(const char* text, const ResourceRef& font, float size, int mode);
};
