// The natives of WheelRef and SfxTable, and Chassis.getWheel and Chassis.getSfxTable that make
// them (wheel_natives.cpp).
#pragma once

class JVM;

void registerWheelNatives(JVM& vm);
