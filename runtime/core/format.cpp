// The writer's rules, conversion by conversion.
//
// The format is copied byte by byte until a '%'. A conversion is: '%', an optional '0' right after
// it (fill with '0' instead of spaces), optional width digits, an optional '.' with precision
// digits ('.' alone is precision 0), one optional size letter 'h', 'l' or 'L' (skipped), and the
// conversion letter. There are no '-', '+', ' ' or '#' flags and no '*' width: such a character
// is taken as the letter, writes nothing and takes no argument, and what follows it is text.
//
//   '%'       no argument   '%'
//   'c'       integer       its low byte (width ignored)
//   'd', 'i'  integer       its low 32 bits as a signed int, by formatDecimal with width and fill
//   'x', 'X'  integer       its low 32 bits as unsigned hexadecimal, no leading zeros ("0" for 0),
//                           lower or upper case, padded on the left with the fill to the width
//   'f'       double        below
//   's'       string        the whole string (null writes nothing; the precision does not cut
//                           it), then spaces on the right up to the width: "%8s" left-aligns
//   others    no argument   nothing ('u', 'e', 'g', 'p', 'D', ...); the list does not advance
//
// A missing argument, or one of another kind, reads as 0, 0.0 or a null string.
//
// 'f', in this order: a negative value writes '-' and goes on with its magnitude; the integer part,
// truncated toward zero, is written with the conversion's width and fill (the width covers the
// integer part only; "%4.0f" of -3.7 is "-   3"); with precision 0 that is all (no point, no
// rounding: "%.0f" of 2.7 is "2"). Otherwise a '.' and the fraction digits follow: F = the
// fraction times 10^8, rounded half up, as 8 digits with leading zeros; a precision p (above 8
// counts as 8) writes the first p of them without further rounding, no precision writes them up to
// the last non-zero one and at least one ("2.5", "2.0", "0.125"). When F rounds up to 10^8 it
// carries into the integer part ("%f" of 0.999999999 is "1.0"). The integer part is exact up to
// 2^64; larger magnitudes and infinities write 18446744073709551615, a NaN writes as 0.
//
// The output is cut at the destination's size - 1 bytes and always ends with a NUL.
#include "runtime/core/format.h"

#include <cstring>

namespace {

// The bytes of the destination still free: writes beyond end are dropped.
struct Sink {
    char* p;
    char* end;

