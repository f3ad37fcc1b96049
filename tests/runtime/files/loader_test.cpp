/*
 * Drives the asynchronous file loader, whose single thread serves a table of waiting requests and
 * reports each through a callback. The tests queue requests with a Tag as context, and the
 * callback writes what it saw into a shared Log under a mutex, where the test thread waits for it.
 * Gates let a callback hold the loader thread, so that a test can arrange the waiting requests
 * before any is served. The loader has to be running before requests are made, and a Tag has to
 * outlive its callback. Loose files, archive files, ranges, cancelling and full tables are
 * covered.
 */
#include "runtime/files/loader.h"

#include "runtime/core/memory.h"
#include "runtime/files/osfile.h"
#include "runtime/files/rfi.h"
#include "runtime/files/vfs.h"
#include "runtime/core/sync.h"
#include "runtime/core/timer.h"
#include "support/allocations.h"
#include "support/files.h"
#include "tools/rfi_writer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the callbacks saw, recorded under a lock since they run on the loader thread.
struct Log {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> order;  // tags in the order their callbacks ran
    std::vector<int> codes;
    std::vector<int> lengths;
    std::vector<bool> buffers;  // whether a buffer came
    std::vector<std::string> data;
    // Indexed by Tag::gate. Both start open, so a blocking callback only stops where a test has
    // closed its gate first.
    bool gateOpen[2] = {true, true};

    // Waits for n records since the test began, not n new ones. The callback holds the mutex until
    // it ends or waits at its gate, so by the time this returns the buffer has been dealt with.
    // There is no time limit: a callback that never comes hangs the test.
    void waitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return order.size() >= n; });
    }
};

struct Tag {
    Log* log;
    int id;
    bool blocks = false;  // holds the loader thread until the test opens its gate
    int gate = 0;
    // Must be false when the request reads into the test's own array, since the callback would
    // otherwise pass that array to memFree.
    bool freeBuffer = true;
};

void record(void* context, int code, void* buffer, int length) {
    // Read the tag first: once the test sees the record it may let the tag go.
    const Tag tag = *static_cast<Tag*>(context);
    Log& log = *tag.log;
    std::unique_lock<std::mutex> lock(log.mutex);
    log.order.push_back(tag.id);
    log.codes.push_back(code);
    log.lengths.push_back(length);
    log.buffers.push_back(buffer != nullptr);
    log.data.push_back(buffer && code >= -1 && length > 0
                           ? std::string(static_cast<char*>(buffer), static_cast<std::size_t>(length))
                           : std::string());
    log.changed.notify_all();
    if (tag.freeBuffer) memFree(buffer);
    // Waiting releases the mutex, so the test can read the log and open the gate while the loader
    // thread is stuck here.
    if (tag.blocks) log.changed.wait(lock, [&] { return log.gateOpen[tag.gate]; });
}

class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        initSemaphoreTable();
        initTempFolder();
        Rfi::init();
        AsyncLoader::start();
        ASSERT_TRUE(AsyncLoader::running());
        // Ten digits, each equal to its own offset, so the data delivered shows which range was
        // read.
        writeWholeFile("f.txt", "0123456789");
        writeWholeFile("empty.txt", "");
    }
    void TearDown() override {
        // A callback still waiting at a gate would keep the loader thread busy, so both gates open
        // before the loader is stopped.
        openGate(0);
        openGate(1);
        AsyncLoader::stop();
        Rfi::init();
        closeTempFolder();
        closeAllSemaphores();
    }
    void closeGate(int gate = 0) {
        std::lock_guard<std::mutex> lock(log.mutex);
        log.gateOpen[gate] = false;
    }
    void openGate(int gate = 0) {
        std::lock_guard<std::mutex> lock(log.mutex);
        log.gateOpen[gate] = true;
        log.changed.notify_all();
    }
    // Occupies the loader thread with a request whose callback waits for the gate.
    int hold(Tag& tag) {
        closeGate();
        tag.blocks = true;
        std::size_t before;
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            // Counted before the request is made, so the wait below ends with this blocker's own
            // record even when others came earlier.
            before = log.order.size();
        }
        int slot = AsyncLoader::requestFile("f.txt", nullptr, record, &tag, 100);
        log.waitFor(before + 1);
        return slot;
    }
    Log log;
};

