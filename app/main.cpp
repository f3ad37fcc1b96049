// The velmora executable: the runtime's lists run from the program hooks, main is WinMain, and
// WinMain runs the game main.
#include "app/game_main.h"
#include "platform/os/os_program_hooks.h"
#include "runtime/core/entry.h"
#include "runtime/sound/music.h"

// The game draws through GL, whose compiled shaders reach thread-local storage in a way that the
// leak checker's tracking of dynamic thread-local blocks misreads, crashing it at exit in a
// sanitized build; that tracking is off, leaks are still checked.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

void osProgramStart() { programEntry(); }
void osProgramExit() { programExit(); }

namespace {

// The four music playlists list their folders as static objects of the program, right after the
// start-up list, while the file layer is up (a refused second copy has no file layer, and no
// music either).
struct MusicSets {
    MusicSets() {
        if (!runtimeStarted()) return;
        for (int i = 0; i < kMusicSets; ++i) musicSet(i);
    }
} g_musicSets;

}  // namespace

int main() {
    setGameMain(GameMain);
    return WinMain(nullptr, nullptr, "", 0);
}
