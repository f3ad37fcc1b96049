/*
 * Turns arguments into a heap buffer of tagged records and reads such a buffer back, both driven
 * by a string of type letters. packList runs encode twice, first to measure and then to write into
 * memory of that size, so both passes have to advance by the same amounts. decode moves through
 * letters, records and out-pointers in step and stops at the first point where they disagree.
 * Numbers are stored lowest byte first whatever the host's byte order.
 */
#include "runtime/containers/event_args.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// decode has no separate test for the end record: kTagEnd belongs to no letter, so the ordinary
// tag comparison fails there and ends the reading.
enum : std::uint32_t { kTagEnd = 0, kTagInt = 1, kTagFloat = 2, kTagDouble = 3, kTagText = 4 };

// The largest string a record can hold: n must fit its 32-bit word.
constexpr std::size_t kMaxText = 0x7FFFFFF0;

void putU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void putU64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t getU32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

std::uint64_t getU64(const unsigned char* p) {
    std::uint64_t v = 0;
    // The cast comes before the shift because a byte promotes only to int, which is too narrow for
    // shifts up to 56.
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

// Out-of-range values become infinities instead of undefined conversions.
float toFloat(double d) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (d > kMax) return std::numeric_limits<float>::infinity();
    if (d < -kMax) return -std::numeric_limits<float>::infinity();
    // NaN fails both comparisons above and is still NaN after this conversion.
    return static_cast<float>(d);
}

// Adding 4 before rounding down leaves room for at least one NUL: length 3 gives 4, length 4 gives
// 8, and the empty string gives 4.
std::size_t textRecordBytes(std::size_t length) { return (length + 4) & ~static_cast<std::size_t>(3); }

}  // namespace

EventArgs::EventArgs(EventArgs&& other) noexcept : buffer_(other.buffer_), size_(other.size_) {
    other.buffer_ = nullptr;
    other.size_ = 0;
}

