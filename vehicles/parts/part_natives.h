// The natives of the script class Part (derived from GameType; a car's script class derives from
// it): the slots, wear, looks and installation of the part object a script object stands for.
//
// A Part object's "ptr" holds the handle of its engine peer, a reference bound to the part's game
// object. Every native starts from it: a handle that is 0, stale or of another kind, a node that is
// not a part, or one that cannot be had, makes the native answer its failure value and change
// nothing. Slot indexes and ids that the part lacks do nothing. Parts handed back to scripts are
// their script objects, and only when their class derives from Part.
#pragma once

#include "vm/native.h"

class JVM;

// Registers the 27 Part natives in their order, then the DynoData, Chassis and Vehicle, WheelRef and
// SfxTable natives.
void registerPartNatives(JVM& vm);
