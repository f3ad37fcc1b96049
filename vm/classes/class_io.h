// Little-endian readers and writers of class-file bytes. The reader never reads past its end: a
// read that would, fails the reader and gives 0, and every later read fails too, so a parser can
// check once after a group of fields.
#pragma once

#include "runtime/core/byteorder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteReader {
public:
    ByteReader(const void* data, std::size_t size) : data_(static_cast<const unsigned char*>(data)), size_(size) {}

    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    std::size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
    std::size_t position() const { return pos_; }
    bool atEnd() const { return ok_ && pos_ == size_; }

    std::uint16_t u16() { return take(2) ? readU16(data_ + pos_ - 2) : 0; }
    std::uint32_t u32() { return take(4) ? readU32(data_ + pos_ - 4) : 0; }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    float f32() { return take(4) ? readF32(data_ + pos_ - 4) : 0.0f; }
    // n bytes in place, null when they are not all there.
    const unsigned char* bytes(std::size_t n) { return take(n) ? data_ + pos_ - n : nullptr; }

    // A reader over the next n bytes, which this reader skips.
    ByteReader sub(std::size_t n) {
        const unsigned char* p = bytes(n);
        ByteReader r(p, p ? n : 0);
        if (!p) r.fail();
        return r;
    }

private:
    bool take(std::size_t n) {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }

    const unsigned char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

class ByteWriter {
public:
    void u16(std::uint32_t v) {
        unsigned char b[2];
        writeU16(b, v);
        bytes(b, 2);
    }
    void u32(std::uint32_t v) {
        unsigned char b[4];
        writeU32(b, v);
        bytes(b, 4);
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f32(float f) {
        unsigned char b[4];
        writeF32(b, f);
        bytes(b, 4);
    }
    void bytes(const void* p, std::size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        data_.insert(data_.end(), b, b + n);
    }
    void tag(const char* fourChars) { bytes(fourChars, 4); }
    // Overwrites a u32 written before at offset.
    void patchU32(std::size_t offset, std::uint32_t v) { writeU32(data_.data() + offset, v); }

    std::size_t size() const { return data_.size(); }
    const std::vector<unsigned char>& data() const { return data_; }
    std::vector<unsigned char>& data() { return data_; }

private:
    std::vector<unsigned char> data_;
};
