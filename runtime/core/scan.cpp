// The reader's rules, in the order the scan applies them.
//
// Whitespace is the bytes 9 to 13 and the space. A conversion is: '%', an optional '*' (convert
// but do not store), optional width digits, an optional '.' with precision digits, one optional
// size letter 'h', 'l' or 'L' (skipped), and the letter, taken without regard to case. A width or
// precision that is absent or 0 means 1024. The format is walked as follows:
// 1. Whitespace in the format skips all whitespace of the input and every following whitespace
//    character of the format. When the format ends there, the scan ends and the result is the
//    count of conversions, even after "%#".
// 2. Any other character but '%' must equal the next input character, which is consumed; a
//    mismatch ends the scan. No whitespace is skipped before it unless the format has some there.
// 3. "%#" makes the result the number of input characters consumed; it takes no destination and
//    is not counted.
// 4. Any other conversion without '*' takes the next destination, whatever its letter.
// 5. 'c' stores the next input character without skipping whitespace and consumes it; at the end
//    of the input it stores the NUL and stays there. Counted.
// 6. 's' skips whitespace, then takes characters until whitespace, the end of the input, the
//    width, or the format character that follows the letter ("%s:%d" stops at ':'); the stored
//    text ends with a NUL. Counted even when it took no character.
// 7. 'd' skips whitespace. At "0x" or "0X" the value is read by scanHex (no hexadecimal digit
//    after it ends the scan). Otherwise an optional '-' (not '+') and at least one decimal digit
//    (else the scan ends), accumulated in 32 bits with wrap-around; the '-' negates. Counted.
// 8. 'u' is 'd' but a '-' is skipped without negating.
// 9. 'x' skips whitespace and needs "0x" or "0X" and a hexadecimal digit, else the scan ends.
// 10. 'f' skips whitespace, takes an optional '-', needs at least one digit (".5" ends the scan),
//    accumulates the integer digits in an unsigned 32-bit integer with wrap-around, then after an
//    optional '.' adds each fraction digit times 10^-k for at most precision digits and skips the
//    other digits. No exponent. The value is a 32-bit float, also for "%lf". Counted.
// 11. Any other letter consumes and stores nothing and is not counted; "%%" is one of them and
//    does not match a '%' of the input. A '%' that ends the format ends it.
// 12. A scan that ends early gives the count of conversions so far, even after "%#".
// How each conversion stores into each kind of destination is in scan.h.
#include "runtime/core/scan.h"

#include <cstring>

namespace {

constexpr int kDefaultCount = 1024;

inline bool isSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline const char* skipSpace(const char* p) {
    while (isSpace(*p)) ++p;
    return p;
}

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Width or precision digits; absent or 0 gives 1024.
int parseCount(const char*& f) {
    int n = 0;
    while (isDigit(*f)) {
        if (n < (1 << 24)) n = n * 10 + (*f - '0');
        ++f;
    }
    return n == 0 ? kDefaultCount : n;
}

// An integer conversion's 32 bits; isSigned tells how a float destination reads them.
void storeInteger(const ScanArg* dst, std::uint32_t bits, bool isSigned) {
    if (!dst) return;
    double value = isSigned ? static_cast<double>(static_cast<std::int32_t>(bits)) : static_cast<double>(bits);
    switch (dst->kind()) {
    case ScanArg::Kind::Int: *static_cast<int*>(dst->pointer()) = static_cast<int>(bits); break;
    case ScanArg::Kind::Unsigned: *static_cast<unsigned*>(dst->pointer()) = bits; break;
    case ScanArg::Kind::Float: *static_cast<float*>(dst->pointer()) = static_cast<float>(value); break;
    case ScanArg::Kind::Double: *static_cast<double*>(dst->pointer()) = value; break;
    case ScanArg::Kind::Text:
    case ScanArg::Kind::None: break;
    }
}

void storeFloat(const ScanArg* dst, float value) {
    if (!dst) return;
    // |value| < 2^33, so the truncation fits in 64 bits; its low 32 bits are stored.
    auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
    switch (dst->kind()) {
    case ScanArg::Kind::Int: *static_cast<int*>(dst->pointer()) = static_cast<int>(bits); break;
    case ScanArg::Kind::Unsigned: *static_cast<unsigned*>(dst->pointer()) = bits; break;
    case ScanArg::Kind::Float: *static_cast<float*>(dst->pointer()) = value; break;
    case ScanArg::Kind::Double: *static_cast<double*>(dst->pointer()) = static_cast<double>(value); break;
    case ScanArg::Kind::Text:
    case ScanArg::Kind::None: break;
    }
}

void storeChar(const ScanArg* dst, char c) {
    if (!dst) return;
    int value = static_cast<signed char>(c);
    switch (dst->kind()) {
    case ScanArg::Kind::Text: *static_cast<char*>(dst->pointer()) = c; break;
    case ScanArg::Kind::Int: *static_cast<int*>(dst->pointer()) = value; break;
    case ScanArg::Kind::Unsigned: *static_cast<unsigned*>(dst->pointer()) = static_cast<unsigned>(value); break;
    case ScanArg::Kind::Float: *static_cast<float*>(dst->pointer()) = static_cast<float>(value); break;
    case ScanArg::Kind::Double: *static_cast<double*>(dst->pointer()) = value; break;
    case ScanArg::Kind::None: break;
    }
}

// The first n characters of s as a NUL-ended text, cut to the buffer.
void storeText(const ScanArg* dst, const char* s, std::size_t n) {
    if (!dst || dst->kind() != ScanArg::Kind::Text) return;
    if (n > dst->size() - 1) n = dst->size() - 1;
    auto* p = static_cast<char*>(dst->pointer());
    if (n) std::memcpy(p, s, n);
    p[n] = '\0';
}

// Decimal digits in 32 bits with wrap-around; false when there is none.
bool readDigits(const char*& in, std::uint32_t& value) {
    if (!isDigit(*in)) return false;
    std::uint32_t v = 0;
    do {
        v = v * 10u + static_cast<std::uint32_t>(*in++ - '0');
    } while (isDigit(*in));
    value = v;
    return true;
}

// 10^k for the fraction digits kept exactly (k <= 19).
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                             1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// 'f' after the whitespace: false when no digit starts it.
bool readFloat(const char*& in, int precision, float& result) {
    const char* p = in;
    bool negative = *p == '-';
    if (negative) ++p;
    std::uint32_t whole;
    if (!readDigits(p, whole)) return false;
    double value = whole;
    if (*p == '.') {
        ++p;
        // The first 19 digits are kept exactly; later ones are below 10^-19 and cannot change a
        // float, but they still count against the precision.
        std::uint64_t digits = 0;
        int kept = 0;
        for (int k = 0; k < precision && isDigit(*p); ++k, ++p) {
            if (kept < 19) {
                digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
                ++kept;
            }
        }
        while (isDigit(*p)) ++p;
        if (kept) value += static_cast<double>(digits) / kPow10[kept];
    }
    in = p;
    result = static_cast<float>(negative ? -value : value);
    return true;
}

}  // namespace

