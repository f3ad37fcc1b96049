// The heaps of the views: entries taken smallest key first (a push sifts up while the parent's key
// is greater; a pop moves the last entry to the top and sifts it down towards the smaller child
// while that child's key is smaller). The storage grows by whole steps and never shrinks, so one
// engine-wide heap serves every view frame after frame.
#pragma once

#include <cstddef>
#include <vector>

template <class Entry> class MinHeap {
public:
    explicit MinHeap(std::size_t growth = 1024) : growth_(growth) {}

    void push(const Entry& e) {
        if (items_.size() == items_.capacity()) items_.reserve(items_.capacity() + growth_);
        items_.push_back(e);
        std::size_t i = items_.size() - 1;
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (!(items_[i].key < items_[parent].key)) break;
            std::swap(items_[i], items_[parent]);
            i = parent;
        }
    }

    const Entry& top() const { return items_.front(); }

    // Removes the smallest entry.
    void pop() {
        items_.front() = items_.back();
        items_.pop_back();
        const std::size_t n = items_.size();
        std::size_t i = 0;
        for (;;) {
            const std::size_t l = 2 * i + 1, r = l + 1;
            if (l >= n) break;
            const std::size_t child = r < n && items_[r].key < items_[l].key ? r : l;
            if (!(items_[child].key < items_[i].key)) break;
            std::swap(items_[i], items_[child]);
            i = child;
        }
    }

    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    void clear() { items_.clear(); }

private:
    std::size_t growth_;
    std::vector<Entry> items_;
};
