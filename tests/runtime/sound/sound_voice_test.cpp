/*
 * Checks how the voice manager turns requests into playing buffers. play records a request under
 * an owner and instance, and update then decides by distance, voice limit and instance limit which
 * requests get a buffer, passes changes on and releases what was not asked for again. A test
 * therefore queues a frame's requests first, calls update once, and inspects the voice table and
 * the buffers afterwards. Voice and buffer have separate lifetimes, so both are checked.
 */
#include "runtime/sound/sound_test_support.h"

namespace {

class VoiceManagerTest : public SoundFixture {
protected:
    // Voices holding a playing buffer, by slot.
    static int playingVoices(int slot = -1) {
        int n = 0;
        for (int i = 0; i < kVoiceCount; ++i) {
            const Voice& v = VoiceManager::voice(i);
            // The state alone is not enough: a voice can be marked as playing while its buffer is
            // silent or has ended.
            if (v.state == kVoicePlaying && (slot < 0 || v.slot == slot) && bufferPlaying(v.handle)) ++n;
        }
        return n;
    }
    // Returns the first voice in use that matches, or null. Owner 0 may have several voices with
    // the same instance, so the result is unique for other owners only.
    static const Voice* find(int owner, int instance) {
        for (int i = 0; i < kVoiceCount; ++i) {
            const Voice& v = VoiceManager::voice(i);
            if (v.state != kVoiceFree && v.owner == owner && v.instance == instance) return &v;
        }
        return nullptr;
    }
};

TEST_F(VoiceManagerTest, TheNearestVoicesWithinTheVoiceLimitPlay) {
    startSound(0);  // the engine's own path: 4 voices
    // Eight instances allowed, so that the limit of 4 voices is what decides and not the slot's
    // own limit.
    int slot = sineSlot(8, true, 1, 200);
    ASSERT_GE(slot, 0);
    // Requested far to near; the four nearest win.
    for (int owner = 6; owner >= 1; --owner)
        ASSERT_EQ(VoiceManager::play(slot, owner, 1, request(0, 0, 10.0f * owner)), 0);
    VoiceManager::update();
    for (int owner = 1; owner <= 6; ++owner) {
        const Voice* v = find(owner, 1);
        if (owner <= 4) {
            ASSERT_NE(v, nullptr) << owner;
            EXPECT_TRUE(bufferPlaying(v->handle)) << owner;
        } else {
            EXPECT_EQ(v, nullptr) << owner;
        }
    }
    EXPECT_EQ(playingVoices(), 4);
}

TEST_F(VoiceManagerTest, EachSampleKeepsToItsInstanceLimit) {
    startSound();
    int two = sineSlot(2, true, 1, 200);
    int other = sineSlot(4, true, 1, 200);
    // Owners 1, 2 and 3 stand at 30, 20 and 10 m, so owner 1 loses. The voice on the other slot is
    // farther than all of them at 50 m and still plays, because the limit counts per slot.
    for (int owner = 1; owner <= 3; ++owner) VoiceManager::play(two, owner, 7, request(0, 0, 40.0f - 10 * owner));
    VoiceManager::play(other, 9, 7, request(0, 0, 50));
    VoiceManager::update();
    EXPECT_EQ(playingVoices(two), 2);
    EXPECT_EQ(find(1, 7), nullptr);  // the farthest of the three
    EXPECT_NE(find(2, 7), nullptr);
    EXPECT_NE(find(3, 7), nullptr);
    EXPECT_EQ(playingVoices(other), 1);
}

TEST_F(VoiceManagerTest, LoopingVoicesLastWhileRequestedOneShotsPlayToTheirEnd) {
    startSound();
    int slot = sineSlot(4, true, 1, 200);
    VoiceManager::play(slot, 1, 1, request(0, 0, 5, kVoiceLooping));
    VoiceManager::play(slot, 2, 1, request(0, 0, 5, kVoiceLooping | kVoiceKeep));
    VoiceManager::play(slot, 3, 1, request(0, 0, 5, 0));
    VoiceManager::update();
    // The handles are kept because find returns null once a voice is free, while its buffer may
    // still need checking.
    int looping = find(1, 1)->handle, kept = find(2, 1)->handle, oneShot = find(3, 1)->handle;

    // Frame 2: only the first looping voice is asked for again.
    VoiceManager::play(slot, 1, 1, request(0, 0, 6, kVoiceLooping));
    // A repeated request only marks the voice; the new position reaches the buffer in the next
    // update.
    EXPECT_EQ(find(1, 1)->state, kVoiceChanged);
    VoiceManager::update();
    EXPECT_TRUE(bufferPlaying(looping));
    EXPECT_TRUE(bufferPlaying(kept));
    EXPECT_EQ(find(3, 1), nullptr);  // its voice is free again...
    EXPECT_TRUE(bufferPlaying(oneShot));  // ...while its buffer plays on

    // Frame 3: nobody asks; the looping voice stops, the kept one plays on.
    VoiceManager::update();
    EXPECT_FALSE(bufferPlaying(looping));
    EXPECT_EQ(find(1, 1), nullptr);
    EXPECT_TRUE(bufferPlaying(kept));
    ASSERT_NE(find(2, 1), nullptr);

    EXPECT_EQ(VoiceManager::stop(2, 1), 0);
    EXPECT_FALSE(bufferPlaying(kept));
    // The first stop freed the voice, so there is nothing left to find.
    EXPECT_EQ(VoiceManager::stop(2, 1), -1);
}

TEST_F(VoiceManagerTest, AnOwnersRequestUpdatesItsVoice) {
    startSound();
    int slot = sineSlot(4, true, 1, 200);
    ASSERT_EQ(VoiceManager::play(slot, 7, 3, request(0, 0, 5)), 0);
    ASSERT_EQ(VoiceManager::play(slot, 7, 3, request(0, 0, 8)), 0);
    EXPECT_EQ(find(7, 3)->state, kVoiceNew);
    // The key is the squared distance, and the second request replaced the first: 8 * 8 = 64, not
    // 25. The state is still new because no update has run in between.
    EXPECT_FLOAT_EQ(find(7, 3)->key, 64.0f);
    VoiceManager::update();
    int handle = find(7, 3)->handle;
    VoiceManager::play(slot, 7, 3, request(-3, 0, 0));
    VoiceManager::update();
    // An unchanged handle shows that the running buffer was moved and not replaced by a second
    // one.
    EXPECT_EQ(find(7, 3)->handle, handle);
    EXPECT_EQ(playingVoices(), 1);
    AudioVector at{};
    audioBufferGetPosition3D(SoundDevice::voiceBuffer(handle), &at);
    EXPECT_FLOAT_EQ(at.x, -3.0f);  // committed by the update
    // Ownerless requests never merge.
    VoiceManager::play(slot, 0, 3, request(0, 0, 5));
    VoiceManager::play(slot, 0, 3, request(0, 0, 5));
    int ownerless = 0;
    // Owner 7's voice is still in the table, so the count filters on owner 0 and on the new state.
    for (int i = 0; i < kVoiceCount; ++i) ownerless += VoiceManager::voice(i).owner == 0 && VoiceManager::voice(i).state == kVoiceNew;
    EXPECT_EQ(ownerless, 2);
}

TEST_F(VoiceManagerTest, HearingRangeIs250Metres) {
    startSound();
    int slot = sineSlot(4, true, 1, 500);
    // The radius is subtracted from the distance: 300 - 60 = 240 is heard, 300 - 1 = 299 is not.
    // For radius 400 at distance 0 the difference has to stop at 0, since -400 squared is 160000
    // and beyond 250 squared, 62500.
    struct Case {
        float z, radius;
        int audible;
    } cases[] = {{249, 0, 0}, {251, 0, -1}, {300, 0, -1}, {300, 60, 0}, {300, 1, -1},
                 // A listener deep inside a large sphere hears it (the distance does not go negative).
                 {0, 400, 0}};
    for (const Case& c : cases) {
        Vector3 at{0, 0, c.z};
        EXPECT_EQ(VoiceManager::isAudible(at, c.radius), c.audible) << c.z << " " << c.radius;
        VoiceParams p = request(0, 0, c.z);
        p.radius = c.radius;
        // play must agree with isAudible. Owner 0 gives each case a voice of its own.
        EXPECT_EQ(VoiceManager::play(slot, 0, 1, p), c.audible) << c.z << " " << c.radius;
    }
    // Without a position there is no range check, so 1000 m is accepted.
    VoiceParams flat = request(0, 0, 1000, kVoiceNoPosition);
    EXPECT_EQ(VoiceManager::play(slot, 0, 2, flat), 0);
    EXPECT_EQ(VoiceManager::play(-1, 0, 2, flat), -1);
    EXPECT_EQ(VoiceManager::play(kSoundSlots, 0, 2, flat), -1);
}

TEST_F(VoiceManagerTest, AllVoicesBusyRefusesFurtherRequests) {
    startSound();
    int slot = sineSlot(1, true);
    // Distinct owners keep the requests from merging, so they fill the whole table.
    for (int i = 0; i < kVoiceCount; ++i) ASSERT_EQ(VoiceManager::play(slot, i + 1, 0, request(0, 0, 1)), 0);
    EXPECT_EQ(VoiceManager::play(slot, 500, 0, request(0, 0, 1)), -1);
    VoiceManager::update();  // one plays, the rest exceed the instance limit and are dropped
    EXPECT_EQ(playingVoices(), 1);
    EXPECT_EQ(VoiceManager::play(slot, 500, 0, request(0, 0, 1)), 0);
}

TEST_F(VoiceManagerTest, VoicesOfAFreedSlotAreDropped) {
    startSound();
    int slot = sineSlot(2, true);
    VoiceManager::play(slot, 1, 1, request(0, 0, 1));
    // The slot disappears between the request and the update, so update has to notice that the
    // queued voice has no sample left.
    SoundDevice::freeSlot(slot);
    VoiceManager::update();
    EXPECT_EQ(find(1, 1), nullptr);
}

TEST_F(VoiceManagerTest, TheListenerMovesTheVoices) {
    startSound();
    int slot = sineSlot(1, true, 1, 100);
    VoiceManager::play(slot, 1, 1, request(10, 0, 0));
    VoiceManager::update();
    Heard right = listen();
    EXPECT_GT(right.right, 4.0 * right.left);
    // The listener walks past the voice: now it is on the listener's left.
    SoundListener l{};
    // The voice at x = 10 was 10 m to the right and is now 10 m to the left, so the distance is
    // the same and only the side changes.
    l.position = {20, 0, 0};
    l.front = {0, 0, 1};
    l.top = {0, 1, 0};
    VoiceManager::setListener(l);
    // A looping voice has to be asked for again before each update, or it would be stopped here.
    VoiceManager::play(slot, 1, 1, request(10, 0, 0));
    VoiceManager::update();
    Heard left = listen();
    EXPECT_GT(left.left, 4.0 * left.right);
}

}  // namespace