// Slot 5 wins over slots 1 to 4 by priority. After it, slots 2 and 9 wait at equal priority, and
// the search goes on from slot 5: it meets 9 first, then wraps round to 2. A search from slot 0
// would give 2 before 9.
TEST_F(Loader, HighestPriorityFirstThenRoundRobinAfterTheSlotServedLast) {
    Tag blocker{&log, 100};
    ASSERT_EQ(hold(blocker), 0);
    std::vector<Tag> tags;
    tags.reserve(20);
    for (int i = 1; i <= 9; ++i) tags.push_back(Tag{&log, i});
    // Slots 1 to 4 wait; slot 5 outranks them and will hold the thread in its turn.
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(AsyncLoader::requestFile("f.txt", nullptr, record, &tags[i - 1], 0), i);
    tags[4].blocks = true;
    tags[4].gate = 1;
    closeGate(1);
    ASSERT_EQ(AsyncLoader::requestFile("f.txt", nullptr, record, &tags[4], 50), 5);
    openGate(0);
    log.waitFor(2);  // slot 0 done, slot 5 running
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        ASSERT_EQ(log.order, (std::vector<int>{100, 5}));
    }
    // Keep only slots 2 and 9 waiting, at equal priority.
    for (int slot : {1, 3, 4}) AsyncLoader::cancelSlot(slot);
    // A request takes the lowest free slot, so these fill the gaps and push the next request into
    // slot 9. They are cancelled before the gate opens and never run.
    Tag filler{&log, 99};
    for (int expected : {0, 1, 3, 4, 6, 7, 8})
        ASSERT_EQ(AsyncLoader::requestFile("f.txt", nullptr, record, &filler, 0), expected);
    ASSERT_EQ(AsyncLoader::requestFile("f.txt", nullptr, record, &tags[8], 0), 9);
    for (int slot : {0, 1, 3, 4, 6, 7, 8}) AsyncLoader::cancelSlot(slot);
    openGate(1);
    log.waitFor(4);
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.order, (std::vector<int>{100, 5, 9, 2}));
}

// The codes seen are -3 for a missing file, -4 for an empty one with no buffer given, -1 for a
// range cut short and 0 for a complete read. Waiting after each request keeps the log in the order
// of the requests.
TEST_F(Loader, ResultCodesTellWhatHappened) {
    char given[4] = {'k', 'e', 'e', 'p'};
    char tail[10] = {};
    Tag missing{&log, 1, false, 0, false}, empty{&log, 2}, range{&log, 3, false, 0, false}, whole{&log, 4};
    EXPECT_GE(AsyncLoader::requestFile("missing.txt", given, record, &missing, 0), 0);
    log.waitFor(1);
    EXPECT_GE(AsyncLoader::requestFile("empty.txt", nullptr, record, &empty, 0), 0);
    log.waitFor(2);
    // A range request answers with the length asked for, not with a slot number. The callback also
    // gets 10, although only the 4 bytes from offset 6 exist, so for a caller's buffer the code is
    // what tells of the short read.
    EXPECT_EQ(AsyncLoader::requestRange("f.txt", tail, 6, 10, record, &range, 0), 10);
    log.waitFor(3);
    EXPECT_GE(AsyncLoader::requestFile("F.TXT", nullptr, record, &whole, 0), 0);
    log.waitFor(4);
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.codes, (std::vector<int>{-3, -4, -1, 0}));
    EXPECT_EQ(std::string(given, 4), "keep");
    EXPECT_EQ(log.lengths[2], 10);
    EXPECT_EQ(std::string(tail, 4), "6789");  // what the file had of the range
    EXPECT_EQ(log.data[3], "0123456789");
}

// Nothing to read into the caller's buffer is a complete read; a range that starts past the end
// is a short one.
TEST_F(Loader, EmptyReadsIntoAGivenBuffer) {
    char given[4] = {'k', 'e', 'e', 'p'};
    Tag emptyFile{&log, 1, false, 0, false}, atEnd{&log, 2, false, 0, false}, pastEnd{&log, 3, false, 0, false};
    AsyncLoader::requestFile("empty.txt", given, record, &emptyFile, 0);
    log.waitFor(1);
    // Offset 10 is exactly the end of the file, so reading nothing there is complete, while offset
    // 12 below is past it.
    AsyncLoader::requestRange("f.txt", given, 10, 0, record, &atEnd, 0);
    log.waitFor(2);
    AsyncLoader::requestRange("f.txt", given, 12, 0, record, &pastEnd, 0);
    log.waitFor(3);
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.codes, (std::vector<int>{0, 0, -1}));
    EXPECT_EQ(log.lengths, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(std::string(given, 4), "keep");
}

