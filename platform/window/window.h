// platform/window: the game's window over SDL2: opening and placing it, its messages, cursors and
// cursor clipping, message boxes and the display modes.
//
// Messages. SDL's events for the layer's windows become messages of the thread's queue
// (platform/os: osPostMessage), which the engine's message pump takes and hands to the window
// procedure (osSetMessageHandler). A message is {id, a, b} with the ids below; a and b carry what
// the engine's procedure reads as its two parameters (mouse: a = the button and modifier flags,
// b = x | y << 16 in client pixels). What the procedure does not handle goes to windowDefaultProc.
// A close request (the user closing the window, or SDL's quit) is kWindowMsgClose, whose default
// destroys the window; destroying a window posts kWindowMsgDestroy, on which the engine posts its
// quit message. Messages are posted only by windowPumpEvents, on the thread that calls it.
//
// Headless. With SDL_VIDEODRIVER=offscreen every call works the same and nothing is shown; the
// offscreen driver reports no display modes, so the mode list is then empty. Message boxes go to
// stderr when no display answers.
//
// Sizes are of the client area: SDL has no frame to subtract, so the window's size is the size
// the engine asks for.
#pragma once

#include <cstdint>

class Window;
struct OsMessage;

// Message ids (the numbers the engine's window procedure was written against).
enum : std::uint32_t {
    kWindowMsgDestroy = 0x0002,
    kWindowMsgMove = 0x0003,        // b = x | y << 16 (screen position of the client area)
    kWindowMsgSize = 0x0005,        // b = width | height << 16
    kWindowMsgClose = 0x0010,
    kWindowMsgShowWindow = 0x0018,  // a = 1 shown, 0 hidden
    kWindowMsgActivateApp = 0x001C, // a = 1 active (input focus), 0 inactive
    kWindowMsgSetCursor = 0x0020,   // before every mouse move over the window
    kWindowMsgNcHitTest = 0x0084,   // not posted: SDL has no such step (kept for the procedure's table)
    kWindowMsgSysCommand = 0x0112,  // not posted: SDL moves and sizes windows itself
    kWindowMsgMouseMove = 0x0200,
    kWindowMsgLButtonDown = 0x0201,
    kWindowMsgLButtonUp = 0x0202,
    kWindowMsgRButtonDown = 0x0204,
    kWindowMsgRButtonUp = 0x0205,
};

// a of the mouse messages.
enum : std::uint32_t {
    kWindowMouseLeft = 0x1,
    kWindowMouseRight = 0x2,
    kWindowMouseShift = 0x4,
    kWindowMouseControl = 0x8,
    kWindowMouseMiddle = 0x10,
};

// a of kWindowMsgSysCommand.
enum : std::uint32_t {
    kWindowSysSize = 0xF000,
    kWindowSysMove = 0xF010,
    kWindowSysMaximize = 0xF030,
    kWindowSysMonitorPower = 0xF170,
};

struct WindowRect {
    std::int32_t left, top, right, bottom;
};

enum : std::uint32_t {
    kWindowHidden = 0x1,      // made hidden; windowShow shows it
    kWindowBorderless = 0x2,  // no frame (the full-screen window before its mode is set)
    kWindowTopmost = 0x4,
};

// --- Windows --------------------------------------------------------------------------------------
// Starts SDL's video system when needed and opens a window that OpenGL can draw into (one that it
// cannot when no GL driver loads). Null when no display answers or SDL refuses (windowLastError
// says why).
Window* windowCreate(const char* title, int x, int y, int width, int height, std::uint32_t flags);
// Closes the window and posts kWindowMsgDestroy. Null is ignored.
void windowDestroy(Window* window);
const char* windowLastError();

void windowSetTitle(Window* window, const char* title);
// The icon the system shows for the window, from width x height pixels of 32-bit ARGB (B, G, R, A
// in memory); false when SDL refuses.
bool windowSetIcon(Window* window, const std::uint32_t* argb, int width, int height);
// (0, 0, width, height) of the client area.
void windowGetClientRect(const Window* window, WindowRect* rect);
// The client area's position on the screen.
void windowGetPosition(const Window* window, int* x, int* y);
void windowMove(Window* window, int x, int y, int width, int height);
void windowShow(Window* window, bool show);
bool windowIsShown(const Window* window);
// Raises the window and gives it the keyboard focus.
void windowFocus(Window* window);
// Full screen in the mode closest to width x height (and the refresh rate, 0: any) of the
// window's display; 0, or -1 when SDL refuses. windowSetWindowed goes back to a window of that
// client size.
int windowSetFullscreen(Window* window, int width, int height, int refreshRate);
int windowSetWindowed(Window* window, int width, int height);
bool windowIsFullscreen(const Window* window);

// What the other layers need of the window: SDL's window (SDL_Window*) and its id.
void* windowSdlWindow(const Window* window);
std::uint32_t windowSdlId(const Window* window);

// --- Messages -------------------------------------------------------------------------------------
// Takes SDL's waiting events and posts the messages of the layer's windows; the number posted.
int windowPumpEvents();
// What the system does with a message the engine's procedure does not take: kWindowMsgClose
// destroys the window; everything else is left as it is. The result the procedure returns.
std::intptr_t windowDefaultProc(Window* window, const OsMessage& message);

// --- Cursors --------------------------------------------------------------------------------------
class WindowCursor;

// A cursor from width x height pixels of 32-bit ARGB (B, G, R, A in memory) with its hot spot;
// null when SDL refuses.
WindowCursor* windowCreateCursor(const std::uint32_t* argb, int width, int height, int hotX, int hotY);
// The system's arrow cursor.
WindowCursor* windowArrowCursor();
void windowDestroyCursor(WindowCursor* cursor);
// The cursor shown over the windows; null shows none.
void windowSetCursor(WindowCursor* cursor);
// A display count, as the system keeps it: show adds one, hide takes one away, and the cursor is
// visible while the count is 0 or more. The count after the call.
int windowShowCursor(bool show);
// Keeps the cursor inside rect (client coordinates of the window; a rectangle of no size keeps it
// on its top-left point); null lets it go.
void windowClipCursor(Window* window, const WindowRect* rect);
// The cursor's position in the window's client area.
void windowGetCursorPos(const Window* window, int* x, int* y);

// --- Message boxes --------------------------------------------------------------------------------
// An error box where a display answers, else the caption and text on stderr (platform/os's
// osErrorBox; the window is the box's owner on systems that have owners).
void windowMessageBox(Window* window, const char* caption, const char* text);

// --- Displays and their modes ---------------------------------------------------------------------
struct WindowDisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;   // 16 or 32 (24-bit modes count as 32); 0 when SDL does not say
    int refreshRate = 0;    // Hz, 0 when SDL does not say
};

// The displays SDL knows; 0 when the video system cannot start.
int windowDisplayCount();
// The display's name ("" when none); false for an index outside the list.
bool windowDisplayName(int display, char* out, int size);
// The modes of the display as SDL lists them, modes of no size left out.
int windowDisplayModeCount(int display);
bool windowDisplayMode(int display, int index, WindowDisplayMode* mode);
// The mode the desktop runs in; false when SDL does not say.
bool windowDesktopMode(int display, WindowDisplayMode* mode);
