// The default control layouts: which keys, mouse controls, buttons and sticks feed which of a
// controller's axes when a player is told to use a device and its script does not map it. The
// layout is chosen by the device's name (without regard to case): the keyboard (which also maps
// the mouse, the device after it), four known game controllers, and a generic layout for any other
// joystick. Mappings are added to what the controller holds; nothing is removed.
#pragma once

class Controller;

// Smoothing and mappings of the device's layout; nothing for a device index with no device.
void applyDefaultMappings(Controller& controller, int device);

// The layouts in the order names are compared, the generic one last; how many mappings each adds.
inline constexpr int kDefaultLayouts = 6;
const char* defaultLayoutName(int layout);  // null for the generic layout
int defaultLayoutMappings(int layout);
