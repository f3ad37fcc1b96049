// The Sound, SfxRef and Vehicle.getSpeedSquare natives from scripts on the default data: the
// volumes held to 0..1, the music set that plays, and the voices a play starts (their pitch and
// volume, scaled by the effects volume and held to 1).
#include "framework/objects/game_object.h"
#include "resources/typed/sound_node.h"
#include "resources/typed/typed_node.h"
#include "runtime/sound/music.h"
#include "runtime/sound/voice.h"
#include "support/sound_nodes.h"
#include "tests/framework/script_api/default_world.h"

namespace {

class SoundNatives : public DefaultWorld {
protected:
    // Voices, music set and volumes belong to the whole process, so each test begins from free
    // voices, no set (-1) and full volumes.
    void SetUp() override {
        DefaultWorld::SetUp();
        VoiceManager::init();
        engineValues().musicSet = -1;
        for (float& v : engineValues().volumes) v = 1.0f;
    }
    void TearDown() override {
        // The playing set is found through the stored index, so it must be stopped before the
        // index is overwritten. A null result means there is nothing to stop.
        if (MusicPlayer* playing = musicSet(engineValues().musicSet)) playing->stop();
        engineValues().musicSet = -1;
        for (float& v : engineValues().volumes) v = 1.0f;
        VoiceManager::init();
        DefaultWorld::TearDown();
    }
    // Gives the node's id, which the tests paste into a script as the SfxRef's number.
    static std::uint32_t sound(int slot, float volume) { return loadedSoundNode(slot, volume); }
    // The voices asked for, as "owner:pitch:volume" in voice order.
    static std::string voices() {
        std::string out;
        for (int i = 0; i < kVoiceCount; ++i) {
            const Voice& v = VoiceManager::voice(i);
            // Free slots are skipped, so an empty string means that no voice was started.
            if (v.state == kVoiceFree) continue;
            char text[64];
            std::snprintf(text, sizeof text, "%s%d:%g:%g", out.empty() ? "" : " ", v.owner, v.params.frequency, v.params.volume);
            out += text;
        }
        return out;
    }
};

// 1.5 is held to 1 and -2 to 0. Writing index 3 or -1 changes none of the three volumes, and
// reading index 3 gives 0.
TEST_F(SoundNatives, VolumesAreHeldAndOnlyTheThreeIndexesExist) {
    struct Case {
        const char* calls;
        const char* printed;
    } cases[] = {
        {"Sound.setVolume(0, 0.5);", "0.500 1.000 1.000 0.000"},
        {"Sound.setVolume(2, 1.5); Sound.setVolume(1, -2.0);", "1.000 0.000 1.000 0.000"},
        {"Sound.setVolume(3, 0.25); Sound.setVolume(-1, 0.25);", "1.000 1.000 1.000 0.000"},
    };
    for (const Case& c : cases) {
        // The volumes outlast a script, so without this reset one row's values would show up in
        // the next.
        for (float& v : engineValues().volumes) v = 1.0f;
        EXPECT_EQ(probe(std::string(c.calls) +
                        " out(Sound.getVolume(0) + \" \" + Sound.getVolume(1) + \" \" + Sound.getVolume(2) + \" \" +"
                        " Sound.getVolume(3));"),
                  std::string(c.printed) + "\n")
            << c.calls;
    }
    EXPECT_EQ(probe("out(Sound.has3DHardware() + \" \" + Sound.hasMixHardware());"), "0 0\n") << "no sound device here";
}

TEST_F(SoundNatives, MusicSetsTakeTheMusicVolumeWhenTheyStart) {
    // The track calls come while no set plays and must do nothing. The 0.4 is kept for the set
    // that starts later.
    EXPECT_EQ(probe("Sound.setVolume(1, 0.4); Sound.nextTrack(); Sound.prevTrack();"), "");
    EXPECT_EQ(engineValues().musicSet, -1) << "only stored while no set plays";
    EXPECT_EQ(probe("Sound.changeMusicSet(2);"), "");
    EXPECT_EQ(engineValues().musicSet, 2);
    EXPECT_FLOAT_EQ(musicSet(2)->volume(), 0.4f) << "the next set gets the stored volume";
    // Set on the player directly, past the script, so that it differs from the stored 0.4. A
    // restart would bring 0.4 back and so be noticed.
    musicSet(2)->setVolume(0.7f);
    EXPECT_EQ(probe("Sound.changeMusicSet(2);"), "");
    EXPECT_FLOAT_EQ(musicSet(2)->volume(), 0.7f) << "the current set again is not restarted";
    EXPECT_EQ(probe("Sound.setVolume(1, 0.2);"), "");
    EXPECT_FLOAT_EQ(musicSet(2)->volume(), 0.2f) << "the playing set follows the music volume";
    // Unlike 2, the number 4 is not stored as the current set: the index goes back to -1.
    EXPECT_EQ(probe("Sound.changeMusicSet(4);"), "");
    EXPECT_EQ(engineValues().musicSet, -1) << "4 stops the music and leaves no set";
}

TEST_F(SoundNatives, PlaysStartVoicesWithTheirPitchAndScaledVolume) {
    // Three sounds: a half-volume one in slot 3, a full-volume one in slot 4, and one with slot
    // -1, which cannot get a voice.
    const std::string horn = "SfxRef s = new SfxRef(" + std::to_string(sound(3, 0.5f)) + ");\n";
    const std::string loud = "SfxRef s = new SfxRef(" + std::to_string(sound(4, 1.0f)) + ");\n";
    const std::string none = "SfxRef s = new SfxRef(" + std::to_string(sound(-1, 1.0f)) + ");\n";
    // The effects field goes into volume 0 before the script runs; printed is what the script
    // writes, and voices is what voices() finds afterwards. A play that returns a value gives the
    // owner, or -1 when nothing was started.
    struct Case {
        const char* name;
        std::string body;
        float effects;
        const char* printed;
        const char* voices;
    } cases[] = {
        {"at the listener, full pitch", horn + "s.play();", 1.0f, "", "0:1:0.5"},
        {"pitch and volume, times the effects volume", horn + "out(\"\" + s.play(1.5, 0.8, 0));", 0.5f, "0\n", "0:1.5:0.2"},
        {"an owner's voice is updated, then stopped",
         horn + "Vector3 p = new Vector3(1.0, 0.0, 0.0); out(s.play(p, 2.0, 1.2, 1.0, 1, 7) + \" \" +"
                " s.play(p, 2.0, 0.9, 0.6, 1, 7));",
         1.0f, "7 7\n", "7:0.9:0.3"},
        {"stop", horn + "Vector3 p = new Vector3(1.0, 0.0, 0.0); s.play(p, 2.0, 1.2, 1.0, 1, 7); s.stop(7);", 1.0f, "", ""},
        {"too quiet", loud + "out(\"\" + s.play(1.0, 0.005, 0));", 1.0f, "-1\n", ""},
        {"effects volume 0", loud + "out(\"\" + s.play(1.0, 1.0, 0)); s.play();", 0.0f, "-1\n", ""},
        {"above full volume it is held to 1", loud + "out(\"\" + s.play(1.0, 3.0, 0));", 1.0f, "0\n", "0:1:1"},
        {"out of hearing", loud + "out(\"\" + s.play(new Vector3(900.0, 0.0, 0.0), 0.0, 1.0, 1.0, 0));", 1.0f, "-1\n", ""},
        {"no voice slot", none + "out(\"\" + s.play(1.0, 1.0, 0));", 1.0f, "-1\n", ""},
        {"a handle without a node", "SfxRef s = new SfxRef(); out(\"\" + s.play(1.0, 1.0, 0)); s.stop(0);", 1.0f, "-1\n", ""},
    };
    for (const Case& c : cases) {
        // Voices go on after their script has ended, which lets voices() read them below, and is
        // also why each row starts by clearing them.
        VoiceManager::init();
        engineValues().volumes[0] = c.effects;
        EXPECT_EQ(probe(c.body), c.printed) << c.name;
        EXPECT_EQ(voices(), c.voices) << c.name;
    }
    // A handle without a node merely returns -1, but one whose native side is deleted ends the
    // script with a fatal error.
    EXPECT_EQ(fatalProbe("SfxRef s = new SfxRef(); s.deleteNative(); s.play();"), "FATAL !Mighty ERROR");
}

// A car that reports a velocity of (3, 0, 4).
class MovingCar : public Gametype {
public:
    static Gametype* make(const char*, GameType*) { return new MovingCar; }
    // Answers code 3 alone, and then just for an engine-side argument, since the cast treats out
    // as a plain Vector3. In all other cases it returns 0 and writes nothing.
    int getInfo(InstanceData* record, int code, void* out) override {
        if (code != 3 || !record || !out || queryArgumentOf(out) != QueryArgument::Engine) return 0;
        *static_cast<Vector3*>(out) = Vector3{3.0f, 0.0f, 4.0f};
        return 1;
    }
};

TEST_F(SoundNatives, TheSpeedSquareOfAVehicleIsItsVelocitysSquaredLength) {
    // Registered before the type node is made, because the node's text, "native car", names this
    // factory.
    setGametypeFactory("car", MovingCar::make);
    std::string text = "native car\n";
    // One byte more than the text, so that the terminating zero is copied too; the node is given
    // the same size.
    void* data = memAlloc(static_cast<std::ptrdiff_t>(text.size() + 1));
    std::memcpy(data, text.c_str(), text.size() + 1);
    ResourceNode* type = createRuntimeNode(gameWorld().rootGameType(), U_TGAME, RIF_PARENTCOMPATIBLE, "moving", data, text.size() + 1);
    ASSERT_NE(type, nullptr);
    ResourceRef typeRef;
    typeRef.set(type);
    // The car is made from the engine side and handed to the script by its id.
    GameInstanceNode* car = createGameInstanceNode(gameWorld().rootObject(), typeRef, "", "car");
    ASSERT_NE(car, nullptr);
    // 3 x 3 + 0 x 0 + 4 x 4 = 25, with no square root taken. A Vehicle without an object gives 0.
    EXPECT_EQ(probe("Vehicle v = new Vehicle(); v.set(" + std::to_string(static_cast<ResourceNode*>(car)->id) +
                    "); Vehicle none = new Vehicle(); out(v.getSpeedSquare() + \" \" + none.getSpeedSquare());"),
              "25.000 0.000\n");
}

}  // namespace
