/*
 * Stands in for a haptic device: each request goes into the caller's HidForceLog, and nothing
 * moves. The opener checks the controller's name and hands out a Recorder, which appends to the
 * log's calls in the order they arrive. Tests then read the log directly or through callsOf and
 * lastParams.
 */
#include "platform/input/hid_recorder.h"

namespace {

class Recorder final : public HidHaptic {
public:
    explicit Recorder(HidForceLog& log) : log_(log) { ++log_.opened; }
    ~Recorder() override { ++log_.closed; }

    int actuators() const override { return log_.actuators; }
    int setAutoCenter(bool on) override {
        log_.calls.push_back({HidForceCall::kAutoCenter, -1, {}, on});
        return kHidOk;
    }
    int create(const HidEffectParams& params) override {
        // A refused create uses up no id: with the second of three creates failing, the ids are 0,
        // kHidFailed, 1.
        int id = params.type == log_.failCreateType ? kHidFailed : next_++;
        log_.calls.push_back({HidForceCall::kCreate, id, params, false});
        return id;
    }
    int update(int effect, const HidEffectParams& params) override { return record(HidForceCall::kUpdate, effect, params); }
    int start(int effect) override { return record(HidForceCall::kStart, effect, {}); }
    int stop(int effect) override { return record(HidForceCall::kStop, effect, {}); }
    void destroy(int effect) override { record(HidForceCall::kDestroy, effect, {}); }

private:
    int record(HidForceCall::Op op, int effect, const HidEffectParams& params) {
        log_.calls.push_back({op, effect, params, false});
        // Ids are not retired by destroy, so one handed out earlier still gets kHidOk afterwards.
        return effect >= 0 && effect < next_ ? kHidOk : kHidBadArgument;
    }
    HidForceLog& log_;
    int next_ = 0;
};

}  // namespace

std::vector<HidForceCall> HidForceLog::callsOf(HidForceCall::Op op) const {
    std::vector<HidForceCall> out;
    for (const HidForceCall& c : calls)
        if (c.op == op) out.push_back(c);
    return out;
}

const HidEffectParams* HidForceLog::lastParams(int effect) const {
    // Newest first, so an update hides the create before it. The pointer leads into calls: the
    // next recorded call may invalidate it.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if ((it->op == HidForceCall::kCreate || it->op == HidForceCall::kUpdate) && it->effect == effect)
            return &it->params;
    return nullptr;
}

HidHaptic* hidRecordingOpener(const char* name, void* context) {
    HidForceLog* log = static_cast<HidForceLog*>(context);
    if (!log || (!log->deviceName.empty() && log->deviceName != name)) return nullptr;
    return new Recorder(*log);
}
