// The natives of the script class DynoData: the engine model behind a script's engine description.
//
// A DynoData object keeps its DynoEngine's handle in its int field "ptr" (newNative makes the
// engine, deleteNative frees it); a number there that is not a live engine's handle is taken as no
// engine. calcDyno copies the object's fields into the engine (into a temporary one when it has
// none), builds the tables and writes the results back; getTorque and getHP read set 0's tables.
// Every field calcDyno reads or writes may be declared float or int.
#pragma once

#include "vm/native.h"

class JVM;

NativeResult nativeDynoNewNative(CallInfo* call);    // ()V
NativeResult nativeDynoDeleteNative(CallInfo* call); // ()V
NativeResult nativeDynoCalcDyno(CallInfo* call);     // (F)F: the number of table steps; 0.0
NativeResult nativeDynoGetTorque(CallInfo* call);    // (FF)F: N m at an engine speed (rpm)
NativeResult nativeDynoGetHP(CallInfo* call);        // (FF)F: net power, W, at an engine speed (rpm)

// Registers the five under "LDynoData;", in this order, after the natives of class "Part".
void registerDynoNatives(JVM& vm);
