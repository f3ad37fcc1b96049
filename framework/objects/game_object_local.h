// What the game-object files share and nobody else needs.
#pragma once

#include "framework/objects/game_object.h"

// Frees the collision faces (their cached face shapes released first) and vertices.
void releaseCollisionMesh(GameInstancePayload& payload);
