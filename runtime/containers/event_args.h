// Argument buffers: typed values packed from a type string into one heap buffer.
//
// The buffer is a sequence of records of 32-bit little-endian words, one per type letter:
//   'i'  tag 1, the int                                         8 bytes
//   'f'  tag 2, the value as a 32-bit float                     8 bytes
//   'd'  tag 3, the 64-bit double                              12 bytes
//   's'  tag 4, n, the string and its NUL padded with zeros to n bytes, where
//        n = (length + 4) rounded down to a multiple of 4     8 + n bytes
//   end  tag 0                                                  4 bytes
// Other letters are skipped and take no argument. Records are written and read field by field,
// so the buffer has no alignment needs.
//
// Each letter takes the next argument: 'i' an integer (or enum), 'f' and 'd' any number, 's' a
// string. A missing argument or one of the wrong kind gives 0 or the empty string, never a value
// read from elsewhere.
//
// unpackEventArgs reads the records back in order into out-pointers: 'i' into an int*, 'f' and
// 'd' (and 'i') into a float* or double*, 's' into a char array or an EventTextOut, the string
// cut to fit. An out-pointer of the wrong kind receives 0 or the empty string; a null one skips
// its record. Reading stops at the end record, at the first record whose tag does not match its
// letter, or at a letter without an out-pointer, and reports the position in the type string
// where it stopped. It never reads past the end record.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

// One argument of EventArgs::pack, as the encoder sees it.
struct EventArg {
    enum class Kind : std::uint8_t { Int, Number, Text };

    template <class T>
        requires std::integral<T> || std::is_enum_v<T>
    EventArg(T v) : kind(Kind::Int), intValue(static_cast<std::int32_t>(v)), number(static_cast<double>(v)) {}
    template <std::floating_point T>
    EventArg(T v) : kind(Kind::Number), number(static_cast<double>(v)) {}
    EventArg(const char* s) : kind(Kind::Text), text(s ? s : "") {}
    EventArg(std::string_view s) : kind(Kind::Text), text(s) {}

    Kind kind;
    std::int32_t intValue = 0;
    double number = 0.0;
    std::string_view text;
};

// A character buffer of a known size for an 's' record.
struct EventTextOut {
    char* buffer;
    std::size_t size;
};

// One out-pointer of unpackEventArgs.
struct EventOut {
    enum class Kind : std::uint8_t { Skip, Int, Float, Double, Text };

    EventOut(std::nullptr_t) : kind(Kind::Skip) {}
    EventOut(int* p) : kind(p ? Kind::Int : Kind::Skip), intOut(p) {}
    EventOut(float* p) : kind(p ? Kind::Float : Kind::Skip), floatOut(p) {}
    EventOut(double* p) : kind(p ? Kind::Double : Kind::Skip), doubleOut(p) {}
    EventOut(EventTextOut t) : kind(t.buffer && t.size ? Kind::Text : Kind::Skip), textOut(t.buffer), textSize(t.size) {}
    template <std::size_t N>
    EventOut(char (&buffer)[N]) : EventOut(EventTextOut{buffer, N}) {}

    Kind kind;
    int* intOut = nullptr;
    float* floatOut = nullptr;
    double* doubleOut = nullptr;
    char* textOut = nullptr;
    std::size_t textSize = 0;
};

class EventArgs {
public:
    EventArgs() = default;
    EventArgs(const EventArgs&) = delete;
    EventArgs& operator=(const EventArgs&) = delete;
    EventArgs(EventArgs&& other) noexcept;
    EventArgs& operator=(EventArgs&& other) noexcept;
    ~EventArgs();

    // Replaces the buffer with the records for types and args. False when memory ran out or a
    // string is too long for its record; the buffer is then empty.
    template <class... Args>
    bool pack(const char* types, const Args&... args) {
        const std::array<EventArg, sizeof...(Args)> list{EventArg(args)...};
        return packList(types, list);
    }
    bool packList(const char* types, std::span<const EventArg> args);

    // Writes the records for types and args into buffer and returns their size; with a null
    // buffer it only measures. 0 when a string is too long for its record.
    static std::size_t encode(unsigned char* buffer, const char* types, std::span<const EventArg> args);
    // The reading worker of unpackEventArgs over at most limit bytes of buffer.
    static int decode(const unsigned char* buffer, std::size_t limit, const char* types, std::span<const EventOut> outs);

    // The buffer, null when empty.
    const unsigned char* data() const { return buffer_; }
    std::size_t size() const { return size_; }

private:
    void release();

    unsigned char* buffer_ = nullptr;
    std::size_t size_ = 0;
};

template <class... Outs>
int unpackEventArgs(const EventArgs& args, const char* types, Outs&&... outs) {
    const std::array<EventOut, sizeof...(Outs)> list{EventOut(outs)...};
    return EventArgs::decode(args.data(), args.size(), types, list);
}

// For a buffer of EventArgs records whose size is not at hand: it is read up to its end record.
template <class... Outs>
int unpackEventArgs(const void* buffer, const char* types, Outs&&... outs) {
    const std::array<EventOut, sizeof...(Outs)> list{EventOut(outs)...};
    return EventArgs::decode(static_cast<const unsigned char*>(buffer), static_cast<std::size_t>(-1), types, list);
}