// A buffer of the loader's holds what the file has of a range, never the length claimed: that may
// come from a damaged file.
TEST_F(Loader, ARangePastTheEndAllocatesOnlyWhatTheFileHolds) {
    if (!LargestAllocation::available()) GTEST_SKIP() << "watching allocations needs a sanitizer build";
    Tag past{&log, 1}, inside{&log, 2};
    LargestAllocation watch;
    // The file holds 6 bytes from offset 4 on, and those are what is delivered. A buffer of the
    // claimed size would be close to 2 GiB, far over the 1 MiB checked below.
    EXPECT_EQ(AsyncLoader::requestRange("f.txt", nullptr, 4, 0x7FFFFFF0, record, &past, 0), 0x7FFFFFF0);
    log.waitFor(1);
    AsyncLoader::requestRange("f.txt", nullptr, 4, 6, record, &inside, 0);
    log.waitFor(2);
    EXPECT_LT(watch.largest(), 1u << 20);
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.codes, (std::vector<int>{-1, 0}));
    EXPECT_EQ(log.lengths, (std::vector<int>{6, 6}));
    EXPECT_EQ(log.data[0], "456789");
    EXPECT_EQ(log.data[1], "456789");
}

// Ranges at and past the end of a 120-byte file, into the caller's buffer and into the loader's,
// from a loose file and from the archive alike.
TEST_F(Loader, RangesPastTheEndDeliverWhatTheFileHas) {
    std::string bytes;
    for (int i = 0; i < 120; ++i) bytes += static_cast<char>('A' + i % 26);
    writeWholeFile("r.bin", bytes);
    RfiWriter w;
    w.addFile("Data\\r.bin", bytes);
    std::vector<std::uint8_t> image = w.build();
    ASSERT_TRUE(Rfi::setImage(image.data(), image.size()));
    struct Case {
        int offset, length;
        bool given;
        int code, delivered;  // delivered: the length handed back
        int from, count;      // what the buffer holds at its start: count bytes of the file from "from"
    };
    // A length of 0 with the loader's buffer means the rest of the file: from 90 that is 30 bytes,
    // and at or past the end it gives -4. With the caller's buffer it means no bytes at all. A
    // short read hands back the true count for the loader's buffer, as with 30 of 100, but the
    // length asked for with the caller's.
    const Case cases[] = {
        {90, 100, false, -1, 30, 90, 30}, {90, 100, true, -1, 100, 90, 30}, {90, 30, false, 0, 30, 90, 30},
        {90, 0, false, 0, 30, 90, 30},    {120, 0, false, -4, 0, 0, 0},     {120, 0, true, 0, 0, 0, 0},
        {120, 100, false, -1, 0, 0, 0},   {130, 100, false, -1, 0, 0, 0},   {130, 100, true, -1, 100, 0, 0},
        {130, 0, false, -4, 0, 0, 0},     {130, 0, true, -1, 0, 0, 0},
    };
    std::size_t n = 0;
    // The first name is the loose file and the second leads to the archive entry, spelled in
    // another case.
    for (const char* path : {"r.bin", "data\\R.BIN"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path) + " at " + std::to_string(c.offset) + ", " + std::to_string(c.length) +
                         (c.given ? " into the caller's buffer" : " into the loader's"));
            std::string given(128, '.');
            Tag tag{&log, 1, false, 0, !c.given};
            EXPECT_EQ(Vfs::readAsync(path, c.given ? given.data() : nullptr, c.offset, c.length, record, &tag, 0),
                      c.length);
            // The count runs on through both loops, so record n - 1 belongs to the request just
            // made.
            log.waitFor(++n);
            std::lock_guard<std::mutex> lock(log.mutex);
            EXPECT_EQ(log.codes[n - 1], c.code);
            EXPECT_EQ(log.lengths[n - 1], c.delivered);
            EXPECT_EQ(log.buffers[n - 1], c.given || c.delivered > 0);
            const std::string& got = c.given ? given : log.data[n - 1];
            EXPECT_EQ(got.substr(0, c.count), bytes.substr(c.from, c.count));
            if (c.given) {
                // The bytes after those the file had must still be the filler, even though the
                // length handed back may be larger.
                EXPECT_EQ(given.substr(c.count), std::string(128 - c.count, '.'));
            }
        }
    }
}

