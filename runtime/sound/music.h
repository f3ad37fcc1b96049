// Background music: playlists of tracks from folder trees, and the one music stream.
//
// A MusicPlayer lists every file under its folder tree when it is constructed, in the order the
// OS lists them (disk only, never the archive), and starts at a random track. The game has four,
// static objects over "Music\Garage_Shop", "Music\Roam_Ride", "Music\Race_Chase" and
// "Music\Main_Menu" (musicSet 0 to 3); tests make their own over folders of their own.
//
// One track plays at a time through the AudioStream: a ".wav" (PCM, read with our RIFF reader
// through the file layer) or ".mp3" (decoded by libmpg123 from the whole file in memory) streamed
// through a ring buffer of 0.6 s that a periodic 50 ms timer thread refills behind the play
// position. When a track's data ends the stream starts again at its beginning, so a track repeats
// until the scripts pick another. Starting any track replaces what played before.
//
// Threads: the refill runs on the timer thread and touches only the stream's buffer and its data;
// a guard (an atomic exchange) keeps two refills from overlapping. AudioStream::stop stops the
// timer, waits until no refill runs, and only then frees anything.
//
// Failures never stop the game: a track that cannot be played is logged to "error.log" with its
// path and gives a non-zero result; the music is silent.
#pragma once

#include <cstdint>

inline constexpr int kMusicSets = 4;
inline constexpr int kMusicBlockBytes = 4608;  // decoded MP3 samples held between fills
inline constexpr int kMusicTimerMs = 50;

// AudioStream::open and Music::play results besides 0 and -1.
inline constexpr int kStreamUnusable = 3;  // the file is missing, malformed or not playable
inline constexpr int kStreamNoStart = 4;   // the stream could not be started (buffer or timer)

struct AudioStream {
    // 0, kStreamUnusable or kStreamNoStart. Stops what played before.
    static int open(const char* path);
    // 0; -1 when the sound device is not initialised.
    static int stop();
    // The timer's tick: refills what was played since the last tick.
    static void onTimer();
    // 0 none, 1 a wave file, 2 an MP3 file.
    static int mode();
    // Refills run so far, for tests that wait for the timer.
    static int refillCount();
    // Fills length bytes of the track's PCM, starting again at the beginning of its data when it
    // ends. The refill's own step; tests call it to read the stream without a device.
    static void fill(std::uint8_t* destination, int length);
};

struct Music {
    // -1 without a sound device or for another extension than ".wav" or ".mp3" (any case); else
    // the result of AudioStream::open.
    static int play(const char* path);
    // Sets the stream's volume from the volume table; -1 when no stream is open.
    static int setVolume(float volume);
};

class MusicPlayer {
public:
    explicit MusicPlayer(const char* folder);
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // -1 without tracks or with a volume below 0.01; else the result of Music::play.
    int play();
    int stop();
    int next();
    int prev();
    // Returns the previous volume. Below 0.01: 0, and the music stops; raised from below 0.01: the
    // current track starts first.
    float setVolume(float volume);

    // Appends every file under folder (its trailing '\' removed) as "folder\name" with a NUL to the
    // list at cursor, writing only what fits in capacity bytes; *count grows by the files written.
    // Returns the bytes the whole list needs. cursor may be null to measure.
    static int listFolder(const char* folder, char* cursor, int capacity, int* count);

    int trackCount() const { return count_; }
    int currentTrack() const { return current_; }
    float volume() const { return volume_; }
    // Track i's path; null out of range.
    const char* track(int i) const;

private:
    float volume_ = 1.0f;
    int current_ = 0;
    int count_ = 0;
    char* list_ = nullptr;
    int listBytes_ = 0;
};

// The game's four playlists (0 to 3, null otherwise), and the folders they list.
MusicPlayer* musicSet(int index);
const char* musicSetFolder(int index);
