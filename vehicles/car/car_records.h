// What a car's text commands keep besides its drive values: the lights, linked objects and moving
// slots its parts announce, the contacts it remembers for scrapes, the spring of "stop", its torque
// modulators, and the last obstacle-sensor and force reports. Each list owns its records.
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

// CarLight::lightFlags.
inline constexpr std::uint32_t kLightBrake = 0x1;
inline constexpr std::uint32_t kLightReverse = 0x2;
inline constexpr std::uint32_t kLightHead = 0x4;
inline constexpr std::uint32_t kLightHorn = 0x8;
inline constexpr std::uint32_t kLightIndicatorLeft = 0x10;
inline constexpr std::uint32_t kLightIndicatorRight = 0x20;
inline constexpr std::uint32_t kLightInverted = 0x40;
inline constexpr std::uint32_t kLightHidden = 0x80;

// A light a part brought ("add_light").
struct CarLight : public ListLink {
    ResourceRef node;
    std::uint32_t lightFlags = 0;
    float period = 0.0f;  // s, the blink period; 0 does not blink
    float phase = 0.0f;   // on from here within the period
    float onTime = 0.0f;  // off from here
};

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

// A contact of the car's own bodies, kept for the scrape sound and sparks (event 1).
struct CarContactRecord : public ListLink {
    CountedLink joint;
    ResourceRef sparks;
    CarInstance* car = nullptr;
    std::int32_t side = 0;  // 0 the joint's first body is the car's, 1 its second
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
