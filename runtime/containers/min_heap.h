// A binary min-heap on a key of its entries (the entry's `key` member unless a key functor is
// given), in a vector that grows by whole steps and keeps its capacity when cleared, so that one
// long-lived heap serves frame after frame without allocating. Ties keep entries where they are:
// an entry moves up past its parent, or down past its smaller child (the left one on a tie), only
// when its key is strictly smaller; the route search, the path planner and the lane events rely on
// that order of equal keys.
#pragma once

#include <cstddef>
#include <vector>

struct HeapKeyMember {
    template <class T> auto operator()(const T& e) const { return e.key; }
};

template <class T, class Key = HeapKeyMember> class MinHeap {
public:
    explicit MinHeap(std::size_t growth = 1024) : growth_(growth) {}

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }

    void push(const T& e) {
        if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.capacity() + growth_);
        entries_.push_back(e);
        const auto k = Key{}(e);
        std::size_t i = entries_.size() - 1;
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (!(k < Key{}(entries_[parent]))) break;
            entries_[i] = entries_[parent];
            i = parent;
        }
        entries_[i] = e;
    }

    // The entry of the smallest key; the heap must not be empty.
    const T& top() const { return entries_.front(); }

    // Takes the entry of the smallest key out; the heap must not be empty.
    T pop() {
        const T top = entries_.front();
        const T moving = entries_.back();
        entries_.pop_back();
        const std::size_t n = entries_.size();
        if (n == 0) return top;
        const auto k = Key{}(moving);
        std::size_t i = 0;
        for (;;) {
            std::size_t child = 2 * i + 1;
            if (child >= n) break;
            if (child + 1 < n && Key{}(entries_[child + 1]) < Key{}(entries_[child])) ++child;
            if (!(Key{}(entries_[child]) < k)) break;
            entries_[i] = entries_[child];
            i = child;
        }
        entries_[i] = moving;
        return top;
    }

private:
    std::size_t growth_;
    std::vector<T> entries_;
};
