// The game in a real window: an X server of its own (Xvfb), velmora on the default data in it, and
// the window's pixels read back as a player would see them: the camera chasing the player's car
// shows the car on the yard's textured ground, the crate and the street lamps' glows ahead of it,
// in front of the background colours GameInit steps through, and over them its texts in the pixel
// font. Keys sent to the window drive the car: the view moves as driving forward moves it, the
// game's report shows the car's speed rise, and Escape ends the game.
#include "tests/app/boot_support.h"
#include "tools/font_writer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace boot;
using Clock = std::chrono::steady_clock;

// A child process of the test, ended (if it still runs) and reaped when the test is done.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Runs argv in folder with the environment given, stdout into outFd when it is not -1.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const char* folder, int outFd) {
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            if (outFd >= 0) dup2(outFd, 1);
            int err = open("window-stderr.txt", O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) dup2(err, 2);
            if (folder && chdir(folder) != 0) _exit(127);
            execvpe(args[0], args.data(), envp.data());
            _exit(127);
        }
        return pid_ > 0;
    }

    // The exit status once the process ends within the time, else -1.
    int wait(std::chrono::seconds limit) {
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int raw = 0;
            if (waitpid(pid_, &raw, WNOHANG) == pid_) {
                waited_ = true;
                return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool waited_ = false;
};

// The environment of the test without the variables that choose a display or a video driver.
std::vector<std::string> environmentWith(const std::vector<std::string>& more) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        if (s.rfind("DISPLAY=", 0) == 0 || s.rfind("WAYLAND_DISPLAY=", 0) == 0 || s.rfind("SDL_VIDEODRIVER=", 0) == 0)
            continue;
        env.push_back(s);
    }
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// The top-level window titled title, or 0.
Window findWindow(Display* d, const char* title) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

std::uint32_t pixelAt(Display* d, Window w, int x, int y) {
    XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFFu;
    auto p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return p;
}

// Whether p (0xRRGGBB) lies within tolerance of one of the colours or of a mix of two of them, as
// a filtered texture of those colours shows.
bool ofColours(std::uint32_t p, const std::vector<std::uint32_t>& colours, int tolerance) {
    auto channel = [](std::uint32_t c, int i) { return static_cast<int>((c >> (8 * i)) & 0xFF); };
    for (std::uint32_t a : colours)
        for (std::uint32_t b : colours)
            for (int t = 0; t <= 4; ++t) {
                bool near = true;
                for (int i = 0; i < 3; ++i) {
                    const int mix = (channel(a, i) * (4 - t) + channel(b, i) * t) / 4;
                    near = near && std::abs(channel(p, i) - mix) <= tolerance;
                }
                if (near) return true;
            }
    return false;
}

// Whether p lies within tolerance of a colour of ofColours' kind dimmed by one factor from low to
// high: the light that reaches a lit surface.
bool litOfColours(std::uint32_t p, const std::vector<std::uint32_t>& colours, float low, float high, int tolerance) {
    auto channel = [](std::uint32_t c, int i) { return static_cast<int>((c >> (8 * i)) & 0xFF); };
    for (float s = low; s <= high + 1e-4f; s += 0.02f) {
        std::vector<std::uint32_t> dimmed;
        for (std::uint32_t c : colours) {
            std::uint32_t d = 0;
            for (int i = 0; i < 3; ++i) d |= static_cast<std::uint32_t>(channel(c, i) * s) << (8 * i);
            dimmed.push_back(d);
        }
        if (ofColours(p, dimmed, tolerance)) return true;
    }
    return false;
}

// The share of the glyph pixels of a text drawn with its pen at (x, y) that show its colour.
float glyphsShown(Display* d, Window w, const std::string& text, int x, int y, std::uint32_t colour) {
    int glyph = 0, shown = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx) {
                if (!fontGlyphPixel(static_cast<unsigned char>(text[i]), gx, gy)) continue;
                ++glyph;
                shown += ofColours(pixelAt(d, w, x + static_cast<int>(i) * kFontCellWidth + gx, y + gy), {colour}, 40) ? 1 : 0;
            }
    return glyph ? static_cast<float>(shown) / static_cast<float>(glyph) : 0.0f;
}

