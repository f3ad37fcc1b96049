// The game in a real window: an X server of its own (Xvfb), velmora on the default data in it, and
// the window's pixels read back as a player would see them: GameInit's camera shows the textured
// ground and the crate of the default data, lit by the sun and brighter by the street lamps, the
// crate's shadow on the ground, in front of the background colours it steps through, and over
// them its texts in the pixel font.
#include "tests/app/boot_support.h"
#include "tools/font_writer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

TEST(Window, TheFrameShowsWhatGameInitDrawsAndClosingTheWindowEndsTheGame) {
    makeData();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Child xvfb;
    ASSERT_TRUE(xvfb.start({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                           environmentWith({}), nullptr, fds[1]));
    close(fds[1]);
    int number = readDisplay(fds[0]);
    close(fds[0]);
    ASSERT_GE(number, 0) << "Xvfb (Debian's xvfb, installed by ./test.sh) did not start";
    std::string display = ":" + std::to_string(number);
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr) << display;

    Child game;
    // SDL's X11 video keeps a D-Bus connection that the D-Bus library never frees: not ours to
    // find in a leak check.
    writeWholeFile("lsan.supp", "leak:libdbus-1.so\n");
    std::string suppressions = "LSAN_OPTIONS=suppressions=" + fs::absolute("lsan.supp").string();
    // A frame limit far past the test, so that only the closed window ends the game.
    ASSERT_TRUE(game.start({VELMORA_EXE},
                           environmentWith({"DISPLAY=" + display, "ALSOFT_DRIVERS=null", "VELMORA_FRAMES=10000000", suppressions}),
                           "data", -1));

    Window w = 0;
    // Generous waits: a sanitized game on a software rasteriser in a busy CI machine is slow.
    for (auto end = Clock::now() + std::chrono::seconds(45); !w && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        w = findWindow(x, kBanner);
    }
    ASSERT_NE(w, 0u) << "no window titled " << kBanner;
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x, w, &attributes));
    EXPECT_EQ(attributes.width, 800);
    EXPECT_EQ(attributes.height, 600);

    // The background GameInit draws steps through its four colours above the horizon; before its
    // first frame the window shows black (the cleared buffer) or the fog colour of the settings.
    const std::set<std::uint32_t> allowed = {0x000000, 0x8BBAD8, palette()[0], palette()[1], palette()[2], palette()[3]};
    std::set<std::uint32_t> seen;
    int drawn = 0;
    for (auto end = Clock::now() + std::chrono::seconds(60); drawn < 2 && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (auto [px, py] : {std::pair{400, 150}, std::pair{10, 10}, std::pair{790, 10}}) {
            std::uint32_t p = pixelAt(x, w, px, py);
            EXPECT_TRUE(allowed.count(p)) << std::hex << "pixel " << p << " at " << std::dec << px << "," << py;
            if (seen.insert(p).second && p != 0 && p != 0x8BBAD8) ++drawn;
        }
    }
    EXPECT_GE(drawn, 2) << "the window showed fewer than two of GameInit's colours";

    // Below the horizon the ground's two greens as the evening sun lights them, brighter by the
    // street lamps; in the middle the crate's wood and braces, its faces turned to the sun or not.
    const std::vector<std::uint32_t> grass = {0x4F7A2E, 0x6B9A3C}, wood = {0xC08850, 0x6A4420};
    for (auto [px, py] : {std::pair{400, 560}, std::pair{100, 560}, std::pair{700, 580}}) {
        std::uint32_t p = pixelAt(x, w, px, py);
        EXPECT_TRUE(litOfColours(p, grass, 0.5f, 0.8f, 10)) << std::hex << "sunlit ground " << p << " at " << std::dec << px
                                                              << "," << py;
    }
    for (auto [px, py] : {std::pair{160, 355}, std::pair{200, 355}, std::pair{600, 355}, std::pair{640, 355}}) {
        std::uint32_t p = pixelAt(x, w, px, py);
        EXPECT_TRUE(litOfColours(p, grass, 0.92f, 1.0f, 10))
            << std::hex << "ground by a street lamp " << p << " at " << std::dec << px << "," << py;
    }
    for (auto [px, py] : {std::pair{395, 330}, std::pair{450, 375}, std::pair{425, 356}}) {
        std::uint32_t p = pixelAt(x, w, px, py);
        EXPECT_TRUE(litOfColours(p, wood, 0.3f, 0.8f, 12)) << std::hex << "crate pixel " << p << " at " << std::dec << px
                                                             << "," << py;
    }
    // The crate's shadow from the sun on the ground at its right foot, darker than the ground
    // beside it.
    const std::uint32_t shade = pixelAt(x, w, 482, 395), lit = pixelAt(x, w, 506, 395);
    for (int c = 0; c < 3; ++c)
        EXPECT_LT(((shade >> (8 * c)) & 0xFF) * 5, ((lit >> (8 * c)) & 0xFF) * 4)
            << std::hex << "the crate's shadow " << shade << " beside the lit ground " << lit;

    // GameInit's texts: the title from the top left, the frame rate ending at the top right (its
    // last glyphs "fps"), the driving line from the bottom left in its own colour.
    EXPECT_GT(glyphsShown(x, w, "Velmora", 12, 15, 0xFFFFFF), 0.9f) << "the title";
    EXPECT_GT(glyphsShown(x, w, "fps", 788 - 3 * kFontCellWidth, 15, 0xFFFFFF), 0.9f) << "the frame rate";
    EXPECT_GT(glyphsShown(x, w, "speed -- km/h  gear -", 12, 570, 0xFFE080), 0.9f) << "the line of speed and gear";

    closeWindow(x, w);
    int status = game.wait(std::chrono::seconds(30));
    XCloseDisplay(x);
    EXPECT_EQ(status, 0) << readWholeFile("window-stderr.txt");
    expectDiagLogOfARun(dataFile("diag.log"));
    EXPECT_EQ(dataFile("error.log"), "");
}

}  // namespace
