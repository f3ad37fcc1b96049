// Reading a pad session and playing it through a virtual joystick.
#include "platform/input/hid_local.h"
#include "platform/input/hid_session.h"

#include <SDL.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The message in padLine spells these limits out, so change both together.
constexpr int kMaxAxes = 16, kMaxButtons = 128, kMaxHats = 4;
// With its terminator, a name of this length just fills the 64 bytes of HidDevice::name.
constexpr std::size_t kMaxNameLength = 63;
constexpr long kMaxFileSize = 1 << 20;

struct Player {
    SDL_Joystick* joystick = nullptr;
    HidSession session;
    // The first step not applied yet; the steps before it are done.
    std::size_t next = 0;
    double start = 0.0;
    bool started = false;
};
Player g_player;
double (*g_clock)() = nullptr;

double nowMs() { return g_clock ? g_clock() : static_cast<double>(SDL_GetTicks64()); }

// A line's words, split at blanks.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// The whole word must be the number: "12x" fails because strtol stops at the x. errno is cleared
// first, since strtol sets it on overflow but never resets it. out changes only on success.
bool wholeInt(const std::string& word, long low, long high, int& out) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(word.c_str(), &end, 10);
    if (errno || *end || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

// strtod also takes "inf" and "nan", which the isfinite test turns away: a NaN would pass the
// order check in stepLine, as comparisons with it are false.
bool wholeTime(const std::string& word, double& out) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(word.c_str(), &end);
    if (errno || *end || !std::isfinite(v) || v < 0.0) return false;
    out = v;
    return true;
}

class Reader {
public:
    Reader(const char* fileName, std::string& error) : file_(fileName ? fileName : "pad session"), error_(error) {}

    // Returns false so that a caller can report and give up in one return statement.
    bool fail(int line, const std::string& why) {
        error_ = file_ + ": line " + std::to_string(line) + ": " + why;
        return false;
    }

    bool padLine(int n, const std::string& line, const std::vector<std::string>& w, HidSession& s) {
        if (w.size() < 5 || !wholeInt(w[1], 0, kMaxAxes, s.axes) || !wholeInt(w[2], 0, kMaxButtons, s.buttons) ||
            !wholeInt(w[3], 0, kMaxHats, s.hats))
            return fail(n, "\"pad <axes 0-16> <buttons 0-128> <hats 0-4> <name>\" expected");
        // The name is the rest of the line after the fourth word, blanks inside it kept.
        std::size_t at = 0;
        // Each search starts where the last word ended, because a count may also occur inside an
        // earlier word. For "pad 6 10 1 My Pad", at goes 3, 5, 8, 10; searching from the start
        // would find the last "1" inside "10".
        for (int k = 0; k < 4; ++k) {
            at = line.find(w[static_cast<std::size_t>(k)], at) + w[static_cast<std::size_t>(k)].size();
        }
        // At least five words were found above, so there is something after the fourth and first
        // cannot be npos.
        std::size_t first = line.find_first_not_of(" \t", at), last = line.find_last_not_of(" \t");
        s.name = line.substr(first, last - first + 1);
        if (s.name.size() > kMaxNameLength) return fail(n, "the pad's name is longer than 63 characters");
        return true;
    }

    bool stepLine(int n, const std::vector<std::string>& w, HidSession& s) {
        HidSessionStep step;
        if (w.size() != 4 || !wholeTime(w[0], step.ms))
            return fail(n, "\"<ms> axis|button|hat <index> <value>\" expected");
        // Equal times are allowed; such steps are applied in the order of the text.
        if (!s.steps.empty() && step.ms < s.steps.back().ms) return fail(n, "the step comes before the one above it");
        int count = 0;
        // low stays 0 for buttons and hats; only an axis goes below it.
        long low = 0, high = 0;
        if (w[1] == "axis") {
            step.kind = HidSessionStep::kAxis;
            count = s.axes;
            low = -32768;
            high = 32767;
        } else if (w[1] == "button") {
            step.kind = HidSessionStep::kButton;
            count = s.buttons;
            high = 1;
        } else if (w[1] == "hat") {
            step.kind = HidSessionStep::kHat;
            count = s.hats;
            high = 15;
        } else {
            return fail(n, "unknown control \"" + w[1] + "\"");
        }
        // Indexes start at 0: on a pad with 4 buttons, index 3 passes and 4 fails. A control the
        // pad has none of fails for any index.
        if (!wholeInt(w[2], 0, 0x7FFFFFFF, step.index) || step.index >= count)
            return fail(n, w[1] + " " + w[2] + " past the pad's " + std::to_string(count) + " " + w[1] + "s");
        if (!wholeInt(w[3], low, high, step.value))
            return fail(n, "value " + w[3] + " outside " + std::to_string(low) + ".." + std::to_string(high));
        s.steps.push_back(step);
        return true;
    }

private:
    std::string file_;
    std::string& error_;
};

}  // namespace