int scanTextV(const char* text, const char* fmt, ScanArgs args) {
    if (!text || !fmt) return 0;
    const char* in = text;
    const char* f = fmt;
    int count = 0;
    bool countChars = false;
    std::size_t next = 0;
    while (*f) {
        if (isSpace(*f)) {
            in = skipSpace(in);
            f = skipSpace(f);
            if (!*f) return count;
            continue;
        }
        if (*f != '%') {
            if (*in != *f) return count;
            ++in;
            ++f;
            continue;
        }
        ++f;
        if (*f == '#') {
            countChars = true;
            ++f;
            continue;
        }
        bool suppress = *f == '*';
        if (suppress) ++f;
        int width = parseCount(f);
        int precision = kDefaultCount;
        if (*f == '.') {
            ++f;
            precision = parseCount(f);
        }
        if (*f == 'h' || *f == 'l' || *f == 'L') ++f;
        char letter = lowerAscii(*f);
        if (!letter) break;
        ++f;
        const ScanArg* dst = nullptr;
        if (!suppress) {
            if (next < args.count && args.items) dst = &args.items[next];
            ++next;
        }
        switch (letter) {
        case 'c': {
            char c = *in;
            if (c) ++in;
            storeChar(dst, c);
            ++count;
            break;
        }
        case 's': {
            char stop = *f;  // the format character after the letter
            in = skipSpace(in);
            const char* start = in;
            int taken = 0;
            while (*in && !isSpace(*in) && *in != stop && taken < width) {
                ++in;
                ++taken;
            }
            storeText(dst, start, static_cast<std::size_t>(in - start));
            ++count;
            break;
        }
        case 'd':
        case 'u': {
            in = skipSpace(in);
            std::uint32_t value;
            if (in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
                if (!scanHex(in, &value)) return count;
            } else {
                bool negative = false;
                if (*in == '-') {
                    negative = letter == 'd';
                    ++in;
                }
                if (!readDigits(in, value)) return count;
                if (negative) value = 0u - value;
            }
            storeInteger(dst, value, letter == 'd');
            ++count;
            break;
        }
        case 'x': {
            in = skipSpace(in);
            std::uint32_t value;
            if (!scanHex(in, &value)) return count;
            storeInteger(dst, value, false);
            ++count;
            break;
        }
        case 'f': {
            in = skipSpace(in);
            float value;
            if (!readFloat(in, precision, value)) return count;
            storeFloat(dst, value);
            ++count;
            break;
        }
        default:  // consumes and stores nothing, not counted
            break;
        }
    }
    return countChars ? static_cast<int>(in - text) : count;
}

bool scanHex(const char*& cursor, std::uint32_t* out) {
    const char* p = cursor;
    if (!p || p[0] != '0' || (p[1] != 'x' && p[1] != 'X') || hexDigit(p[2]) < 0) return false;
    p += 2;
    std::uint32_t v = 0;
    for (int d; (d = hexDigit(*p)) >= 0; ++p) v = (v << 4) | static_cast<std::uint32_t>(d);
    if (out) *out = v;
    cursor = p;
    return true;
}

int parseInt(const char* text) {
    int v = 0;
    scanText(text, "%d", &v);
    return v;
}

float parseFloat(const char* text) {
    float v = 0;
    scanText(text, "%f", &v);
    return v;
}
