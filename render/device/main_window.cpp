// The main window: opening it, its procedure, and the game cursors.
#include "render/device/main_window.h"

#include "platform/os/os.h"
#include "render/device/c3dlow.h"
#include "runtime/sound/sound.h"

MainWindowState& mainWindow() {
    static MainWindowState state;
    return state;
}

namespace {
void dispatch(const OsMessage& m) { mainWindowProc(mainWindow().window, m.id, m.a, m.b); }

bool isFullScreen() {
    C3DLow* low = c3dLow();
    return low && !low->IsWindowed();
}
}  // namespace

void C3DLow::refreshClientRect() {
    MainWindowState& w = mainWindow();
    if (windowed_)
        windowGetClientRect(w.window, &w.client);
    else
        w.client = WindowRect{0, 0, requestedWidth_, requestedHeight_};
}

void C3DLow::CreateMainWindow() {
    MainWindowState& w = mainWindow();
    // SDL has no window classes: the class name stays the engine's name for the window, the icon
    // is set on the window, and the system's arrow is the cursor until the game picks its own.
    int width = requestedWidth_, height = requestedHeight_;
    if (windowed_) {
        w.window = windowCreate(w.title, 5, 5, width, height, kWindowHidden);
        WindowRect client{0, 0, 0, 0};
        windowGetClientRect(w.window, &client);
        windowMove(w.window, 0, 0, 2 * width - client.right + client.left, 2 * height - client.bottom + client.top);
        windowShow(w.window, true);
    } else {
        // The full-screen device takes the display over and shows the window in its mode.
        w.window = windowCreate(w.title, 0, 0, 0, 0, kWindowTopmost | kWindowBorderless | kWindowHidden);
    }
    int iconWidth = 0, iconHeight = 0;
    if (const std::uint32_t* icon = windowIconImage(107, &iconWidth, &iconHeight))
        windowSetIcon(w.window, icon, iconWidth, iconHeight);
    windowFocus(w.window);
    osSetMessageHandler(dispatch);
    refreshClientRect();
}

void C3DLow::DestroyMainWindow() {
    MainWindowState& w = mainWindow();
    if (!w.window) return;
    Window* window = w.window;
    w.window = nullptr;
    w.cursorClipped = false;
    windowDestroy(window);
}

std::intptr_t mainWindowProc(Window* window, std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam) {
    MainWindowState& w = mainWindow();
    C3DLow* low = c3dLow();
    OsMessage m{message, wParam, lParam};
    switch (message) {
    case kWindowMsgDestroy:
        osPostQuit();
        return 0;
    case kWindowMsgClose:
        // The device draws on the window: closing it ends the main loop, and the window goes
        // after the device, when the device layer ends.
        if (window && window == w.window) {
            osPostQuit();
            return 0;
        }
        break;
    case kWindowMsgMove:
    case kWindowMsgSize:
    case kWindowMsgShowWindow:
        if (low) low->refreshClientRect();
        break;
    case kWindowMsgActivateApp:
        w.appActive = static_cast<std::int32_t>(wParam);
        if (low) low->refreshClientRect();
        break;
    case kWindowMsgSetCursor:
        windowSetCursor(w.gameCursorShown ? w.cursors[w.currentCursor] : nullptr);
        return 1;
    case kWindowMsgNcHitTest:
        if (isFullScreen()) return 1;
        break;
    case kWindowMsgSysCommand:
        if (wParam == kWindowSysSize || wParam == kWindowSysMove || wParam == kWindowSysMaximize ||
            wParam == kWindowSysMonitorPower) {
            if (low) low->refreshClientRect();
            if (isFullScreen()) return 1;
        }
        break;
    case kWindowMsgMouseMove:
    case kWindowMsgLButtonDown:
    case kWindowMsgLButtonUp:
    case kWindowMsgRButtonDown:
    case kWindowMsgRButtonUp:
        w.mouseX = static_cast<std::int32_t>(lParam & 0xFFFF);
        w.mouseY = static_cast<std::int32_t>((lParam >> 16) & 0xFFFF);
        w.mouseFlags = (w.mouseFlags & 0xFFFF0000u) | static_cast<std::uint32_t>(wParam & 0xFFFF);
        // A window of no size (minimised) keeps the last position rather than an infinite one.
        if (w.client.right > 0) w.mouseNormX = static_cast<float>(w.mouseX) / static_cast<float>(w.client.right) * 2 - 1;
        if (w.client.bottom > 0)
            w.mouseNormY = static_cast<float>(w.mouseY) / static_cast<float>(w.client.bottom) * 2 - 1;
        break;
    case kWindowMsgMusicGraph:
        SoundDevice::onGraphEvent();
        break;
    default:
        break;
    }
    return windowDefaultProc(window, m);
}

// --- Cursors ---------------------------------------------------------------------------------------
void loadGameCursors() {
    MainWindowState& w = mainWindow();
    for (int i = 0; i < kGameCursors; ++i) {
        if (w.cursors[i]) continue;
        int hx = 0, hy = 0;
        const std::uint32_t* image = gameCursorImage(116 + i, &hx, &hy);
        w.cursors[i] = windowCreateCursor(image, 32, 32, hx, hy);
    }
    w.currentCursor = 0;
}

void freeGameCursors() {
    MainWindowState& w = mainWindow();
    for (WindowCursor*& c : w.cursors) {
        windowDestroyCursor(c);
        c = nullptr;
    }
}

void setGameCursor(int index) {
    MainWindowState& w = mainWindow();
    if (index < 0 || index >= kGameCursors) index = 0;
    w.currentCursor = index;
    windowSetCursor(w.gameCursorShown ? w.cursors[index] : nullptr);
}

void lockCursor() {
    MainWindowState& w = mainWindow();
    int x = 0, y = 0;
    windowGetCursorPos(w.window, &x, &y);
    WindowRect here{x, y, x, y};
    windowClipCursor(w.window, &here);
    w.cursorClipped = true;
}

void unlockCursor() {
    MainWindowState& w = mainWindow();
    w.cursorClipped = false;
    windowClipCursor(w.window, nullptr);
}

void showSystemCursor() { windowShowCursor(true); }
void hideSystemCursor() { windowShowCursor(false); }
