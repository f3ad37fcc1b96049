// Playlists: the files of a folder tree, one of which is the current track.
#include "runtime/sound/music.h"

#include "platform/os/os.h"
#include "runtime/core/memory.h"
#include "runtime/files/osfile.h"
#include "runtime/core/strings.h"
#include "runtime/files/vfs.h"

namespace {

struct ListOut {
    char* cursor;
    int capacity;
    int used = 0;
    int need = 0;
    bool full = false;
    int* count;
};

// Paths longer than the file layer's 256 bytes could never be opened, so they are not tracks;
// this also bounds the walk through folder links that loop.
void walk(const char* folder, ListOut& out) {
    char pattern[kVfsPathSize];
    strCopy(pattern, folder);
    strAppend(pattern, "\\*.*");
    if (strLength(pattern) != strLength(folder) + 4) return;
    char name[kVfsPathSize];
    int isDir = 0;
    int search = osFindFirst(pattern, name, sizeof name, &isDir);
    if (search < 0) return;
    do {
        if (strCompare(name, ".", false) == 0 || strCompare(name, "..", false) == 0) continue;
        char path[kVfsPathSize];
        strCopy(path, folder);
        strAppend(path, "\\");
        strAppend(path, name);
        if (strLength(path) != strLength(folder) + 1 + strLength(name)) continue;
        if (isDir) {
            walk(path, out);
            continue;
        }
        int bytes = static_cast<int>(strLength(path)) + 1;
        out.need += bytes;
        if (!out.cursor || out.full) continue;
        if (out.capacity - out.used < bytes) {
            out.full = true;
            continue;
        }
        memMove(out.cursor + out.used, path, bytes);
        out.used += bytes;
        if (out.count) ++*out.count;
    } while (osFindNext(search, name, sizeof name, &isDir) == 0);
    osFindClose(search);
}

std::uint32_t tickCount() {
    return static_cast<std::uint32_t>(osCounter() / (osCounterFrequency() / 1000));
}

}  // namespace

int MusicPlayer::listFolder(const char* folder, char* cursor, int capacity, int* count) {
    char base[kVfsPathSize];
    strCopy(base, folder ? folder : "");
    std::size_t n = strLength(base);
    if (n > 0 && (base[n - 1] == '\\' || base[n - 1] == '/')) base[n - 1] = 0;
    // No folder is no tracks (an empty name would list from the root of the disk).
    if (!base[0]) return 0;
    ListOut out{cursor, capacity < 0 ? 0 : capacity, 0, 0, false, count};
    walk(base, out);
    return out.need;
}

MusicPlayer::MusicPlayer(const char* folder) {
    int need = listFolder(folder, nullptr, 0, nullptr);
    if (need > 0) list_ = static_cast<char*>(heapAlloc(static_cast<std::size_t>(need)));
    if (list_) {
        listBytes_ = need;
        // The folder may have changed since it was measured: only what fits is kept.
        listFolder(folder, list_, need, &count_);
    }
    // A random first track; an empty or missing folder has none (and nothing to divide by).
    current_ = count_ > 0 ? static_cast<int>(tickCount() % static_cast<std::uint32_t>(count_)) : 0;
}

MusicPlayer::~MusicPlayer() {
    AudioStream::stop();
    heapFree(list_);
}

const char* MusicPlayer::track(int i) const {
    if (i < 0 || i >= count_) return nullptr;
    const char* p = list_;
    for (int k = 0; k < i; ++k) p += strLength(p) + 1;
    return p;
}

int MusicPlayer::play() {
    if (count_ == 0 || !(volume_ >= 0.01f)) return -1;
    if (current_ < 0) current_ = count_ - 1;
    if (current_ >= count_) current_ = 0;
    int r = Music::play(track(current_));
    Music::setVolume(volume_);
    return r;
}

int MusicPlayer::stop() { return AudioStream::stop(); }

int MusicPlayer::next() {
    stop();
    ++current_;
    if (current_ >= count_) current_ = 0;
    return play();
}

int MusicPlayer::prev() {
    stop();
    --current_;
    if (current_ < 0) current_ = count_ > 0 ? count_ - 1 : 0;
    return play();
}

float MusicPlayer::setVolume(float volume) {
    float previous = volume_;
    if (!(volume >= 0.01f)) {
        volume_ = 0.0f;
        stop();
        return previous;
    }
    volume_ = volume;
    if (!(previous >= 0.01f)) play();
    Music::setVolume(volume);
    return previous;
}
