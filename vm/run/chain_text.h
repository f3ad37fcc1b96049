// The text of an unfinished '+' chain of Strings (FlatOp::AddText): bytes that grow at the end and
// become one String when the chain ends. Plain bytes with no terminator and no small-text form, so
// that handing a chain's text from one operand to the next swaps two words, and the short pieces
// a chain is mostly made of (digits, a separator, a short String) are copied inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

class ChainText {
public:
    ChainText() = default;
    ChainText(const ChainText&) = delete;
    ChainText& operator=(const ChainText&) = delete;
    ChainText(ChainText&& other) noexcept { swap(other); }
    ChainText& operator=(ChainText&& other) noexcept {
        swap(other);
        return *this;
    }
    ~ChainText() { delete[] data_; }

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    void clear() { size_ = 0; }
    void swap(ChainText& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }
    // n is at most a String's length past a String's: the size stays far below 2^32.
    void append(const char* text, std::size_t n) {
        if (capacity_ - size_ < n) [[unlikely]]
            grow(n);
        copy(data_ + size_, text, n);
        size_ += static_cast<std::uint32_t>(n);
    }
    // Gives the bytes back (a kept frame holds its longest chain's only up to a point).
    void release() {
        delete[] data_;
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

private:
    // sizeof(Word) to 2 * sizeof(Word) bytes: a word from each end (the two may overlap).
    template <class Word> static void copyEnds(char* to, const char* from, std::size_t n) {
        Word head, tail;
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
    }
    static void copy(char* to, const char* from, std::size_t n) {
        if (n > 16) {
            std::memcpy(to, from, n);
        } else if (n >= 8) {
            copyEnds<std::uint64_t>(to, from, n);
        } else if (n >= 4) {
            copyEnds<std::uint32_t>(to, from, n);
        } else if (n) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }
    void grow(std::size_t n) {
        std::size_t want = capacity_ ? std::size_t{capacity_} * 2 : 64;
        while (want - size_ < n) want *= 2;
        char* grown = new char[want];
        if (size_) std::memcpy(grown, data_, size_);
        delete[] data_;
        data_ = grown;
        capacity_ = static_cast<std::uint32_t>(want);
    }

    char* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};
