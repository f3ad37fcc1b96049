// What the part instance files share among themselves: talking to the holder, the render objects'
// owner id (the light-set key) and ground plane, and the bodies behind references.
#pragma once

#include "vehicles/parts/part_instance.h"

#include "framework/world/event_param.h"
#include "runtime/core/error.h"
#include "runtime/core/format.h"

class GameInstancePayload;
class RigidBody;

namespace parts {

// Walks along chains of parts installed on parts stop this deep (no real assembly comes near it).
inline constexpr int kChainMax = 64;

// The holder of a part that holds itself is the part: its questions go to the type's own query and
// its messages to its own handler (the game object may not carry the record yet).
bool holdsItself(const PartInstance* instance);
int holderKind(PartType* type, PartInstance* instance);
// Event 16 with the text to the holder, from the part.
void tellHolder(PartType* type, PartInstance* instance, const char* text);
template <class... A> void tellHolderf(PartType* type, PartInstance* instance, const char* format, const A&... args) {
    char text[kMessageSize];
    formatText(text, format, args...);
    tellHolder(type, instance, text);
}
// Event 16 with the text to an object, from the part.
void tell(const ResourceRef& target, const PartInstance* from, const char* text);

// The numbers of texts: a node id or a handle as the signed int "%d" prints.
inline std::int32_t asNumber(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// The owner id of a render object (its light-set key: a part is lit as its holder is), and its
// ground plane (normal, point · normal × 10).
void setRenderOwner(const ResourceRef& object, std::uint32_t ownerId);
void setRenderPlane(const ResourceRef& object, const Vector3& point, const Vector3& normal);

// The payload of a game object, fetched without an update; null when it cannot be had.
GameInstancePayload* objectPayloadOf(const ResourceRef& object);

// The body of a physics-instance reference, and the top of its attachment chain.
RigidBody* bodyOf(const ResourceRef& physicsInstance);
RigidBody* topBodyOf(const ResourceRef& physicsInstance);

// A render entry's pose in the frame of the part's main body (the main entry's frame at its centre
// of mass); the entry's own pose when the type has no main body.
void entryPoseOnMainBody(const PartType* type, const PartBodyDef& entry, Vector3& position, Matrix34& rotation);

// What a render object tells a car that holds the part (lights, linked objects), or where it is
// attached instead; atCreation sends "add_linked" also for a second record that is missing.
void announceRenderObject(PartType* type, PartInstance* instance, int index, bool atCreation);
// The reverse when the part leaves a car.
void withdrawRenderObject(PartType* type, PartInstance* instance, int index);

}  // namespace parts
