// The building type: the native type "building", an object (objects/object_type.h) whose game
// objects can each carry a resource of their own, as a rule a facade texture. The eighth value of
// the creation text, after the object's seven ("%f,%f,%f,%f,%f,%f,%d"), is a global resource id;
// the building's first render part then shows a private copy of its render object whose first
// empty dependency (the mesh when it has none, else the first empty texture) is that resource.
// Without the value, or when it names nothing or the building has no render part, the building
// shows as its type draws it. Main thread only.
#pragma once

#include "objects/object_type.h"

class BuildingType : public ObjectType {
public:
    // The factory of "building"; reads its text as the object's does.
    static Gametype* create(const char* text, GameType* node);

    ~BuildingType() override;

    InstanceData* createInstance(const ResourceRef& owner, const char* params) override;
    int destroyInstance(InstanceData* record, int flags) override;

    // Never bound: the id 0 the copy's empty dependency is found by.
    ResourceRef unbound;
};

// Installs the factory of "building" (false removes it).
void registerBuildingType(bool install = true);
