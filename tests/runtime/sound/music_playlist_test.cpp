/*
 * Checks how MusicPlayer turns a folder tree into tracks, steps through them and ties its volume
 * to playing. The fixture starts the sound layer and writes three equal wave files, one of them in
 * a subfolder; each test then builds a player on a folder. Whether music runs is read from
 * AudioStream::mode(), which is shared by all players and not part of one. The order of the tracks
 * is left open, so tests compare sets or step to a known index first.
 */
#include "runtime/sound/sound_test_support.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace {

class MusicPlaylistTest : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        startSound();
        // mkdir makes one level at a time, so the parents come first. Its result is not checked,
        // as a folder that exists already serves as well.
        mkdir("Music", 0755);
        mkdir("Music/Test", 0755);
        mkdir("Music/Test/Sub", 0755);
        WavSpec shape;
        std::vector<std::uint8_t> wav = wavImage(shape, sineSamples(shape, 4000, 441, 8000));
        for (const char* f : {"Music/Test/a.wav", "Music/Test/b.wav", "Music/Test/Sub/c.wav"})
            ASSERT_TRUE(writeFileBytes(f, wav));
    }
    // A set ignores the order of the listing, but it would also hide duplicates, so the count is
    // checked separately.
    static std::set<std::string> tracks(const MusicPlayer& p) {
        std::set<std::string> out;
        for (int i = 0; i < p.trackCount(); ++i) out.insert(p.track(i));
        return out;
    }
};

TEST_F(MusicPlaylistTest, EveryFileOfTheTreeIsATrack) {
    std::set<std::string> expected = {"Music\\Test\\a.wav", "Music\\Test\\b.wav", "Music\\Test\\Sub\\c.wav"};
    for (const char* folder : {"Music\\Test", "Music\\Test\\", "music/test"}) {
        MusicPlayer p(folder);
        EXPECT_EQ(p.trackCount(), 3) << folder;
        // The lower-case spelling is checked by its count only, as the expected names start with
        // "Music".
        if (folder[0] == 'M') {
            EXPECT_EQ(tracks(p), expected) << folder;
        }
        EXPECT_GE(p.currentTrack(), 0);
        EXPECT_LT(p.currentTrack(), 3);
        EXPECT_EQ(p.track(3), nullptr);
        EXPECT_EQ(p.track(-1), nullptr);
    }
}

TEST_F(MusicPlaylistTest, AListingThatDoesNotFitKeepsWhatFits) {
    int count = 0;
    int need = MusicPlayer::listFolder("Music\\Test", nullptr, 0, &count);
    // Each name counts with its terminating null: 17 + 17 + 21 = 55 bytes.
    EXPECT_EQ(need, static_cast<int>(2 * sizeof "Music\\Test\\a.wav" + sizeof "Music\\Test\\Sub\\c.wav"));
    EXPECT_EQ(count, 0);  // measuring writes nothing
    std::vector<char> room(static_cast<std::size_t>(need - 1), '#');
    EXPECT_EQ(MusicPlayer::listFolder("Music\\Test", room.data(), need - 1, &count), need);
    // One byte short, at 54, any two names fit in whatever order they come, but never the third.
    // The full need is still returned.
    EXPECT_EQ(count, 2);
}

TEST_F(MusicPlaylistTest, EmptyAndMissingFoldersHaveNoTracks) {
    mkdir("Music/Empty", 0755);
    for (const char* folder : {"Music\\Empty", "Music\\Missing", ""}) {
        MusicPlayer p(folder);
        EXPECT_EQ(p.trackCount(), 0) << folder;
        // Index 0 is reported even without tracks, so it does not prove that there is one.
        EXPECT_EQ(p.currentTrack(), 0);
        EXPECT_EQ(p.play(), -1);
        EXPECT_EQ(p.next(), -1);
        EXPECT_EQ(p.prev(), -1);
        EXPECT_FLOAT_EQ(p.setVolume(0.5f), 1.0f);
    }
}

TEST_F(MusicPlaylistTest, NextAndPrevWrapAround) {
    MusicPlayer p("Music\\Test");
    ASSERT_EQ(p.trackCount(), 3);
    while (p.currentTrack() != 2) p.next();
    // The result 0 means success and is not the track number; currentTrack tells that.
    EXPECT_EQ(p.next(), 0);
    EXPECT_EQ(p.currentTrack(), 0);
    EXPECT_EQ(AudioStream::mode(), 1);
    EXPECT_EQ(p.prev(), 0);
    EXPECT_EQ(p.currentTrack(), 2);
    EXPECT_EQ(p.prev(), 0);
    EXPECT_EQ(p.currentTrack(), 1);
}

TEST_F(MusicPlaylistTest, ALowVolumeStopsTheMusicAndRaisingItStartsItAgain) {
    MusicPlayer p("Music\\Test");
    ASSERT_EQ(p.play(), 0);
    int track = p.currentTrack();
    // setVolume returns the volume from before the call, and a value as low as 0.005 is stored as
    // 0.
    EXPECT_FLOAT_EQ(p.setVolume(0.005f), 1.0f);
    EXPECT_FLOAT_EQ(p.volume(), 0.0f);
    EXPECT_EQ(AudioStream::mode(), 0);
    EXPECT_EQ(p.play(), -1);
    EXPECT_FLOAT_EQ(p.setVolume(0.5f), 0.0f);
    EXPECT_EQ(AudioStream::mode(), 1);
    EXPECT_EQ(p.currentTrack(), track);
    EXPECT_FLOAT_EQ(p.setVolume(0.8f), 0.5f);
}

TEST_F(MusicPlaylistTest, FilesOfOtherKindsDoNotPlay) {
    mkdir("Music/Ogg", 0755);
    // Listing does not look at the kind of file, so this is a track; only play refuses it.
    ASSERT_TRUE(writeFileBytes("Music/Ogg/track.ogg", {'O', 'g', 'g', 'S'}));
    MusicPlayer p("Music\\Ogg");
    EXPECT_EQ(p.trackCount(), 1);
    EXPECT_EQ(p.play(), -1);
    EXPECT_EQ(AudioStream::mode(), 0);
}

TEST_F(MusicPlaylistTest, TheGamesFourSetsListTheirFolders) {
    EXPECT_STREQ(musicSetFolder(0), "Music\\Garage_Shop");
    EXPECT_STREQ(musicSetFolder(3), "Music\\Main_Menu");
    EXPECT_EQ(musicSet(4), nullptr);
    EXPECT_EQ(musicSet(-1), nullptr);
    ASSERT_NE(musicSet(1), nullptr);
    // The same set gives the same player each time.
    EXPECT_EQ(musicSet(1), musicSet(1));
    EXPECT_EQ(musicSet(1)->trackCount(), 0);  // no such folder here
}

}  // namespace
