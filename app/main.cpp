// The velmora executable: the runtime's lists run from the program hooks, main is WinMain, and
// WinMain runs the game main.
#include "app/game_main.h"
#include "platform/os/os_program_hooks.h"
#include "runtime/core/entry.h"
#include "runtime/sound/music.h"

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
