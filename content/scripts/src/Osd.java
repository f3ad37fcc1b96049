// A screen of the user interface; hotkeys made for a screen are checked only with it.
class Osd {
}