// Asks the window to close, as a window manager does when the player closes it.
void closeWindow(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

// The window's whole picture at once, 0xRRGGBB.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

Picture grab(Display* d, Window w, int width, int height) {
    Picture p;
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return p;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.pixels[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
    XDestroyImage(image);
    return p;
}

// The picture as a binary PPM, kept beside the test for a look when it fails.
void save(const Picture& p, const char* file) {
    std::string bytes = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    for (std::uint32_t c : p.pixels) {
        bytes += static_cast<char>((c >> 16) & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
        bytes += static_cast<char>(c & 0xFF);
    }
    writeWholeFile(file, bytes);
}

int channel(std::uint32_t c, int i) { return static_cast<int>((c >> (8 * i)) & 0xFF); }
// The car's dark red paint in the evening light.
bool carPaint(std::uint32_t c) {
    const int r = channel(c, 2), g = channel(c, 1), b = channel(c, 0);
    return r >= 0x30 && r * 2 > g * 5 && r * 2 > b * 5;
}
// The yard's grass: green above red and blue.
bool grass(std::uint32_t c) { return channel(c, 1) > channel(c, 2) + 8 && channel(c, 1) > channel(c, 0) + 16; }

// How many pixels of the rectangle from (x0, y0) to (x1, y1) pass the test.
template <class Test> int countIn(const Picture& p, int x0, int y0, int x1, int y1, Test test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += test(p.at(x, y)) ? 1 : 0;
    return n;
}

// The middle of the white of a street lamp's glow in the columns from x0 to x1, below the texts and
// above the horizon; x < 0 when there is none.
struct Glow {
    float x = -1.0f, y = -1.0f;
};
Glow glowIn(const Picture& p, int x0, int x1) {
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 30; y < p.height / 2; ++y)
        for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x) {
            const std::uint32_t c = p.at(x, y);
            if (channel(c, 0) >= 0xF0 && channel(c, 1) >= 0xF0 && channel(c, 2) >= 0xF0) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    return n ? Glow{static_cast<float>(sx / n), static_cast<float>(sy / n)} : Glow{};
}

// A key pressed or let go in the window, as the X server delivers one.
void sendKey(Display* d, Window w, KeySym sym, bool down) {
    XEvent e{};
    e.xkey.type = down ? KeyPress : KeyRelease;
    e.xkey.display = d;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.subwindow = None;
    e.xkey.time = CurrentTime;
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(d, sym);
    XSendEvent(d, w, True, down ? KeyPressMask : KeyReleaseMask, &e);
    XFlush(d);
}

// The display number Xvfb writes to the pipe once it listens; -1 when it does not in time.
int readDisplay(int fd) {
    std::string text;
    auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && text.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[32];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text.find('\n') == std::string::npos ? -1 : std::atoi(text.c_str());
}

// Xvfb, and velmora on a fresh data folder in it, its window found.
// Xlib's own handler ends the process on any error. A window that went between two requests (the
// key release after Escape ended the game) is no failure of the test; any other error is.
int onXError(Display*, XErrorEvent* e) {
    if (e->error_code != BadWindow) ADD_FAILURE() << "X error " << static_cast<int>(e->error_code) << " in request "
                                                  << static_cast<int>(e->request_code);
    return 0;
}

class GameWindow : public ::testing::Test {
protected:
    void SetUp() override {
        XSetErrorHandler(onXError);
        makeData();
        // The traffic's cars come where chance puts them, beside the camera among others: the
        // pictures here must not depend on it.
        editSource("GameInit", "startTraffic\\(\\);", "");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_TRUE(xvfb.start({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                               environmentWith({}), nullptr, fds[1]));
        close(fds[1]);
        int number = readDisplay(fds[0]);
        close(fds[0]);
        ASSERT_GE(number, 0) << "Xvfb (Debian's xvfb, installed by ./test.sh) did not start";
        std::string display = ":" + std::to_string(number);
        x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr) << display;

        // SDL's X11 video keeps a D-Bus connection that the D-Bus library never frees: not ours to
        // find in a leak check.
        writeWholeFile("lsan.supp", "leak:libdbus-1.so\n");
        std::string suppressions = "LSAN_OPTIONS=suppressions=" + fs::absolute("lsan.supp").string();
        // A frame limit far past the test, so that only the player ends the game.
        std::vector<std::string> env = {"DISPLAY=" + display, "ALSOFT_DRIVERS=null", "VELMORA_FRAMES=10000000", suppressions};
        if (!padSession().empty()) {
            writeWholeFile("pad.txt", padSession());
            env.push_back("VELMORA_PAD=" + fs::absolute("pad.txt").string());
        }
        ASSERT_TRUE(game.start({VELMORA_EXE}, environmentWith(env), "data", -1));

        // Generous waits: a sanitized game on a software rasteriser in a busy CI machine is slow.
        for (auto end = Clock::now() + std::chrono::seconds(45); !w && Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            w = findWindow(x, kBanner);
        }
        ASSERT_NE(w, 0u) << "no window titled " << kBanner;
    }
    void TearDown() override {
        if (x) XCloseDisplay(x);
    }
    // The pad session the game plays through its virtual pad (VELMORA_PAD); none when empty.
    virtual std::string padSession() const { return ""; }

    // Waits (up to a minute) until the car stands in the middle of the view, its world loaded (the
    // yard's grass and the lamps' glows: what else the world holds loads meanwhile, in its order).
    Picture carInView() {
        Picture p;
        for (auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            p = grab(x, w, 800, 600);
            if (p.width && countIn(p, 300, 200, 500, 500, carPaint) > 10000 && countIn(p, 0, 520, 800, 600, grass) > 40000 &&
                glowIn(p, 0, 330).x >= 0.0f && glowIn(p, 330, 800).x >= 0.0f)
                return p;
        }
        ADD_FAILURE() << "the car never came into view";
        return p;
    }

    // The view after driving forward from where the lamps' glows were left0 and right0: the car
    // still ahead of the camera, the lamps nearer (further apart, and higher where asked) or one
    // passed out of the view on its side.
    static void expectDrovenForward(const Picture& after, Glow left0, Glow right0, bool higher) {
        EXPECT_TRUE(carPaint(after.at(400, 300)) || carPaint(after.at(400, 330))) << "the car still in front of the camera";
        const Glow left1 = glowIn(after, 0, 330), right1 = glowIn(after, 330, 800);
        if (left1.x >= 0.0f && right1.x >= 0.0f) {
            EXPECT_GT(right1.x - left1.x, 1.1f * (right0.x - left0.x)) << "nearer lamps: further apart";
            if (higher) {
                EXPECT_LT(left1.y, left0.y) << "and higher";
            }
        } else {
            EXPECT_TRUE(left1.x < 0.0f || left1.x < left0.x) << "a lamp passed out of the view on its side";
        }
    }

    // The exit status of the game once it ends (within 30 s), then the logs of its run.
    void expectEnds() {
        int status = game.wait(std::chrono::seconds(30));
        EXPECT_EQ(status, 0) << readWholeFile("window-stderr.txt");
        expectDiagLogOfARun(dataFile("diag.log"));
        EXPECT_EQ(dataFile("error.log"), "");
    }

    Child xvfb, game;
    Display* x = nullptr;
    Window w = 0;
};

TEST_F(GameWindow, TheFrameShowsWhatGameInitDrawsAndClosingTheWindowEndsTheGame) {
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x, w, &attributes));
    EXPECT_EQ(attributes.width, 800);
    EXPECT_EQ(attributes.height, 600);

    // The background GameInit draws steps through its four colours above the horizon; before its
    // first frame the window shows black (the cleared buffer) or the fog colour of the settings.
    // The middle point is near the top, above where the yard's smoke rises in any early view.
    const std::set<std::uint32_t> allowed = {0x000000, 0x8BBAD8, palette()[0], palette()[1], palette()[2], palette()[3]};
    std::set<std::uint32_t> seen;
    int drawn = 0;
    for (auto end = Clock::now() + std::chrono::seconds(60); drawn < 2 && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (auto [px, py] : {std::pair{400, 40}, std::pair{10, 10}, std::pair{790, 10}}) {
            std::uint32_t p = pixelAt(x, w, px, py);
            EXPECT_TRUE(allowed.count(p)) << std::hex << "pixel " << p << " at " << std::dec << px << "," << py;
            if (seen.insert(p).second && p != 0 && p != 0x8BBAD8) ++drawn;
        }
    }
    EXPECT_GE(drawn, 2) << "the window showed fewer than two of GameInit's colours";

    // The chase camera behind the car: the car's red body in the middle, the yard's grass lit by
    // the evening sun all along the bottom, the crate's wood ahead on the left of the car, and a
    // street lamp's glow on either side above the horizon.
    const Picture p = carInView();
    ASSERT_TRUE(p.width);
    save(p, "window-chase.ppm");
    EXPECT_GT(countIn(p, 300, 200, 500, 500, carPaint), 10000) << "the car";
    EXPECT_GT(countIn(p, 0, 520, 800, 600, grass), 40000) << "the ground";
    const std::vector<std::uint32_t> wood = {0xC08850, 0x6A4420};
    EXPECT_GT(countIn(p, 250, 150, 400, 400, [&](std::uint32_t c) { return litOfColours(c, wood, 0.25f, 0.8f, 12); }), 500)
        << "the crate";
    const Glow left = glowIn(p, 0, 330), right = glowIn(p, 330, 800);
    EXPECT_LT(left.x, 330.0f);
    EXPECT_GT(right.x, 330.0f);

    // GameInit's texts: the title from the top left, the frame rate ending at the top right (its
    // last glyphs "fps"), the car's speed and gear from the bottom left in their own colour.
    EXPECT_GT(glyphsShown(x, w, "Velmora", 12, 15, 0xFFFFFF), 0.9f) << "the title";
    EXPECT_GT(glyphsShown(x, w, "fps", 788 - 3 * kFontCellWidth, 15, 0xFFFFFF), 0.9f) << "the frame rate";
    EXPECT_GT(glyphsShown(x, w, "speed 0 km/h  gear N", 12, 570, 0xFFE080), 0.9f) << "standing, in neutral";

    closeWindow(x, w);
    expectEnds();
}