// Everything is built in a local session and moved to out at the end, so a bad line halfway
// through leaves the caller's session as it was.
bool hidReadSession(const char* text, std::size_t size, const char* fileName, HidSession& out, std::string& error) {
    Reader reader(fileName, error);
    HidSession s;
    bool havePad = false;
    int n = 0;
    std::size_t i = 0;
    while (i < size) {
        std::size_t j = i;
        while (j < size && text[j] != '\n') ++j;
        std::string line(text + i, j - i);
        // Skips the newline. When the last line has none, i becomes size + 1 and the loop still
        // ends.
        i = j + 1;
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The number parsers work on C strings and would stop at a zero byte, taking the word for
        // complete and ignoring what follows it.
        if (line.find('\0') != std::string::npos) return reader.fail(n, "a zero byte in the text");
        const std::vector<std::string> w = wordsOf(line);
        // Only a '#' that opens the line makes a comment. After a step it counts as a further word
        // and the step is refused; in a pad's name it is kept.
        if (w.empty() || w[0][0] == '#') continue;
        if (w[0] == "pad") {
            if (havePad) return reader.fail(n, "a second \"pad\" line");
            if (!reader.padLine(n, line, w, s)) return false;
            havePad = true;
        } else if (!havePad) {
            // Steps are checked against the pad's counts, which are known only once its line has
            // been read.
            return reader.fail(n, "the \"pad\" line must come first");
        } else if (!reader.stepLine(n, w, s)) {
            return false;
        }
    }
    if (!havePad) {
        error = std::string(fileName ? fileName : "pad session") + ": no \"pad\" line";
        return false;
    }
    out = std::move(s);
    return true;
}

bool hidLoadSession(const char* path, HidSession& out, std::string& error) {
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    std::string text;
    bool ok = f != nullptr;
    if (f) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            text.append(buffer, got);
            // Checked after each block, so an oversized file is given up at most 4096 bytes past
            // the limit instead of being read whole.
            if (text.size() > static_cast<std::size_t>(kMaxFileSize)) {
                ok = false;
                break;
            }
        }
        // fread returns 0 both at the end and on an error; ferror tells them apart and has to be
        // asked before the file is closed.
        ok = ok && !std::ferror(f);
        std::fclose(f);
    }
    if (!ok) {
        error = std::string("cannot read ") + (path ? path : "(no file)");
        return false;
    }
    return hidReadSession(text.data(), text.size(), path, out, error);
}

int hidPlaySession(const HidSession& session) {
    hidStopSession();
    hidAllowBackgroundControllers();
    // SDL counts the starts of a subsystem, so this one is paired with one quit: in the failure
    // branch below, or in hidStopSession once the pad plays.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return kHidFailed;
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = static_cast<Uint16>(session.axes);
    d.nbuttons = static_cast<Uint16>(session.buttons);
    d.nhats = static_cast<Uint16>(session.hats);
    d.name = session.name.c_str();
    const int index = SDL_JoystickAttachVirtualEx(&d);
    SDL_Joystick* j = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!j) {
        // The pad was attached but could not be opened; without the detach it would stay listed as
        // a controller.
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        return kHidFailed;
    }
    g_player.joystick = j;
    // A copy, so the caller may drop its session while the pump still reads the steps.
    g_player.session = session;
    g_player.next = 0;
    g_player.started = false;
    return kHidOk;
}

void hidStopSession() {
    if (!g_player.joystick) return;
    // Detaching takes a device index, which shifts as controllers come and go. The instance id
    // stays the same, so the pad's present index is looked up by it.
    const SDL_JoystickID id = SDL_JoystickInstanceID(g_player.joystick);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    SDL_JoystickClose(g_player.joystick);
    g_player = Player{};
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

bool hidSessionPlaying() { return g_player.joystick != nullptr; }

void hidSessionPump() {
    Player& p = g_player;
    if (!p.joystick) return;
    const double now = nowMs();
    // The clock starts with the first pump: the time the game took to start up is not the pad's.
    if (!p.started) {
        p.start = now;
        p.started = true;
    }
    // Applies whatever has come due since the last pump. With steps at 0, 16, 16 and 40 ms, a pump
    // 20 ms after the start applies the first three and leaves next at 3. Once the steps run out
    // the pad stays plugged in until hidStopSession.
    for (; p.next < p.session.steps.size() && p.session.steps[p.next].ms <= now - p.start; ++p.next) {
        const HidSessionStep& s = p.session.steps[p.next];
        switch (s.kind) {
        case HidSessionStep::kAxis: SDL_JoystickSetVirtualAxis(p.joystick, s.index, static_cast<Sint16>(s.value)); break;
        case HidSessionStep::kButton: SDL_JoystickSetVirtualButton(p.joystick, s.index, static_cast<Uint8>(s.value)); break;
        case HidSessionStep::kHat: SDL_JoystickSetVirtualHat(p.joystick, s.index, static_cast<Uint8>(s.value)); break;
        }
    }
}

// The start time is read from the clock in use at the first pump, so changing clocks during a
// session shifts when the remaining steps are due.
void hidSetSessionClock(double (*clock)()) { g_clock = clock; }
