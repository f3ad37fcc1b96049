// The formatted-text writer: the engine's sprintf.
//
// Every message, log line, file name, text command and reply of the engine is written here, not by
// the C library; data files and scripts rely on its rules, which differ from C's (format.cpp opens
// with them). In short: "%[0][width][.precision][h|l|L]letter" with the letters '%', 'c', 'd',
// 'i', 'x', 'X', 'f' and 's'; every other letter writes nothing and takes no argument; "%f" pads
// only its integer part and writes its fraction from 8 rounded digits; "%8s" left-aligns.
//
// Safety. The destination size is always known, so the writer never writes past it: output that
// would not fit is cut at size - 1 bytes and ended with a NUL. The arguments are a typed list, not
// a C va_list: each is a FormatArg (an integer, a double or a string), made from the caller's
// values by the templates below, and a pointer that is not a string does not compile. A conversion
// whose argument is missing or of another kind (a string for "%d", a number for "%s") writes what
// 0, 0.0 or a null string would give, so no format can make the writer read memory it was not
// given. Nothing is allocated.
//
// Forwarding. Code that takes its own `const A&... args` (error reports, logs) forwards them as
//     formatTextV(buf, fmt, makeFormatArgs(args...));
// The list that makeFormatArgs returns is a temporary that lives until the end of that full
// expression; to keep it longer, name it (`auto list = makeFormatArgs(args...);`) and pass `list`.
// Never keep a FormatArgs view of a temporary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// One argument of the writer: a 64-bit integer, a double or a string pointer.
class FormatArg {
public:
    enum class Kind : std::uint8_t { Integer, Double, String };

    // The integer 0: what a missing argument reads as.
    constexpr FormatArg() : integer_(0), kind_(Kind::Integer) {}
    // Every integral and enum type (bool and char included).
    template <class T>
        requires(std::is_integral_v<T> || std::is_enum_v<T>)
    constexpr FormatArg(T v) : integer_(static_cast<std::int64_t>(v)), kind_(Kind::Integer) {}
    // float and double (a float acts as a double, as in a C variadic call).
    constexpr FormatArg(double v) : real_(v), kind_(Kind::Double) {}
    // Strings: char*, const char*, char arrays and string literals; null writes nothing.
    constexpr FormatArg(const char* s) : string_(s), kind_(Kind::String) {}
    constexpr FormatArg(std::nullptr_t) : string_(nullptr), kind_(Kind::String) {}
    // Any other pointer is refused.
    template <class T>
        requires(!std::is_same_v<std::remove_cv_t<T>, char>)
    FormatArg(T*) = delete;

    constexpr Kind kind() const { return kind_; }
    // The value when the argument is of that kind, else 0 / 0.0 / null.
    constexpr std::int64_t integer() const { return kind_ == Kind::Integer ? integer_ : 0; }
    constexpr double real() const { return kind_ == Kind::Double ? real_ : 0.0; }
    constexpr const char* string() const { return kind_ == Kind::String ? string_ : nullptr; }

private:
    union {
        std::int64_t integer_;
        double real_;
        const char* string_;
    };
    Kind kind_;
};

// A view of an argument list: count FormatArgs at items. It does not own them.
struct FormatArgs {
    const FormatArg* items = nullptr;
    std::size_t count = 0;

    constexpr FormatArgs() = default;
    constexpr FormatArgs(const FormatArg* list, std::size_t n) : items(list), count(n) {}
    template <std::size_t N> constexpr FormatArgs(const FormatArg (&list)[N]) : items(list), count(N) {}
};

// N arguments held by value (one unused slot for N = 0); converts to a FormatArgs view of itself.
template <std::size_t N> struct FormatArgList {
    FormatArg items[N == 0 ? 1 : N];

    constexpr operator FormatArgs() const { return FormatArgs(items, N); }
};

template <class T>
concept Formattable = std::is_constructible_v<FormatArg, const T&>;

// The argument list of a pack; the empty pack gives an empty list.
template <Formattable... A> constexpr FormatArgList<sizeof...(A)> makeFormatArgs(const A&... args) {
    return FormatArgList<sizeof...(A)>{{FormatArg(args)...}};
}

// The one worker: writes the formatted text and a NUL into dst, cutting at size - 1 bytes. Nothing
// happens when dst or fmt is null or size is 0.
void formatTextV(char* dst, std::size_t size, const char* fmt, FormatArgs args);

template <std::size_t N> void formatTextV(char (&dst)[N], const char* fmt, FormatArgs args) {
    formatTextV(dst, N, fmt, args);
}

// formatText into a char array, formatTextN into a buffer of size bytes.
template <std::size_t N, Formattable... A> void formatText(char (&dst)[N], const char* fmt, const A&... args) {
    formatTextV(dst, N, fmt, makeFormatArgs(args...));
}

template <Formattable... A> void formatTextN(char* dst, std::size_t size, const char* fmt, const A&... args) {
    formatTextV(dst, size, fmt, makeFormatArgs(args...));
}

// Writes value as a signed decimal into at most size bytes at dst (no NUL) and returns the pointer
// after the last byte written. The width includes the sign: with the fill '0' the '-' comes first
// and the zeros follow ("-0042"), with any other fill the fill comes first ("  -42"). The most
// negative int is written as "-2147483648".
char* formatDecimal(char* dst, std::size_t size, int value, int width, char fill);
