// render/device: the game's one window as the engine sees it: its procedure (where mouse positions
// and activation enter the engine), the six game cursors and the cursor clip.
//
// The window is SDL's (platform/window); its messages arrive through the thread's message queue
// and the pump hands them to mainWindowProc. The state below is the main thread's.
#pragma once

#include "platform/window/window.h"

#include <cstdint>

class WindowCursor;

struct MainWindowState {
    Window* window = nullptr;
    // Client rectangle, kept current by the procedure.
    WindowRect client{0, 0, 0, 0};
    // The last mouse message: client pixels, the button and modifier flags (low 16 bits of the
    // word; the high ones stay as they were) and the position on -1..1 (x left to right, y top to
    // bottom), which the cursor game type reads.
    std::int32_t mouseX = 0, mouseY = 0;
    std::uint32_t mouseFlags = 0;
    float mouseNormX = 0.0f, mouseNormY = 0.0f;
    // The last activation message's flag (1 active); the texture resources read it.
    std::int32_t appActive = 1;
    WindowCursor* cursors[6] = {};
    int currentCursor = 0;
    bool gameCursorShown = false;  // set by the cursor game type
    bool cursorClipped = false;
    // The window-class name and the title; the game main points them at its own texts.
    const char* className = "Velmora";
    const char* title = "Velmora";
};
MainWindowState& mainWindow();

// The window procedure: what the message does, then the system's default for the rest.
std::intptr_t mainWindowProc(Window* window, std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam);

// Messages the procedure takes that the window layer has no name for.
enum : std::uint32_t {
    kWindowMsgVideoGraph = 0x40D,
    kWindowMsgMusicGraph = 0x464,
};

// Cursor functions of the cursor game type.
void setGameCursor(int index);
void lockCursor();
void unlockCursor();
void showSystemCursor();
void hideSystemCursor();

// The six game cursors (ids 116 to 121), made from their images; the first is current.
void loadGameCursors();
void freeGameCursors();
// The image of a game cursor: 32 x 32 ARGB pixels and the hot spot; null for another id.
const std::uint32_t* gameCursorImage(int id, int* hotX, int* hotY);
// The window icon (id 107) as ARGB pixels and its size; null for another id.
const std::uint32_t* windowIconImage(int id, int* width, int* height);
