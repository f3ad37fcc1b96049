// The parameter of an event or a timer.
//
// The design keeps it in one 32-bit word that means what the event's kind says: an int (timers),
// the address of a text (text commands), of a record of the physics world (contacts, collisions,
// water) or of a script object (hotkeys). Scripts can send any kind with any text, so taking the
// word for what the kind promises would let a script hand the engine an address of its choosing.
// An EventParam therefore carries its own kind, and a receiver gets only what it was given: the
// int of an int, the text of a text, a record of the record kind it asks for. Anything else reads
// as none (0, null).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Instance;

class EventParam {
public:
    enum class Kind : std::uint8_t { None, Int, Text, Object, Record };

    EventParam() = default;
    static EventParam ofInt(std::int32_t value) {
        EventParam p;
        p.kind_ = Kind::Int;
        p.int_ = value;
        return p;
    }
    // A text that must outlive the delivery (the sender's); null gives none.
    static EventParam ofText(const char* text) {
        EventParam p;
        if (text) {
            p.kind_ = Kind::Text;
            p.text_ = text;
        }
        return p;
    }
    static EventParam ofObject(Instance* object) {
        EventParam p;
        if (object) {
            p.kind_ = Kind::Object;
            p.object_ = object;
        }
        return p;
    }
    // An engine record; recordKind names its type (each subsystem picks its own numbers).
    static EventParam ofRecord(const void* record, std::uint16_t recordKind) {
        EventParam p;
        if (record) {
            p.kind_ = Kind::Record;
            p.record_ = record;
            p.recordKind_ = recordKind;
        }
        return p;
    }

    Kind kind() const { return kind_; }
    bool isNone() const { return kind_ == Kind::None; }
    std::int32_t asInt() const { return kind_ == Kind::Int ? int_ : 0; }
    const char* text() const { return kind_ == Kind::Text ? text_ : nullptr; }
    Instance* object() const { return kind_ == Kind::Object ? object_ : nullptr; }
    const void* record(std::uint16_t recordKind) const {
        return kind_ == Kind::Record && recordKind_ == recordKind ? record_ : nullptr;
    }

private:
    Kind kind_ = Kind::None;
    std::uint16_t recordKind_ = 0;
    union {
        std::int32_t int_ = 0;
        const char* text_;
        Instance* object_;
        const void* record_;
    };
};

// A parameter kept by a record that outlives the event it was given with (a timer, a link): a text
// is copied, so the record never points at a text that its sender frees.
class KeptParam {
public:
    KeptParam() = default;
    KeptParam(const KeptParam&) = delete;
    KeptParam& operator=(const KeptParam&) = delete;

    void set(const EventParam& param) {
        if (const char* t = param.text()) {
            text_ = t;
            param_ = EventParam::ofText(text_.c_str());
        } else {
            text_.clear();
            param_ = param;
        }
    }
    const EventParam& get() const { return param_; }

private:
    EventParam param_;
    std::string text_;
};

// A copy of a script method's name, at most 255 characters kept; null when none was given.
class HandlerName {
public:
    static constexpr std::size_t kMax = 255;

    void set(const char* name) {
        has_ = name != nullptr;
        text_ = name ? std::string(name).substr(0, kMax) : std::string();
    }
    const char* get() const { return has_ ? text_.c_str() : nullptr; }

private:
    std::string text_;
    bool has_ = false;
};