TEST_F(Loader, AFullTableAnswersMinusFive) {
    Tag blocker{&log, 100};
    hold(blocker);
    Tag other{&log, 1};
    // The blocker occupies slot 0, so these take all the others and leave the table full.
    for (int i = 1; i < kLoaderSlots; ++i) ASSERT_EQ(AsyncLoader::requestFile("f.txt", nullptr, record, &other, 0), i);
    EXPECT_EQ(AsyncLoader::requestFile("f.txt", nullptr, record, &other, 0), -5);
    EXPECT_EQ(AsyncLoader::requestRange("f.txt", nullptr, 0, 4, record, &other, 0), -5);
    // The owner is the context pointer, so one call drops every waiting request made with this
    // tag.
    AsyncLoader::cancelByOwner(&other);
    openGate();
    AsyncLoader::stop();  // the blocker's callback returns while the tags still live
}

// Cancelling "F.txt" matches f.txt without regard to case. It drops the waiting request 2 and
// returns only when the running callback 1 is over; request 3 reads another file and still runs.
TEST_F(Loader, CancelWaitsForTheRunningReadAndDropsWaitingOnes) {
    Tag running{&log, 1}, waiting{&log, 2}, otherFile{&log, 3};
    writeWholeFile("g.txt", "other");
    hold(running);
    AsyncLoader::requestFile("f.txt", nullptr, record, &waiting, 0);
    AsyncLoader::requestFile("g.txt", nullptr, record, &otherFile, 0);
    // The cancel call blocks this thread, so another one has to open the gate.
    std::thread opener([&] {
        sleepMs(30);
        openGate();
    });
    EXPECT_EQ(AsyncLoader::cancelByName("F.txt"), 0);
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        EXPECT_TRUE(log.gateOpen[0]);  // returned only after the running callback was let go
    }
    opener.join();
    log.waitFor(2);
    // Gives the dropped request time to show up in the log, should it run after all.
    sleepMs(20);
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.order, (std::vector<int>{1, 3}));
}

// With no file slot free, the request stays pending and reports no error. Once a slot is closed it
// completes with code 0.
TEST_F(Loader, WaitsWithoutFailingWhileTheOsFileTableIsFull) {
    std::vector<int> slots;
    for (int i = 0; i < kOsFileSlots; ++i) slots.push_back(osOpenRead("f.txt"));
    ASSERT_EQ(osOpenRead("f.txt"), -2);
    Tag tag{&log, 1};
    AsyncLoader::requestFile("f.txt", nullptr, record, &tag, 0);
    sleepMs(50);
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        EXPECT_TRUE(log.order.empty());
    }
    osClose(slots[10]);
    log.waitFor(1);
    for (int s : slots) osClose(s);
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.codes, std::vector<int>{0});
}

TEST_F(Loader, ReadsFilesOfTheArchive) {
    RfiWriter w;
    w.addFile("Data\\pack.rpk", "archive bytes");
    std::vector<std::uint8_t> image = w.build();
    ASSERT_TRUE(Rfi::setImage(image.data(), image.size()));
    Tag tag{&log, 1};
    // Offset 8 skips "archive " and the next 5 bytes are "bytes".
    AsyncLoader::requestRange("data\\PACK.rpk", nullptr, 8, 5, record, &tag, 0);
    log.waitFor(1);
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.codes, std::vector<int>{0});
    EXPECT_EQ(log.data[0], "bytes");
}

// Uses no fixture, so the loader is not running, and the request and cancel calls answer -1
// without a callback.
TEST(LoaderLifecycle, RequestsOutsideStartAndStopAreRefused) {
    AsyncLoader::stop();  // not running: returns at once
    EXPECT_FALSE(AsyncLoader::running());
    EXPECT_EQ(AsyncLoader::requestFile("f.txt", nullptr, record, nullptr, 0), -1);
    EXPECT_EQ(AsyncLoader::requestRange("f.txt", nullptr, 0, 4, record, nullptr, 0), -1);
    EXPECT_EQ(AsyncLoader::cancelByName("f.txt"), -1);
    EXPECT_EQ(AsyncLoader::cancelByOwner(nullptr), -1);
    EXPECT_EQ(AsyncLoader::cancelSlot(0), -1);
}

}  // namespace
