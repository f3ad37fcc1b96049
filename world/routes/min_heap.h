// A binary min-heap on a key of its entries, stored in a vector that grows by 1024 entries and
// keeps its capacity when cleared. Ties keep entries where they are: an entry moves up past its
// parent, or down past its smaller child (the left one on a tie), only when its key is strictly
// smaller; so the order of equal keys is that of these rules, which the route search and the bot
// path planner rely on.
#pragma once

#include <cstddef>
#include <vector>

template <class T, class Key> class MinHeap {
public:
    static constexpr std::size_t kBlock = 1024;

    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }

    void push(const T& e) {
        if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.capacity() + kBlock);
        entries_.push_back(e);
        const float k = Key{}(e);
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
    T pop() {
        const T top = entries_.front();
        const T moving = entries_.back();
        entries_.pop_back();
        const std::size_t n = entries_.size();
        if (n == 0) return top;
        const float k = Key{}(moving);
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
    std::vector<T> entries_;
};
