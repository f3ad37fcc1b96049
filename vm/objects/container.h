// T_Container: the VM's growable vector of pointers (operand stacks, locals, the mark stack).
// When full it grows to capacity + count + 1 elements; popping an empty one is a fatal script
// error, so a walk that took more than it pushed stops instead of reading below the stack.
#pragma once

#include "vm/vm_error.h"

#include <cstddef>
#include <new>

template <class T> class T_Container {
public:
    explicit T_Container(int capacity = 0) { reserve(capacity); }
    T_Container(const T_Container&) = delete;
    T_Container& operator=(const T_Container&) = delete;
    ~T_Container() { delete[] items_; }

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    bool isEmpty() const { return count_ == 0; }

    void push(T item) {
        if (count_ == capacity_) reserve(capacity_ + count_ + 1);
        items_[count_++] = item;
    }
    T pop() {
        if (count_ == 0) vmError("T_Container: underflow");
        return items_[--count_];
    }
    // The top element, null (T{}) when empty.
    T top() const { return count_ ? items_[count_ - 1] : T{}; }
    T at(int i) const { return items_[i]; }
    T& operator[](int i) { return items_[i]; }
    void clear() { count_ = 0; }

    void reserve(int capacity) {
        if (capacity <= capacity_) return;
        T* grown = new (std::nothrow) T[static_cast<std::size_t>(capacity)];
        if (!grown) vmError("T_Container: out of memory");
        for (int i = 0; i < count_; ++i) grown[i] = items_[i];
        delete[] items_;
        items_ = grown;
        capacity_ = capacity;
    }

private:
    T* items_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};