EventArgs& EventArgs::operator=(EventArgs&& other) noexcept {
    if (this != &other) {
        release();
        buffer_ = other.buffer_;
        size_ = other.size_;
        other.buffer_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

EventArgs::~EventArgs() { release(); }

void EventArgs::release() {
    std::free(buffer_);
    buffer_ = nullptr;
    size_ = 0;
}

bool EventArgs::packList(const char* types, std::span<const EventArg> args) {
    // The old buffer is freed before args are read, so a text argument must not view it.
    release();
    // Types "is" with 7 and "abc" measure 8 + (8 + 4) + 4 = 24. Even an empty or null type string
    // needs 4 for the end record, so 0 can only mean failure.
    std::size_t size = encode(nullptr, types, args);
    if (size == 0) return false;
    auto* buffer = static_cast<unsigned char*>(std::malloc(size));
    if (!buffer) return false;
    encode(buffer, types, args);
    buffer_ = buffer;
    size_ = size;
    return true;
}

std::size_t EventArgs::encode(unsigned char* buffer, const char* types, std::span<const EventArg> args) {
    std::size_t at = 0;
    std::size_t next = 0;
    // The argument for the next letter, or null when the list ran out.
    auto take = [&]() -> const EventArg* { return next < args.size() ? &args[next++] : nullptr; };
    for (const char* t = types ? types : ""; *t; ++t) {
        switch (*t) {
        case 'i': {
            const EventArg* a = take();
            if (buffer) {
                putU32(buffer + at, kTagInt);
                // A Number is not converted here: 2.5 under 'i' is stored as 0, while an Int under
                // 'f' or 'd' is taken from its number field.
                putU32(buffer + at + 4, static_cast<std::uint32_t>(a && a->kind == EventArg::Kind::Int ? a->intValue : 0));
            }
            at += 8;
            break;
        }
        case 'f': {
            const EventArg* a = take();
            if (buffer) {
                float f = a && a->kind != EventArg::Kind::Text ? toFloat(a->number) : 0.0f;
                putU32(buffer + at, kTagFloat);
                putU32(buffer + at + 4, std::bit_cast<std::uint32_t>(f));
            }
            at += 8;
            break;
        }
        case 'd': {
            const EventArg* a = take();
            if (buffer) {
                double d = a && a->kind != EventArg::Kind::Text ? a->number : 0.0;
                putU32(buffer + at, kTagDouble);
                putU64(buffer + at + 4, std::bit_cast<std::uint64_t>(d));
            }
            at += 12;
            break;
        }
        case 's': {
            const EventArg* a = take();
            std::string_view s = a && a->kind == EventArg::Kind::Text ? a->text : std::string_view();
            if (s.size() > kMaxText) return 0;
            std::size_t n = textRecordBytes(s.size());
            if (buffer) {
                putU32(buffer + at, kTagText);
                putU32(buffer + at + 4, static_cast<std::uint32_t>(n));
                // An empty view may have a null data pointer, which memcpy must not be given even
                // for 0 bytes.
                if (!s.empty()) std::memcpy(buffer + at + 8, s.data(), s.size());
                std::memset(buffer + at + 8 + s.size(), 0, n - s.size());
            }
            at += 8 + n;
            break;
        }
        default:
            break;
        }
    }
    if (buffer) putU32(buffer + at, kTagEnd);
    return at + 4;
}

int EventArgs::decode(const unsigned char* buffer, std::size_t limit, const char* types,
                      std::span<const EventOut> outs) {
    if (!types) return 0;
    // With limit 0 the first letter that needs a record stops the loop before the null buffer is
    // touched.
    if (!buffer) limit = 0;
    std::size_t at = 0;
    std::size_t next = 0;
    const char* t = types;
    for (; *t; ++t) {
        std::uint32_t want;
        switch (*t) {
        case 'i': want = kTagInt; break;
        case 'f': want = kTagFloat; break;
        case 'd': want = kTagDouble; break;
        case 's': want = kTagText; break;
        default: continue;
        }
        // The space test must come first, since getU32 reads 4 bytes. The subtraction cannot wrap:
        // at grows only by a record already found to lie within limit.
        if (limit - at < 4 || getU32(buffer + at) != want || next == outs.size()) break;
        const EventOut& out = outs[next];
        const unsigned char* body = buffer + at + 4;
        std::size_t room = limit - at - 4;
        if (want == kTagText) {
            if (room < 4) break;
            std::size_t n = getU32(body);
            // n comes from the buffer, so it is checked against the bytes left. This break leaves
            // the for loop with t still on the failing letter.
            if (room - 4 < n) break;
            const char* text = reinterpret_cast<const char*>(body + 4);
            const void* nul = std::memchr(text, 0, n);
            std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : n;
            switch (out.kind) {
            case EventOut::Kind::Text: {
                // textSize is at least 1 here, as EventOut turns a zero size into Skip. A size of
                // 4 receives "hello" as "hel" and a NUL.
                std::size_t copy = length < out.textSize ? length : out.textSize - 1;
                std::memcpy(out.textOut, text, copy);
                out.textOut[copy] = '\0';
                break;
            }
            case EventOut::Kind::Int: *out.intOut = 0; break;
            case EventOut::Kind::Float: *out.floatOut = 0.0f; break;
            case EventOut::Kind::Double: *out.doubleOut = 0.0; break;
            case EventOut::Kind::Skip: break;
            }
            at += 8 + n;
        } else {
            std::size_t width = want == kTagDouble ? 8 : 4;
            if (room < width) break;
            bool isInt = want == kTagInt;
            double value = 0.0;
            std::int32_t intValue = 0;
            if (want == kTagInt) {
                intValue = static_cast<std::int32_t>(getU32(body));
                value = intValue;
            } else if (want == kTagFloat) {
                value = std::bit_cast<float>(getU32(body));
            } else {
                value = std::bit_cast<double>(getU64(body));
            }
            switch (out.kind) {
            case EventOut::Kind::Int: *out.intOut = isInt ? intValue : 0; break;
            case EventOut::Kind::Float: *out.floatOut = toFloat(value); break;
            case EventOut::Kind::Double: *out.doubleOut = value; break;
            case EventOut::Kind::Text: out.textOut[0] = '\0'; break;
            case EventOut::Kind::Skip: break;
            }
            at += 4 + width;
        }
        ++next;
    }
    // The full length of types means that no letter stopped the loop; "id" read from a buffer
    // packed with "i" alone gives 1.
    return static_cast<int>(t - types);
}
