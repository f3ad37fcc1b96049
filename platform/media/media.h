// platform/media: movies over FFmpeg (libavformat, libavcodec, libswscale, libswresample, loaded at
// run time), their sound through OpenAL Soft, their frames in a video window.
//
// A MediaGraph is one movie being played, shaped after a filter graph: it is built for a stream of
// bytes (render), then run; the caller keeps it going by waiting on it in short slices, and each
// wait decodes what is due, shows the frame of the moment in the video window and keeps the sound
// queue filled. The graph completes once every frame has had its time on screen and the sound has
// played out. The clock is the wall clock from run; frames that are late are dropped, never
// slowed down. A stream that cannot be decoded fails the render, so that nothing is ever shown of
// it; damaged packets inside a decodable stream are skipped.
//
// The sound track is optional: when no audio device opens, or the track cannot be decoded, the
// movie plays silent and the graph says why (mediaGraphNote).
//
// The video window is a seam (MediaVideoWindow): the window layer can hand its own, drawing over its
// main window; until then the SDL2 window of this layer serves (mediaCreateSdlVideoWindow).
#pragma once

#include <cstdint>

// Where the movie's bytes come from; the engine reads them through its own file interface.
class MediaReader {
public:
    virtual ~MediaReader() = default;
    // Up to n bytes into buffer: the count read, 0 at the end, negative on failure.
    virtual int read(void* buffer, int n) = 0;
    // Moves to an absolute offset: 0, or negative when the offset is out of range.
    virtual int seek(std::int64_t offset) = 0;
    // Size in bytes.
    virtual std::int64_t size() = 0;
};

// One frame: B, G, R, A bytes per pixel (A is 255), rows top to bottom, pitch bytes apart.
struct MediaFrame {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
};

// The window the frames go to, and the window system around it while a movie plays.
class MediaVideoWindow {
public:
    virtual ~MediaVideoWindow() = default;
    // Shows the window over the main window's client area (a window without a main window takes
    // the video's own size). 0, or negative when it cannot be shown.
    virtual int show(int videoWidth, int videoHeight) = 0;
    // Draws the frame stretched over the window.
    virtual void present(const MediaFrame& frame) = 0;
    virtual void hide() = 0;
    // Takes one waiting event of the window system, if any, and handles it: 1 taken, 0 none.
    virtual int pumpOne() = 0;
    // Whether Escape is down now, counting key events that are still waiting to be taken.
    virtual bool escapeHeld() = 0;
    // Whether the user closed the window or asked the program to quit since show.
    virtual bool userClosed() = 0;
};

// The layer's own window: an SDL2 window with an SDL renderer. Null when no display answers;
// reason (reasonSize bytes) then says why.
MediaVideoWindow* mediaCreateSdlVideoWindow(const char* title, char* reason, int reasonSize);

// --- The media libraries ---------------------------------------------------------------------------
// FFmpeg is loaded when the first graph is made, not linked, so that a machine without it still
// runs the game and only skips its movies.

// Null when the libraries are loaded (loading them on the first call), else why not.
const char* mediaLibraryError();
// The folder (ending in '/') to load FFmpeg's libraries from instead of the system's search path;
// it must be set before the first load. Empty: the search path.
void mediaSetLibraryFolder(const char* folder);

// --- Graphs ---------------------------------------------------------------------------------------
enum MediaEvent : int {
    kMediaEventNone = 0,       // the wait ran its time
    kMediaEventComplete = 1,   // the movie is over
    kMediaEventUserAbort = 2,  // the user closed the video window
};

struct MediaGraph;

// A new, empty graph; null when the media libraries cannot be loaded (mediaLibraryError says why)
// or no memory is left.
MediaGraph* mediaGraphCreate();
void mediaGraphRelease(MediaGraph* graph);

// Builds the graph for the movie that reader gives (the reader must outlive the graph); name is
// only a hint for guessing the container. 0; -1 when the bytes hold no video stream that can be
// decoded (mediaGraphNote says why); -2 when the graph has already been built.
int mediaGraphRender(MediaGraph* graph, MediaReader* reader, const char* name);

// The size of the video frames; zeros before a successful render.
void mediaGraphVideoSize(const MediaGraph* graph, int* width, int* height);
// True when the movie's sound plays (known after run).
bool mediaGraphPlaysAudio(const MediaGraph* graph);

// The window the frames go to (null: none, frames are decoded and dropped).
void mediaGraphSetVideoWindow(MediaGraph* graph, MediaVideoWindow* window);

// Starts the clock and the sound. 0; -1 before a successful render.
int mediaGraphRun(MediaGraph* graph);
// Serves the running graph for up to ms milliseconds: returns as soon as it completes or the user
// aborts, else kMediaEventNone after ms. A graph that is not running returns kMediaEventNone at once.
int mediaGraphWaitForCompletion(MediaGraph* graph, int ms);
// Stops the clock and silences the sound.
void mediaGraphStop(MediaGraph* graph);

// Why the last render failed, or why the movie plays silent; empty when there is nothing to say.
const char* mediaGraphNote(const MediaGraph* graph);
