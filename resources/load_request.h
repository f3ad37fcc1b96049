// The request records of the load and update queues.
//
// A LoadRequest is shared with the loader thread while its read runs: the main thread fills it
// before it starts the read (the loader's queue lock publishes those writes), the loader thread's
// completion (Pack::onReadDone) writes only buffer, reading and flags, and sets the done bit last
// with release order. The main thread reads buffer only after it has seen the done bit with
// acquire order, or after AsyncLoader::cancelByOwner has returned (which waits for a read in
// progress). flags and reading are atomics because both threads write them.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/containers/list.h"

#include <atomic>
#include <cstdint>

class Pack;

struct LoadRequest : ListLink {
    static constexpr std::uint32_t kInUse = 0x80000000u;
    static constexpr std::uint32_t kDone = 0x1;
    static constexpr std::uint32_t kFailed = 0x4;

    std::uint32_t loadFlags() const { return flags.load(std::memory_order_acquire); }
    bool isDone() const { return (loadFlags() & kDone) != 0; }
    // Read done, succeeded and delivered its bytes.
    bool hasFinishedData() const {
        std::uint32_t f = loadFlags();
        return reading.load(std::memory_order_acquire) == 0 && (f & kDone) && !(f & kFailed) && buffer;
    }

    LoadRequest* nextFree = nullptr;
    float b = 0.0f;
    float c = 0.0f;
    int priority = 0;
    ResourceRef node;
    std::atomic<std::uint32_t> flags{0};
    std::atomic<int> reading{0};
    void* buffer = nullptr;
    std::uint32_t dataLength = 0;
    Pack* pack = nullptr;
};

struct UpdateRequest : ListLink {
    static constexpr std::uint32_t kDoneThisPass = 0x2;

    UpdateRequest* nextFree = nullptr;
    float b = 0.0f;
    float c = 0.0f;
    ResourceRef node;
    std::uint32_t flags = 0;
};
