// WorldElement: the base of what the physics world steps together with its bodies (springs, wheel
// suspensions, contact joints). Elements live in one of the world's lists (elements, parked
// elements, contacts) and hold their bodies through CountedLinks, so a deleted body leaves them a
// null link. Each operation's base behaviour is given beside it.
#pragma once

#include "runtime/containers/counted_list.h"
#include "runtime/containers/list.h"
#include "runtime/math/dense.h"
#include "runtime/math/vector.h"

#include <cstdint>

class RigidBody;

// WorldElement::type.
inline constexpr std::int32_t kElementPlain = 0;  // a wheel suspension, or the base
inline constexpr std::int32_t kElementSpring = 1;
inline constexpr std::int32_t kElementNewContact = 6;
inline constexpr std::int32_t kElementContact = 7;

class WorldElement : public ListLink, public CountedList {
public:
    WorldElement() = default;
    // Frees the row vectors, clears the handles and unlinks the element.
    ~WorldElement() override = default;

    // Takes the element out of the world before it goes [1].
    virtual int detach() { return 1; }
    // Once per world step; a negative result deletes the element [1].
    virtual int update() { return 1; }
    // Contact relaxation [0].
    virtual int relax() { return 0; }
    // Whether the element acts on body [0].
    virtual int usesBody(const RigidBody*) { return 0; }
    // Whether a constraint is still valid [0].
    virtual int isValid() { return 0; }
    // The constraint-row operations of the dense solve [nothing].
    virtual void computeTarget() {}
    virtual void solveRows() {}
    virtual void applySolution() {}
    // The 3-vector response of the element's rows at a point of body [false].
    virtual bool bodyRows(Vector3&, const RigidBody*, const Vector3&) { return false; }
    // The coupling block with another constraint that shares a body [false].
    virtual bool coupling(Vector3&, WorldElement*) { return false; }

    std::int32_t type = kElementPlain;
    std::int32_t rows = 0;
    DenseVector target;
    DenseVector solution;
};

// How a holder (a car wheel's suspension, a car's spring) lets its element go: detach takes it out
// of the world and deletes it, which clears the holder's link; an element whose detach is the base
// one leaves the link set and is deleted here. A cleared link does nothing.
inline void releaseElement(CountedLink& holder) {
    auto* element = holder.owner<WorldElement>();
    if (!element) return;
    element->detach();
    if (WorldElement* still = holder.owner<WorldElement>()) delete still;
}
