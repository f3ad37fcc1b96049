// A native game-object type for the world tests that writes every call it gets into gWorldLog as
// "<call> <object alias> [<value>]", answers the calls an object asks for from its wants word, and
// hands the events it does not take to the base (the object's script).
#pragma once

#include "framework/objects/gametype.h"
#include "resources/resource_node.h"
#include "world_fixture.h"

#include <cstdio>
#include <functional>
#include <string>

inline std::string aliasOf(const InstanceData* record) {
    ResourceNode* n = record ? record->ref.node() : nullptr;
    return n && n->alias ? n->alias : "?";
}
inline std::string seconds(float dt) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(dt));
    return text;
}

class WorldRecorder : public Gametype {
public:
    // The kinds of the events handleEvent takes itself (the others go to the script).
    static inline std::uint32_t takes = 0xFFFFFFFF;
    // What getInfo answers for 8, 9 and 28.
    static inline bool wantsControl = true, wantsDrive = true, wantsAnimate = true;
    // Called after an event was written down, with the object's alias and the kind.
    static inline std::function<void(const std::string&, int)> onEvent;

    static Gametype* make(const char*, GameType*) { return new WorldRecorder; }

    int destroyInstance(InstanceData* record, int flags) override {
        gWorldLog.push_back("destroyInstance " + aliasOf(record));
        return Gametype::destroyInstance(record, flags);
    }
    void control(InstanceData* record, float dt) override { gWorldLog.push_back("control " + aliasOf(record) + " " + seconds(dt)); }
    void drive(InstanceData* record, float dt) override { gWorldLog.push_back("drive " + aliasOf(record) + " " + seconds(dt)); }
    void animate(InstanceData* record, float dt) override { gWorldLog.push_back("animate " + aliasOf(record) + " " + seconds(dt)); }
    int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) override {
        std::string line = "event " + aliasOf(record) + " " + std::to_string(code);
        if (ResourceNode* from = sender.node()) line += std::string(" from ") + (from->alias ? from->alias : "?");
        if (param.text()) line += std::string(" \"") + param.text() + "\"";
        if (param.kind() == EventParam::Kind::Int) line += " int " + std::to_string(param.asInt());
        gWorldLog.push_back(line);
        if (onEvent) onEvent(aliasOf(record), code);
        if (static_cast<std::uint32_t>(code) & takes) return 1;
        return Gametype::handleEvent(record, sender, code, param);
    }
    int getInfo(InstanceData* record, int code, void* out) override {
        if (code == kWantsControl) return wantsControl;
        if (code == kWantsDrive) return wantsDrive;
        if (code == kWantsAnimate) return wantsAnimate;
        return Gametype::getInfo(record, code, out);
    }
};

// Installs the recording type for the keyword "trigger" with its defaults.
inline void useWorldRecorder() {
    WorldRecorder::takes = 0xFFFFFFFF;
    WorldRecorder::wantsControl = WorldRecorder::wantsDrive = WorldRecorder::wantsAnimate = true;
    WorldRecorder::onEvent = nullptr;
    setGametypeFactory("trigger", WorldRecorder::make);
}
