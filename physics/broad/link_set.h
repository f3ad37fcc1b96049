// The set of the broad phase's links as (from, to) pairs of records. The sweep asks it on every
// pass of two endpoints, so it is one flat table probed linearly (a node-based set chases a
// pointer per lookup); erasing shifts the rest of a probe run back rather than leaving tombstones,
// so a table that sees links come and go for hours never fills with dead slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace broad {

class LinkSet {
public:
    // Whether the pair was new.
    bool insert(const void* from, const void* to) {
        // At most half full: most lookups are of pairs not linked, and a probe run that long costs
        // a few slots where three quarters would cost about eight.
        if ((count_ + 1) * 2 > slots_.size()) grow();
        std::size_t i = home(from, to);
        while (slots_[i].from) {
            if (slots_[i].from == from && slots_[i].to == to) return false;
            i = (i + 1) & mask();
        }
        slots_[i] = {from, to};
        ++count_;
        return true;
    }

    bool contains(const void* from, const void* to) const { return find(from, to) != kNone; }

    // Whether the pair was there.
    bool erase(const void* from, const void* to) {
        std::size_t hole = find(from, to);
        if (hole == kNone) return false;
        // Pull back each later entry of the run whose home does not lie after the hole, so that
        // every entry stays reachable from its home without a gap.
        for (std::size_t i = (hole + 1) & mask(); slots_[i].from; i = (i + 1) & mask()) {
            const std::size_t h = home(slots_[i].from, slots_[i].to);
            if (((i - h) & mask()) >= ((i - hole) & mask())) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole] = {};
        --count_;
        return true;
    }

    void clear() {
        slots_.clear();
        count_ = 0;
    }

    std::size_t size() const { return count_; }

private:
    struct Slot {
        const void* from = nullptr;  // null marks a free slot: a link is never from no record
        const void* to = nullptr;
    };
    static constexpr std::size_t kNone = ~std::size_t{0};

    std::size_t mask() const { return slots_.size() - 1; }

    std::size_t home(const void* from, const void* to) const {
        std::uint64_t h = reinterpret_cast<std::uintptr_t>(from) * 0x9E3779B97F4A7C15ull;
        h ^= reinterpret_cast<std::uintptr_t>(to) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return static_cast<std::size_t>(h) & mask();
    }

    std::size_t find(const void* from, const void* to) const {
        if (slots_.empty()) return kNone;
        for (std::size_t i = home(from, to); slots_[i].from; i = (i + 1) & mask())
            if (slots_[i].from == from && slots_[i].to == to) return i;
        return kNone;
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        for (const Slot& s : old) {
            if (!s.from) continue;
            std::size_t i = home(s.from, s.to);
            while (slots_[i].from) i = (i + 1) & mask();
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace broad
