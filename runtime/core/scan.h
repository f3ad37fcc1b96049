// The formatted-text reader: the engine's sscanf.
//
// Every number read from a definition file or a text command is read here, not by the C library;
// data files rely on its rules, which differ from C's (scan.cpp opens with them). In short:
// "%[*][width][.precision][h|l|L]letter" with the letters c, s, d, u, x and f in either case;
// "%f" is always a 32-bit float, "%d" also reads "0x" hexadecimal, "%s" stops at the format
// character that follows it ("%s:%d"), and "%#" makes the result the number of input characters
// consumed instead of the number of conversions.
//
// Safety. The destinations are a typed list, not a C va_list: each is a ScanArg made from an int*,
// unsigned*, float*, double*, a char array (its size known), scanBuffer(p, size), a bare char*
// (one byte: good for "%c"; "%s" then stores only the NUL) or nullptr (stores nothing); any other
// pointer does not compile. A conversion stores by its destination's type, so no format can write
// more than the destination holds:
// - an integer conversion ('d', 'u', 'x') stores its value into int* and unsigned* (the same 32
//   bits), and the value converted into float* and double* ('d' signed, 'u' and 'x' unsigned);
// - 'f' stores the 32-bit float into float*, its value widened into double* (32-bit precision
//   either way, also for "%lf"), and its value truncated toward zero, wrapped to 32 bits, into
//   int* and unsigned*;
// - 'c' stores the character into the first byte of a char destination, and its (signed char)
//   value into the numeric ones; it writes no NUL;
// - 's' stores at most min(width, size - 1) characters and the NUL into a char destination (it
//   still consumes up to the width); into a numeric destination it stores nothing;
// - a numeric conversion into a char destination stores nothing.
// A conversion whose destination is missing (the list is too short) or null is made, consumed and
// counted, and stores nothing, as if it had '*'. Nothing is allocated.
//
// Forwarding works as for the writer: scanTextV(text, fmt, makeScanArgs(args...)) within one full
// expression, or a named `auto list = makeScanArgs(args...);`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace scan_detail {
template <class T> inline constexpr bool isCharArray = false;
template <std::size_t N> inline constexpr bool isCharArray<char[N]> = true;

template <class P> inline constexpr bool isNumberPointer =
    std::is_same_v<P, int*> || std::is_same_v<P, unsigned*> || std::is_same_v<P, float*> || std::is_same_v<P, double*>;
}  // namespace scan_detail

// What a ScanArg can be made from (a forwarding-reference type).
template <class T>
concept ScanDestination = scan_detail::isCharArray<std::remove_reference_t<T>> ||
                          scan_detail::isNumberPointer<std::decay_t<T>> || std::is_same_v<std::decay_t<T>, char*> ||
                          std::is_same_v<std::decay_t<T>, std::nullptr_t>;

// One destination of the reader.
class ScanArg {
public:
    enum class Kind : std::uint8_t { None, Int, Unsigned, Float, Double, Text };

    // No destination: the conversion stores nothing.
    constexpr ScanArg() = default;
    // A text buffer of size bytes (size 0 or p null: stores nothing).
    constexpr ScanArg(char* p, std::size_t size) : pointer_(p), size_(size), kind_(p && size ? Kind::Text : Kind::None) {}

    template <class T>
        requires ScanDestination<T>
    constexpr ScanArg(T&& dst) {
        using D = std::remove_reference_t<T>;
        using P = std::decay_t<T>;
        if constexpr (scan_detail::isCharArray<D>) {
            set(dst, std::extent_v<D>, Kind::Text);
        } else if constexpr (std::is_same_v<P, char*>) {
            set(dst, 1, Kind::Text);
        } else if constexpr (std::is_same_v<P, int*>) {
            set(dst, sizeof(int), Kind::Int);
        } else if constexpr (std::is_same_v<P, unsigned*>) {
            set(dst, sizeof(unsigned), Kind::Unsigned);
        } else if constexpr (std::is_same_v<P, float*>) {
            set(dst, sizeof(float), Kind::Float);
        } else if constexpr (std::is_same_v<P, double*>) {
            set(dst, sizeof(double), Kind::Double);
        }
        // nullptr: stays None
    }

    constexpr Kind kind() const { return kind_; }
    constexpr void* pointer() const { return pointer_; }
    // Bytes at pointer(): the buffer size for Text.
    constexpr std::size_t size() const { return size_; }

private:
    constexpr void set(void* p, std::size_t size, Kind kind) {
        if (!p) return;
        pointer_ = p;
        size_ = size;
        kind_ = kind;
    }

    void* pointer_ = nullptr;
    std::size_t size_ = 0;
    Kind kind_ = Kind::None;
};

// A text destination of size bytes behind a pointer.
constexpr ScanArg scanBuffer(char* p, std::size_t size) { return ScanArg(p, size); }

template <class T>
concept ScanArgSource = ScanDestination<T> || std::is_same_v<std::remove_cvref_t<T>, ScanArg>;

// A view of a destination list: count ScanArgs at items. It does not own them.
struct ScanArgs {
    const ScanArg* items = nullptr;
    std::size_t count = 0;

    constexpr ScanArgs() = default;
    constexpr ScanArgs(const ScanArg* list, std::size_t n) : items(list), count(n) {}
    template <std::size_t N> constexpr ScanArgs(const ScanArg (&list)[N]) : items(list), count(N) {}
};

// N destinations held by value (one unused slot for N = 0); converts to a ScanArgs view of itself.
template <std::size_t N> struct ScanArgList {
    ScanArg items[N == 0 ? 1 : N];

    constexpr operator ScanArgs() const { return ScanArgs(items, N); }
};

template <ScanArgSource... A> constexpr ScanArgList<sizeof...(A)> makeScanArgs(A&&... args) {
    return ScanArgList<sizeof...(A)>{{ScanArg(std::forward<A>(args))...}};
}

// The one worker: parses text by fmt and stores through args. The result is the number of
// conversions made (suppressed ones included) or, when fmt holds "%#" and was processed to its end
// (not ended by whitespace), the number of input characters consumed. Null text or fmt gives 0.
int scanTextV(const char* text, const char* fmt, ScanArgs args);

template <ScanArgSource... A> int scanText(const char* text, const char* fmt, A&&... args) {
    return scanTextV(text, fmt, makeScanArgs(std::forward<A>(args)...));
}

// At the cursor, "0x" or "0X" and at least one hexadecimal digit: stores the value (its low 32
// bits) when out is not null, moves the cursor past the digits and returns true. Otherwise returns
// false and leaves the cursor.
bool scanHex(const char*& cursor, std::uint32_t* out);

// scanText(text, "%d", &v) with v starting at 0; returns v.
int parseInt(const char* text);
// scanText(text, "%f", &v) with v starting at 0; returns v.
float parseFloat(const char* text);
