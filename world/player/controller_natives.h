// The natives of the script class Controller: a script's hold on a player's controller. The
// object's "ptr" is the peer handle of a reference to the player's game object (the handle of a
// GameRef, shared); a handle that is 0, stale, of another kind, or names anything but a live
// player resolves to nothing, and the natives then do nothing and answer 0 (user_Add, user_Del,
// user_GetAxisVal) or 1 (user_SetAxisSmooth).
#pragma once

class JVM;

inline constexpr int kControllerNativeCount = 7;

// Registers the seven natives with the VM unless it has them already.
void registerControllerNatives(JVM& vm);
