// What the car keywords share with the part keywords (part_keywords.cpp): the handlers both tables
// use, looked up by name, and the readers of the lines both vocabularies know.
#pragma once

#include "vehicles/types/part_type.h"

// Roll bars name wheels of the car they act on: 0 to 15.
inline constexpr int kRollBarWheels = 16;

// The part table's entry of a keyword (not "eof"), or null.
const CfgKeyword* partKeyword(const char* name);

// "render"/"deformable" and "shadow" of the part table (the car's "render" builds on the first).
void onPartRender(char* keyword, void* context);
void onPartShadow(char* keyword, void* context);

// "material" ("%d %d %d %f": effect, impact sound, contact sound, scale) into m; a part maps its
// effect number through its pack, a car takes it as a global id; without one the effect is
// ("system.rpk", 3).
void readMaterialLine(PartType* t, const char* args, MaterialDef& m, bool mapEffect);
// "wing" ("%d" and 13 "%f") into w.
void readWingLine(const char* args, WingDef& w);
// "rollbar" ("%d %d %f %f") into r; false, with the line refused, for a wheel outside 0 to 15.
bool readRollBarLine(PartType* t, const char* args, RollBarDef& r);