// The keyboard's default mapping: F into first, the up arrow the throttle. Driving forward the
// chase camera goes with the car toward the lamps ahead, so their glows move apart and up the
// picture; the game's report shows the speed the driving line shows; Escape ends the game.
TEST_F(GameWindow, KeysDriveTheCarForwardTheViewGoesWithItAndEscapeEndsTheGame) {
    const Picture before = carInView();
    ASSERT_TRUE(before.width);
    const Glow left0 = glowIn(before, 0, 330), right0 = glowIn(before, 330, 800);
    // The keyboard's focus on the window, as a click on it would give it without a window manager.
    XWarpPointer(x, None, w, 0, 0, 0, 0, 400, 300);
    XSetInputFocus(x, w, RevertToParent, CurrentTime);
    XSync(x, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_GE(left0.x, 0.0f);
    ASSERT_GE(right0.x, 0.0f);
    Report report;
    ASSERT_TRUE(readReport(&report));
    EXPECT_EQ(report.kmh, 0);

    // F held until the car is in first: a slow frame reads the keys as they are when it starts.
    sendKey(x, w, XK_f, true);
    for (auto end = Clock::now() + std::chrono::seconds(60); report.gear < 1 && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        readReport(&report);
    }
    sendKey(x, w, XK_f, false);
    EXPECT_EQ(report.gear, 1) << "into first";
    sendKey(x, w, XK_Up, true);
    // Until the report shows the car going (some 7 m/s, 10 m or so on).
    int fastest = 0;
    for (auto end = Clock::now() + std::chrono::seconds(60); fastest < 25 && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (readReport(&report)) fastest = std::max(fastest, report.kmh);
    }
    const Picture after = grab(x, w, 800, 600);
    sendKey(x, w, XK_Up, false);
    save(before, "window-standing.ppm");
    save(after, "window-driving.ppm");
    EXPECT_GE(fastest, 25) << "the car's speed rose";
    EXPECT_GT(report.gear, 0) << "in gear";

    ASSERT_TRUE(after.width);
    expectDrovenForward(after, left0, right0, true);

    sendKey(x, w, XK_Escape, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sendKey(x, w, XK_Escape, false);
    expectEnds();
}

// A game controller drives as the keys do: a pad session that the game plays through a virtual pad
// (its generic layout: the first button shifts up, the third axis is the throttle) shifts into first
// and holds the throttle. Its times count from the game's start: late enough that a sanitized game
// on a busy machine has shown the car standing before it moves (the picture the test starts from).
class PadWindow : public GameWindow {
protected:
    std::string padSession() const override {
        return "pad 4 6 0 Window Pad\n"
               "38000 button 0 1\n39000 button 0 0\n"
               "40000 axis 2 -32767\n"
               "300000 axis 2 0\n";
    }
};

TEST_F(PadWindow, APadSessionDrivesTheCarForwardAndTheViewGoesWithIt) {
    const Picture before = carInView();
    ASSERT_TRUE(before.width);
    const Glow left0 = glowIn(before, 0, 330), right0 = glowIn(before, 330, 800);
    ASSERT_GE(left0.x, 0.0f);
    ASSERT_GE(right0.x, 0.0f);
    Report report;
    int fastest = 0;
    for (auto end = Clock::now() + std::chrono::seconds(90); fastest < 25 && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (readReport(&report)) fastest = std::max(fastest, report.kmh);
    }
    const Picture after = grab(x, w, 800, 600);
    save(after, "window-pad-driving.ppm");
    EXPECT_GE(fastest, 25) << "the pad's throttle: the car's speed rose";
    EXPECT_GT(report.gear, 0) << "the pad's button shifted into gear";
    ASSERT_TRUE(after.width);
    expectDrovenForward(after, left0, right0, false);
    EXPECT_NE(dataFile("diag.log").find("Input: game controller \"Window Pad\""), std::string::npos)
        << "the pad is listed with the controllers";

    closeWindow(x, w);
    expectEnds();
}

}  // namespace
