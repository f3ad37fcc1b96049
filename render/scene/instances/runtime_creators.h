// The run-time creators of the scene's nodes beside render instances (render_instance.h):
// viewports, whose roots the scene engine makes from their payload, and camera render types (the
// game types that script classes of native-backed objects get are the framework's, with the
// GameType node: framework/objects/game_type.h). Each takes a run-time id, makes
// its node under the parent with its fixed alias, marks it loaded with detail 1.0 and fills its
// payload; null when no run-time id is left.
#pragma once

#include "framework/objects/game_type.h"
#include "resources/resource_ref.h"

#include <cstdint>

class ResourceNode;

ResourceNode* createViewportNode(std::uint32_t parentId, int priority, float left, float top, float width, float height);
// ratio is the viewport's height / width, so the payload's aspect is its width / height; near and
// far in metres (render units x 10 in the payload).
ResourceNode* createRenderCameraNode(const ResourceRef& parent, float ratio, float angleOfView, float nearPlane,
                                     float farPlane, float lodBias, float lodAmplitude, int occlusion);
