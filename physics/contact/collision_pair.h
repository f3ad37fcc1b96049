// CollisionPair: two bodies that touch, for the begin (32) and end (64) events of a body that
// tracks its pairs (kBodyTracksPairs): the first body and the second body's attachment root, with
// the time of the last touch. A pair is known by (a, b, b's owner id); it ends when either body is
// gone, or when it was not touched for two steps and the bounding spheres are 0.05 m apart.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/containers/counted_list.h"
#include "runtime/containers/list.h"

class CollisionPair : public ListLink {
public:
    ~CollisionPair() override = default;

    CountedLink a;
    CountedLink b;
    float lastTouch = 0.0f;  // s, world time
    ResourceRef aOwner;
    ResourceRef bOwner;
};
