// What a car's text commands keep besides its drive values: the linked objects its parts announce,
// the spring of "stop", its torque modulators, and the last obstacle-sensor and force reports. Each
// list owns its records. (Lights and contacts go to the animate step's records, car_effects.h.)
#pragma once

#include "physics/world/world_element.h"
#include "resources/resource_ref.h"
#include "runtime/containers/counted_list.h"
#include "runtime/containers/list.h"
#include "runtime/core/handles.h"
#include "runtime/math/vector.h"
#include "vehicles/drive/drive_state.h"
#include "vehicles/parts/part_instance.h"

#include <cstdint>
#include <vector>

// The drive flag of a variables update asked for ("updatevariables").
inline constexpr std::uint32_t kCarVariablesPending = 0x800000;

struct CarInstance;

// A list whose members it deletes when it goes.
class OwnedList : public List {
public:
    OwnedList() = default;
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;
    ~OwnedList() { deleteAll(); }
    void deleteAll() {
        for (ListLink* l = first(); l;) {
            ListLink* next = l->next();
            delete l;
            l = next;
        }
    }
};

// A world element the car holds (the spring of "stop"): taken out of the world when it goes.
struct HeldElement {
    HeldElement() = default;
    HeldElement(const HeldElement&) = delete;
    HeldElement& operator=(const HeldElement&) = delete;
    ~HeldElement() { releaseElement(link); }
    CountedLink link;
};

// The light bits that "add_light" and "rem_light" carry (CarLight::kind).
inline constexpr std::uint32_t kLightHorn = 0x8;
inline constexpr std::uint32_t kLightIndicatorLeft = 0x10;
inline constexpr std::uint32_t kLightIndicatorRight = 0x20;
inline constexpr std::uint32_t kLightInverted = 0x40;

// A render object stretched between two slots ("add_linked"). The slot states are kept by their
// handles: a part that went without a word leaves them null, never dangling.
struct CarLinkedObject : public ListLink {
    SlotState* linkA() const { return handles().get<SlotState>(slotA); }
    SlotState* linkB() const { return handles().get<SlotState>(slotB); }

    ResourceRef renderObject;
    CountedLink bodyA;
    CountedLink bodyB;
    Handle slotA = 0;
    Handle slotB = 0;
    float values[3] = {0.0f, 0.0f, 1.0f};
};

// What lies ahead of the car, as the obstacle sensor reports it (event 0x400000 with this record).
struct CarSensorReport {
    std::uint32_t object = 0;  // 0 none
    float distance = 0.0f;
    bool hasBody = false;
    float reach = 0.0f;  // of the body
    Vector3 point{0.0f, 0.0f, 0.0f};
    Vector3 direction{0.0f, 0.0f, 0.0f};
    float value = -1.0f;
};
inline constexpr std::uint16_t kEventRecordCarSensor = 0x0610;

// The torque modulators of Chassis.setBuck, with the handles that name them to scripts.
struct CarModulators {
    std::vector<TorqueModulator> list;
    std::vector<std::int32_t> handles;
    std::int32_t lastHandle = 0;
};