    bool full() const { return p == end; }
    void put(char c) {
        if (p != end) *p++ = c;
    }
    void fill(char c, std::size_t n) {
        std::size_t room = static_cast<std::size_t>(end - p);
        if (n > room) n = room;
        if (n == 0) return;
        std::memset(p, c, n);
        p += n;
    }
    void write(const char* s, std::size_t n) {
        std::size_t room = static_cast<std::size_t>(end - p);
        if (n > room) n = room;
        if (n == 0) return;
        std::memcpy(p, s, n);
        p += n;
    }
};

constexpr int kMaxCount = 1 << 24;  // widths and precisions saturate here; output is cut anyway

int parseCount(const char*& f) {
    int n = 0;
    while (*f >= '0' && *f <= '9') {
        if (n < kMaxCount) n = n * 10 + (*f - '0');
        ++f;
    }
    return n;
}

std::size_t padding(int width, int length) { return width > length ? static_cast<std::size_t>(width - length) : 0; }

// A sign and a magnitude with formatDecimal's padding rule.
void putDecimal(Sink& out, bool negative, std::uint64_t magnitude, int width, char fill) {
    char digits[20];
    int n = 0;
    do {
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    std::size_t pad = padding(width, n + (negative ? 1 : 0));
    if (fill == '0') {
        if (negative) out.put('-');
        out.fill('0', pad);
    } else {
        out.fill(fill, pad);
        if (negative) out.put('-');
    }
    out.write(digits + sizeof digits - n, static_cast<std::size_t>(n));
}

void putHex(Sink& out, std::uint32_t v, bool upper, int width, char fill) {
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[8];
    int n = 0;
    do {
        digits[sizeof digits - 1 - n++] = alphabet[v & 15];
        v >>= 4;
    } while (v);
    out.fill(fill, padding(width, n));
    out.write(digits + sizeof digits - n, static_cast<std::size_t>(n));
}

void putFixed(Sink& out, double v, int width, char fill, int precision) {
    constexpr std::uint64_t kScale = 100000000;  // 10^8: the 8 fraction digits
    constexpr double kTwo64 = 18446744073709551616.0;
    if (v < 0) {
        out.put('-');
        v = -v;
    }
    std::uint64_t whole = 0;
    std::uint64_t fraction = 0;
    if (v != v) {
        // NaN: written as 0
    } else if (v >= kTwo64) {
        whole = ~std::uint64_t{0};
    } else {
        whole = static_cast<std::uint64_t>(v);
        if (precision != 0) {
            double scaled = (v - static_cast<double>(whole)) * static_cast<double>(kScale);
            fraction = static_cast<std::uint64_t>(scaled);
            if (scaled - static_cast<double>(fraction) >= 0.5) ++fraction;
            if (fraction >= kScale) {  // 0.999999995 and up: carry into the integer part
                fraction -= kScale;
                ++whole;
            }
        }
    }
    putDecimal(out, false, whole, width, fill);
    if (precision == 0) return;
    char digits[8];
    for (int i = 7; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    int count;
    if (precision > 0) {
        count = precision > 8 ? 8 : precision;
    } else {
        count = 8;
        while (count > 1 && digits[count - 1] == '0') --count;
    }
    out.put('.');
    out.write(digits, static_cast<std::size_t>(count));
}

}  // namespace

void formatTextV(char* dst, std::size_t size, const char* fmt, FormatArgs args) {
    if (!dst || !fmt || size == 0) return;
    Sink out{dst, dst + size - 1};
    std::size_t next = 0;
    auto take = [&]() -> FormatArg {
        FormatArg arg = next < args.count && args.items ? args.items[next] : FormatArg();
        ++next;
        return arg;
    };
    const char* f = fmt;
    while (*f && !out.full()) {
        if (*f != '%') {
            const char* run = f;
            while (*f && *f != '%') ++f;
            out.write(run, static_cast<std::size_t>(f - run));
            continue;
        }
        ++f;
        char fill = ' ';
        if (*f == '0') {
            fill = '0';
            ++f;
        }
        int width = parseCount(f);
        int precision = -1;  // none
        if (*f == '.') {
            ++f;
            precision = parseCount(f);
        }
        if (*f == 'h' || *f == 'l' || *f == 'L') ++f;
        char letter = *f;
        if (!letter) break;
        ++f;
        switch (letter) {
        case '%':
            out.put('%');
            break;
        case 'c':
            out.put(static_cast<char>(take().integer()));
            break;
        case 'd':
        case 'i': {
            auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(take().integer()));
            bool negative = value < 0;
            std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
            putDecimal(out, negative, magnitude, width, fill);
            break;
        }
        case 'x':
        case 'X':
            putHex(out, static_cast<std::uint32_t>(take().integer()), letter == 'X', width, fill);
            break;
        case 'f':
            putFixed(out, take().real(), width, fill, precision);
            break;
        case 's': {
            const char* s = take().string();
            std::size_t n = s ? std::strlen(s) : 0;
            out.write(s, n);
            if (width > 0 && n < static_cast<std::size_t>(width)) out.fill(' ', static_cast<std::size_t>(width) - n);
            break;
        }
        default:  // no argument taken
            break;
        }
    }
    *out.p = '\0';
}

char* formatDecimal(char* dst, std::size_t size, int value, int width, char fill) {
    if (!dst) return dst;
    Sink out{dst, dst + size};
    bool negative = value < 0;
    std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    putDecimal(out, negative, magnitude, width, fill);
    return out.p;
}
