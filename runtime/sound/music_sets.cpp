// The game's four playlists. Each is made on first use, so that it lists its folder once the file
// layer is up, and lives until the program ends.
#include "runtime/sound/music.h"

namespace {

const char* const kFolders[kMusicSets] = {"Music\\Garage_Shop", "Music\\Roam_Ride", "Music\\Race_Chase",
                                          "Music\\Main_Menu"};

}  // namespace

const char* musicSetFolder(int index) { return index >= 0 && index < kMusicSets ? kFolders[index] : nullptr; }

MusicPlayer* musicSet(int index) {
    switch (index) {
    case 0: {
        static MusicPlayer set(kFolders[0]);
        return &set;
    }
    case 1: {
        static MusicPlayer set(kFolders[1]);
        return &set;
    }
    case 2: {
        static MusicPlayer set(kFolders[2]);
        return &set;
    }
    case 3: {
        static MusicPlayer set(kFolders[3]);
        return &set;
    }
    default:
        return nullptr;
    }
}
