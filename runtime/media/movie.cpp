/*
 * Plays one movie inside a single blocking call. playVideo opens the file, builds a media graph
 * over it, picks a window and runs the graph, then loops over window input, thread messages and
 * graph events until one of them ends the movie. A setup step that fails logs its reason and
 * releases what earlier steps made.
 */
#include "runtime/media/movie.h"

#include "platform/media/media.h"
#include "platform/os/os.h"
#include "runtime/core/error.h"
#include "runtime/files/vfs.h"
#include "runtime/media/vfs_media_reader.h"

namespace {

MediaVideoWindow* g_window = nullptr;

void skipped(const char* path, const char* reason) { diagPrintf("Movie %s not played: %s", path, reason); }

}  // namespace

void setMovieVideoWindow(MediaVideoWindow* window) { g_window = window; }

void playVideo(const char* path) {
    if (!path || !*path) return;
    VfsHandle handle = Vfs::open(path);
    if (!handle) {
        skipped(path, "no such file");
        return;
    }
    // The reader closes the handle on every return below, after the graph that was given the
    // reader has been released.
    VfsMediaReader reader(handle);
    MediaGraph* graph = mediaGraphCreate();
    if (!graph) {
        const char* why = mediaLibraryError();
        skipped(path, why ? why : "no memory");
        return;
    }
    if (mediaGraphRender(graph, &reader, path) != 0) {
        skipped(path, mediaGraphNote(graph));
        mediaGraphRelease(graph);
        return;
    }
    // Read once, so the movie keeps its window even if the setting changes while messages are
    // dispatched. For a shared window own stays null, and deleting it does nothing.
    MediaVideoWindow* window = g_window;
    MediaVideoWindow* own = nullptr;
    if (!window) {
        char reason[kMessageSize];
        own = mediaCreateSdlVideoWindow(mainWindowTitle(), reason, sizeof reason);
        if (!own) {
            skipped(path, reason);
            mediaGraphRelease(graph);
            return;
        }
        window = own;
    }
    int width = 0, height = 0;
    mediaGraphVideoSize(graph, &width, &height);
    if (window->show(width, height) != 0) {
        skipped(path, "the video window cannot be shown");
        mediaGraphRelease(graph);
        delete own;
        return;
    }
    mediaGraphSetVideoWindow(graph, window);
    mediaGraphRun(graph);
    if (mediaGraphNote(graph)[0]) diagPrintf("Movie %s: %s", path, mediaGraphNote(graph));

    while (!window->escapeHeld()) {
        window->pumpOne();
        OsMessage message;
        if (osTakeMessage(message)) {
            if (message.id == kOsMessageQuit) {
                osPostMessage(message);  // the main loop ends the program after the movie
                // Without this exit the next turn could take the same message again.
                break;
            }
            osDispatchMessage(message);
        }
        int event = mediaGraphWaitForCompletion(graph, 10);
        if (event == kMediaEventComplete || event == kMediaEventUserAbort) break;
    }

    mediaGraphStop(graph);
    window->hide();
    // Released before own is deleted, because the graph was given that window.
    mediaGraphRelease(graph);
    delete own;
}
